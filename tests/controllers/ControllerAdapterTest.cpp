// The product adapter: arc pages, hold timing and laws, Twister turns, presses and banks, feedback, profiles.
#include "controllers/TessaloomControllerAdapter.h"
#include "params/EParams.h"
#include "params/ParamIds.h"
#include "tests/controllers/FakeParamAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using kelvaro::ControllerEvent;
using kelvaro::ControllerEventType;
using namespace std::chrono_literals;
using Clock = TessaloomControllerAdapter::Clock;

// Feeds hand-made arc and encoder events to the adapter and checks what reaches the fake parameter
// store. Events carry their own time stamps, so hold lengths are exact and no test sleeps. Ring
// turns and presses share state in the adapter: a press starts a hold, later turns pick the page
// by its age, and the release ends it. Bank changes and arc presses both steer the edited layer,
// which in turn decides the parameters that turns write and feedback shows.
ControllerEvent Arc(int ring, float value, bool pressed)
{
  ControllerEvent e;
  e.type = ControllerEventType::ArcRing;
  e.controlKey = "arc:" + std::to_string(ring);
  e.index = ring;
  e.value = value;
  e.pressed = pressed;
  return e;
}

// The bank travels in index and the encoder in subIndex; bank changes pass -1 as the encoder
// because they concern none.
ControllerEvent Encoder(ControllerEventType type, int bank, int encoder, float value)
{
  ControllerEvent e;
  e.type = type;
  e.index = bank;
  e.subIndex = encoder;
  e.value = value;
  e.pressed = type == ControllerEventType::EncoderPress;
  return e;
}

// Turns a normalised value into its position on a logarithmic scale from lo to hi, the scale on
// which ring ticks are added. For 0.2 on 1 to 512 the plain value is 103.2, and log(103.2) /
// log(512) gives about 0.743.
float LogPosition(float normalised, float lo, float hi)
{
  return std::log((lo + (hi - lo) * normalised) / lo) / std::log(hi / lo);
}

class AdapterTest : public ::testing::Test
{
protected:
  FakeParamAccess access;
  // Holds a pointer to access, so access must be declared first to be built before it and
  // destroyed after it.
  TessaloomControllerAdapter adapter{&access};
  Clock::time_point t0 = Clock::now();
};
}  // namespace

TEST_F(AdapterTest, ShortArcHoldTurnsPageOneAndSwitchesLayerOnRelease)
{
  access.values[kV1Position] = 0.3f;
  adapter.handleEvent(Arc(0, 0.f, true), t0);
  // One tick is worth 0.0005 on a linear parameter, so 20 ticks move 0.3 to 0.31.
  adapter.handleEvent(Arc(0, 20.f, false), t0 + 100ms);
  EXPECT_NEAR(access.values[kV1Position], 0.31f, 1e-6f);
  // The release comes 300 ms after the press, but the only turn came at 100 ms, on page one; the
  // layer still switches.
  adapter.handleEvent(Arc(0, 0.f, false), t0 + 300ms);
  EXPECT_EQ(access.layer, 1);
  EXPECT_FALSE(adapter.altPage());
}

TEST_F(AdapterTest, LongArcHoldTurnsPageTwoOnTheLogLawAndKeepsTheLayer)
{
  access.values[kV1Density] = 0.2f;
  adapter.handleEvent(Arc(1, 0.f, true), t0);
  // At 400 ms the hold counts as long, so ring 1 moves Density in place of Size.
  adapter.handleEvent(Arc(1, 10.f, false), t0 + 400ms);
  EXPECT_TRUE(adapter.altPage());
  const float expected = LogPosition(0.2f, 1.f, 512.f) + 10.f * 0.0005f;
  // Goes back from log position to normalised value: 0.743 plus 0.005 is 0.748, 512 to that power
  // is about 106.5, and (106.5 - 1) / 511 gives about 0.206.
  const float moved = (std::pow(512.f, expected) - 1.f) / 511.f;
  EXPECT_NEAR(access.values[kV1Density], moved, 1e-5f);
  EXPECT_EQ(access.values[kV1Size], 0.f);
  // A release after a page-two turn leaves page two without switching the layer.
  adapter.handleEvent(Arc(1, 0.f, false), t0 + 500ms);
  EXPECT_EQ(access.layer, 0);
  EXPECT_FALSE(adapter.altPage());

  // Exactly 250 ms is not yet a hold.
  adapter.handleEvent(Arc(1, 0.f, true), t0);
  adapter.handleEvent(Arc(1, 1.f, false), t0 + 250ms);
  EXPECT_FALSE(adapter.altPage());
}

