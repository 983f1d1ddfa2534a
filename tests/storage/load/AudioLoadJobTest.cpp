// The loading job's stages, ticket checks and failures, the resampler, the fit to the capacity and the import log.
#include "storage/load/AudioLoadJob.h"
#include "storage/load/ImportLog.h"
#include "tests/TestSignals.h"
#include "tests/storage/AudioFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;
using namespace Tessaloom;
using namespace fixtures;

namespace
{
AudioLoadJob MakeJob(const std::shared_ptr<AudioMailbox>& mailbox, const fs::path& file, int voice = 0)
{
  AudioLoadJob job;
  job.mailbox = mailbox;
  job.path = file.string();
  job.fileName = FileNameOfPath(job.path);
  job.targetSampleRate = 48000.0f;
  job.voice = voice;
  job.ticket = mailbox->Post(size_t(voice));
  job.capacity = 96000;
  return job;
}

fs::path WriteSine(const std::string& name, float hz, size_t frames, uint32_t rate)
{
  const fs::path folder = ScratchFolder("job-" + name);
  const fs::path file = folder / name;
  WriteBytes(file, Wav16(Sine(hz, frames, float(rate)), 1, rate));
  return file;
}
}  // namespace

TEST(FileNameOfPath, SeparatorsOfBothKinds)
{
  EXPECT_EQ(FileNameOfPath("/a/b/c.wav"), "c.wav");
  EXPECT_EQ(FileNameOfPath("C:\\x\\y.flac"), "y.flac");
  EXPECT_EQ(FileNameOfPath("plain.mp3"), "plain.mp3");
  EXPECT_EQ(FileNameOfPath("/a/b/"), "");
}

TEST(PrepareStereoAudio, FitsToTheCapacity)
{
  PreparedStereoAudio shorter = PrepareStereoAudio({1, 2, 3}, {4, 5, 6}, 48000.0f, 5);
  EXPECT_EQ(shorter.frames, 3u);
  EXPECT_EQ(shorter.left, (SampleChannel{1, 2, 3, 0, 0}));
  EXPECT_EQ(shorter.right, (SampleChannel{4, 5, 6, 0, 0}));
  PreparedStereoAudio longer = PrepareStereoAudio({1, 2, 3, 4}, {4, 5, 6, 7}, 48000.0f, 2);
  EXPECT_EQ(longer.frames, 2u);
  EXPECT_EQ(longer.left, (SampleChannel{1, 2}));
  EXPECT_EQ(longer.left.capacity(), 2u) << "the cut-off audio is not kept alive";
  EXPECT_THROW(PrepareStereoAudio({1}, {1, 2}, 48000.0f, 5), std::invalid_argument);
  EXPECT_THROW(PrepareStereoAudio({1}, {1}, 48000.0f, 0), std::invalid_argument);
  EXPECT_THROW(PrepareStereoAudio({1}, {1}, 0.5f, 5), std::invalid_argument);
  EXPECT_THROW(PrepareStereoAudio({1}, {1}, NAN, 5), std::invalid_argument);
}

TEST(PrepareStereoAudio, TakesChannelsWhoseStorageIsTheCapacityAsTheyAre)
{
  auto channel = [](std::initializer_list<float> audio, size_t storage)
  {
    SampleChannel c;
    c.reserve(storage);
    c.insert(c.end(), audio);
    return c;
  };
  SampleChannel left = channel({1, 2, 3}, 5), right = channel({4, 5, 6}, 5);
  const float* leftStorage = left.data();
  PreparedStereoAudio taken = PrepareStereoAudio(std::move(left), std::move(right), 48000.0f, 5);
  EXPECT_EQ(taken.left.data(), leftStorage) << "no copy";
  EXPECT_EQ(taken.frames, 3u);
  EXPECT_EQ(taken.left, (SampleChannel{1, 2, 3, 0, 0}));
  EXPECT_EQ(taken.right, (SampleChannel{4, 5, 6, 0, 0}));
  // Storage of another size is copied into channels of exactly the capacity.
  PreparedStereoAudio copied = PrepareStereoAudio(channel({1, 2}, 8), channel({3, 4}, 8), 48000.0f, 5);
  EXPECT_EQ(copied.left, (SampleChannel{1, 2, 0, 0, 0}));
  EXPECT_EQ(copied.left.capacity(), 5u);
}

