// The state chunk: round trips, older versions, and refusal of truncated or hostile chunks with nothing changed.
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"
#include "tests/vst3/StateWithAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kParamsEnd = 4 + kNumParams * 8;
// Offsets behind the parameter block of a version-38 chunk with both sample paths empty.
constexpr int kSelection1Offset = kParamsEnd + 16;
constexpr int kOwnBufferOffset = kParamsEnd + 40;
constexpr int kHasAudioOffset = kOwnBufferOffset + 4;
constexpr int kRateOffset = kHasAudioOffset + 4;
constexpr int kFramesOffset = kRateOffset + 4;

std::vector<uint8_t> Bytes(const iplug::IByteChunk& chunk) { return {chunk.GetData(), chunk.GetData() + chunk.Size()}; }

iplug::IByteChunk ChunkOf(const std::vector<uint8_t>& bytes)
{
  iplug::IByteChunk chunk;
  chunk.PutBytes(bytes.data(), int(bytes.size()));
  return chunk;
}

template <class T> void Patch(std::vector<uint8_t>& bytes, int offset, T value)
{
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));  // the machines we build for are little-endian, like the chunk
  std::memcpy(bytes.data() + offset, raw, sizeof(T));
}

void FillAudio(SampleBuffer& buffer, size_t frames, float rate)
{
  buffer.Clear();
  buffer.sampleRate = rate;
  for (size_t i = 0; i < frames; ++i)
  {
    buffer.left[i] = std::sin(float(i) * 0.01f);
    buffer.right[i] = 0.5f * std::cos(float(i) * 0.02f);
  }
  buffer.length = frames;
}

// A hand-written chunk of an older version: the first `count` parameters, no paths, no audio, no captures.
struct OldChunk
{
  int32_t version;
  std::vector<double> params;
  float selectionStart = 0.f;
  float selectionEnd = 1.f;
  int32_t selectionActive = 0;
  std::string name = "Init";

  iplug::IByteChunk Build() const
  {
    iplug::IByteChunk chunk;
    auto put32 = [&](int32_t v) { chunk.Put(&v); };
    put32(version);
    for (double v : params)
      chunk.Put(&v);
    chunk.PutStr("");
    chunk.PutStr("");
    put32(0xff);
    put32(0xff);
    if (version >= 25)
      for (int l = 0; l < 2; ++l)
      {
        chunk.Put(&selectionStart);
        chunk.Put(&selectionEnd);
        put32(selectionActive);
      }
    for (int32_t word : {0, 0, 0, 0, 0, 0})  // own buffer, layer 1 audio, two capture masks, two held frames
      put32(word);
    if (version >= 28)
    {
      chunk.PutStr(name);
      put32(0);
    }
    return chunk;
  }
};

class StateChunkTest : public ::testing::Test
{
protected:
  std::vector<double> CurrentParams(int count) const
  {
    std::vector<double> values;
    for (int i = 0; i < count; ++i)
      values.push_back(p.Value(i));
    return values;
  }
  std::vector<uint8_t> Save()
  {
    iplug::IByteChunk chunk;
    EXPECT_TRUE(p.plug.SerializeState(chunk));
    return Bytes(chunk);
  }
  // Loads a state with layer 1 audio, a selection and a name into the plug-in, to detect any later change.
  void PutSomethingInPlace()
  {
    p.Set(kV1Size, 0.3);
    FillAudio(p.plug.Engine().Layer1Buffer(), 64, 48000.f);
    TessaloomV2Probe::Samples(p.plug).Selections().Set(0, {0.2f, 0.6f, true});
  }
  // A capture in layer 1's slot 3 and a frame held by layer 2's freeze.
  void PutCaptureAndHeldFrame()
  {
    SpectralProcessor::CaptureSlot slot;
    slot.filled = true;
    slot.magnitudes.fill(0.5f);
    slot.phases.fill(-1.25f);
    slot.fundamentalHz = 220.f;
    p.plug.Engine().GetLayer(0).Spectral().SetCaptureSlot(3, slot);
    SpectralProcessor::FreezeSnapshot frame;
    frame.magnitudes.fill(0.25f);
    frame.dc = 0.125f;
    p.Set(kV1SpecFreeze + kLayer2ParamOffset, 1.);
    p.plug.Engine().GetLayer(1).Spectral().SetFreezeSnapshot(frame);
  }
  // Refuses the chunk and leaves the plug-in exactly as it was.
  void ExpectRefusedUnchanged(const std::vector<uint8_t>& bytes, const std::string& what)
  {
    const std::vector<uint8_t> before = Save();
    const uint64_t revision = p.plug.PresetFiles().PresetRevision();
    EXPECT_EQ(p.plug.UnserializeState(ChunkOf(bytes), 0), -1) << what;
    EXPECT_EQ(p.plug.PresetFiles().PresetRevision(), revision) << what;
    EXPECT_TRUE(Save() == before) << what;
  }

