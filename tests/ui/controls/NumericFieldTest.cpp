// The numeric field as a user works it: vertical drags, click-to-type with its filters, Enter, Escape, focus loss,
// double-click reset and paste; number text that does not depend on the process locale.
#include "ui/controls/NumericField.h"
#include "platform/visage/RecordingCanvas.h"
#include "tests/ui/controls/ControlDriver.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <optional>

namespace
{
using TessaloomTest::ControlDriver;
using TessaloomUI::NumericField;
using visage::KeyCode;

// One row of the table below: the range and starting value, the user's actions, and the state
// expected afterwards. The rows are brace-initialised by position, so a new member belongs at the
// end with a default, or every row has to change.
struct FieldCase
{
  // Also becomes the test's name suffix, so it must be unique in the table and hold characters
  // GoogleTest accepts in a name, which rules out spaces.
  const char* name;
  float min, max, defaultValue, start;
  // Runs after the field has its range, value, callback and clipboard source, and may check things
  // itself, as the idle-text case does.
  std::function<void(ControlDriver&, NumericField&)> steps;
  float value;
  // The values passed to the change callback, in order; empty means the callback must not run. A
  // double click on 200 expects {120} alone, so neither click of the pair may report the old
  // value.
  std::vector<float> reports;
  bool editing;
  // Left out, the edit text is not compared with a fixed string. That differs from an empty
  // string, which would demand empty text.
  std::optional<std::string> editText = std::nullopt;
};

// GoogleTest finds this by argument lookup when it prints a parameter. Without it a failure would
// show the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class NumericFieldInput : public testing::TestWithParam<FieldCase>
{
};

// Runs one FieldCase on a fresh field, so the cases share no state and may be reordered.
TEST_P(NumericFieldInput, ValueReportsAndEditState)
{
  const FieldCase& c = GetParam();
  NumericField field;
  // The range goes first because setValue() clamps to it; the other way round, the start value
  // would meet whatever range the field began with.
  field.setRange(c.min, c.max, c.defaultValue);
  field.setValue(c.start);
  std::vector<float> reports;
  field.setOnValueChange([&](float v) { reports.push_back(v); });
  // The filter should cut this down to 12.5: the letters and the newline go, the digits and the
  // single point stay. Just the paste case reads it.
  field.setClipboardTextSource([] { return std::string("1a2.5x\n"); });
  // The point (40, 15) used by the cases lies inside these bounds, so each press there lands on
  // the field.
  ControlDriver driver(field, 10, 10, 80, 30);
  c.steps(driver, field);
  EXPECT_NEAR(field.value(), c.value, 1e-3);
  // An ASSERT, because the loop below indexes c.reports with the same counter and would run past
  // its end if the counts differed.
  ASSERT_EQ(reports.size(), c.reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i)
    EXPECT_NEAR(reports[i], c.reports[i], 1e-3) << i;
  EXPECT_EQ(field.isEditing(), c.editing);
  if (c.editText)
  {
    EXPECT_EQ(field.editText(), *c.editText);
  }
  // Checked for every case that ends outside an edit, so Enter, Escape, focus loss, a drag and a
  // reset must each leave no half-typed text behind.
  if (!field.isEditing())
  {
    EXPECT_EQ(field.editText(), field.displayText()) << "edit text follows the value outside an edit";
  }
}

// Drops the result of the driver's type(), which tells whether the text was taken. The idle-text
// case needs that result and calls the driver directly.
void type(ControlDriver& d, const std::string& text) { d.type(text); }

// A pixel of vertical drag is worth 0.005 of the range, up being positive. Over 20 to 300 that is
// 1.4, so 100 pixels up adds 140 and gives 260; Shift scales it by 0.15, to 21. Movement up to 3
// pixels on each axis is still a click, even 3 on both at once. Past that the whole distance
// counts: 3.01 * 1.4 = 4.214. A sideways drag changes nothing but still reports the value once.
INSTANTIATE_TEST_SUITE_P(Cases, NumericFieldInput,
                         testing::Values(FieldCase{"dragUp100AddsSevenTenthsOfTheRange",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&) { d.drag(40, 15, 40, -85); },
                                                   260,
                                                   {260},
                                                   false},
                                         FieldCase{"shiftDragIsFine",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   { d.drag(40, 15, 40, -85, visage::kModifierShift); },
                                                   141,
                                                   {141},
                                                   false},
                                         FieldCase{"dragDownClamps",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&) { d.drag(40, 15, 40, 400); },
                                                   20,
                                                   {20},
                                                   false},
                                         FieldCase{"threePixelsIsStillAClick",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&) { d.drag(40, 15, 43, 12); },
                                                   120,
                                                   {},
                                                   true,
                                                   "120.00"},
                                         FieldCase{"justOverThreePixelsDrags",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&) { d.drag(40, 15, 40, 11.99f); },
                                                   124.214f,
                                                   {124.214f},
                                                   false},
                                         FieldCase{"sidewaysBeyondThreeDragsWithoutChange",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&) { d.drag(40, 15, 50, 15); },
                                                   120,
                                                   {120},
                                                   false},
                                         FieldCase{"typedDigitReplacesAndEnterClamps",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     // The click opens the edit with the shown text,
                                                     // "120.00", which the first typed character replaces
                                                     // as a whole.
                                                     d.click(40, 15);
                                                     type(d, "9");
                                                     // The text 9 is below the minimum, so the commit
                                                     // clamps it to 20, and the report carries the
                                                     // clamped value rather than the typed one.
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   20,
                                                   {20},
                                                   false},
                                         FieldCase{"keypadEnterCommits",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     type(d, "250");
                                                     // The keypad's Enter has a key code of its own, so a
                                                     // handler that tests for KeyCode::Enter alone would
                                                     // leave this edit open.
                                                     d.key(KeyCode::KeypadEnter);
                                                   },
                                                   250,
                                                   {250},
                                                   false},
                                         FieldCase{"secondPointIgnored",
                                                   0,
                                                   1,
                                                   0,
                                                   0,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // The first point replaces "0.00", the second is
                                                     // dropped because the text already has one, and the
                                                     // 2 after it is still taken. With no commit the
                                                     // value stays 0 and nothing is reported.
                                                     type(d, ".5.2");
                                                   },
                                                   0,
                                                   {},
                                                   true,
                                                   ".52"},
                                         FieldCase{"minusReplacesTheShownValueThenOnlyAtTheStart",
                                                   -10,
                                                   10,
                                                   0,
                                                   3,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // The first minus is accepted although "3.00" is
                                                     // showing, because it replaces that text and so
                                                     // stands at the start. The second would follow the 1
                                                     // and is dropped.
                                                     type(d, "-1-");
                                                   },
                                                   3,
                                                   {},
                                                   true,
                                                   "-1"},
                                         FieldCase{"trailingMinusDropped",
                                                   -10,
                                                   10,
                                                   0,
                                                   3,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // The 1 has already replaced the shown text, so the
                                                     // minus would land at the end. It is ignored and
                                                     // does not flip the sign.
                                                     type(d, "1-");
                                                   },
                                                   3,
                                                   {},
                                                   true,
                                                   "1"},
                                         FieldCase{"pointReplacesTheShownValue",
                                                   0,
                                                   10,
                                                   0,
                                                   3,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // The shown "3.00" has a point already. The filter
                                                     // must judge the new point against the text it will
                                                     // leave, not the text being replaced, or this would
                                                     // commit 5 instead of 0.5.
                                                     type(d, ".5");
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   0.5f,
                                                   {0.5f},
                                                   false},
                                         FieldCase{"typingAfterABackspaceAppends",
                                                   0,
                                                   100,
                                                   0,
                                                   12,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);  // "12.00"
                                                     // Deleting ends the state in which the next
                                                     // character replaces everything. Two presses leave
                                                     // "12.", so the 5 is appended and the commit gives
                                                     // 12.5; otherwise the result would be 5.
                                                     d.key(KeyCode::Backspace);
                                                     d.key(KeyCode::Backspace);
                                                     type(d, "5");
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   12.5f,
                                                   {12.5f},
                                                   false},
                                         FieldCase{"minusAfterDeletingTheText",
                                                   -10,
                                                   10,
                                                   0,
                                                   3,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // "3.00" has four characters, so two of the six
                                                     // presses meet empty text. They must neither fail
                                                     // nor end the edit, as the typing that follows still
                                                     // needs it.
                                                     for (int i = 0; i < 6; ++i)
                                                       d.key(KeyCode::Backspace);
                                                     type(d, "-2.5");
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   -2.5f,
                                                   {-2.5f},
                                                   false},
                                         FieldCase{"emptyCommitKeepsTheValueAndReports",
                                                   20,
                                                   300,
                                                   120,
                                                   150,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // Ten presses for the six characters of "150.00", so
                                                     // some arrive when there is nothing left to delete.
                                                     for (int i = 0; i < 10; ++i)
                                                       d.key(KeyCode::Delete);
                                                     // Empty text holds no number, so the old value
                                                     // stays. The commit still reports it, which means a
                                                     // listener can be called with an unchanged value.
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   150,
                                                   {150},
                                                   false},
                                         FieldCase{"loneMinusCommitKeepsTheValue",
                                                   -10,
                                                   10,
                                                   0,
                                                   4,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // Exactly the four characters of "4.00", so the
                                                     // minus goes into empty text.
                                                     for (int i = 0; i < 4; ++i)
                                                       d.key(KeyCode::Backspace);
                                                     type(d, "-");
                                                     // A minus without digits does not parse. Like empty
                                                     // text, it keeps the value, closes the edit and
                                                     // reports 4.
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   4,
                                                   {4},
                                                   false},
                                         FieldCase{"escapeRestoresWithoutReport",
                                                   20,
                                                   300,
                                                   120,
                                                   150,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     type(d, "99");
                                                     // Escape drops the typed 99 and, unlike Enter on
                                                     // unusable text, sends no report.
                                                     d.key(KeyCode::Escape);
                                                   },
                                                   150,
                                                   {},
                                                   false},
                                         FieldCase{"focusLossCommits",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     type(d, "42");
                                                     // Losing the focus counts as Enter here: the 42 is
                                                     // parsed, set and reported once, and the edit
                                                     // closes.
                                                     d.focusElsewhere();
                                                   },
                                                   42,
                                                   {42},
                                                   false},
                                         FieldCase{"doubleClickResetsOnce",
                                                   20,
                                                   300,
                                                   120,
                                                   200,
                                                   [](ControlDriver& d, NumericField&) { d.doubleClick(40, 15); },
                                                   120,
                                                   {120},
                                                   false},
                                         FieldCase{"clickDuringAnEditRestartsIt",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     type(d, "5");
                                                     // The second click neither commits the 5, which
                                                     // would clamp to 20 and be reported, nor keeps it.
                                                     // It starts again from the shown value, so the 7
                                                     // replaces the text rather than making "57".
                                                     d.click(40, 15);
                                                     type(d, "7");
                                                   },
                                                   120,
                                                   {},
                                                   true,
                                                   "7"},
                                         FieldCase{"dragDuringAnEditAbandonsIt",
                                                   20,
                                                   300,
                                                   120,
                                                   120,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     type(d, "250");
                                                     // The press is sent apart from its moves so that the
                                                     // pointer can travel in two steps while the edit
                                                     // with the typed 250 is open.
                                                     d.press(40, 15);
                                                     // 35 pixels up is well past the 3 pixel limit, so
                                                     // the press is no longer a click and the edit is
                                                     // given up.
                                                     d.move(40, -20);
                                                     // The same gesture must not turn into a value drag
                                                     // once the edit is gone. In all it covers 75 pixels,
                                                     // which would otherwise add 105; the value stays 120
                                                     // with no report.
                                                     d.move(40, -60);
                                                     d.release(40, -60);
                                                   },
                                                   120,
                                                   {},
                                                   false},
                                         FieldCase{"pasteGoesThroughTheFilter",
                                                   0,
                                                   300,
                                                   0,
                                                   100,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // Ctrl+V comes as a Character key with a modifier,
                                                     // and the text from the clipboard source. Pasted
                                                     // text replaces the shown "100.00" as typing does;
                                                     // appended to it, the commit would not give 12.5.
                                                     d.key(KeyCode::Character, visage::kModifierCtrl, 'v');
                                                     d.key(KeyCode::Enter);
                                                   },
                                                   12.5f,
                                                   {12.5f},
                                                   false},
                                         FieldCase{"typedTextStopsAtItsLimit",
                                                   0,
                                                   1e30f,
                                                   0,
                                                   0,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     d.click(40, 15);
                                                     // Forty digits are more than the limit allows, and
                                                     // the surplus is dropped while the edit stays open.
                                                     // The first 9 replaces "0.00", so the kept text is
                                                     // nines alone.
                                                     type(d, std::string(40, '9'));
                                                   },
                                                   0,
                                                   {},
                                                   true,
                                                   std::string(NumericField::kMaxEditLength, '9')},
                                         FieldCase{"textWhileIdleIsNotTaken",
                                                   0,
                                                   10,
                                                   0,
                                                   5,
                                                   [](ControlDriver& d, NumericField&)
                                                   {
                                                     // With no click there is no edit, so both the text
                                                     // and Enter must come back as not taken, and the
                                                     // value stays 5 without a report.
                                                     EXPECT_FALSE(d.type("7"));
                                                     EXPECT_FALSE(d.key(KeyCode::Enter));
                                                   },
                                                   5,
                                                   {},
                                                   false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NumericField, SettersClampWithoutReport)
{
  NumericField field;
  int reports = 0;
  field.setOnValueChange([&](float) { ++reports; });
  // The default lies above the maximum. It is clamped to 300, and setting the range also puts the
  // value there.
  field.setRange(20, 300, 500);
  EXPECT_EQ(field.value(), 300);
  field.setValue(5);
  EXPECT_EQ(field.value(), 20);
  // NaN compares false with both limits, so a plain clamp would let it through. The value must
  // remain a usable number.
  field.setValue(std::nanf(""));
  EXPECT_EQ(field.value(), 20);
  // The setters are for the program, the callback for the user's changes. A listener that calls
  // setValue() in reply therefore does not set itself off again.
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(field.displayText(), "20.00");
  // The formatter changes the display text at once, without a new setValue(), and takes the place
  // of the two-decimal form.
  field.setFormatter([](float v) { return std::to_string(static_cast<int>(v)) + " BPM"; });
  EXPECT_EQ(field.displayText(), "20 BPM");
}

