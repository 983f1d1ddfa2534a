// The string field as a user types into it: UTF-8 text cut on character boundaries, control characters dropped,
// select-all, paste, Enter, Escape and focus loss.
#include "ui/controls/StringField.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"

#include <gtest/gtest.h>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::StringField;
using visage::KeyCode;

// Collects what the field reports through its callbacks, so that one case can check both the texts
// and the number of cancels.
struct Outcome
{
  std::vector<std::string> commits;
  int cancels = 0;
};

// One scenario: steps drives the field, and the rest is the state and the reports expected
// afterwards. The order of the members matters, because the cases below are filled in by position.
struct StringCase
{
  const char* name;
  std::function<void(ControlDriver&, StringField&)> steps;
  std::string text;  // while editing, or empty after
  bool editing;
  std::vector<std::string> commits;
  int cancels;
};

// GoogleTest finds this by argument lookup and prints the name for a failing case; without it the
// output would be the raw bytes of the struct.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class StringFieldInput : public testing::TestWithParam<StringCase>
{
};

constexpr int kCtrl = visage::kModifierCtrl;

// All scenarios share this body. The callbacks are set before the steps run, since a commit or
// cancel can happen at any step, and the four results are compared once at the end.
TEST_P(StringFieldInput, TextCommitsAndCancels)
{
  const StringCase& c = GetParam();
  StringField field;
  Outcome outcome;
  field.onCommit = [&](const std::string& text) { outcome.commits.push_back(text); };
  field.onCancel = [&] { ++outcome.cancels; };
  // The clipboard holds a line feed and a 0x01 byte on purpose. Pasting must drop both and keep
  // the three-byte dash, which leaves Pad, the dash, a space and 2.
  field.setClipboardTextSource([] { return std::string("Pad\n\xE2\x80\x94 2\x01"); });
  // Declared after the field and the outcome, so the driver is destroyed before the objects it
  // works on.
  ControlDriver driver(field, 10, 10, 160, 22);
  c.steps(driver, field);
  EXPECT_EQ(field.text(), c.text);
  EXPECT_EQ(field.isEditing(), c.editing);
  EXPECT_EQ(outcome.commits, c.commits);
  EXPECT_EQ(outcome.cancels, c.cancels);
}