  PlugUnderTest p;
};

TEST_F(StateChunkTest, RoundTripIsByteIdenticalWithAudioCapturesHeldFrameAndName)
{
  p.Set(kV1Size, 0.25);
  p.Set(kV2Buffer, 1.);
  p.plug.Engine().EnsureLayer2Buffer();
  FillAudio(p.plug.Engine().Layer1Buffer(), 1000, 48000.f);
  FillAudio(*p.plug.Engine().Layer2OwnBuffer(), 333, 48000.f);
  TessaloomV2Probe::Samples(p.plug).Selections().Set(1, {0.1f, 0.4f, true});
  PutCaptureAndHeldFrame();
  const std::vector<uint8_t> first = Save();

  PlugUnderTest other;
  ASSERT_EQ(other.plug.UnserializeState(ChunkOf(first), 0), int(first.size()));
  iplug::IByteChunk second;
  ASSERT_TRUE(other.plug.SerializeState(second));
  EXPECT_TRUE(Bytes(second) == first);
  EXPECT_DOUBLE_EQ(other.Value(kV1Size), 0.25);
  EXPECT_EQ(other.plug.Engine().Layer1Buffer().length, 1000u);
  EXPECT_EQ(other.plug.Engine().Layer2OwnBuffer()->length, 333u);
  EXPECT_FLOAT_EQ(other.plug.Engine().Layer1Buffer().right[10], 0.5f * std::cos(0.2f));
  EXPECT_TRUE(other.plug.Engine().GetLayer(0).Spectral().IsSlotFilled(3));
  EXPECT_TRUE(other.plug.Engine().GetLayer(1).Spectral().HoldsFrame());
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(other.plug).Selections().Get(1).start, 0.1f);
  EXPECT_TRUE(TessaloomV2Probe::Samples(other.plug).Selections().Get(1).active);
}

// A restore while the host plays tells the host of the layer-2 buffer switch only from the idle tick, once the
// restore holds no lock: a host may answer a notice by asking for the state.
TEST_F(StateChunkTest, ARestoreWhileBlocksRunTellsTheHostOfTheBufferSwitchFromTheIdleTick)
{
  p.Set(kV2Buffer, 1.);
  p.plug.Engine().EnsureLayer2Buffer();
  const std::vector<uint8_t> saved = Save();

  PlugUnderTest other;
  other.host.Process(512);
  ASSERT_EQ(other.plug.UnserializeState(ChunkOf(saved), 0), int(saved.size()));
  using Event = iplug::TestHost::ParamEvent;
  const auto heard = [&]
  {
    std::vector<Event> events;
    for (const Event& event : other.host.ParamEvents())
      if (event.paramIdx == kV2Buffer)
        events.push_back(event);
    return events;
  };
  EXPECT_TRUE(heard().empty()) << "nothing is told while the restore holds its locks";
  EXPECT_EQ(other.Value(kV2Buffer), 1.);
  other.host.Idle();
  EXPECT_EQ(heard(), (std::vector<Event>{{Event::Kind::Begin, kV2Buffer, 0.},
                                         {Event::Kind::Value, kV2Buffer, 1.},
                                         {Event::Kind::End, kV2Buffer, 0.}}));
}

TEST_F(StateChunkTest, AudioAndCapturesRestoredWhileBlocksRunArriveWithTheNextBlockAndAreSavedMeanwhile)
{
  p.Set(kV2Buffer, 1.);
  FillAudio(p.plug.Engine().Layer1Buffer(), 1000, 48000.f);
  FillAudio(*p.plug.Engine().Layer2OwnBuffer(), 333, 48000.f);
  PutCaptureAndHeldFrame();
  const std::vector<uint8_t> first = Save();

  PlugUnderTest other;
  other.host.Process(64);
  ASSERT_EQ(other.plug.UnserializeState(ChunkOf(first), 0), int(first.size()));
  EXPECT_EQ(other.plug.Engine().Layer1Buffer().length, 0u) << "the buffers the block renders are left alone";
  EXPECT_FALSE(other.plug.Engine().GetLayer(0).Spectral().IsSlotFilled(3)) << "so are the spectral stages";
  iplug::IByteChunk pending;
  ASSERT_TRUE(other.plug.SerializeState(pending));
  EXPECT_TRUE(Bytes(pending) == first) << "a save before the next block holds the restored audio";
  other.host.Process(64);
  EXPECT_EQ(other.plug.Engine().Layer1Buffer().length, 1000u);
  EXPECT_EQ(other.plug.Engine().Layer2OwnBuffer()->length, 333u);
  EXPECT_FLOAT_EQ(other.plug.Engine().Layer1Buffer().right[10], 0.5f * std::cos(0.2f));
  EXPECT_TRUE(other.plug.Engine().GetLayer(0).Spectral().IsSlotFilled(3));
  EXPECT_TRUE(other.plug.Engine().GetLayer(1).Spectral().HoldsFrame());
  TessaloomV2Probe::Samples(other.plug).ApplyFinishedLoads();
  iplug::IByteChunk installed;
  ASSERT_TRUE(other.plug.SerializeState(installed));
  EXPECT_TRUE(Bytes(installed) == first);
}

