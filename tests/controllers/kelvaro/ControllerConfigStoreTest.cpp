// controllers.json: round trip of every field, the written form, the load table, the legacy arc conversion, the
// backup of unreadable files and the profile operations.
#include "controllers/kelvaro/ControllerConfigStore.h"
#include "controllers/kelvaro/BindingJson.h"
#include "tests/FileSizeLimit.h"
#include "tests/controllers/kelvaro/CCBinding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kelvaro;
namespace fs = std::filesystem;

namespace
{
// Gives defaults to two devices and none to the rest, so a test can tell a list filled in by the
// store from one read from the file.
BindingRegistry::List TestDefaults(const std::string& device)
{
  if (device == "generic-midi")
    return {CC(1, 0, "V1Position"), CC(1, 1, "V1Size")};
  if (device == "oxi-e16")
    return {CC(5, 0, "V1Position")};
  return {};
}

// Reads in binary so that backups can be compared byte for byte. A file that can't be opened gives
// an empty string, not an error.
std::string ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is closed and its data written out by the end of the statement;
// a store may load the file straight afterwards.
void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives each test its own empty folder, so backups and temporaries seen there come from that test
// alone.
class ControllerConfigStoreTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // XDG_CONFIG_HOME must be set before the tests run. For a parameterised test the name contains
    // a slash, so each row gets its own subfolder, which is why the whole path is created below.
    folder = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Kelvaro" /
             testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  // Starts a new store from what is on disk, as a restart would. Loading is not read-only: it may
  // write the defaults, back up a damaged file or convert the old arc mapping, so some tests call
  // this for its effects alone.
  ControllerConfigStore Loaded()
  {
    ControllerConfigStore store(folder, TestDefaults);
    store.load();
    return store;
  }
  fs::path file() const { return folder / "controllers.json"; }

  fs::path folder;
};

TEST_F(ControllerConfigStoreTest, EveryFieldSurvivesASaveAndALoad)
{
  // This store is never loaded, so it holds only what the test adds and no defaults.
  ControllerConfigStore store(folder, TestDefaults);
  Binding arc;
  arc.source = ArcRingSource{6};
  arc.param = "V1Density";
  arc.curve = Curve::Exp;
  arc.rangeMin = 0.1f;
  arc.rangeMax = 0.7f;
  Binding wide = CC(5, 1, "V1Size");
  wide.curve = Curve::Log;
  wide.resolution = Resolution::Bits14;
  wide.msbCC = 1;
  wide.lsbCC = 33;
  Binding twos = CC(16, 127, "V2Pitch");
  twos.valueMode = ValueMode::RelativeTwos;
  // A reversed range must come back reversed, not sorted.
  twos.rangeMin = 0.8f;
  twos.rangeMax = 0.2f;
  Binding offset = CC(2, 3, "DelayMix");
  offset.valueMode = ValueMode::RelativeOffset;
  Binding encoder;
  encoder.source = EncoderSource{3, 15};
  encoder.param = "V1Pan";
  store.bindings().add("monome-arc", arc);
  store.bindings().add("oxi-e16", wide);
  store.bindings().add("generic-midi", twos);
  store.bindings().add("generic-midi", offset);
  store.bindings().add("twister", encoder);
  // Leaves the device present with an empty list. That differs from an absent device, and the
  // difference has to survive the file.
  store.bindings().clearDevice("faderfox-uc4");
  // The two profiles are snapshots taken at different moments: Zeta holds two bindings, and Alpha,
  // saved after one more is added, holds three.
  store.saveProfileAs("generic-midi", "Zeta");
  store.bindings().add("generic-midi", CC(1, 9, "V1Jitter"));
  store.saveProfileAs("generic-midi", "Alpha");
  store.setActiveProfile("generic-midi", "Alpha");
  store.setMode("oxi-e16", "14bit-cc");
  store.setMode("faderfox-uc4", "");
  ASSERT_TRUE(store.save());

  ControllerConfigStore reloaded = Loaded();
  // Equality also shows that no defaults were mixed in: both devices that have defaults already
  // have entries in the file.
  EXPECT_EQ(reloaded.bindings(), store.bindings());
  EXPECT_EQ(reloaded.profileNames("generic-midi"), (std::vector<std::string>{"Alpha", "Zeta"}))
    << "names come back in the reader's (sorted) order";
  EXPECT_EQ(reloaded.activeProfile("generic-midi"), "Alpha");
  EXPECT_EQ(reloaded.mode("oxi-e16"), "14bit-cc");
  EXPECT_EQ(reloaded.mode("faderfox-uc4"), "");
  // Activation replaces the three live bindings with the two of Zeta; merging would leave three.
  reloaded.activateProfile("generic-midi", "Zeta");
  EXPECT_EQ(reloaded.bindings().bindingsFor("generic-midi").size(), 2u);
  EXPECT_TRUE(reloaded.bindings().devices().contains("faderfox-uc4"));
  // Ranges are the 32-bit floats widened to double in the text.
  EXPECT_NE(ReadFile(file()).find("0.10000000149011612"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "controllers.json") << "no temporary file is left behind";
}

// Every member name in text order (names here hold no quotes or escapes).
std::vector<std::string> KeysInOrder(const std::string& text)
{
  std::vector<std::string> keys;
  for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open + 1))
  {
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos)
      break;
    if (text.compare(close + 1, 1, ":") == 0)
      keys.push_back(text.substr(open + 1, close - open - 1));
    // Continues from the closing quote; otherwise it would be taken for the opening quote of the
    // next string.
    open = close;
  }
  return keys;
}