TEST(AudioLoadJob, PublishesTheFileAudioInChannelsOfTheCapacity)
{
  // Converted from 44.1 kHz and kept at 48 kHz: either way the layer gets exactly its capacity, the audio as the
  // decoder and the converter make it, and silence behind it.
  for (uint32_t rate : {44100u, 48000u})
  {
    SCOPED_TRACE(rate);
    const fs::path file = WriteSine("fit" + std::to_string(rate) + ".wav", 440.0f, 30000, rate);
    auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
    AudioLoadJob job = MakeJob(mailbox, file);
    job.Run();
    const PendingAudioLoad& slot = mailbox->slots[0];
    ASSERT_TRUE(slot.ready);
    DecodedAudio expected = ParseWavFile(file.string());
    ResampleBandLimited(expected.left, expected.sampleRate, 48000.0f);
    ASSERT_EQ(slot.frames, expected.left.size());
    for (const SampleChannel* c : {&slot.left, &slot.right})
    {
      EXPECT_EQ(c->size(), job.capacity);
      EXPECT_EQ(c->capacity(), job.capacity);
      EXPECT_TRUE(std::equal(expected.left.begin(), expected.left.end(), c->begin()));
      EXPECT_TRUE(std::all_of(c->begin() + ptrdiff_t(slot.frames), c->end(), [](float x) { return x == 0.0f; }));
    }
    // The left channel's overview, made on the load thread too.
    ASSERT_NE(slot.overview, nullptr);
    EXPECT_EQ(slot.overview->Capacity(), job.capacity);
    for (const auto& [first, last] : {std::pair<size_t, size_t>{0, slot.frames}, {1000, 1001}, {333, 20'017}})
    {
      const auto [low, high] =
        std::minmax_element(expected.left.begin() + ptrdiff_t(first), expected.left.begin() + ptrdiff_t(last));
      EXPECT_EQ(slot.overview->Range(first, last).low, *low) << first;
      EXPECT_EQ(slot.overview->Range(first, last).high, *high) << first;
    }
    EXPECT_EQ(slot.overview->Range(slot.frames, job.capacity).high, 0.0f);
  }
}

TEST(AudioLoadJob, PublishesResampledAnalysedAudio)
{
  const fs::path file = WriteSine("a440.wav", 440.0f, 44100, 44100);
  auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
  AudioLoadJob job = MakeJob(mailbox, file, 1);
  job.audition = false;
  job.Run();
  const PendingAudioLoad& slot = mailbox->slots[1];
  ASSERT_TRUE(slot.ready);
  EXPECT_FALSE(mailbox->pending[1]);
  EXPECT_EQ(slot.frames, 48000u);
  EXPECT_EQ(slot.sampleRate, 48000.0f);
  EXPECT_EQ(slot.left.size(), 96000u);
  EXPECT_EQ(slot.ticket, job.ticket);
  EXPECT_EQ(slot.fileName, "a440.wav");
  EXPECT_EQ(slot.path, file.string());
  EXPECT_FALSE(slot.audition);
  ASSERT_NE(slot.analysis, nullptr);
  EXPECT_EQ(slot.analysis->key, 9);
  EXPECT_EQ(slot.analysis->sampleRate, 48000.0f);
}

TEST(AudioLoadJob, KeepsTheFileRateWithinHalfAHertz)
{
  const fs::path file = WriteSine("b.wav", 440.0f, 1000, 48000);
  auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
  AudioLoadJob job = MakeJob(mailbox, file);
  job.targetSampleRate = 48000.4f;
  job.Run();
  EXPECT_EQ(mailbox->slots[0].sampleRate, 48000.0f);
  EXPECT_EQ(mailbox->slots[0].frames, 1000u);
}

TEST(AudioLoadJob, StaleTicketsPublishNothingAtEveryStage)
{
  const fs::path file = WriteSine("stale.wav", 440.0f, 4000, 44100);
  for (LoadStage stage : {LoadStage::kParsed, LoadStage::kDecoded, LoadStage::kResampled, LoadStage::kAnalysed})
  {
    auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
    AudioLoadJob job = MakeJob(mailbox, file);
    std::vector<LoadStage> seen;
    job.onStage = [&](LoadStage s)
    {
      seen.push_back(s);
      if (s == stage)
        mailbox->Post(0);
    };
    job.Run();
    EXPECT_FALSE(mailbox->slots[0].ready) << int(stage);
    EXPECT_TRUE(mailbox->pending[0]) << "pending belongs to the newer request";
    EXPECT_FALSE(mailbox->failed[0]);
    EXPECT_EQ(seen.back(), stage) << "the job stops at the first stale check";
  }
  auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
  AudioLoadJob job = MakeJob(mailbox, file);
  mailbox->Shutdown();
  job.Run();
  EXPECT_FALSE(mailbox->slots[0].ready);
}

TEST(AudioLoadJob, FailuresCarryTheFileNameAndReason)
{
  const fs::path folder = ScratchFolder("failures");
  WriteBytes(folder / "twelve.wav", Riff({FmtChunk(1, 1, 48000, 12), Chunk("data", {1, 2, 3, 4})}));
  WriteBytes(folder / "garbage.mp3", std::vector<uint8_t>(64, 0x55));
  struct Case
  {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"twelve.wav", "12 bits"}, Case{"garbage.mp3", ""}, Case{"missing.flac", "cannot open"}})
  {
    auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
    AudioLoadJob job = MakeJob(mailbox, folder / c.name);
    job.Run();
    EXPECT_TRUE(mailbox->failed[0]) << c.name;
    EXPECT_FALSE(mailbox->pending[0]);
    EXPECT_FALSE(mailbox->slots[0].ready);
    EXPECT_EQ(mailbox->error[0].rfind(c.name, 0), 0u) << mailbox->error[0];
    EXPECT_NE(mailbox->error[0].find(c.reason), std::string::npos) << mailbox->error[0];
  }
}

namespace
{
// The banner reads "Couldn't load: " and this text: the file name, then the reason in brackets, never empty.
void ExpectFailureWithReason(const AudioMailbox& mailbox, const std::string& name)
{
  EXPECT_TRUE(mailbox.failed[0]) << name;
  EXPECT_FALSE(mailbox.pending[0]) << name;
  EXPECT_FALSE(mailbox.slots[0].ready) << name;
  const std::string& text = mailbox.error[0];
  EXPECT_EQ(text.rfind(name + " (", 0), 0u) << text;
  EXPECT_GT(text.size(), name.size() + 3) << "an empty reason: " << text;
  EXPECT_EQ(text.back(), ')') << text;
}
}  // namespace

TEST(AudioLoadJob, EveryBrokenInputFailsWithAReason)
{
  const fs::path folder = ScratchFolder("broken");
  const auto fmt = FmtChunk(1, 1, 48000, 16);
  const auto data = Chunk("data", {1, 2, 3, 4});
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = uint8_t(i * 37 + 11);
  auto headerOnly = [](uint32_t rate, uint32_t bytes)
  {
    auto b = Riff({FmtChunk(1, 1, rate, 16)});
    PutId(b, "data");
    Put32(b, bytes);
    return b;
  };
  auto truncated = Riff({fmt, data});
  truncated.erase(truncated.end() - 2, truncated.end());
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
    {"empty.wav", {}},
    {"garbage.wav", garbage},
    {"rifx.wav", Riff({fmt, data}, "RIFX")},
    {"data-before-fmt.wav", Riff({data, fmt})},
    {"adpcm.wav", Riff({FmtChunk(2, 1, 48000, 4), data})},
    {"short-fmt.wav", Riff({Chunk("fmt ", {1, 0, 1, 0}), data})},
    {"no-data.wav", Riff({fmt})},
    {"truncated.wav", truncated},
    {"zero-rate.wav", Riff({FmtChunk(1, 1, 0, 16), data})},
    {"huge.wav", headerOnly(48000, 0xFFFFFFF0u)},
    // Fits the cap at its own rate, not once converted to the session's 48 kHz.
    {"fifty-minutes.wav", headerOnly(44100, 130000000u * 2u)},
    {"garbage.mp3", garbage},
    {"garbage.flac", garbage},
    {"magic-only.flac", {'f', 'L', 'a', 'C', 0, 0, 0, 34}},
    {"sound.ogg", garbage},
    {"noextension", garbage},
  };
  for (const auto& [name, bytes] : files)
    WriteBytes(folder / name, bytes);
  fs::create_directories(folder / "folder.wav");
  std::vector<std::string> names = {"missing.wav", "folder.wav"};
  for (const auto& file : files)
    names.push_back(file.first);
  for (const std::string& name : names)
  {
    auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
    AudioLoadJob job = MakeJob(mailbox, folder / name);
    job.Run();
    ExpectFailureWithReason(*mailbox, name);
  }
}

