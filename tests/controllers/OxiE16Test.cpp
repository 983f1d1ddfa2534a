// The OXI E16's messages byte for byte, its display and handlers, the MIDI port roles by name and the output
// offer of the controllers panel.
#include "controllers/OxiE16.h"
#include "controllers/MidiPortRoles.h"
#include "controllers/PluginControllers.h"
#include "params/EParams.h"
#include "params/ParamChangeRing.h"
#include "tests/controllers/FakeParamAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Bytes = std::vector<uint8_t>;

// Outgoing messages and parameter resets are recorded in vectors, so the tests can check exact
// bytes and counts without a MIDI port.
class OxiE16Test : public ::testing::Test
{
protected:
  OxiE16Test()
  {
    oxi.sendSysEx = [this](const Bytes& message) { sent.push_back(message); };
    oxi.resetParam = [this](int index) { resets.push_back(index); };
  }

  // The cells of a 0x04 message, unpacked again.
  static Bytes Unpacked(const Bytes& message)
  {
    // The payload starts after eight leading bytes and ends before the closing 0xF7. Each group is
    // a header byte followed by up to seven data bytes, and header bit i is put back as bit 7 of
    // data byte i. The last group may be short, hence the second loop condition. The message must
    // not be empty, as size() - 1 would wrap.
    Bytes out;
    const size_t end = message.size() - 1;
    for (size_t start = 8; start < end; start += 8)
    {
      const uint8_t header = message[start];
      for (size_t i = 0; i < 7 && start + 1 + i < end; ++i)
        out.push_back(static_cast<uint8_t>(message[start + 1 + i] | (((header >> i) & 1) << 7)));
    }
    return out;
  }

  // Members are initialised in declaration order, so access and ring have to stand before oxi,
  // whose initialiser uses them.
  FakeParamAccess access;
  ParamChangeRing ring;
  OxiE16 oxi{access, ring};
  std::vector<Bytes> sent;
  std::vector<int> resets;
};

TEST_F(OxiE16Test, SetUpMessagesAndPackingAreByteExact)
{
  // The flag is set beforehand so that its clearing by the set-up call can be seen at the end.
  oxi.replySeen.store(1);
  oxi.sendSetup(true);
  oxi.sendSetup(false);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (Bytes{0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x55, 0xF7}));
  EXPECT_EQ(sent[1], (Bytes{0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x00, 0xF7}));
  EXPECT_EQ(oxi.replySeen.load(), 0) << "the remote set-up waits for a new answer";

  // Bit 7 of each byte moves into the group's header byte.
  const uint8_t payload[9] = {0x01, 0xC5, 0x7F, 0x80, 0x00, 0x00, 0xFF, 0x81, 0x02};
  // In the first group bytes 1, 3 and 6 (0xC5, 0x80, 0xFF) have bit 7 set, which gives the header
  // 2 + 8 + 64 = 0x4A. The remaining two bytes form a short group with header 0x01, for 0x81.
  EXPECT_EQ(SysExPack7Bit(payload, 9), (Bytes{0x4A, 0x01, 0x45, 0x7F, 0x00, 0x00, 0x00, 0x7F, 0x01, 0x01, 0x02}));
  // The packed size is n plus one header for each started group of seven: 8 bytes need two headers
  // and become 10, 80 need twelve and become 92. Empty input gives empty output, without a lone
  // header.
  for (const auto& [n, packed] : {std::pair{0, 0}, {1, 2}, {7, 8}, {8, 10}, {14, 16}, {80, 92}})
  {
    const Bytes zeros(static_cast<size_t>(n), 0);
    EXPECT_EQ(SysExPack7Bit(zeros.data(), zeros.size()).size(), static_cast<size_t>(packed)) << n;
  }
}