TEST_F(AdapterTest, LayerTwoRingFollowsTheEditedLayerOnTheLogLaw)
{
  access.layer = 1;
  access.values[kV2Size] = 0.5f;
  adapter.handleEvent(Arc(1, 4.f, false), t0);
  const float g = LogPosition(0.5f, 0.001f, 1.5f) + 4.f * 0.0005f;
  // 1500 is the ratio 1.5 / 0.001 and 1.499 the span 1.5 - 0.001, so this undoes LogPosition for
  // the Size range.
  EXPECT_NEAR(access.values[kV2Size], (0.001f * std::pow(1500.f, g) - 0.001f) / 1.499f, 1e-5f);
  EXPECT_EQ(access.values[kV1Size], 0.f);

  // An id cached as layer 2's own index is not a key of the log table: linear.
  adapter.setArcRingParam(1, "V2Size");
  access.values[kV2Size] = 0.5f;
  adapter.handleEvent(Arc(1, 4.f, false), t0);
  // Four ticks of 0.0005 add 0.002 straight to the value, with no log step between.
  EXPECT_NEAR(access.values[kV2Size], 0.502f, 1e-6f);
}

TEST_F(AdapterTest, SyncedRingsAndEncodersAccumulateOnTheDivision)
{
  access.values[kV1SizeSync] = 1.f;
  access.values[kV1SizeDivision] = 0.2f;
  adapter.handleEvent(Arc(1, 100.f, false), t0);
  // With sync on, the ring moves the division at 2.25 times the usual rate: 100 x 0.0005 x 2.25 =
  // 0.1125 on top of 0.2. The encoder below gets the same factor, 0.01 x 2.25 = 0.0225.
  EXPECT_NEAR(access.values[kV1SizeDivision], 0.3125f, 1e-5f);
  EXPECT_EQ(access.values[kV1Size], 0.f);

  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 0, 1, 0.01f), t0);
  EXPECT_NEAR(access.values[kV1SizeDivision], 0.3125f + 0.0225f, 1e-5f);
}

TEST_F(AdapterTest, TwisterTurnsAndPresses)
{
  access.values[kV1Pitch] = 0.5f;
  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 0, 3, 2.f / 127.f), t0);
  EXPECT_NEAR(access.values[kV1Pitch], 0.5f + 2.f / 127.f, 1e-6f);
  // A turn far past the end stops at 1 and still counts as a write.
  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 0, 3, 5.f), t0);
  EXPECT_EQ(access.values[kV1Pitch], 1.f);
  // Bank 2 and encoder 16 lie outside the two banks of sixteen, so neither turn may write.
  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 2, 3, 0.1f), t0);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 0, 16, 0.1f), t0);

  access.values[kInputMode] = 0.5f;
  adapter.handleEvent(Encoder(ControllerEventType::EncoderPress, 0, 2, 1.f), t0);
  EXPECT_EQ(access.values[kInputMode], 1.f);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderPress, 0, 2, 1.f), t0);
  EXPECT_EQ(access.values[kInputMode], 0.f);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderRelease, 0, 2, 0.f), t0);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderPress, 0, 9, 1.f), t0);
  // Two turns and two toggles make four; the release, the press on encoder 9 and the out-of-range
  // turns add none. Values set directly on the fake are not recorded.
  EXPECT_EQ(access.takeWrites().size(), 4u);

  // Bank 1 edits layer 2: encoder 0 toggles V2 Play, encoder 12 stays the global Morph.
  adapter.handleEvent(Encoder(ControllerEventType::EncoderBankChanged, 1, -1, 0.f), t0);
  EXPECT_EQ(access.layer, 1);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderPress, 1, 0, 1.f), t0);
  EXPECT_EQ(access.values[kV2Play], 1.f);
  adapter.handleEvent(Encoder(ControllerEventType::EncoderTurn, 1, 12, 0.25f), t0);
  EXPECT_EQ(access.values[FindParamIdByString("MacroKnob")], 0.25f);

  // A bank with no layer behind it is ignored, so layer 2 stays selected.
  adapter.handleEvent(Encoder(ControllerEventType::EncoderBankChanged, 2, -1, 0.f), t0);
  EXPECT_EQ(adapter.editedLayer(), 1);
  EXPECT_EQ(access.layer, 1);
}