TEST(AudioLoadJob, ExceptionsInsideTheJobFailWithAReason)
{
  const fs::path file = WriteSine("thrown.wav", 440.0f, 1000, 44100);
  struct Case
  {
    std::function<void()> raise;
    const char* reason;
  };
  for (const Case& c :
       {Case{[] { throw std::bad_alloc(); }, "(out of memory)"},
        Case{[] { throw std::length_error("too long once converted"); }, "(too long once converted)"},
        Case{[] { throw std::runtime_error(""); }, "(unexpected error)"}, Case{[] { throw 42; }, "(unexpected error)"}})
    for (LoadStage stage : {LoadStage::kParsed, LoadStage::kResampled, LoadStage::kAnalysed})
    {
      auto mailbox = MakeLoadMailbox<PendingAudioLoad, 2>();
      AudioLoadJob job = MakeJob(mailbox, file);
      job.onStage = [&](LoadStage s)
      {
        if (s == stage)
          c.raise();
      };
      job.Run();
      ExpectFailureWithReason(*mailbox, "thrown.wav");
      EXPECT_EQ(mailbox->error[0], std::string("thrown.wav ") + c.reason);
    }
}

TEST(ImportLog, AppendsToAPrivateFileInTheStateFolder)
{
  const auto path = ImportLogPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_NE(path->string().find("/.local/state/Kelvaro/Quillfen/tessaloom-import.log"), std::string::npos);
  fs::remove(*path);
  ImportLog("first %d", 1);
  ImportLog("%s", std::string(3000, 'x').c_str());
  const auto bytes = ReadBytes(*path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("first 1\n", 0), 0u);
  EXPECT_EQ(text.size(), 8u + 2047u + 1u) << "messages are cut at 2047 characters";
  struct stat info
  {
  };
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A link planted in the log's place is not followed.
  fs::remove(*path);
  const fs::path victim = path->parent_path() / "victim";
  WriteBytes(victim, {'v'});
  fs::create_symlink(victim, *path);
  ImportLog("through the link");
  EXPECT_EQ(ReadBytes(victim).size(), 1u);
  fs::remove(*path);
}
