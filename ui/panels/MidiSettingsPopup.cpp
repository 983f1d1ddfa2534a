// MIDI settings card: knobs, controller reference rows and their fly-out.
#include "ui/panels/MidiSettingsPopup.h"

#include "ui/controls/ControlLook.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/PopupCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace TessaloomUI
{
namespace
{
// Lays out, paints and handles clicks on a card of six knobs and two controller rows. The
// constructor configures the knobs and routes their edits to onKnobChange. resized() derives the
// section tops and row rectangles from the card size; draw(), mouseDown() and flyoutPosition()
// then work from those same numbers. A click just changes the expanded index and asks for a
// redraw. The fly-out is not a child frame: draw() paints it last, over the rows.
struct ControllerRow
{
  const char* name;
  const char* line1;
  const char* line2;
};
constexpr ControllerRow kRows[2] = {
  {"TWISTER", "Channels 1-4", "CC 0-63 (encoders), CC 64-127 (push)"},
  {"PEDAL", "Channel 16", "CC 102 A, CC 103 B, CC 104 C"},
};

// Rounds to the nearest note and builds the name from the remainder and quotient by 12: 60 gives
// "C4", 61.6 rounds to 62 and gives "D4", 0 gives "C-1" and 127 gives "G9". A non-finite value is
// replaced by 60 before lround, whose result for it would be unspecified.
std::string noteName(float v)
{
  static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const int note = std::clamp(static_cast<int>(std::lround(std::isfinite(v) ? v : 60.0f)), 0, 127);
  char text[16];
  std::snprintf(text, sizeof text, "%s%d", kNames[note % 12], note / 12 - 1);
  return text;
}
}  // namespace

MidiSettingsPopup::MidiSettingsPopup()
{
  struct Setup
  {
    const char* label;
    float lo, hi, start;
    bool log;
  };
  // Entries are in KnobId order, because the loop index is both the table index and the id
  // reported to the owner.
  static constexpr Setup kSetups[kKnobCount] = {
    {"Atk", 0.001f, 10, 0.001f, true}, {"Dec", 0.001f, 10, 0.001f, true}, {"Sus", 0, 1, 1, false},
    {"Rel", 0.001f, 10, 0.3f, true},   {"Root 1", 0, 127, 60, false},     {"Root 2", 0, 127, 60, false},
  };
  for (int i = 0; i < kKnobCount; ++i)
  {
    Knob& k = knobs[i];
    k.label = kSetups[i].label;
    k.minValue = kSetups[i].lo;
    k.maxValue = kSetups[i].hi;
    k.defaultValue = kSetups[i].start;
    k.logScale = kSetups[i].log;
    if (i >= kRoot1)
    {
      // Root notes are whole MIDI notes, shown by name.
      k.step = 1;
      k.setValueFormatter(noteName);
    }
    else
      k.setValueFormatter(i == kSustain ? formatPercent : formatTime);
    // Loaded after the range and scale are in place, and with false so that it is not reported as
    // an edit.
    k.setValue(kSetups[i].start, false);
    k.setOnValueChange(
      [this, i](float v)
      {
        // Tested at the time of the edit, so the owner may assign the callback after construction.
        if (onKnobChange)
          onKnobChange(static_cast<KnobId>(i), v);
      });
    addChild(&k);
  }
}

MidiSettingsPopup::~MidiSettingsPopup() = default;

void MidiSettingsPopup::open(float x, float y)
{
  openFlag = true;
  setOnTop(true);
  setBounds(x, y, kOpenWidth, kOpenHeight);
  redraw();
}

void MidiSettingsPopup::close()
{
  openFlag = false;
  setOnTop(false);
  setBounds(0, 0, 0, 0);
  redraw();
}

// States that arrive while the card is closed are still stored, so the next open paints the
// current ones.
void MidiSettingsPopup::setStatus(bool twister, bool pedal)
{
  if (twister == twisterFlag && pedal == pedalFlag)
    return;
  twisterFlag = twister;
  pedalFlag = pedal;
  if (openFlag)
    redraw();
}

void MidiSettingsPopup::setKnobValue(KnobId id, float value) { knobs[id].setValue(value, false); }

// At the open width of 220, (220 - 40) / 4 is 45, capped to k = 42. The envelope knobs then start
// at x 8, 58, 108 and 158, midiTop is 106, the root knobs span y 128 to 196, and controllersTop is
// 204.
void MidiSettingsPopup::resized()
{
  const float k = std::min((width() - 40) / 4, 42.0f);
  const float h = std::trunc(k + 26);
  const float kw = std::trunc(k);
  const float xs[4] = {8, std::trunc(k + 16), std::trunc(2 * k + 24), std::trunc(3 * k + 32)};
  for (int i = 0; i < 4; ++i)
    knobs[i].setBounds(xs[i], 30, kw, h);
  midiTop = k + 64;
  knobs[kRoot1].setBounds(8, std::trunc(k + 86), kw, h);
  knobs[kRoot2].setBounds(std::trunc(k + 16), std::trunc(k + 86), kw, h);
  controllersTop = 2 * k + 120;
  // The hit rectangles follow the layout even before the first draw.
  for (int r = 0; r < 2; ++r)
    rows[r] = {8, controllersTop + 20 + 20 * static_cast<float>(r) - 2, width() - 16, 18};
}

// Clicking the expanded row collapses it, clicking the other row moves the fly-out there, and
// clicking elsewhere collapses it. The fly-out has no hit area of its own.
void MidiSettingsPopup::mouseDown(const visage::MouseEvent& e)
{
  int hit = -1;
  for (int r = 0; r < 2 && hit < 0; ++r)
    if (rows[r].contains(e.x(), e.y()))
      hit = r;
  if (hit >= 0)
    expanded = expanded == hit ? -1 : hit;
  else
  {
    if (expanded < 0)
      return;
    expanded = -1;
  }
  redraw();
}

// Places the 200 by 58 fly-out right of the row, then pulls it back inside the card. For row 0 at
// the open size, x starts at 8 + 204 + 4 = 216, overruns 220 and becomes 18, while y stays at 218.
// The row must be 0 or 1, as it is used as an index unchecked.
visage::Point MidiSettingsPopup::flyoutPosition(int row) const
{
  const RowRect& rect = rows[row];
  const float w = width(), h = height();
  float x = rect.x + rect.w + 4;
  if (x + 200 > w)
    x = w - 202;
  x = std::max(2.0f, x);
  float y = rect.y - 4;
  if (y + 58 > h)
    y = h - 62;
  return {x, y};
}

void MidiSettingsPopup::draw(visage::Canvas& canvas)
{
  if (!openFlag)
    return;
  const float w = width(), h = height();
  // The two shadows go down before the face, so just their offset edges remain visible.
  canvas.setColour(0x50000000);
  canvas.roundedRectangle(3, 3, w, h, 6);
  canvas.setColour(0x30000000);
  canvas.roundedRectangle(1.5f, 1.5f, w + 1, h + 1, 6);
  canvas.setColour(kCardFace);
  canvas.roundedRectangle(0, 0, w, h, 6);
  canvas.setColour(0x408A735E);
  canvas.roundedRectangleBorder(0, 0, w, h, 6, 0.5f);

  const visage::Font font = numberFont(canvas, 9);
  const uint32_t heading = 0xCC95490F;
  canvas.setColour(heading);
  canvas.text("VCA", font, visage::Justification::Left, 14.5f, 8, 30, 18);
  canvas.rectangle(8, 10, 2.5f, 14);
  canvas.text("MIDI", font, visage::Justification::Left, 14.5f, midiTop, 40, 18);
  canvas.rectangle(8, midiTop + 2, 2.5f, 14);
  canvas.text("CONTROLLERS", font, visage::Justification::Left, 14.5f, controllersTop, w - 8, 18);
  canvas.rectangle(8, controllersTop + 2, 2.5f, 14);

  for (int r = 0; r < 2; ++r)
  {
    const float y = controllersTop + 20 + 20 * static_cast<float>(r);
    const bool lit = r == 0 ? twisterFlag : pedalFlag;
    canvas.setColour(lit ? 0xFF5A9A6A : 0xFF6B5E48);
    canvas.circle(14, y + 7, 4);
    canvas.setColour(kCardBodyText);
    canvas.text(kRows[r].name, font, visage::Justification::Left, 24, y, w - 8, 14);
    // Uses the same formula as resized(), so a change to the row spacing must be made in both
    // places.
    rows[r] = {8, y - 2, w - 16, 18};
  }

  // Guards the indexing of rows and kRows below; -1 means that no row is expanded.
  if (expanded < 0 || expanded > 1)
    return;
  const visage::Point p = flyoutPosition(expanded);
  canvas.setColour(0x40000000);
  canvas.roundedRectangle(p.x + 2, p.y + 2, 200, 58, 4);
  canvas.setColour(kCardFace);
  canvas.roundedRectangle(p.x, p.y, 200, 58, 4);
  canvas.setColour(0x608A735E);
  canvas.roundedRectangleBorder(p.x, p.y, 200, 58, 4, 0.75f);
  canvas.setColour(kCardBodyText);
  canvas.text(kRows[expanded].name, font, visage::Justification::Left, p.x + 8, p.y + 7, 184, 14);
  canvas.setColour(kCardSecondaryText);
  canvas.text(kRows[expanded].line1, font, visage::Justification::Left, p.x + 8, p.y + 24, 184, 14);
  canvas.text(kRows[expanded].line2, font, visage::Justification::Left, p.x + 8, p.y + 41, 184, 14);
}
}  // namespace TessaloomUI