// Compares the exact text. The unset msbCC and the default value mode are left out, and the 7-bit
// binding has no resolution member, while curve and both range ends are written even at their
// defaults.
TEST_F(ControllerConfigStoreTest, WrittenFormLeavesOutDefaultMembersAndSortsKeysLikeJq)
{
  ControllerConfigDocument doc;
  Binding wide = CC(5, 1, "V1Size");
  wide.curve = Curve::Log;
  wide.resolution = Resolution::Bits14;
  wide.lsbCC = 33;
  doc.bindings.add("oxi-e16", wide);
  doc.namedProfiles["generic-midi"]["Live"] = {CC(1, 2, "V1Speed")};
  doc.profileNames["generic-midi"] = {"Live"};
  doc.modes["oxi-e16"] = "7bit-cc";
  const std::string text = FormatControllerConfig(doc);
  const std::string expected = R"({
  "devices": {
    "oxi-e16": [
      {
        "curve": "log",
        "lsbCC": 33,
        "param": "V1Size",
        "rangeMax": 1.0,
        "rangeMin": 0.0,
        "resolution": "14bit",
        "source": {
          "cc": 1,
          "channel": 5,
          "type": "cc"
        }
      }
    ]
  },
  "modes": {
    "oxi-e16": "7bit-cc"
  },
  "profiles": {
    "generic-midi": {
      "active": "",
      "named": {
        "Live": [
          {
            "curve": "linear",
            "param": "V1Speed",
            "rangeMax": 1.0,
            "rangeMin": 0.0,
            "source": {
              "cc": 2,
              "channel": 1,
              "type": "cc"
            }
          }
        ]
      }
    }
  },
  "version": 3
})";
  EXPECT_EQ(text, expected);

  // The comparison above has already run, so a machine without jq skips only the second check of
  // the key order.
  if (std::system("command -v jq >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "jq is not installed";
  const fs::path golden = folder / "golden.json";
  const fs::path sorted = folder / "sorted.json";
  WriteFile(golden, text);
  const std::string command = "jq -S . '" + golden.string() + "' > '" + sorted.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Compares names only, since jq may print numbers such as 1.0 in another form.
  EXPECT_EQ(KeysInOrder(ReadFile(sorted)), KeysInOrder(text));
}

// One file to load and what must come of it.
struct LoadCase
{
  const char* name;
  const char* text;
  const char* device;
  std::vector<std::string> params;  // the device's bindings after loading, in order
  // True when the original must be copied to controllers.json.bad before the store rewrites it;
  // false also demands that no such copy exists.
  bool backedUp;
};

// The fixture already derives from testing::Test, so only the parameter interface is added here.
class ControllerConfigLoadTest : public ControllerConfigStoreTest, public testing::WithParamInterface<LoadCase>
{
};

TEST_P(ControllerConfigLoadTest, LoadsWhatIsReadableAndFillsDefaults)
{
  const LoadCase& c = GetParam();
  WriteFile(file(), c.text);
  ControllerConfigStore store = Loaded();
  std::vector<std::string> params;
  for (const Binding& b : store.bindings().bindingsFor(c.device))
    params.push_back(b.param);
  EXPECT_EQ(params, c.params);
  // Checked in both directions: a needless backup fails the row just as a missing one does.
  EXPECT_EQ(fs::exists(folder / "controllers.json.bad"), c.backedUp);
  if (c.backedUp)
  {
    EXPECT_EQ(ReadFile(folder / "controllers.json.bad"), c.text) << "the user's file is kept as it was";
  }
  // Whatever was read, the file on disk now reads whole and holds the defaults that were missing.
  ControllerConfigDocument doc;
  std::string problem;
  // The problem text is checked as well as the result, because the rewritten file must have no
  // part that the reader complains about.
  ASSERT_TRUE(ParseControllerConfig(ReadFile(file()), doc, &problem));
  EXPECT_EQ(problem, "");
  // This holds for the rows that mention only the arc too: a device absent from the file receives
  // its defaults, one by one, even when other devices were read.
  EXPECT_FALSE(doc.bindings.bindingsFor("generic-midi").empty());
  EXPECT_FALSE(doc.bindings.bindingsFor("oxi-e16").empty());
}

// A single bad binding is dropped without a backup, while a part of the wrong shape causes one.
// Channels run from 1 to 16, cc numbers from 0 to 127 and arc rings from 0 to 7, so channel 17, cc
// 128 and ring 8 are dropped. A source with no type or channel is still read as a control change.
// A device found in the file is not topped up: the first row ends with V1Pan alone, not V1Pan plus
// the two defaults.
INSTANTIATE_TEST_SUITE_P(
  Files, ControllerConfigLoadTest,
  testing::Values(
    LoadCase{"DevicesOnly",
             R"({"devices":{"generic-midi":[{"source":{"type":"cc","channel":2,"cc":3},"param":"V1Pan"}]}})",
             "generic-midi",
             {"V1Pan"},
             false},
    LoadCase{
      "MissingOrEmptyParamDropped",
      R"({"devices":{"generic-midi":[{"source":{"cc":1}},{"source":{"cc":2},"param":""},{"source":{"cc":3},"param":"V1Pan"}]}})",
      "generic-midi",
      {"V1Pan"},
      false},
    LoadCase{
      "DuplicateSourceKeepsTheSecond",
      R"({"devices":{"generic-midi":[{"source":{"cc":3},"param":"V1Pan"},{"source":{"cc":3},"param":"V1Pitch"}]}})",
      "generic-midi",
      {"V1Pitch"},
      false},
    LoadCase{
      "OutOfRangeNumbersDropped",
      R"({"devices":{"generic-midi":[{"source":{"channel":17,"cc":3},"param":"A"},{"source":{"channel":0},"param":"B"},
                 {"source":{"cc":128},"param":"C"},{"source":{"cc":-1},"param":"D"},{"source":{"cc":1},"param":"E","lsbCC":200},
                 {"source":{"cc":2},"param":"F","rangeMin":"x"},{"source":{"cc":4,"channel":"5"},"param":"G"},
                 {"source":{"cc":5},"param":"H","msbCC":-2},{"source":{"cc":6},"param":7},{"source":5,"param":"I"},
                 {"source":{"cc":7},"param":"Kept","lsbCC":127}],
               "monome-arc":[{"source":{"type":"arc","ring":8},"param":"J"}]}})",
      "generic-midi",
      {"Kept"},
      false},
    LoadCase{"ArcRingsInRange",
             R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":8},"param":"V1Pan"},
                 {"source":{"type":"arc","ring":7},"param":"V1Size"},{"source":{"type":"arc","ring":-1},"param":"V1Pitch"}]}})",
             "monome-arc",
             {"V1Size"},
             false},
    LoadCase{"EmptyFile", "", "generic-midi", {"V1Position", "V1Size"}, true},
    LoadCase{"ArrayRoot", "[]", "oxi-e16", {"V1Position"}, true},
    LoadCase{"Truncated", R"({"devices":{"generic-midi":[{"source":)", "generic-midi", {"V1Position", "V1Size"}, true},
    // Text that parses but whose parts have the wrong shape: nothing could be read from those parts, so the
    // user's file is copied before the rewrite (a one-character edit once cost every custom binding).
    LoadCase{"DevicesNotAnObject", R"({"devices":[1,2]})", "generic-midi", {"V1Position", "V1Size"}, true},
    LoadCase{"EmptyObject", "{}", "generic-midi", {"V1Position", "V1Size"}, true},
    LoadCase{"DevicesMisspelt",
             R"({"device":{"generic-midi":[{"source":{"cc":3},"param":"V1Pan"}]},"version":3})",
             "generic-midi",
             {"V1Position", "V1Size"},
             true},
    LoadCase{
      "BindingsNotAList",
      R"({"devices":{"generic-midi":{"source":{"cc":3},"param":"V1Pan"},"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]}})",
      "monome-arc",
      {"V1Size"},
      true},
    LoadCase{"ProfilesNotAnObject",
             R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]},"profiles":[]})",
             "monome-arc",
             {"V1Size"},
             true},
    LoadCase{
      "NamedProfileNotAList",
      R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]},"profiles":{"monome-arc":{"named":{"A":{}}}}})",
      "monome-arc",
      {"V1Size"},
      true},
    LoadCase{"ModesNotAnObject",
             R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]},"modes":"14bit-cc"})",
             "monome-arc",
             {"V1Size"},
             true},
    // Nesting: 32 levels are read, 33 are refused before the parser builds anything.
    LoadCase{
      "NestingAtTheLimit",
      R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]},"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["]"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
      "monome-arc",
      {"V1Size"},
      false},
    LoadCase{
      "NestingBeyondTheLimit",
      R"({"devices":{"monome-arc":[{"source":{"type":"arc","ring":1},"param":"V1Size"}]},"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["]"]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
      "monome-arc",
      {},
      true}),
  [](const testing::TestParamInfo<LoadCase>& row) { return std::string(row.param.name); });