// Saves on another thread while blocks capture spectra: the audio block copies the captures it writes for each
// save, and every save restores whole.
TEST_F(StateChunkTest, ConcurrentSavesWhileBlocksCaptureTakeTheAudioBlocksCopy)
{
  FillAudio(p.plug.Engine().Layer1Buffer(), 48000, 48000.f);
  p.Set(kGlobalPlay, 1.);
  p.Set(kV1SpecOn, 1.);
  SpectralProcessor& spectral = p.plug.Engine().GetLayer(0).Spectral();
  std::atomic<bool> done{false};
  std::thread audio(
    [&]
    {
      for (int block = 0; !done.load(); ++block)
      {
        if (block % 4 == 0)
          spectral.RequestCapture();
        p.host.Process(256);
      }
    });
  std::vector<std::vector<uint8_t>> saves;
  for (int i = 0; i < 12; ++i)
  {
    iplug::IByteChunk chunk;
    EXPECT_TRUE(p.plug.SerializeState(chunk));
    saves.push_back(Bytes(chunk));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  audio.join();
  PlugUnderTest other;
  for (const std::vector<uint8_t>& bytes : saves)
    EXPECT_EQ(other.plug.UnserializeState(ChunkOf(bytes), 0), int(bytes.size()));
  EXPECT_TRUE(other.plug.Engine().GetLayer(0).Spectral().IsSlotFilled(0)) << "the last save holds the captures";
}

TEST_F(StateChunkTest, SavingAppendsBehindExistingBytesAndInputIsStoredAsFile)
{
  p.Set(kInputMode, 1.);
  iplug::IByteChunk chunk;
  const int32_t marker = 77;
  chunk.Put(&marker);
  ASSERT_TRUE(p.plug.SerializeState(chunk));
  double input = -1.;
  chunk.Get(&input, 8 + kInputMode * 8);
  EXPECT_EQ(input, 0.);
  PlugUnderTest other;
  EXPECT_EQ(other.plug.UnserializeState(chunk, 4), chunk.Size());
  EXPECT_EQ(other.Value(kInputMode), 0.);
}

TEST_F(StateChunkTest, VersionTable)
{
  PutSomethingInPlace();
  for (int32_t version : {23, 39, -1, 1000})
  {
    std::vector<uint8_t> bytes = Save();
    Patch(bytes, 0, version);
    ExpectRefusedUnchanged(bytes, "version " + std::to_string(version));
  }

  // Version 24: 389 parameters, no selections and no name; later parameters at their defaults.
  OldChunk v24{24, CurrentParams(389)};
  p.Set(kV1HeadStagger, 0.7);
  p.plug.PresetFiles().Library().SetCurrentIndex(-1);
  const iplug::IByteChunk chunk24 = v24.Build();
  ASSERT_EQ(p.plug.UnserializeState(chunk24, 0), chunk24.Size());
  for (int i = 389; i < kNumParams; ++i)
    EXPECT_EQ(p.Value(i), p.plug.GetParam(i)->GetDefault()) << i;
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).start, 0.f);
  EXPECT_FLOAT_EQ(TessaloomV2Probe::Samples(p.plug).Selections().Get(0).end, 1.f);
  EXPECT_EQ(p.plug.Engine().Layer1Buffer().length, 0u);

  // Version 37: Head Stagger follows each layer's Head Count.
  std::vector<double> params = CurrentParams(467);
  params[kV1HeadCount] = 3.;
  params[kV2HeadCount] = 1.;
  const iplug::IByteChunk chunk37 = OldChunk{37, params}.Build();
  ASSERT_EQ(p.plug.UnserializeState(chunk37, 0), chunk37.Size());
  EXPECT_EQ(p.Value(kV1HeadStagger), 1.);
  EXPECT_EQ(p.Value(kV2HeadStagger), 0.);
}