// Nine bytes are the minimum, so the eight-byte prefix alone is refused, while extra bytes before
// the closing 0xF7 are accepted. A difference in the fourth or the eighth byte is enough to refuse
// a message.
TEST_F(OxiE16Test, ReplyIsRecognisedByItsFirstEightBytesAndLength)
{
  EXPECT_TRUE(IsOxiReply({0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x53, 0xF7}));
  EXPECT_TRUE(IsOxiReply({0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x53, 0x01, 0x02, 0xF7}));
  EXPECT_FALSE(IsOxiReply({0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x53}));
  EXPECT_FALSE(IsOxiReply({0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06, 0x55, 0xF7}));
  EXPECT_FALSE(IsOxiReply({0xF0, 0x00, 0x21, 0x5C, 0x02, 0x01, 0x06, 0x53, 0xF7}));
  EXPECT_FALSE(IsOxiReply({}));
}

TEST_F(OxiE16Test, RelativeEncodersKeepTheirDirectionForTheAmbiguousEight)
{
  struct Step
  {
    int encoder, value, delta;
  };
  // The low four bits are a signed step: 0x4F is -1 and 0x09 is -7. A low nibble of 8 could mean
  // +8 or -8, so it takes the encoder's last direction, and +8 if there is none yet. The order of
  // the rows matters because that direction is kept per encoder: encoder 5 still starts at +8
  // after encoder 2 has turned down. Encoder 16 is out of range and yields 0.
  for (const Step& s : {Step{2, 0x41, 1},
                        {2, 0x48, 8},
                        {2, 0x4F, -1},
                        {2, 0x48, -8},
                        {2, 0x40, 0},
                        {5, 0x48, 8},
                        {5, 0x09, -7},
                        {5, 0x07, 7},
                        {16, 0x41, 0}})
    EXPECT_EQ(oxi.relativeDelta(s.encoder, s.value), s.delta) << s.encoder << " " << s.value;
}

TEST_F(OxiE16Test, DisplayRunsOnlyAfterTheReplyAndSendsOnlyChanges)
{
  oxi.updateDisplay();
  EXPECT_TRUE(sent.empty());

  oxi.replySeen.store(1);
  // V2 Density at 10 Hz of 1..512: log position ln 10 / ln 512.
  access.values[kV2Density] = 9.f / 511.f;
  access.values[kV1Size] = 0.f;
  oxi.updateDisplay();
  ASSERT_EQ(sent.size(), 2u) << "cells, then title and labels";
  ASSERT_EQ(sent[0][7], kOxiSendCells);
  const Bytes cells = Unpacked(sent[0]);
  ASSERT_EQ(cells.size(), 16u * 7u);
  const uint8_t* density = &cells[12 * 7];
  // Values travel as two 7-bit halves, high half first: 6047 is 47 * 128 + 31.
  const int value = (density[4] << 7) | density[5];
  EXPECT_EQ(value, 6047);
  EXPECT_EQ(density[0], 12);
  EXPECT_EQ(density[1], 40);
  EXPECT_EQ(density[2], 100);
  EXPECT_EQ(cells[1 * 7 + 1], 127) << "layer 1 colours";
  EXPECT_EQ(cells[1 * 7 + 2], 40);

  // The 80 bytes are a 16-character title and 16 labels of four characters. The full message adds
  // eight leading bytes and the closing 0xF7 to the packed 92, hence 101.
  ASSERT_EQ(sent[1].size(), 101u) << "80 bytes packed into 92";
  ASSERT_EQ(sent[1][7], kOxiSendTitle);
  EXPECT_EQ(std::string(oxi.display().title.begin(), oxi.display().title.end()), "GRAIN           ");
  EXPECT_EQ(std::string(oxi.display().labels[12].begin(), oxi.display().labels[12].end()), "2Den");

  sent.clear();
  oxi.updateDisplay();
  EXPECT_TRUE(sent.empty()) << "nothing moved";
  access.values[kV1Jitter] = 1.f;
  oxi.updateDisplay();
  // Only the cell that changed is sent, tagged with its slot number in byte 0; title and labels
  // are not repeated.
  ASSERT_EQ(sent.size(), 1u);
  const Bytes one = Unpacked(sent[0]);
  ASSERT_EQ(one.size(), 7u);
  EXPECT_EQ(one[0], 5);
  EXPECT_EQ((one[4] << 7) | one[5], 16383);

  // Page 1: the empty slot 3 shows blanks, value 0 and no colour; the labels go out again.
  sent.clear();
  // The press changes the page and the release does not; otherwise this pair would move on twice
  // and end on page 0 again.
  oxi.pageButton(true);
  oxi.pageButton(false);
  oxi.updateDisplay();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(std::string(oxi.display().title.begin(), oxi.display().title.end()), "FILTER + MOD    ");
  EXPECT_EQ(std::string(oxi.display().labels[3].begin(), oxi.display().labels[3].end()), "    ");
  const OxiDisplayCell& empty = oxi.display().cells[3];
  EXPECT_EQ(empty.value, 0);
  EXPECT_EQ(empty.colourA, 0);
  EXPECT_EQ(empty.colourB, 0);
}

