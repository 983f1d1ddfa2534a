// Mailbox tickets, the audio thread's install into a buffer, and the loader threads.
#include "storage/SampleBuffer.h"
#include "storage/load/LoaderThreadSet.h"
#include "storage/load/PendingAudioLoad.h"
#include "tests/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using Tessaloom::AudioMailbox;
using Tessaloom::PendingAudioLoad;

// Walks one two-slot mailbox through its whole life, so the steps depend on each other's order.
// The generation of slot 0 runs 1 and 2 for the posts, 3 for the cancel, 4 across the shutdown and
// 5 for the last cancel. A ticket is the generation its post returned, and it stays current until
// the next bump.
TEST(LoadMailbox, TicketsPostsCancelsAndShutdown)
{
  auto mailbox = Tessaloom::MakeLoadMailbox<PendingAudioLoad, 2>();
  EXPECT_EQ(mailbox->Post(0), 1u);
  // Plays a loader that delivered both a result and a failure for ticket 1 which nobody claimed,
  // so that the next post has something to clear.
  mailbox->slots[0].left.assign(10, 1.0f);
  mailbox->slots[0].ready = true;
  mailbox->failed[0] = true;
  mailbox->error[0] = "x.wav";
  EXPECT_EQ(mailbox->Post(0), 2u);
  EXPECT_TRUE(mailbox->slots[0].left.empty()) << "a newer post drops the unclaimed result";
  EXPECT_FALSE(mailbox->slots[0].ready);
  EXPECT_FALSE(mailbox->failed[0]);
  EXPECT_TRUE(mailbox->error[0].empty());
  EXPECT_TRUE(mailbox->pending[0]);
  EXPECT_FALSE(mailbox->IsCurrent(0, 1));
  EXPECT_TRUE(mailbox->IsCurrent(0, 2));
  EXPECT_EQ(mailbox->generation[1], 0u) << "slots are independent";

  mailbox->Cancel(0);
  EXPECT_EQ(mailbox->generation[0], 3u);
  EXPECT_FALSE(mailbox->pending[0]);
  // Ticket 2 was overtaken by the cancel's bump to 3, so a loader that finishes late with it must
  // be turned away.
  EXPECT_FALSE(mailbox->ClearPendingIfCurrent(0, 2));

  const uint64_t ticket = mailbox->Post(1);
  EXPECT_TRUE(mailbox->ClearPendingIfCurrent(1, ticket));
  EXPECT_FALSE(mailbox->pending[1]);

  mailbox->failed[1] = true;
  mailbox->Shutdown();
  // Ticket 0 means refused, as real tickets start at 1. The shutdown and this refused post
  // together move the generation by just one, from 3 to 4.
  EXPECT_EQ(mailbox->Post(0), 0u);
  EXPECT_EQ(mailbox->generation[0], 4u);
  EXPECT_TRUE(mailbox->failed[1]) << "shutdown leaves failures as they are";
  mailbox->Cancel(0);
  EXPECT_EQ(mailbox->generation[0], 5u) << "cancel still bumps after shutdown";
  EXPECT_EQ(mailbox->Post(7), 0u);
}

namespace
{
// Builds a record that InstallIntoBuffer accepts: both channels and the overview have the buffer's
// capacity, not the length of the audio. The right channel is negated so that mixed-up channels
// would show. The frame count must not exceed the capacity, because the fills below do not check
// it.
PendingAudioLoad FullRecord(const SampleBuffer& buffer, uint64_t frames, float value)
{
  PendingAudioLoad r;
  r.left.assign(buffer.capacity, 0.0f);
  r.right.assign(buffer.capacity, 0.0f);
  std::fill_n(r.left.begin(), frames, value);
  std::fill_n(r.right.begin(), frames, -value);
  r.overview = std::make_shared<WaveformOverview>(buffer.capacity);
  r.overview->Build(r.left.data(), frames);
  r.frames = frames;
  r.sampleRate = 44100.0f;
  r.analysis = std::make_unique<PitchAnalysis>();
  // Differs from the -1 of an empty analysis, so the installed one can be recognised.
  r.analysis->key = 4;
  return r;
}
}  // namespace