// A controller change queued before a restore is older than every restored value, whatever the chunk's version.
TEST_F(StateChunkTest, ARestoreOutdatesControllerChangesQueuedBeforeIt)
{
  p.Set(kV1Pan, 0.25);
  const iplug::IByteChunk chunks[] = {ChunkOf(Save()), OldChunk{37, CurrentParams(467)}.Build()};
  for (const iplug::IByteChunk& chunk : chunks)
  {
    p.host.Process(256);
    TessaloomV2Probe::Host(p.plug).ParamChanges().Push(kV1Pan, 0.);
    ASSERT_EQ(p.plug.UnserializeState(chunk, 0), chunk.Size());
    p.host.Process(256);
    EXPECT_EQ(p.Value(kV1Pan), 0.25) << "version " << int(chunk.GetData()[0]);
  }
}

TEST_F(StateChunkTest, LoopAndSelectionNormalisation)
{
  struct Case
  {
    double loop;
    float start, end;
    int32_t active;
    SampleSelection expected;
  };
  const Case cases[] = {
    {0., 0.5f, 0.5005f, 1, {0.f, 1.f, false}},
    {1., 0.5f, 0.5005f, 0, {0.f, 1.f, true}},
    {0., 0.2f, 0.7f, 5, {0.2f, 0.7f, true}},
    {0., -3.f, 9.f, 0, {0.f, 1.f, false}},
    {0., std::numeric_limits<float>::quiet_NaN(), 0.5f, 1, {0.f, 1.f, false}},
  };
  for (const Case& c : cases)
  {
    std::vector<double> params = CurrentParams(kNumParams);
    params[kV1Loop] = c.loop;
    params[kV1LoopIn] = 0.3;
    params[kV1LoopOut] = 0.9;
    OldChunk chunk{38, params, c.start, c.end, c.active};
    ASSERT_GT(p.plug.UnserializeState(chunk.Build(), 0), 0);
    const SampleSelection s = TessaloomV2Probe::Samples(p.plug).Selections().Get(0);
    EXPECT_FLOAT_EQ(s.start, c.expected.start) << c.start;
    EXPECT_FLOAT_EQ(s.end, c.expected.end) << c.start;
    EXPECT_EQ(s.active, c.expected.active) << c.start;
    EXPECT_EQ(p.Value(kV1LoopIn), c.loop < 0.5 ? 0. : 0.3);
    EXPECT_EQ(p.Value(kV1LoopOut), c.loop < 0.5 ? 1. : 0.9);
  }
}

TEST_F(StateChunkTest, HostileParameterValuesAreMadeSafe)
{
  std::vector<double> params = CurrentParams(kNumParams);
  params[kV1Size] = std::numeric_limits<double>::quiet_NaN();
  params[kV1Density] = 1e300;
  params[kV2Density] = -std::numeric_limits<double>::infinity();
  ASSERT_GT(p.plug.UnserializeState(OldChunk{38, params}.Build(), 0), 0);
  const iplug::IParam& grain = *p.plug.GetParam(kV1Size);
  EXPECT_EQ(grain.Value(), grain.GetDefault());
  EXPECT_EQ(p.Value(kV1Density), p.plug.GetParam(kV1Density)->GetMax());
  EXPECT_EQ(p.Value(kV2Density), p.plug.GetParam(kV2Density)->GetMin());
}

TEST_F(StateChunkTest, PresetNameSelectsNothingForInitOrUnknownNames)
{
  for (const char* name : {"Init", "Default", "", "No Such Preset"})
  {
    OldChunk chunk{38, CurrentParams(kNumParams)};
    chunk.name = name;
    ASSERT_GT(p.plug.UnserializeState(chunk.Build(), 0), 0) << name;
    EXPECT_EQ(p.plug.PresetFiles().Library().CurrentIndex(), -1) << name;
  }
}

TEST_F(StateChunkTest, StoredAudioFollowsTheSessionRate)
{
  struct Case
  {
    double sessionRate;
    float storedRate;
    float expectedRate;
    uint64_t expectedFrames;
  };
  for (const Case& c : {Case{48000., 44100.f, 48000.f, 1088}, Case{44100., 44100.4f, 44100.4f, 1000}})
  {
    PlugUnderTest source;
    FillAudio(source.plug.Engine().Layer1Buffer(), 1000, c.storedRate);
    iplug::IByteChunk chunk;
    ASSERT_TRUE(source.plug.SerializeState(chunk));
    PlugUnderTest target;
    target.host.Reset(c.sessionRate, 512);
    ASSERT_EQ(target.plug.UnserializeState(chunk, 0), chunk.Size());
    const SampleBuffer& buffer = target.plug.Engine().Layer1Buffer();
    EXPECT_FLOAT_EQ(buffer.sampleRate, c.expectedRate);
    EXPECT_NEAR(double(buffer.length), double(c.expectedFrames), 1.);
  }
}