TEST_F(AdapterTest, FeedbackFrame)
{
  access.values[kV1Size] = 0.4f;
  access.playheads = {0.75f, 0.1f};
  access.values[kV1Position] = 0.2f;
  kelvaro::FeedbackFrame frame = adapter.buildFeedback();
  EXPECT_EQ(frame.sessionId, "tessaloom");
  // The four rings come first, then the sixteen encoders of the current bank, so items[4] is
  // encoder 0 and items[5] encoder 1.
  ASSERT_EQ(frame.items.size(), 4u + 16u);
  EXPECT_EQ(frame.items[1].key, "arc:1");
  EXPECT_EQ(frame.items[1].value, 0.4f);
  EXPECT_EQ(frame.items[1].colour, 0x0FFFFFFFu);
  EXPECT_EQ(frame.items[4].key, "encoder:0:0");
  EXPECT_EQ(frame.items[4].value, 0.75f) << "the live play position, not the stored one";
  EXPECT_EQ(frame.items[4].colour, 0x47000000u);

  // Page 2 while held: the rings show page 2's parameters under page 1's ids.
  access.values[kV1Density] = 0.6f;
  adapter.handleEvent(Arc(1, 0.f, true), t0);
  adapter.handleEvent(Arc(1, 1.f, false), t0 + 300ms);
  frame = adapter.buildFeedback();
  EXPECT_EQ(frame.items[1].paramId, "V1Size");
  EXPECT_NEAR(frame.items[1].value, access.values[kV1Density], 1e-6f);

  // A synchronised Size shows its division.
  access.values[kV1SizeSync] = 1.f;
  access.values[kV1SizeDivision] = 0.9f;
  adapter.handleEvent(Encoder(ControllerEventType::EncoderBankChanged, 1, -1, 0.f), t0);
  access.values[kV2Size] = 0.3f;
  frame = adapter.buildFeedback();
  EXPECT_EQ(frame.items[5].key, "encoder:1:1");
  // Sync and the 0.9 division belong to layer 1, while bank 1 shows layer 2, whose Size is
  // unsynchronised and reads 0.3.
  EXPECT_EQ(frame.items[5].value, 0.3f);
  EXPECT_EQ(frame.items[5].colour, 0x2A000000u);
  EXPECT_EQ(frame.items[4].value, 0.1f);
}

TEST_F(AdapterTest, ProfilesLookupsAndRingTargets)
{
  const auto profiles = adapter.builtInProfiles();
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0].id, "tessaloom-arc4");
  EXPECT_EQ(profiles[0].arcRings.size(), 4u);
  EXPECT_TRUE(profiles[0].encoderBanks.empty());
  EXPECT_EQ(profiles[1].id, "tessaloom-twister");
  ASSERT_EQ(profiles[1].encoderBanks.size(), 2u);
  EXPECT_TRUE(profiles[1].arcRings.empty());
  // A misspelt id in a built-in profile would map to no parameter, so every one must resolve to an
  // index.
  for (const auto& bank : profiles[1].encoderBanks)
  {
    ASSERT_EQ(bank.mappings.size(), 16u);
    for (const auto& m : bank.mappings)
      EXPECT_GE(FindParamIdByString(m.paramId), 0) << m.paramId;
  }
  for (const auto& ring : profiles[0].arcRings)
    EXPECT_GE(FindParamIdByString(ring.paramId), 0) << ring.paramId;
  EXPECT_EQ(profiles[1].encoderBanks[0].mappings[12].paramId, "MacroKnob");
  EXPECT_EQ(adapter.listParameters().size(), ParamIdByString().size());
  EXPECT_EQ(adapter.productId(), "tessaloom-v2");

  EXPECT_EQ(TessaloomControllerAdapter::TargetParamId(8), "");
  EXPECT_EQ(TessaloomControllerAdapter::TargetParamId(38), "V1FilterCutoff");
  // Index to id and back must return the same index; index 8 above has an empty id instead.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 27, 38, 39, 40, 41, 84})
    EXPECT_EQ(FindParamIdByString(TessaloomControllerAdapter::TargetParamId(i)), i) << i;
  EXPECT_EQ(TessaloomControllerAdapter::ParamIndexFromId("nope"), -1);

  adapter.setArcRingParam(3, "V1Pan");
  // An unknown id and a ring beyond the four are both refused, so ring 3 keeps V1Pan.
  adapter.setArcRingParam(3, "not-a-param");
  adapter.setArcRingParam(7, "V1Pan");
  EXPECT_EQ(adapter.arcRingParam(3), "V1Pan");
  EXPECT_EQ(adapter.ringParamIndex(3, false), kV1Pan);
  EXPECT_EQ(adapter.builtInProfiles()[0].arcRings[3].paramId, "V1Pan") << "copies reflect the user's ring";
  adapter.setAltArcRingParam(0, "V1Spread");
  // The second argument picks the page: true reads the ring's page-two parameter, false its
  // page-one parameter.
  EXPECT_EQ(adapter.ringParamIndex(0, true), FindParamIdByString("V1Spread"));
}
