// The Euclidean trigger mode steps one pattern per layer, note by note, driven as a host drives the plug-in: in
// Instrument mode as in Free mode, a repeated pitch and a scale (whose notes land on different voices) sound the
// pattern's hits and nothing else, whichever voice plays each note.
#include "tests/core/GrainOnsets.h"
#include "tests/core/PlugFixture.h"

#include "params/EParams.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int kEuclidBlock = 512;
constexpr int kNotes = 16;
constexpr int kNoteBlocks = 6;  // each note is held for six blocks, then two blocks rest
constexpr int kRestBlocks = 2;

struct EuclidCase
{
  int playMode;  // 0 Free, 1 Instrument
  int fills;  // of 8 steps
  bool scale;  // else one pitch repeated
};

std::string Name(const EuclidCase& c)
{
  return std::string(c.playMode == 1 ? "Instrument" : "Free") + "_8Steps" + std::to_string(c.fills) + "Fills_" +
         (c.scale ? "Scale" : "RepeatedPitch");
}

class EuclidNotesTest : public testing::TestWithParam<EuclidCase>
{
};

TEST_P(EuclidNotesTest, NotesSoundThePatternsHitsWhicheverVoicePlaysThem)
{
  const EuclidCase c = GetParam();
  PlugUnderTest p;
  p.host.Reset(48000., kEuclidBlock);
  FillTone(p.plug.Engine().Layer1Buffer(), 0.05f);
  p.Set(kPlayMode, c.playMode);
  if (c.playMode == 0)
    p.Set(kGlobalPlay, 1.);
  p.Set(kV1Size, 0.02);
  p.Set(kV1TrigMode, 2);
  p.Set(kV1ESteps, 8.);
  p.Set(kV1EFills, c.fills);
  p.host.Process(kEuclidBlock);

  // The pattern of 8 steps as the voices build it: (i * fills) mod 8 < fills.
  std::vector<bool> hit(8);
  for (int i = 0; i < 8; ++i)
    hit[size_t(i)] = (i * c.fills) % 8 < c.fills;

  static const int kScale[] = {0, 2, 4, 5, 7, 9, 11};
  GrainOnsetLog log(p);
  std::vector<int64_t> starts;
  std::set<int> voicesUsed;
  int64_t now = 0;  // as the log counts
  for (int k = 0; k < kNotes; ++k)
  {
    const int note = c.scale ? 60 + 12 * (k / 7) + kScale[k % 7] : 60;
    p.host.SendMidi(iplug::IMidiMsg(0, 0x90, uint8_t(note), 100));
    starts.push_back(now);
    for (int b = 0; b < kNoteBlocks; ++b)
    {
      log.Process(kEuclidBlock);
      now += kEuclidBlock;
      if (b == 0 && c.playMode == 1)
        for (int v = 0; v < Layer::kVoices; ++v)
          if (p.plug.Engine().GetLayer(0).Slot(v).note == note && p.plug.Engine().GetLayer(0).Slot(v).held)
            voicesUsed.insert(v);
    }
    p.host.SendMidi(iplug::IMidiMsg(0, 0x80, uint8_t(note), 0));
    for (int b = 0; b < kRestBlocks; ++b)
    {
      log.Process(kEuclidBlock);
      now += kEuclidBlock;
    }
  }

  for (int k = 0; k < kNotes; ++k)
  {
    int grains = 0;
    for (const GrainOnset& o : log.onsets)
      grains += o.at >= double(starts[size_t(k)]) - 2. && o.at < double(starts[size_t(k)] + kEuclidBlock) ? 1 : 0;
    EXPECT_EQ(grains, hit[size_t(k % 8)] ? 1 : 0) << "note " << k << " (step " << k % 8 << ")";
  }
  EXPECT_EQ(log.onsets.size(), size_t(kNotes / 8 * c.fills)) << "no grain between the notes' starts";
  if (c.playMode == 1 && c.scale)
  {
    EXPECT_GE(voicesUsed.size(), 2u) << "the scale's notes land on different voices";
  }
}

std::vector<EuclidCase> EuclidCases()
{
  std::vector<EuclidCase> cases;
  for (int playMode : {0, 1})
    for (int fills : {4, 3})
      for (bool scale : {false, true})
        cases.push_back({playMode, fills, scale});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PlayModesAndNotes, EuclidNotesTest, testing::ValuesIn(EuclidCases()),
                         [](const testing::TestParamInfo<EuclidCase>& param) { return Name(param.param); });
}  // namespace