// Audio restored while processing is not active keeps its stored rate, saves as stored, and is converted once when
// processing starts, to the rate it starts at: whether the host only set a rate up before, or ran at another rate and
// stopped; in place where no block has run for a while, else through the next block, which must not put the stored
// audio back over it either way.
TEST_F(StateChunkTest, AudioRestoredWhileProcessingIsNotActiveIsConvertedOnceWhenItStarts)
{
  constexpr uint64_t kStoredFrames = 4800;
  FillAudio(p.plug.Engine().Layer1Buffer(), kStoredFrames, 48000.f);
  const std::vector<uint8_t> stored = Save();
  const auto layerOf = [](const iplug::IByteChunk& chunk)
  {
    const auto layers = vst3test::StoredLayers(Bytes(chunk));
    return layers.empty() ? vst3test::StoredLayer{} : layers[0];
  };
  const vst3test::StoredLayer storedLayer = layerOf(ChunkOf(stored));
  ASSERT_EQ(storedLayer.frames, kStoredFrames);
  const auto same = [](const vst3test::StoredLayer& a, const vst3test::StoredLayer& b)
  { return a.rate == b.rate && a.frames == b.frames && a.samples == b.samples; };
  struct Case
  {
    const char* what;
    bool setUpOnly;  // the host set a rate up without starting
    bool ranBefore;  // the host ran at 44.1 kHz and stopped just before the restore
    bool pauseBeforeStart;
    double startRate;
  };
  for (const Case& c : {Case{"never started", false, false, false, 44100.},
                        Case{"set up at 44.1 kHz, started at 96 kHz", true, false, false, 96000.},
                        Case{"set up at 44.1 kHz, started at 48 kHz", true, false, false, 48000.},
                        Case{"stopped just before", false, true, false, 96000.},
                        Case{"stopped for a while", false, true, true, 44100.}})
  {
    iplug::TestHost host(MakeTestPlug);
    auto& plug = host.PlugAs<TessaloomV2>();
    if (c.setUpOnly)
      plug.SetSampleRate(44100.);
    if (c.ranBefore)
    {
      host.Reset(44100., 512);
      host.Process(64);
      host.Deactivate();
    }
    ASSERT_EQ(plug.UnserializeState(ChunkOf(stored), 0), int(stored.size())) << c.what;
    iplug::IByteChunk early;
    ASSERT_TRUE(plug.SerializeState(early)) << c.what;
    EXPECT_TRUE(same(layerOf(early), storedLayer)) << c.what << ": saved as stored before processing starts";
    if (c.pauseBeforeStart)
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Converted at the first start only: a later start at another rate leaves the audio alone.
    for (const double rate : {c.startRate, c.startRate == 48000. ? 44100. : 48000.})
    {
      host.Reset(rate, 512);
      host.Process(64);
      const SampleBuffer& buffer = plug.Engine().Layer1Buffer();
      EXPECT_EQ(float(buffer.sampleRate), float(c.startRate)) << c.what << ", started at " << rate;
      EXPECT_NEAR(double(buffer.length), kStoredFrames * c.startRate / 48000., 1.) << c.what << ", started at " << rate;
    }
    iplug::IByteChunk late;
    ASSERT_TRUE(plug.SerializeState(late)) << c.what;
    EXPECT_EQ(layerOf(late).rate, float(c.startRate)) << c.what;
    if (c.startRate == 48000.)
    {
      EXPECT_TRUE(same(layerOf(late), storedLayer)) << c.what << ": started at the stored rate, saved bit for bit";
    }
  }
}

