// Every held note follows its layer, driven as a host drives the plug-in: in both play modes and every trigger mode,
// with density or size sync, each note's grains start where the layer's grid or the note's trigger puts them and
// last the layer's grain size; and every modulation the layer takes reaches every note it holds.
#include "tests/core/GrainOnsets.h"
#include "tests/core/PlugFixture.h"
#include "tests/core/TessaloomV2Probe.h"

#include "engine/modulation/ModDestinations.h"
#include "engine/modulation/ModulationEngine.h"
#include "params/EParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.;
constexpr int kBlock = 480;
constexpr double kBpm = 137.;
constexpr double kSamplesPerBeat = kRate * 60. / kBpm;
constexpr double kGridBeats = 0.5;  // density sync, division 4: two grains per beat
constexpr double kSyncedSizeBeats = 0.25;  // size sync, division 4: a quarter beat
constexpr double kFreeSize = 0.2;  // seconds, with density sync
constexpr int64_t kFirstNote = 20 * kBlock;

enum class Sync
{
  Density,
  Size,
};

enum class Notes
{
  Chord,
  OneAfterAnother,
};

struct VoicesCase
{
  int playMode;  // 0 Free, 1 Instrument
  int trigger;  // kTriggerFree, kTriggerClock, kTriggerEuclidean
  Sync sync;
  Notes notes;
};

std::string Name(const VoicesCase& c)
{
  static const char* const kTriggers[] = {"FreeTrigger", "Clock", "Euclidean"};
  return std::string(c.playMode == 1 ? "Instrument" : "FreePlay") + "_" + kTriggers[c.trigger] + "_" +
         (c.sync == Sync::Density ? "DensitySync" : "SizeSync") + "_" +
         (c.notes == Notes::Chord ? "Chord" : "OneAfterAnother");
}

struct NoteSpan
{
  int note;
  int64_t on;
  int64_t off;
  int voice = -1;  // the voice that took it
};

// A chord held for two seconds, or a legato line of five notes of half a second each.
std::vector<NoteSpan> Score(Notes notes)
{
  std::vector<NoteSpan> score;
  if (notes == Notes::Chord)
    for (int note : {60, 64, 67, 71})
      score.push_back({note, kFirstNote, kFirstNote + 200 * kBlock});
  else
    for (int i = 0; i < 5; ++i)
      score.push_back({60 + 2 * i, kFirstNote + i * 50 * kBlock, kFirstNote + (i + 1) * 50 * kBlock});
  return score;
}

// The first sample at or after each grid point in [from, to).
std::vector<double> GridPoints(int64_t from, int64_t to)
{
  std::vector<double> out;
  const double step = kGridBeats * kSamplesPerBeat;
  for (double k = std::ceil(double(from) / step - 1e-9);; k += 1.)
  {
    const double at = FirstSampleAtOrAfter(k * kGridBeats, kSamplesPerBeat);
    if (at >= double(to))
      return out;
    if (at >= double(from))
      out.push_back(at);
  }
}

bool OnsetNear(const std::vector<GrainOnset>& onsets, int voice, double at)
{
  for (const GrainOnset& o : onsets)
    if (o.voice == voice && std::fabs(o.at - at) <= 2.)
      return true;
  return false;
}

void SetUpLayer(PlugUnderTest& p, const VoicesCase& c)
{
  p.host.Reset(kRate, kBlock);
  SampleBuffer& buffer = p.plug.Engine().Layer1Buffer();
  for (size_t i = 0; i < 48000; ++i)
    buffer.left[i] = buffer.right[i] = 0.5f * std::sin(2.f * 3.14159265f * 440.f * float(i) / 48000.f);
  buffer.sampleRate = float(kRate);
  buffer.length = 48000;
  p.Set(kPlayMode, c.playMode);
  if (c.playMode == 0)
    p.Set(kGlobalPlay, 1.);
  p.Set(kV1Speed, 0.);
  p.Set(kV1Position, 0.25);
  p.Set(kV1TrigMode, c.trigger);
  // A pattern of one hit: every note is a hit on the layer's pattern (the voices' own start with a rest after the
  // first hit).
  p.Set(kV1ESteps, 1.);
  p.Set(kV1EFills, 1.);
  if (c.sync == Sync::Density)
  {
    p.Set(kV1Size, kFreeSize);
    p.Set(kV1DensitySync, 1.);
    p.Set(kV1DensityDivision, 4.);
  }
  else
  {
    p.Set(kV1Size, 0.05);
    p.Set(kV1Density, 8.);
    p.Set(kV1SizeSync, 1.);
    p.Set(kV1SizeDivision, 4.);
  }
}