TEST_F(OxiE16Test, PositionSlotsGlideAndJump)
{
  oxi.replySeen.store(1);
  const auto shown = [&] { return oxi.display().cells[0].value / 16383.; };
  access.playheads[0] = 0.1f;
  oxi.updateDisplay();
  EXPECT_NEAR(shown(), 0.1, 1e-4);
  access.playheads[0] = 0.3f;
  oxi.updateDisplay();
  EXPECT_NEAR(shown(), 0.18, 1e-4);
  access.playheads[0] = 0.9f;
  oxi.updateDisplay();
  EXPECT_NEAR(shown(), 0.9, 1e-4) << "a jump of more than half shows at once";
}

TEST_F(OxiE16Test, TurnsPushesAndPage)
{
  oxi.encoderTurn(1, -3);
  ASSERT_EQ(access.nudges.size(), 1u);
  EXPECT_EQ(access.nudges[0].index, kV1Size);
  EXPECT_EQ(access.nudges[0].delta, -3);

  // A short push on 2Pos toggles V2 Freeze; one on another slot does nothing.
  constexpr int64_t ms = 1'000'000;
  access.values[kV2Freeze] = 1.f;
  oxi.encoderPush(8, true, 0);
  // A release at 399 ms still counts as short, and the toggle arrives through the change ring as
  // the opposite of the current value, here 0. The second Pop fails, which shows that slot 2
  // queued nothing.
  oxi.encoderPush(8, false, 399 * ms);
  oxi.encoderPush(2, true, 0);
  oxi.encoderPush(2, false, 100 * ms);
  ParamChange change;
  ASSERT_TRUE(ring.Pop(change));
  EXPECT_EQ(change.param, kV2Freeze);
  EXPECT_EQ(change.value, 0.);
  EXPECT_FALSE(ring.Pop(change));
  EXPECT_TRUE(resets.empty());

  // Held 400 ms: a reset of the slot's parameter. A release without a press does nothing.
  oxi.encoderPush(1, true, 0);
  // The limit is inclusive: exactly 400 ms is already a hold. The reset goes through the callback
  // and not through the ring.
  oxi.encoderPush(1, false, 400 * ms);
  oxi.encoderPush(1, false, 900 * ms);
  EXPECT_EQ(resets, std::vector<int>{kV1Size});

  // The page is looked up again at release: slot 3 is empty on page 1.
  oxi.encoderPush(3, true, 0);
  oxi.pageButton(true);
  oxi.encoderPush(3, false, 500 * ms);
  EXPECT_EQ(resets.size(), 1u);
  oxi.encoderTurn(0, 2);
  EXPECT_EQ(access.nudges.back().index, 38) << "page 1, slot 0: layer 1 cutoff";
  oxi.pageButton(true);
  EXPECT_EQ(oxi.page.load(), 0);
  // Encoder numbers outside 0..15 must be ignored on press and release alike; these calls only
  // have to return without touching a slot.
  oxi.encoderPush(16, true, 0);
  oxi.encoderPush(-1, false, 0);
}