// An unknown word in an optional member falls back to that member's default and the binding stays,
// unlike a bad number, which drops it. A mode that isn't a string reads as if it were unset.
TEST_F(ControllerConfigStoreTest, UnknownCurveReadsLinearAndNonStringModesAreIgnored)
{
  WriteFile(file(), R"({"devices":{"generic-midi":[{"source":{"cc":3},"param":"V1Pan","curve":"cubic",
    "valueMode":"weird","resolution":"12bit"}]},"modes":{"oxi-e16":14,"faderfox-uc4":"","generic-midi":"x"},
    "profiles":{"generic-midi":{"active":"B","named":{"B":[{"source":{"cc":1},"param":"V1Pan"},
    {"source":{"cc":1},"param":"V1Pitch"}]}},"oxi-e16":"not a set"}})");
  ControllerConfigStore store = Loaded();
  const Binding* b = store.bindings().findByParam("generic-midi", "V1Pan");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->curve, Curve::Linear);
  EXPECT_EQ(b->valueMode, ValueMode::Absolute);
  EXPECT_EQ(b->resolution, Resolution::Bits7);
  EXPECT_EQ(store.mode("oxi-e16"), "");
  EXPECT_EQ(store.mode("faderfox-uc4"), "");
  EXPECT_EQ(store.mode("generic-midi"), "x");
  // The profile is readable although its neighbour under oxi-e16 is a plain string; one bad entry
  // doesn't cost the others.
  EXPECT_EQ(store.activeProfile("generic-midi"), "B");
  store.activateProfile("generic-midi", "B");
  // A stored profile keeps both elements of a repeated source; activating it goes through add.
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 1u);
  // Both elements use cc 1, so the second replaces the first on activation. The live binding on cc
  // 3 is gone as well, since the profile takes the place of the whole list.
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi")[0].param, "V1Pitch");
}