// It lives at namespace scope, so the step lambdas can use it without capturing anything.
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// Every case starts with a fresh field. The name also becomes the end of the test's name, so it
// must be unique and hold nothing but letters and digits.
INSTANTIATE_TEST_SUITE_P(
  Cases, StringFieldInput,
  testing::Values(
    StringCase{"typeAndEnter",
               [](ControlDriver& d, StringField& f)
               {
                 // beginEdit puts the caret after the given text, so typing appends to it. After
                 // the commit the field is empty and idle again; the text lives on just in the
                 // report.
                 f.beginEdit("Live");
                 d.type(" set");
                 d.key(KeyCode::Enter);
               },
               "",
               false,
               {"Live set"},
               0},
    StringCase{"keypadEnterCommits",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("A");
                 d.key(KeyCode::KeypadEnter);
               },
               "",
               false,
               {"A"},
               0},
    StringCase{"emptyEnterCancels",
               [](ControlDriver& d, StringField& f)
               {
                 // Enter with nothing typed counts as a cancel: no empty string is committed, and
                 // one cancel is reported.
                 f.beginEdit("");
                 d.key(KeyCode::Enter);
               },
               "",
               false,
               {},
               1},
    StringCase{"escapeCancels",
               [](ControlDriver& d, StringField& f)
               {
                 // Escape throws away the typed x together with the starting text, so neither
                 // reaches onCommit.
                 f.beginEdit("Keep");
                 d.type("x");
                 d.key(KeyCode::Escape);
               },
               "",
               false,
               {},
               1},
    StringCase{"cancelWhileIdleStillReports", [](ControlDriver&, StringField& f) { f.cancelEdit(); }, "", false, {}, 1},
    StringCase{"focusLossCommits",
               [](ControlDriver& d, StringField& f)
               {
                 // Leaving the field keeps the text, unlike Escape: losing the focus commits it
                 // just as Enter does.
                 f.beginEdit("Pads");
                 d.focusElsewhere();
               },
               "",
               false,
               {"Pads"},
               0},
    StringCase{"anyUtf8Text",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("caf\xC3\xA9");
                 d.type(" \xE6\xBC\xA2" + kEmoji);
               },
               "caf\xC3\xA9 \xE6\xBC\xA2" + kEmoji,
               true,
               {},
               0},
    StringCase{"backspaceRemovesWholeCharacters",
               [](ControlDriver& d, StringField& f)
               {
                 // Backspace takes the four bytes of the emoji as one character. Delete, with the
                 // caret at the end, also removes the character before it, here the two bytes of
                 // é. Cutting single bytes would leave broken UTF-8.
                 f.beginEdit("a\xC3\xA9" + kEmoji);
                 d.key(KeyCode::Backspace);
                 d.key(KeyCode::Delete);
               },
               "a",
               true,
               {},
               0},
    StringCase{"backspaceOnEmptyText",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("");
                 // There is nothing to remove, and the edit goes on without a cancel.
                 d.key(KeyCode::Backspace);
               },
               "",
               true,
               {},
               0},
    StringCase{"controlsAndMalformedBytesDropped",
               [](ControlDriver& d, StringField& f)
               {
                 // Just the escape byte is dropped. The rest of the sequence is printable and
                 // stays as plain text.
                 f.beginEdit("\x1B[31m");
                 // Dropped here are a tab, 0x7F, the control character U+0085 as C2 85, two bytes
                 // that cannot occur in UTF-8, and a lead byte without its second byte. The c is
                 // added separately because the compiler would otherwise read it as part of the
                 // hex escape.
                 d.type(std::string("a\tb\x7F\xC2\x85\xFF\xFE\xC3") + "c");
               },
               "[31mabc",
               true,
               {},
               0},
    StringCase{"lengthCutOnACharacterBoundary",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit(std::string(StringField::kMaxTextBytes - 1, 'a'));
                 // One byte is free and é needs two, so it is refused whole instead of being cut
                 // in half. The b after it needs one byte and still fits, so a refused character
                 // does not block the next.
                 d.type("\xC3\xA9");  // two bytes: one too many
                 d.type("b");
               },
               std::string(StringField::kMaxTextBytes - 1, 'a') + "b",
               true,
               {},
               0},
    StringCase{"selectAllThenTypeReplaces",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("Old name");
                 // With everything selected, the first typed character replaces the old name and
                 // the following ones are appended to it.
                 d.key(KeyCode::Character, kCtrl, 'a');
                 d.type("New");
               },
               "New",
               true,
               {},
               0},
    StringCase{"selectAllThenBackspaceClears",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("Old name");
                 d.key(KeyCode::Character, kCtrl, 'a');
                 // Backspace removes the whole selection, not just the last character. The x typed
                 // next shows that the edit is still running on an empty text.
                 d.key(KeyCode::Backspace);
                 d.type("x");
               },
               "x",
               true,
               {},
               0},
    StringCase{"movingTheCaretDropsTheSelection",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("Old");
                 d.key(KeyCode::Character, kCtrl, 'a');
                 // The End key gives up the selection without touching the text, so er is appended
                 // to Old instead of replacing it.
                 d.key(KeyCode::End);
                 d.type("er");
               },
               "Older",
               true,
               {},
               0},
    StringCase{"pasteKeepsPrintableText",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("My ");
                 d.key(KeyCode::Character, kCtrl, 'v');
               },
               "My Pad\xE2\x80\x94 2",
               true,
               {},
               0},
    StringCase{"pasteReplacesASelection",
               [](ControlDriver& d, StringField& f)
               {
                 f.beginEdit("Old");
                 d.key(KeyCode::Character, kCtrl, 'a');
                 // Paste follows the same rule as typing: the selection is replaced, so nothing of
                 // Old reaches the commit.
                 d.key(KeyCode::Character, kCtrl, 'v');
                 d.key(KeyCode::Enter);
               },
               "",
               false,
               {"Pad\xE2\x80\x94 2"},
               0},
    StringCase{"idleTakesNoKeysOrText",
               [](ControlDriver& d, StringField&)
               {
                 // The driver returns whether the field took the input. An idle field must refuse
                 // it, paste included, so that keys stay free for others.
                 EXPECT_FALSE(d.type("x"));
                 EXPECT_FALSE(d.key(KeyCode::Enter));
                 EXPECT_FALSE(d.key(KeyCode::Character, kCtrl, 'v'));
               },
               "",
               false,
               {},
               0}),
  [](const auto& p) { return std::string(p.param.name); });

TEST(StringField, BeginEditTakesFocusAndTheLookFollows)
{
  StringField field;
  ControlDriver driver(field, 0, 0, 120, 22);
  // Each call draws onto a new canvas and returns a copy of the calls, so the indices below start
  // at 0 for every state: the background first, then the outline.
  auto draw = [&]
  {
    visage::RecordingCanvas canvas;
    field.draw(canvas);
    return canvas.calls();
  };
  auto calls = draw();
  EXPECT_EQ(calls[0].brush.colour(), 0xFFECE8E2u);
  EXPECT_EQ(calls[1].brush.colour(), 0x508A735Eu);
  field.beginEdit("Name");
  // beginEdit asks for the keyboard focus itself; the test does not click the field first.
  EXPECT_EQ(driver.host().keyboardFocus(), &field);
  calls = draw();
  EXPECT_EQ(calls[0].brush.colour(), 0xFFE5D9BFu);
  EXPECT_EQ(calls[1].brush.colour(), 0xFFB65E45u);
  // The caret is part of the drawn text, a bar after the last character.
  EXPECT_EQ(calls.back().text, "Name|");
  EXPECT_EQ(calls.back().brush.colour(), 0xFF30281Fu);
  driver.key(KeyCode::Character, kCtrl, 'a');
  calls = draw();
  // The selection adds one call between the outline and the text. It has to come before the text,
  // or its tint would cover the letters.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].op, "rectangle");
  EXPECT_EQ(calls[2].brush.colour(), 0x40B65E45u) << "the selection behind the text";
  EXPECT_EQ(calls[3].justification, visage::Justification::Left);

  // A name longer than the box shows its end, where the caret is.
  driver.type(std::string(60, 'x'));
  calls = draw();
  EXPECT_EQ(calls.back().justification, visage::Justification::Right);
  EXPECT_EQ(calls.back().text, std::string(60, 'x') + "|");
}
}  // namespace