// A layer longer than the buffer holds at its stored rate is bounded alike whether it is restored before processing
// starts or while it runs: accepted when it fits once converted to the lowest session rate, refused when it could not
// fit at any. Restored before processing starts, it loses nothing that a restore while running at 44.1 kHz or above
// keeps: saved until then as stored, up to what such a conversion reads, and converted at the start to the same
// samples.
TEST_F(StateChunkTest, ALongLayerIsKeptAlikeBeforeAndAfterProcessingStarts)
{
  FillAudio(p.plug.Engine().Layer1Buffer(), 16, 48000.f);
  const std::vector<uint8_t> small = Save();
  const uint64_t capacity = p.plug.Engine().Layer1Buffer().capacity;
  // The small chunk's layer 1 replaced by frames frames of a steady tone at rate.
  const auto longLayer = [&](float rate, uint32_t frames)
  {
    std::vector<uint8_t> bytes(small.begin(), small.begin() + kRateOffset);
    const auto put = [&](const void* data, size_t n)
    { bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n); };
    put(&rate, 4);
    put(&frames, 4);
    const size_t at = bytes.size();
    bytes.resize(at + size_t(frames) * 8);
    for (size_t i = 0; i < size_t(frames) * 2; ++i)
    {
      const float v = 0.25f * std::sin(float(i % size_t(frames)) * 0.01f);
      std::memcpy(bytes.data() + at + i * 4, &v, 4);
    }
    bytes.insert(bytes.end(), small.begin() + kFramesOffset + 4 + 16 * 8, small.end());
    return bytes;
  };
  struct Case
  {
    const char* what;
    float rate;
    uint32_t frames;
    bool accepted;
  };
  const Case cases[] = {
    {"100 s at 96 kHz", 96000.f, 9600000, true},
    {"the most a layer at 1 kHz holds", 1000.f, uint32_t(capacity) + 1, true},
    {"one frame more than the buffer at 1 kHz", 1000.f, uint32_t(capacity) + 2, false},
  };
  for (const Case& c : cases)
  {
    const std::vector<uint8_t> bytes = longLayer(c.rate, c.frames);
    const vst3test::StoredLayer stored = vst3test::StoredLayers(bytes).at(0);
    std::vector<float> whileRunning;
    for (const bool started : {true, false})
    {
      const std::string what = std::string(c.what) + (started ? ", processing" : ", not yet processing");
      iplug::TestHost host(MakeTestPlug);
      auto& plug = host.PlugAs<TessaloomV2>();
      if (started)
        host.Reset(48000., 512);
      ASSERT_EQ(plug.UnserializeState(ChunkOf(bytes), 0), c.accepted ? int(bytes.size()) : -1) << what;
      if (!c.accepted)
        continue;
      if (!started)
      {
        iplug::IByteChunk early;
        ASSERT_TRUE(plug.SerializeState(early)) << what;
        const vst3test::StoredLayer saved = vst3test::StoredLayers(Bytes(early)).at(0);
        // Each channel's first frames: what a 44.1 kHz session reads, or what the buffer holds.
        const uint32_t kept =
          uint32_t(std::min<uint64_t>(c.frames, std::max(capacity, FramesWorthConverting(capacity, c.rate, 44100.))));
        std::vector<uint8_t> start(stored.samples.begin(), stored.samples.begin() + long(kept) * 4);
        start.insert(start.end(), stored.samples.begin() + long(c.frames) * 4,
                     stored.samples.begin() + long(c.frames + kept) * 4);
        EXPECT_TRUE(saved.rate == stored.rate && saved.frames == kept && saved.samples == start)
          << what << ": saved as stored, up to what a 44.1 kHz session reads (" << saved.frames << " frames)";
        StagedState restaged;
        EXPECT_TRUE(StageStateChunk(early, 0, {capacity, 0.}, restaged)) << what << ": the save restores";
        host.Reset(48000., 512);
      }
      const SampleBuffer& buffer = plug.Engine().Layer1Buffer();
      EXPECT_EQ(buffer.sampleRate, 48000.f) << what;
      const double expected = std::min(double(capacity), std::floor(double(c.frames) * 48000. / double(c.rate)));
      EXPECT_NEAR(double(buffer.length), expected, 1.) << what;
      const std::vector<float> held(buffer.left.begin(), buffer.left.begin() + long(buffer.length));
      if (started)
        whileRunning = held;
      else
        EXPECT_TRUE(held == whileRunning) << what << ": the same samples as restored while processing";
    }
  }
}

// The sizes at which TruncatedChunksAreRefusedWithNothingChanged cuts a chunk. The parameter block is read as one
// run of doubles, and each spectral row (rows: where each lies) as one field of thousands of bytes: inside those a
// cut fails as its neighbours do, so the cuts near their ends and a stride stand for the rest. Every other byte
// behind the parameter block (paths, selections, audio, masks, scalars, the name) is a cut point of its own.
std::vector<size_t> TruncationPoints(size_t size, size_t paramsEnd, std::vector<std::pair<size_t, size_t>> rows)
{
  constexpr size_t kNearEnds = 8;
  constexpr size_t kStride = 97;
  rows.emplace_back(4, paramsEnd);
  std::vector<size_t> points;
  for (size_t cut = 0; cut < size; ++cut)
  {
    bool sampled = true;
    for (const auto& [begin, end] : rows)
      if (cut >= begin + kNearEnds && cut + kNearEnds < end)
        sampled = (cut - begin) % kStride == 0;
    if (sampled)
      points.push_back(cut);
  }
  return points;
}