// A reader that went one call deeper for each bracket would run out of stack at three million
// levels. The text has to be refused, the defaults used, and the original kept whole.
TEST_F(ControllerConfigStoreTest, MillionsOfNestedArraysAreRefusedAndKept)
{
  const std::string text = std::string(3'000'000, '[') + std::string(3'000'000, ']');
  WriteFile(file(), text);
  ControllerConfigStore store = Loaded();
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 2u);
  EXPECT_EQ(ReadFile(folder / "controllers.json.bad"), text);
  ControllerConfigDocument doc;
  EXPECT_FALSE(ParseControllerConfig(text, doc));
}

TEST_F(ControllerConfigStoreTest, TheWriterNeverWritesAFileTheReaderRefuses)
{
  // Short ids over many sources: the indented form is over the reader's limit, the compact one under it.
  const auto fill = [](ControllerConfigStore& store, int devices, const std::string& param)
  {
    for (int d = 0; d < devices; ++d)
      for (int channel = 1; channel <= 16; ++channel)
        for (int cc = 0; cc < 128; ++cc)
          store.bindings().add("device-" + std::to_string(d), CC(channel, cc, param));
  };
  // Loading first puts the defaults in this store, so the reload further down has none to add and
  // the two registries can be equal.
  ControllerConfigStore store = Loaded();
  // Twenty devices make 40,960 bindings.
  fill(store, 20, "V1Size");
  ControllerConfigDocument doc;
  doc.bindings = store.bindings();
  // Checks the premise: if the indented text fitted, the save below would never need the compact
  // form and the test would show nothing.
  ASSERT_GT(nlohmann::json::parse(WriteBindingRegistryJson(doc.bindings)).dump(2).size(), kMaxControllerConfigBytes);
  ASSERT_TRUE(store.save());
  EXPECT_LE(fs::file_size(file()), kMaxControllerConfigBytes);
  ControllerConfigStore reloaded = Loaded();
  EXPECT_EQ(reloaded.bindings(), store.bindings());
  // No backup means the reader accepted the compact file as it stood.
  EXPECT_FALSE(fs::exists(folder / "controllers.json.bad"));

  // Too large even without the indent: nothing is written and the readable file stays.
  const std::string before = ReadFile(file());
  // The first six devices exist already, so this rebinds 12,288 sources in place. Their names
  // alone now take over 12 million characters, which removing the indent can't save.
  fill(store, 6, std::string(1000, 'x'));
  EXPECT_FALSE(store.save());
  EXPECT_EQ(ReadFile(file()), before);
  for (const auto& entry : fs::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename(), "controllers.json") << "no temporary is left";

  // A file over the limit (as older versions wrote) is kept as .bad and rewritten, not left to block every save.
  const std::string oversized = R"({"devices":{},"pad":")" + std::string(kMaxControllerConfigBytes, ' ') + "\"}";
  WriteFile(file(), oversized);
  ControllerConfigStore again = Loaded();
  EXPECT_EQ(fs::file_size(folder / "controllers.json.bad"), oversized.size());
  EXPECT_EQ(again.bindings().bindingsFor("generic-midi").size(), 2u);
  // Saving is possible again because the oversized original has its copy; without one the store
  // would have to leave the file alone.
  EXPECT_TRUE(again.save());
}

