// The destination table's picker tree, value texts, and the lane parameter blocks and division names.
#include "ui/panels/ModDestinationTable.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/ModulationPanel.h"

#include "engine/delay/DelaySyncDivisions.h"
#include "params/EParams.h"

#include <gtest/gtest.h>

#include <set>

using namespace TessaloomUI;

namespace
{
// Walks the destination menu recursively and gathers the ids of its leaves, so the tests can ask
// which choices a user can really pick. The other tests compare value texts and labels with
// literal strings, and check that the panel's parameter offsets and division names agree with the
// engine's own tables. An item counts as a leaf when it has no children; ids of group items are
// left out.
int countLeaves(const std::vector<DropdownItem>& items, std::set<int>& ids)
{
  int n = 0;
  for (const DropdownItem& item : items)
  {
    if (item.children.empty())
    {
      ids.insert(item.id);
      ++n;
    }
    n += countLeaves(item.children, ids);
  }
  return n;
}
}  // namespace

TEST(ModDestinationTable, PickerTreeOffersEveryDestinationButTheResonatorOnes)
{
  const std::vector<DropdownItem> items = buildModDestinationItems();
  std::vector<std::string> top;
  for (const DropdownItem& item : items)
    top.push_back(item.label);
  EXPECT_EQ(top, (std::vector<std::string>{"None", "Grain", "Window", "Filter", "Amplitude", "Master", "Effects",
                                           "Spectral", "Voice FX", "Compressor"}));
  int destinations = 0;
  // Starts at 1 because item 0 is "None", which is a choice in itself and not a group.
  for (std::size_t g = 1; g < items.size(); ++g)
    destinations += static_cast<int>(items[g].children.size());
  EXPECT_EQ(destinations, kModDestinationCount - 6);  // 40

  std::set<int> ids;
  countLeaves(items, ids);
  EXPECT_TRUE(ids.count(-1));  // "None"
  // The ids here fit 3 * destination + voice target: 22 * 3 + 0 = 66, and Pitch with Voice 2 is 2
  // * 3 + 2 = 8.
  EXPECT_TRUE(ids.count(66));  // Delay Mix, a leaf with target 0
  EXPECT_FALSE(ids.count(67));  // effects have no voice choice
  EXPECT_TRUE(ids.count(8));  // Pitch, Voice 2
  for (int d = kModResChord; d <= kModResNote; ++d)
    EXPECT_FALSE(ids.count(ModDestinationMenuId(d, 0))) << d;
  const DropdownItem& pitch = items[1].children[2];
  EXPECT_EQ(pitch.label, "Pitch");
  ASSERT_EQ(pitch.children.size(), 3u);
  EXPECT_EQ(pitch.children[2].label, "Voice 2");
  EXPECT_EQ(pitch.children[2].id, 8);
  // Both "Tilt" entries are listed, each under its own group.
  EXPECT_EQ(items[2].children[0].label, "Tilt");
  // Equal labels still carry different ids (destinations 5 and 27), so code must tell entries
  // apart by id.
  EXPECT_EQ(items[2].children[0].children[0].id, ModDestinationMenuId(5, 0));
  EXPECT_EQ(items[7].children[1].label, "Tilt");
  EXPECT_EQ(items[7].children[1].children[0].id, ModDestinationMenuId(27, 0));
}

TEST(ModDestinationTable, ValueTextsFollowTheDestinationUnits)
{
  struct Case
  {
    int destination;
    float v;
    const char* text;
  };
  // Each destination scales the -1 to 1 amount by its own range: for 2 it is 12 semitones, so
  // 0.0417 gives 0.5004 and rounds up to 1. Destination 26 has the same range but keeps one
  // decimal. Indices outside the table, -1 and 99, fall back to percent.
  const Case cases[] = {
    {-1, 0.25f, "+25%"},  {0, 0.25f, "+25%"},   {2, 0.5f, "+6st"},      {2, -1.0f, "-12st"},
    {2, 0.25f, "+3st"},   {2, 0.0417f, "+1st"}, {1, 0.5f, "+1.50"},     {3, -0.2f, "-0.20s"},
    {4, 0.5f, "+50Hz"},   {8, 0.5f, "+10.0Hz"}, {9, 0.25f, "+1.00oct"}, {20, 0.3f, "+1.20oct"},
    {26, 0.5f, "+6.0st"}, {45, -1.0f, "-100%"}, {99, 0.5f, "+50%"},     {11, 0.1f, "+10%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modDestinationValueText(c.destination, c.v), c.text) << c.destination << " " << c.v;
  EXPECT_EQ(modDestinationLabel(-1), "None");
  EXPECT_EQ(modDestinationLabel(46), "None");
  EXPECT_EQ(modDestinationLabel(35), "Cross-Mod (legacy)");
}

TEST(ModDestinationTable, LaneParameterBlocksAndDivisionNamesMatchTheirSources)
{
  for (int lane = 0; lane < kModLaneCount; ++lane)
  {
    // Takes the stride from the distance between lanes 0 and 1 and extends it to every lane, so
    // both the start and the spacing must match.
    EXPECT_EQ(kModLaneFirstParam + kModLaneParamStride * lane, kLane0Source + (kLane1Source - kLane0Source) * lane);
    EXPECT_EQ(ModLaneFirstExtraParam(lane), kLane0Sync + kLaneExtStride * lane);
  }
  EXPECT_EQ(kModLaneFirstParam + 1, kLane0Dest);
  EXPECT_EQ(kModLaneFirstParam + 12, kLane0VoiceTarget);
  // Stops the test on a length mismatch, since the loop indexes both tables with one counter.
  // Order matters too, because names are matched by index.
  ASSERT_EQ(kSyncDivisionNames.size(), kDelaySyncDivisions.size());
  for (std::size_t i = 0; i < kSyncDivisionNames.size(); ++i)
    EXPECT_STREQ(kSyncDivisionNames[i], kDelaySyncDivisions[i].label) << i;
}