TEST_F(StateChunkTest, TruncatedChunksAreRefusedWithNothingChanged)
{
  PlugUnderTest source;
  FillAudio(source.plug.Engine().Layer1Buffer(), 8, 48000.f);
  source.plug.Engine().EnsureLayer2Buffer();
  FillAudio(*source.plug.Engine().Layer2OwnBuffer(), 4, 48000.f);
  // Rows of distinct values, so that each can be found in the chunk.
  const auto ramp = [](float first, float step)
  {
    SpectralProcessor::Row row{};
    for (size_t k = 0; k < row.size(); ++k)
      row[k] = first + step * float(k);
    return row;
  };
  SpectralProcessor::CaptureSlot slot;
  slot.filled = true;
  slot.magnitudes = ramp(0.5f, 0.001f);
  slot.phases = ramp(-3.f, 0.005f);
  slot.phaseAdvances = ramp(0.25f, 0.002f);
  source.plug.Engine().GetLayer(1).Spectral().SetCaptureSlot(7, slot);
  source.Set(kV1SpecFreeze, 1.);
  SpectralProcessor::FreezeSnapshot frozen;
  frozen.magnitudes = ramp(0.75f, 0.0005f);
  frozen.phases = ramp(-2.f, 0.003f);
  frozen.phaseAdvance = ramp(0.125f, 0.0025f);
  source.plug.Engine().GetLayer(0).Spectral().SetFreezeSnapshot(frozen);
  iplug::IByteChunk full;
  ASSERT_TRUE(source.plug.SerializeState(full));
  const std::vector<uint8_t> bytes = Bytes(full);

  std::vector<std::pair<size_t, size_t>> rows;
  for (const SpectralProcessor::Row* row :
       {&slot.magnitudes, &slot.phases, &slot.phaseAdvances, &frozen.magnitudes, &frozen.phases, &frozen.phaseAdvance})
  {
    const auto* raw = reinterpret_cast<const uint8_t*>(row->data());
    const size_t length = sizeof(*row);
    const auto at = std::search(bytes.begin(), bytes.end(), raw, raw + length);
    ASSERT_NE(at, bytes.end()) << "a spectral row is not in the chunk as it was set";
    rows.emplace_back(size_t(at - bytes.begin()), size_t(at - bytes.begin()) + length);
  }

  PutSomethingInPlace();
  const std::vector<uint8_t> before = Save();
  for (const size_t size : TruncationPoints(bytes.size(), size_t(kParamsEnd), rows))
  {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(size));
    ASSERT_EQ(p.plug.UnserializeState(ChunkOf(cut), 0), -1) << size;
  }
  EXPECT_TRUE(Save() == before);
  EXPECT_EQ(p.plug.UnserializeState(full, 0), full.Size());
}

TEST_F(StateChunkTest, HostileFieldsAreRefusedWithNothingChanged)
{
  PlugUnderTest source;
  FillAudio(source.plug.Engine().Layer1Buffer(), 16, 48000.f);
  const std::vector<uint8_t> valid = [&]
  {
    iplug::IByteChunk chunk;
    source.plug.SerializeState(chunk);
    return Bytes(chunk);
  }();
  const int captureMaskOffset = kFramesOffset + 4 + 16 * 8 + 4;  // own buffer is 1: layer 2 "has audio" word first
  struct Case
  {
    const char* what;
    int offset;
    int32_t word;
    float value;
    bool isFloat;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
    {"rate NaN", kRateOffset, 0, nan, true},
    {"rate infinite", kRateOffset, 0, std::numeric_limits<float>::infinity(), true},
    {"rate below 1 kHz", kRateOffset, 0, 999.f, true},
    {"rate above 768 kHz", kRateOffset, 0, 768001.f, true},
    {"zero frames", kFramesOffset, 0, 0.f, false},
    {"negative frames", kFramesOffset, -16, 0.f, false},
    {"frames beyond the chunk", kFramesOffset, INT32_MAX, 0.f, false},
    {"frames just beyond the chunk", kFramesOffset, 17 + 4096, 0.f, false},
    {"has audio 2", kHasAudioOffset, 2, 0.f, false},
    {"own buffer 7", kOwnBufferOffset, 7, 0.f, false},
    {"path length negative", kParamsEnd, -1, 0.f, false},
    {"path length beyond the chunk", kParamsEnd, INT32_MAX, 0.f, false},
    {"capture mask bit 8", captureMaskOffset, 1 << 8, 0.f, false},
    {"capture mask bit 31", captureMaskOffset, int32_t(0x80000000u), 0.f, false},
  };
  PutSomethingInPlace();
  for (const Case& c : cases)
  {
    std::vector<uint8_t> bytes = valid;
    if (c.isFloat)
      Patch(bytes, c.offset, c.value);
    else
      Patch(bytes, c.offset, c.word);
    ExpectRefusedUnchanged(bytes, c.what);
  }
  // Unpatched, the same chunk is accepted: the offsets above hit the fields they name.
  EXPECT_EQ(p.plug.UnserializeState(ChunkOf(valid), 0), int(valid.size()));
  int32_t selectionActive = 0;
  ChunkOf(valid).Get(&selectionActive, kSelection1Offset + 8);
  EXPECT_EQ(selectionActive, 0);
}

}  // namespace