// A binding whose parameter this program doesn't know may belong to another one that shares the
// file, so it must outlast a load and a save. It only earns a message, and one per name.
TEST_F(ControllerConfigStoreTest, BindingsOfUnknownParametersAreKeptAndNamedOnce)
{
  WriteFile(file(), R"({"devices":{"generic-midi":[{"source":{"cc":3},"param":"OtherProduct"},
    {"source":{"cc":4},"param":"OtherProduct"},{"source":{"cc":5},"param":"V1Pan"}],
    "oxi-e16":[{"source":{"cc":3},"param":"OtherProduct"}]},
    "profiles":{"generic-midi":{"named":{"A":[{"source":{"cc":1},"param":"OtherProduct"}]}}}})");
  // The capture has to start before the load, which is where the message is written, and it ends
  // when the text is fetched.
  testing::internal::CaptureStderr();
  // The third argument decides which names are known; here those that begin with V1.
  ControllerConfigStore store(folder, TestDefaults, [](const std::string& id) { return id.rfind("V1", 0) == 0; });
  store.load();
  const std::string log = testing::internal::GetCapturedStderr();
  size_t mentions = 0;
  for (size_t at = log.find("\"OtherProduct\""); at != std::string::npos; at = log.find("\"OtherProduct\"", at + 1))
    ++mentions;
  // The name occurs four times, in two devices and a stored profile, yet it is reported once.
  EXPECT_EQ(mentions, 1u) << log;
  EXPECT_EQ(log.find("V1Pan"), std::string::npos) << log;
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 3u);
  ASSERT_TRUE(store.save());
  ControllerConfigDocument doc;
  ASSERT_TRUE(ParseControllerConfig(ReadFile(file()), doc));
  EXPECT_EQ(doc.bindings, store.bindings());
  // Indexing would create an empty entry if the profile had been lost, so a loss shows up as size
  // 0 instead of a crash.
  EXPECT_EQ(doc.namedProfiles["generic-midi"]["A"].size(), 1u);
}