class LayerVoicesTest : public testing::TestWithParam<VoicesCase>
{
};

TEST_P(LayerVoicesTest, EveryNotesGrainsFollowTheLayer)
{
  const VoicesCase c = GetParam();
  PlugUnderTest p;
  SetUpLayer(p, c);
  std::vector<NoteSpan> score = Score(c.notes);
  const int64_t end = score.back().off + 50 * kBlock;
  GrainOnsetLog log(p);
  const Layer& layer = p.plug.Engine().GetLayer(0);
  for (int64_t at = 0; at < end; at += kBlock)
  {
    for (NoteSpan& n : score)
      if (n.off == at)
        p.host.SendMidi(iplug::IMidiMsg(0, 0x80, uint8_t(n.note), 0));
    for (NoteSpan& n : score)
      if (n.on == at)
      {
        p.host.SendMidi(iplug::IMidiMsg(0, 0x90, uint8_t(n.note), 100));
        n.voice = 0;
        for (int v = 0; v < Layer::kVoices && c.playMode == 1; ++v)
          if (layer.Slot(v).note == n.note && layer.Slot(v).held)
            n.voice = v;
      }
    p.host.SetTimeInfo(Running(kBpm, at, double(at) / kSamplesPerBeat));
    log.Process(kBlock);
  }

  const double length = c.sync == Sync::Density ? kFreeSize * kRate : kSyncedSizeBeats * kSamplesPerBeat;
  ASSERT_FALSE(log.onsets.empty());
  for (const GrainOnset& o : log.onsets)
  {
    ASSERT_NEAR(o.length, length, 1.) << "voice " << o.voice << " grain at " << o.at;
    if (c.playMode == 0)
    {
      ASSERT_EQ(o.voice, 0);
    }
  }

  if (c.trigger == kTriggerFree && c.sync == Sync::Density)
  {
    // Every grain on the grid; every grid point while a note is held starts a grain of that note's voice.
    for (const GrainOnset& o : log.onsets)
    {
      ASSERT_FALSE(GridPoints(int64_t(o.at) - 2, int64_t(o.at) + 3).empty())
        << "voice " << o.voice << " grain off the grid at " << o.at;
    }
    if (c.playMode == 0)
    {
      ASSERT_EQ(log.onsets.size(), GridPoints(0, end).size()) << "one grain per grid point";
    }
    for (const NoteSpan& n : score)
      for (double g : GridPoints(c.playMode == 0 ? 0 : n.on, n.off))
      {
        ASSERT_TRUE(OnsetNear(log.onsets, n.voice, g))
          << "note " << n.note << " on voice " << n.voice << ": no grain for the grid point at " << g;
      }
  }
  else if (c.trigger == kTriggerFree)
  {
    for (const NoteSpan& n : score)
    {
      int count = 0;
      for (const GrainOnset& o : log.onsets)
        count += o.voice == n.voice && o.at >= double(n.on) - 2. && o.at < double(n.off) ? 1 : 0;
      // Eight grains a second over the note, bar the budget's rounding.
      EXPECT_GE(count, int(8. * double(n.off - n.on) / kRate) - 1) << "note " << n.note;
    }
  }
  else
  {
    // Each note is one trigger: one grain of its voice as the note starts, none between notes.
    ASSERT_EQ(log.onsets.size(), score.size());
    for (const NoteSpan& n : score)
      EXPECT_TRUE(OnsetNear(log.onsets, n.voice, double(n.on))) << "note " << n.note << " on voice " << n.voice;
  }
}