// With no sendSysEx assigned, both calls must still return normally, and the remote set-up clears
// the reply flag even though nothing goes out.
TEST_F(OxiE16Test, SendingNeedsACallback)
{
  OxiE16 silent{access, ring};
  silent.replySeen.store(1);
  silent.updateDisplay();
  silent.sendSetup(true);
  EXPECT_EQ(silent.replySeen.load(), 0);
}

TEST(MidiPortRoleTest, RolesByName)
{
  struct Case
  {
    const char* name;
    MidiPortRole role;
  };
  // The order of the checks decides names that match twice: the pedal wins over the OXI, and the
  // OXI over the Twister. Those three are matched with case, whereas Faderfox and UC4 are found in
  // either case. UC4 must stand as a word of its own, so "UC44 Mixer" stays Generic.
  for (const Case& c : {
         Case{"FS-1-WL:FS-1-WL MIDI 1 24:0", MidiPortRole::Pedal},
         {"fs-1-wl pedal", MidiPortRole::Generic},
         {"OXI E16:OXI E16 MIDI 1 28:0", MidiPortRole::OxiE16},
         {"OXI E16 Twister", MidiPortRole::OxiE16},
         {"E16 Synth", MidiPortRole::Generic},
         {"oxi e16", MidiPortRole::Generic},
         {"Midi Fighter Twister:Midi Fighter Twister MIDI 1", MidiPortRole::Twister},
         {"twister", MidiPortRole::Generic},
         {"FADERFOX UC4", MidiPortRole::Faderfox},
         {"Faderfox-UC4 in", MidiPortRole::Faderfox},
         {"USB-uc4 port", MidiPortRole::Faderfox},
         {"UC44 Mixer", MidiPortRole::Generic},
         {"FS-1-WL OXI E16", MidiPortRole::Pedal},
         {"Midi Through:Midi Through Port-0 14:0", MidiPortRole::Generic},
       })
    EXPECT_EQ(ClassifyMidiPort(c.name), c.role) << c.name;
}

TEST(OxiMidiStatusTest, OfferedOnlyInTheStandaloneControllerModes)
{
  const std::vector<std::string> two{"off", "OXI E16 MIDI 1", "oxi e16 MIDI 2", "Synth"};
  const std::vector<std::string> one{"off", "OXI E16 MIDI 1", "Synth"};
  // Two outputs match here, because this search ignores case, unlike ClassifyMidiPort. The offer
  // is still made, but the port stays empty, as there is no single one to name.
  OxiMidiStatus s = DescribeOxiMidiStatus(1, true, "off", two);
  EXPECT_TRUE(s.suggest);
  EXPECT_EQ(s.port, "");
  s = DescribeOxiMidiStatus(2, true, "off", one);
  EXPECT_TRUE(s.suggest);
  EXPECT_EQ(s.port, "OXI E16 MIDI 1");
  EXPECT_FALSE(DescribeOxiMidiStatus(0, true, "off", one).suggest) << "sysex-remote";
  EXPECT_FALSE(DescribeOxiMidiStatus(1, false, "off", one).suggest) << "no host ports";
  EXPECT_FALSE(DescribeOxiMidiStatus(1, true, "Synth", one).suggest) << "an output is chosen";

  // The first argument overrides the mode number: with true even mode 2 is shown as
  // "sysex-remote". With false, mode 0 is shown as "7bit-cc".
  EXPECT_STREQ(OxiShownMode(true, 2), "sysex-remote");
  EXPECT_STREQ(OxiShownMode(false, 2), "14bit-cc");
  EXPECT_STREQ(OxiShownMode(false, 0), "7bit-cc");
}
}  // namespace