TEST_F(ControllerConfigStoreTest, AnOlderBackupIsKeptToo)
{
  WriteFile(file(), "first{");
  // The store itself is not needed, only the backup and the rewrite done by loading. The next line
  // then damages the rewritten file again.
  Loaded();
  WriteFile(file(), "second{");
  Loaded();
  EXPECT_EQ(ReadFile(folder / "controllers.json.bad"), "first{");
  // The second backup takes a new name, so the first, which may hold the user's only good
  // bindings, is not overwritten.
  EXPECT_EQ(ReadFile(folder / "controllers.json.bad.1"), "second{");
}

// A file size limit makes the copy fail part way, as a full disk does: no partial .bad is left (a later start
// would take it for a kept copy and move on to .bad.1), the user's file is neither lost nor rewritten, and the
// next start with room keeps the copy whole under .bad.
TEST_F(ControllerConfigStoreTest, AFullDiskLeavesNoPartialBackupAndTheNextStartKeepsAWholeOne)
{
  // Over 200 KiB of unclosed brackets: it can't be parsed, and it is more than three times the 64
  // KiB limit, so the copy must break off part way.
  const std::string text = "{\"devices\": " + std::string(200 * 1024, '[');
  // Written before the limit applies, or the test's own file would be cut short.
  WriteFile(file(), text);
  FileSizeLimit limit(64 * 1024);
  // Without a working limit the copy would succeed and the rest of the test would check the wrong
  // case.
  ASSERT_TRUE(limit.Applied());
  testing::internal::CaptureStderr();
  ControllerConfigStore full(folder, TestDefaults);
  full.load();
  // The defaults would easily fit in 64 KiB. The save is refused because the damaged original has
  // no complete copy yet.
  EXPECT_FALSE(full.save());
  const std::string log = testing::internal::GetCapturedStderr();
  // Lifted so that the load further down has room for the whole copy.
  limit.Lift();
  EXPECT_NE(log.find("couldn't keep a copy"), std::string::npos) << log;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"controllers.json"});
  // Compared inside EXPECT_TRUE so that a failure doesn't print 200 KiB of brackets twice.
  EXPECT_TRUE(ReadFile(file()) == text);

  Loaded();
  EXPECT_EQ(ReadFile(folder / "controllers.json.bad").size(), text.size());
  EXPECT_TRUE(ReadFile(folder / "controllers.json.bad") == text);
  // The whole copy got the first name, which shows that the failed attempt left nothing occupying
  // it.
  EXPECT_FALSE(fs::exists(folder / "controllers.json.bad.1"));
}