std::vector<VoicesCase> VoicesCases()
{
  std::vector<VoicesCase> cases;
  for (int playMode : {0, 1})
    for (int trigger : {int(kTriggerFree), int(kTriggerClock), int(kTriggerEuclidean)})
      for (Sync sync : {Sync::Density, Sync::Size})
        for (Notes notes : {Notes::Chord, Notes::OneAfterAnother})
          cases.push_back({playMode, trigger, sync, notes});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PlayTriggerSyncNotes, LayerVoicesTest, testing::ValuesIn(VoicesCases()),
                         [](const testing::TestParamInfo<VoicesCase>& param) { return Name(param.param); });

// The host sends the switch to a clocked trigger mode and a chord before the same block: each note is still its
// voice's trigger.
TEST(LayerVoicesTriggerTest, ANoteThatArrivesWithTheClockedModeTriggersItsVoice)
{
  for (int trigger : {int(kTriggerClock), int(kTriggerEuclidean)})
  {
    PlugUnderTest p;
    SetUpLayer(p, {1, int(kTriggerFree), Sync::Density, Notes::Chord});
    p.host.Process(kBlock);
    p.Set(kV1TrigMode, trigger);
    for (int note : {60, 64, 67, 71})
      p.host.SendMidi(iplug::IMidiMsg(0, 0x90, uint8_t(note), 100));
    p.host.Process(kBlock);
    for (int v = 0; v < Layer::kVoices; ++v)
      EXPECT_EQ(p.plug.Engine().GetLayer(0).Voice(v).ActiveGrains(), 1u)
        << "trigger mode " << trigger << ", voice " << v;
  }
}

// A constant lane on each destination in turn, with a four-note chord of different velocities: every note voice
// renders with the very settings voice 0 renders with, and at its pitch ratio. The voice level stays each note's
// velocity; a modulation of the layer's level moves every note by the same amount.
TEST(LayerVoicesModulationTest, EveryDestinationReachesEveryHeldNote)
{
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    PlugUnderTest p;
    FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
    p.Set(kPlayMode, 1.);
    // Layer settings away from a voice's own defaults.
    p.Set(kV1SizeSync, 1.);
    p.Set(kV1DensitySync, 1.);
    p.Set(kV1HeadCount, 2.);
    p.Set(kV1StrictKey, 1.);
    p.Set(kV1ESteps, 5.);
    p.SetSteadyStepLane(d, 0.25);
    const int velocities[] = {127, 90, 60, 30};
    const int notes[] = {60, 64, 67, 71};
    for (int i = 0; i < 4; ++i)
      p.host.SendMidi(iplug::IMidiMsg(0, 0x90, uint8_t(notes[i]), uint8_t(velocities[i])));
    for (int b = 0; b < 4; ++b)
      p.host.Process(256);

    const Layer& layer = p.plug.Engine().GetLayer(0);
    const GrainVoice& first = layer.Voice(0);
    for (int v = 1; v < Layer::kVoices; ++v)
    {
      const GrainVoice& voice = layer.Voice(v);
      ASSERT_NE(layer.Slot(v).note, -1);
      const GrainVoiceSettings& a = first.BlockSettings();
      const GrainVoiceSettings& b = voice.BlockSettings();
      int field = 0;
      VisitGrainVoiceSettings(a, b,
                              [&](const auto& x, const auto& y, auto)
                              {
                                if (static_cast<const void*>(&y) != static_cast<const void*>(&b.voiceLevel))
                                {
                                  EXPECT_EQ(x, y)
                                    << kModDestinations[size_t(d)].label << ": field " << field << " of voice " << v;
                                }
                                ++field;
                              });
      EXPECT_FLOAT_EQ(voice.PitchRatio(), first.PitchRatio()) << kModDestinations[size_t(d)].label;
      EXPECT_FLOAT_EQ(b.voiceLevel, 0.3f + 0.7f * float(velocities[v]) / 127.f)
        << kModDestinations[size_t(d)].label << ": voice " << v << " keeps its note's velocity";
      if (d == kModLevel)
      {
        EXPECT_FLOAT_EQ(b.levelModulation, 0.25f) << "voice " << v;
      }
    }
  }
}
}  // namespace