namespace
{
// The fuzzer's seed chunks, each checked to be accepted; written into $TESSALOOM_FUZZ_SEED_DIR when it is set
// (fuzz/corpus/plugin_state is refreshed that way after a layout change).
TEST_F(StateChunkTest, FuzzSeedChunksAreAccepted)
{
  std::vector<std::pair<std::string, iplug::IByteChunk>> seeds;
  {
    PlugUnderTest source;
    FillAudio(source.plug.Engine().Layer1Buffer(), 32, 44100.f);
    TessaloomV2Probe::Samples(source.plug).Selections().Set(0, {0.25f, 0.75f, true});
    iplug::IByteChunk chunk;
    ASSERT_TRUE(source.plug.SerializeState(chunk));
    seeds.emplace_back("v38-audio", std::move(chunk));
  }
  {
    PlugUnderTest source;
    source.Set(kV1SpecFreeze, 1.);
    SpectralProcessor::CaptureSlot slot;
    slot.filled = true;
    slot.magnitudes.fill(0.5f);
    source.plug.Engine().GetLayer(0).Spectral().SetCaptureSlot(0, slot);
    source.plug.Engine().GetLayer(0).Spectral().SetFreezeSnapshot({});
    iplug::IByteChunk chunk;
    ASSERT_TRUE(source.plug.SerializeState(chunk));
    seeds.emplace_back("v38-spectral", std::move(chunk));
  }
  seeds.emplace_back("v24", OldChunk{24, CurrentParams(389)}.Build());
  seeds.emplace_back("v30", OldChunk{30, CurrentParams(432), 0.1f, 0.9f, 1, "Some Preset"}.Build());

  const char* folder = std::getenv("TESSALOOM_FUZZ_SEED_DIR");
  for (const auto& [name, chunk] : seeds)
  {
    EXPECT_EQ(p.plug.UnserializeState(chunk, 0), chunk.Size()) << name;
    if (folder == nullptr)
      continue;
    std::FILE* file = std::fopen((std::string(folder) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(std::fwrite(chunk.GetData(), 1, size_t(chunk.Size()), file), size_t(chunk.Size()));
    std::fclose(file);
  }
}
}  // namespace

// A host may save on its own thread while the editor moves a selection: each saved selection is one the editor set.
TEST(StateChunkConcurrent, SavesWhileTheEditorSetsSelectionsHoldWholeSelections)
{
  PlugUnderTest p;
  TessaloomV2Probe::Samples(p.plug).Selections().Set(0, {0.5f, 0.5f, true});
  std::atomic<bool> stop{false};
  std::atomic<int> moves{0};
  std::thread editor(
    [&]
    {
      for (int i = 0; !stop.load(); ++i)
      {
        const float at = float(i % 1000) / 1000.f;
        TessaloomV2Probe::Samples(p.plug).Selections().Set(0, {at, at, true});
        moves.fetch_add(1);
      }
    });
  // Saves overlap the editor's moves for a while, however the threads are scheduled.
  for (int n = 0; n < 200 || (moves.load() < 1000 && n < 100000); ++n)
  {
    iplug::IByteChunk chunk;
    ASSERT_TRUE(p.plug.SerializeState(chunk));
    float start = 0.f;
    float end = 0.f;
    std::memcpy(&start, chunk.GetData() + kSelection1Offset, sizeof start);
    std::memcpy(&end, chunk.GetData() + kSelection1Offset + 4, sizeof end);
    ASSERT_EQ(start, end) << "save " << n;
  }
  stop.store(true);
  editor.join();
}