// JSON writers may print whole numbers with a decimal point. Channel 2.0 and cc 7.0 count as 2 and
// 7, while the element with cc 7.5 adds no second binding.
TEST_F(ControllerConfigStoreTest, IntegralFloatsReadAsNumbers)
{
  WriteFile(file(), R"({"devices":{"generic-midi":[{"source":{"channel":2.0,"cc":7.0},"param":"V1Pan"},
    {"source":{"channel":2,"cc":7.5},"param":"V1Pitch"}]}})");
  ControllerConfigStore store = Loaded();
  ASSERT_EQ(store.bindings().bindingsFor("generic-midi").size(), 1u);
  EXPECT_TRUE(BindingSourceEquals(store.bindings().bindingsFor("generic-midi")[0].source, CCSource{2, 7}));
}

TEST_F(ControllerConfigStoreTest, AFileThatCannotBeOpenedIsNeverOverwritten)
{
  // A directory under the file's name exists but can't be read as a file, whatever rights the test
  // runs with.
  fs::create_directory(file());
  ControllerConfigStore store = Loaded();
  // Not even the defaults are filled in. The store doesn't know what the path holds, so it starts
  // empty and refuses to save over it.
  EXPECT_TRUE(store.bindings().devices().empty());
  EXPECT_FALSE(store.save());
  EXPECT_TRUE(fs::is_directory(file()));
}

// A controllers.json that is a symbolic link into a dotfiles folder stays one: the save replaces the link's target
// beside itself, also when the target is missing yet or had to be copied first.
TEST_F(ControllerConfigStoreTest, ASaveWritesThroughASymbolicLink)
{
  // Three states of the link's target: a readable file, no file at all (the null entry, which
  // leaves a dangling link), and a damaged one.
  const char* targets[] = {R"({"devices":{"generic-midi":[{"source":{"channel":3,"cc":9},"param":"V1Pan"}]}})", nullptr,
                           "damaged{"};
  for (const char* text : targets)
  {
    SCOPED_TRACE(text ? text : "no target yet");
    // SetUp runs once per test, not per pass, so each pass clears both folders itself; a backup
    // from an earlier pass would otherwise mislead the next.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A sibling of the test's folder, because a relative link is resolved from the folder that
    // holds the link: ../dotfiles leads from there to here.
    const fs::path dotfiles = folder.parent_path() / "dotfiles";
    fs::remove_all(dotfiles);
    fs::create_directories(dotfiles);
    if (text)
      WriteFile(dotfiles / "controllers.json", text);
    fs::create_symlink("../dotfiles/controllers.json", file());
    ControllerConfigStore store = Loaded();
    store.bindings().add("oxi-e16", CC(4, 2, "V1Size"));
    ASSERT_TRUE(store.save());
    // Renaming a temporary over the link would turn it into a plain file, and the user's dotfiles
    // would silently stop being updated.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), "../dotfiles/controllers.json");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dotfiles))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"controllers.json"}) << "no temporary is left";
    ControllerConfigStore again = Loaded();
    // The reload follows the link again, so equal counts show that the added binding reached the
    // target.
    EXPECT_EQ(again.bindings().bindingsFor("oxi-e16").size(), store.bindings().bindingsFor("oxi-e16").size());
    if (text && std::string(text) == "damaged{")
    {
      EXPECT_EQ(ReadFile(folder / "controllers.json.bad"), text) << "the damaged target is kept beside the link";
    }
  }
}