TEST(NumericField, TwoDecimalsWithAPointInEveryLocale)
{
  // A host may run with a decimal comma: in C++ streams, and in the C library when such a locale is installed.
  struct CommaPunct : std::numpunct<char>
  {
    // Streams and other locale-aware C++ formatting created from now on would write a comma.
    char do_decimal_point() const override { return ','; }
  };
  // The locale owns the facet through its reference count, so the new needs no delete. The result
  // has no name, and installing it need not touch the C library's locale, which is why that one is
  // set separately below.
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  // A null name queries without changing. The answer is copied into a string because a later
  // setlocale() may overwrite the returned buffer.
  const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale() returns null for a locale that is not installed, so the loop stops at the first
  // one that works. If none does, the test still runs, with the C++ half alone using a comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
    if (std::setlocale(LC_NUMERIC, name))
      break;

  // The float nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
  const std::pair<float, const char*> printed[] = {{120, "120.00"}, {-0.5f, "-0.50"}, {1.005f, "1.00"}, {0, "0.00"}};
  for (const auto& [v, text] : printed)
    EXPECT_EQ(NumericField::formatTwoDecimals(v), text);
  // Parsing stops at the first character that cannot belong to the number and keeps what came
  // before, so "12.5x" is 12.5. A comma ends it too: "1,5" is 1 even where the locale's decimal
  // sign is a comma. Text without a digit fails.
  const std::tuple<const char*, bool, float> parsed[] = {
    {"1.5", true, 1.5f}, {".52", true, 0.52f}, {"-.5", true, -0.5f}, {"1.", true, 1.0f}, {"12.5x", true, 12.5f},
    {"-", false, 0},     {".", false, 0},      {"", false, 0},       {"1,5", true, 1.0f}};
  for (const auto& [text, ok, v] : parsed)
  {
    float result = 0;
    EXPECT_EQ(NumericField::parseLeadingNumber(text, result), ok) << text;
    // After a failed parse the test makes no demand on the output value.
    if (ok)
    {
      EXPECT_FLOAT_EQ(result, v) << text;
    }
  }

  // Both locales belong to the whole process, and later tests would inherit the commas. The checks
  // above are EXPECTs, which carry on after a failure, so the restore is still reached.
  std::setlocale(LC_NUMERIC, previousC.c_str());
  std::locale::global(previous);
}