TEST(InstallIntoBuffer, SwapsAudioAndHandsTheOldBack)
{
  SampleBuffer buffer;
  // Loop and recording state belongs to the old audio and has to be reset by the install; the 0.25
  // sample marks that audio so it can be found again in the record.
  buffer.loopMode = 1;
  buffer.loopLength = 1000;
  buffer.recording = true;
  buffer.left[0] = 0.25f;
  PendingAudioLoad r = FullRecord(buffer, 500, 0.5f);
  // The addresses are taken before the install, because afterwards the record holds the buffer's
  // old storage.
  const float* incoming = r.left.data();
  const WaveformOverview* overview = r.overview.get();
  const WaveformOverview* old = buffer.overview.get();
  ASSERT_TRUE(Tessaloom::InstallIntoBuffer(buffer, r));
  EXPECT_EQ(buffer.left.data(), incoming) << "swapped, not copied";
  EXPECT_EQ(buffer.overview.get(), overview) << "the overview travels with the channels";
  EXPECT_EQ(r.overview.get(), old);
  EXPECT_EQ(buffer.length, 500u);
  EXPECT_EQ(buffer.sampleRate, 44100.0f);
  EXPECT_EQ(buffer.loopMode, 0);
  EXPECT_EQ(buffer.loopLength, 0u);
  EXPECT_FALSE(buffer.recording);
  EXPECT_EQ(buffer.right[10], -0.5f);
  // The 1000 matches the loopLength set above and not the buffer's length, which is 0 in a fresh
  // SampleBuffer.
  EXPECT_EQ(r.frames, 1000u) << "the record describes the old audio";
  EXPECT_EQ(r.sampleRate, 48000.0f);
  EXPECT_EQ(r.left[0], 0.25f);
  EXPECT_EQ(r.analysis, nullptr) << "the buffer had no analysis";
  PitchAnalysisReadScope read(buffer.analysis);
  ASSERT_NE(read.Get(), nullptr);
  EXPECT_EQ(read.Get()->key, 4);
}

// Each case spoils one property of an otherwise good record, so a refusal can be put down to that
// property. All cases share one buffer, since a refusal must leave it untouched.
TEST(InstallIntoBuffer, RefusesRecordsThatDoNotFit)
{
  SampleBuffer buffer;
  struct Case
  {
    const char* name;
    void (*spoil)(PendingAudioLoad&);
  };
  // The sizes must match exactly: one sample too few or too many is refused, and so is an overview
  // for 10 frames although the record holds just 10.
  const Case cases[] = {
    {"oneFrameShort", [](PendingAudioLoad& r) { r.left.pop_back(); }},
    {"rightLonger", [](PendingAudioLoad& r) { r.right.push_back(0.0f); }},
    {"tooManyFrames", [](PendingAudioLoad& r) { r.frames = r.left.size() + 1; }},
    {"rateBelowOne", [](PendingAudioLoad& r) { r.sampleRate = 0.5f; }},
    {"rateNaN", [](PendingAudioLoad& r) { r.sampleRate = NAN; }},
    {"otherHopSize", [](PendingAudioLoad& r) { r.analysis->hopSize = 256; }},
    {"noOverview", [](PendingAudioLoad& r) { r.overview.reset(); }},
    {"overviewOfAnotherCapacity", [](PendingAudioLoad& r) { r.overview = std::make_shared<WaveformOverview>(10); }},
  };
  for (const Case& c : cases)
  {
    PendingAudioLoad r = FullRecord(buffer, 10, 0.5f);
    c.spoil(r);
    EXPECT_FALSE(Tessaloom::InstallIntoBuffer(buffer, r)) << c.name;
    EXPECT_EQ(buffer.length, 0u) << c.name;
    EXPECT_EQ(buffer.left[0], 0.0f) << c.name;
  }
}

TEST(LoaderThreadSet, ConcurrentStartsFromSeveralThreadsAllRunAndJoin)
{
  Tessaloom::LoaderThreadSet set;
  std::atomic<int> ran{0};
  std::vector<std::thread> starters;
  for (int t = 0; t < 4; ++t)
    starters.emplace_back(
      [&]
      {
        for (int i = 0; i < 25; ++i)
          set.Start([&] { ran.fetch_add(1); });
      });
  // The starters are joined first, so no Start can still be under way when JoinAll runs and the
  // total of 4 * 25 = 100 is final.
  for (auto& t : starters)
    t.join();
  set.JoinAll();
  EXPECT_EQ(ran.load(), 100);
  EXPECT_EQ(set.Count(), 0u);

  // Finished threads are reaped at the next start.
  set.Start([] {});
  set.JoinAll();
  for (int i = 0; i < 3; ++i)
    set.Start([] {});
  // Each Start reaps what has finished and then adds its own thread, so the count gets down to 1
  // once a start finds all earlier threads done.
  while (set.Count() > 1)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    set.Start([] {});
  }
  EXPECT_LE(set.Count(), 1u);
}

// Tests wait on Running() for loads to end, so it must count a job until it returns and no longer.
TEST(LoaderThreadSet, ConcurrentRunningCountsJobsUntilTheyReturn)
{
  Tessaloom::LoaderThreadSet set;
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  set.Start(
    [&]
    {
      while (!release.load())
        std::this_thread::yield();
      // Set as the job's last step, so that seeing it true once Running() reaches 0 shows the job
      // was counted to its end.
      returned = true;
    });
  set.Start([] {});
  EXPECT_TRUE(WaitUntil([&] { return set.Running() == 1; }, kWorkerLimit)) << "the empty job ends on its own";
  EXPECT_EQ(set.Running(), 1u) << "the held job runs on";
  release = true;
  ASSERT_TRUE(WaitUntil([&] { return set.Running() == 0; }, kWorkerLimit));
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(set.Count(), 2u) << "finished threads wait for the next start to be reaped";
  // The held job refers to the two flags, which are destroyed before the set because they were
  // declared after it; joining here ends its thread first.
  set.JoinAll();
}