TEST_F(ControllerConfigStoreTest, LegacyArcMappingIsConvertedOnceAndRenamedAfterTheSave)
{
  // The line number, from 0, is the ring number. The blank line and the unknown name still use up
  // rings 1 and 2, so V1Pitch lands on ring 3. A carriage return and trailing spaces are stripped,
  // and the ninth line is dropped because it would be ring 8.
  WriteFile(folder / "arc-mapping.txt", "V1Size\n\nBogus\nV1Pitch\r\nV1Pan  \nV1Jitter\nV1Play\nV1Freeze\nV1Enable\n");
  ControllerConfigStore store = Loaded();
  std::vector<std::pair<int, std::string>> rings;
  for (const Binding& b : store.bindings().bindingsFor("monome-arc"))
    rings.emplace_back(std::get<ArcRingSource>(b.source).ring, b.param);
  EXPECT_EQ(rings, (std::vector<std::pair<int, std::string>>{
                     {0, "V1Size"}, {3, "V1Pitch"}, {4, "V1Pan"}, {5, "V1Jitter"}, {6, "V1Play"}, {7, "V1Freeze"}}));
  // The old file is renamed, not deleted, so the conversion isn't repeated and the user still has
  // the original.
  EXPECT_FALSE(fs::exists(folder / "arc-mapping.txt"));
  EXPECT_TRUE(fs::exists(folder / "arc-mapping.txt.migrated"));
  ControllerConfigStore again = Loaded();
  // These six now come from controllers.json, which proves that the converted bindings were saved.
  EXPECT_EQ(again.bindings().bindingsFor("monome-arc").size(), 6u);
}

TEST_F(ControllerConfigStoreTest, ProfileOperations)
{
  ControllerConfigStore store(folder, TestDefaults);
  store.bindings().add("generic-midi", CC(1, 5, "V1Pan"));
  store.saveProfileAs("generic-midi", "A");
  store.bindings().add("generic-midi", CC(1, 6, "V1Pitch"));
  // Saving under a used name replaces that profile's contents, now two bindings, without listing
  // the name twice.
  store.saveProfileAs("generic-midi", "A");
  store.saveProfileAs("generic-midi", "B");
  EXPECT_EQ(store.profileNames("generic-midi"), (std::vector<std::string>{"A", "B"}));

  // Renaming a profile that doesn't exist, or one to its own name, changes nothing.
  store.renameProfile("generic-midi", "Missing", "C");
  store.renameProfile("generic-midi", "A", "A");
  EXPECT_EQ(store.profileNames("generic-midi"), (std::vector<std::string>{"A", "B"}));
  store.renameProfile("generic-midi", "A", "C");
  // A renamed profile keeps its place in the list; the order is sorted only when the names are
  // read back from the file.
  EXPECT_EQ(store.profileNames("generic-midi"), (std::vector<std::string>{"C", "B"}));

  // Clearing puts the device's defaults back; it doesn't empty the list. The stored profiles are
  // untouched, as the activation of C shows.
  store.clearProfile("generic-midi");
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 2u);
  store.activateProfile("generic-midi", "C");
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 2u);
  // The defaults also number two, so the size alone can't tell them from profile C. The second
  // binding can: V1Pitch here, V1Size in the defaults.
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi")[1].param, "V1Pitch");
  // Activating an unknown name keeps the live bindings instead of clearing them.
  store.activateProfile("generic-midi", "Missing");
  EXPECT_EQ(store.bindings().bindingsFor("generic-midi").size(), 2u);

  store.setActiveProfile("generic-midi", "C");
  store.deleteProfile("generic-midi", "C");
  EXPECT_EQ(store.profileNames("generic-midi"), (std::vector<std::string>{"B"}));
  EXPECT_EQ(store.activeProfile("generic-midi"), "C") << "the active name is the caller's to clear";
  // For a device without defaults, clearing does leave an empty list.
  store.clearProfile("faderfox-uc4");
  EXPECT_TRUE(store.bindings().bindingsFor("faderfox-uc4").empty());
}
}  // namespace