TEST(NumericField, DrawsTheActiveLookWhileEditingAndTheCaretCopy)
{
  NumericField field;
  field.setRange(0, 10, 5);
  field.setLabel("BPM");
  ControlDriver driver(field, 0, 0, 80, 30);
  // Draws on a new canvas each time, so indices start at 0 for every frame. The calls are returned
  // by value and outlive the canvas.
  auto draw = [&]
  {
    visage::RecordingCanvas canvas;
    field.draw(canvas);
    return canvas.calls();
  };
  // The checks go by call order: the first two calls carry the field's colours, then come the
  // label, the value text and, in an edit, the caret copy. A drawing call added in between would
  // shift these indices.
  auto calls = draw();
  EXPECT_EQ(calls[0].brush.colour(), 0xFFECE8E2u);
  EXPECT_EQ(calls[1].brush.colour(), 0xFFC9BB9Eu);
  driver.click(40, 15);
  type(driver, "7");
  calls = draw();
  // The first two calls both change colour for the edit, so the field differs from its idle look
  // even before the text does.
  EXPECT_EQ(calls[0].brush.colour(), 0xFFE5D9BFu);
  EXPECT_EQ(calls[1].brush.colour(), 0xFFB65E45u);
  EXPECT_FLOAT_EQ(calls[1].args[5], 1.6f);
  // Stops here if the caret copy is absent, before index 4 is read.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].text, "BPM");
  EXPECT_EQ(calls[3].text, "7");
  // The caret is not a shape of its own: the same text is drawn a second time with a bar at its
  // end, in the active colour.
  EXPECT_EQ(calls[4].text, "7|");
  EXPECT_EQ(calls[4].brush.colour(), 0xFFB65E45u);
  EXPECT_FLOAT_EQ(calls[3].args[1], 11) << "taller than 22: value box from y 11";

  field.style = 1;
  // Closes the edit and then gives up the focus, so that the next frame shows the idle look of
  // style 1.
  driver.key(KeyCode::Escape);
  driver.focusElsewhere();
  calls = draw();
  EXPECT_EQ(calls[0].brush.colour(), 0xFF221C16u);
  // Index 3 is still the value text, because the label keeps its place before it in this style as
  // well.
  EXPECT_EQ(calls[3].brush.colour(), 0xCCB8A98Bu);
  EXPECT_FLOAT_EQ(calls[3].fontSize, 12);
}
}  // namespace
