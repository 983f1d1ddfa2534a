// Pitch mode popup: the four choices, the conditions that dim the note mode, layout and drawing.
#include "ui/panels/PitchModePopup.h"

#include "ui/controls/ControlLook.h"
#include "ui/panels/PopupCard.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Lets the user set mode, scale, key and note mode for one layer and explains what the combination
// does. The fields hold the state; load copies a layer's values into them and into the drop-downs,
// while a user's choice goes from the drop-down into its field and then out through onChange with
// all the values. Strict key and grain engine come in through load and only affect which note
// modes apply. The dimming, the note label's colour and the explanation all follow from the same
// fields, so updateControlState must run after any of these change.
PitchModePopup::PitchModePopup()
{
  // The position in the list is the stored value, so the order must hold. isScaledMode accepts 0
  // to 2, which are Octaves, Oct+5ths and Scale; Free and Chromatic fall outside.
  modeBox.setItems({"Octaves", "Oct+5ths", "Scale", "Free", "Chromatic"});
  scaleBox.setItems({"Major", "Minor", "Pent Maj", "Pent Min", "Dorian", "Mixolydian", "Harm Minor", "Phrygian",
                     "Lydian", "Locrian", "Whole Tone", "Chromatic"});
  // "Off" has to stay first to match kKeyOff. The three note modes below likewise follow kNoteOff,
  // kNoteHold and kNoteSustain.
  keyBox.setItems({"Off", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "Auto"});
  noteBox.setItems({"Off", "Hold", "Sustain"});
  modeBox.selectedIndex = mode;
  scaleBox.selectedIndex = scale;
  keyBox.selectedIndex = key;
  noteBox.selectedIndex = noteMode;
  for (Dropdown* d : {&modeBox, &scaleBox, &keyBox, &noteBox})
    addChild(d);

  modeBox.setOnChange(
    [this](int i)
    {
      mode = i;
      updateControlState();
      notifyChanged();
    });
  // Skips updateControlState because neither the dimming nor the explanation depends on the scale.
  scaleBox.setOnChange(
    [this](int i)
    {
      scale = i;
      notifyChanged();
    });
  keyBox.setOnChange(
    [this](int i)
    {
      key = i;
      updateControlState();
      notifyChanged();
    });
  noteBox.setOnChange(
    [this](int i)
    {
      noteMode = i;
      updateControlState();
      notifyChanged();
    });
  updateControlState();
}

PitchModePopup::~PitchModePopup() = default;

void PitchModePopup::load(int newLayer, int newMode, int newScale, int newKey, int newNoteMode, bool strict, bool grain)
{
  layer = newLayer;
  mode = newMode;
  scale = newScale;
  key = newKey;
  noteMode = newNoteMode;
  strictKey = strict;
  grainEngine = grain;
  modeBox.selectedIndex = mode;
  scaleBox.selectedIndex = scale;
  keyBox.selectedIndex = key;
  noteBox.selectedIndex = noteMode;
  for (Dropdown* d : {&modeBox, &scaleBox, &keyBox, &noteBox})
    d->redraw();
  // Comes after all fields are set, since it works out the dimming from the mode, key, note mode
  // and both flags together.
  updateControlState();
}

bool PitchModePopup::isTonal() const { return strictKey && grainEngine && key != kKeyOff; }

// Sustain applies whatever the other settings are; Hold and Off need tonal grains or a scaled mode
// with a key. The defaults, Chromatic with key Off and Hold, give false, while Scale with key C
// gives true.
bool PitchModePopup::noteModeApplies() const
{
  return noteMode == kNoteSustain || isTonal() || (isScaledMode(mode) && key != kKeyOff);
}

// The first match wins. Tonal with Off has to be tested before the general Off case, which would
// otherwise answer for it.
std::string PitchModePopup::explanation() const
{
  if (isTonal() && noteMode == kNoteOff)
    return "Tonal grains follow the selected scale";
  if (noteMode == kNoteSustain)
    return "Sustain: loops inside the starting note";
  if (isTonal() || (isScaledMode(mode) && key != kKeyOff))
  {
    if (noteMode == kNoteHold)
      return "Hold: holds the note, not the ratio";
    if (noteMode == kNoteOff)
      return "Off: keeps the ratio it spawned with";
  }
  return "Hold needs a Key and a scaled Mode";
}

void PitchModePopup::updateControlState()
{
  noteBox.dimmed = !noteModeApplies();
  noteBox.redraw();
  // The whole popup repaints too, because draw takes the note label's colour and the explanation
  // from this state.
  redraw();
}

void PitchModePopup::notifyChanged()
{
  if (onChange)
    onChange(layer, mode, scale, key, noteMode);
}

void PitchModePopup::resized()
{
  // 12 is the shadow strip that drawShadowedCard leaves free, and 62 is the label column of 52
  // plus a right margin of 10.
  const float ctrl = std::max(0.0f, width() - 12) - 62;
  // Leaves 74 for the tag of 70 and a gap of 4. At a width of 262 the control is 188 wide and the
  // short one 114, ending at 166; draw places the tag at 170.
  const float shortWidth = std::max(0.0f, ctrl - 74);
  modeBox.setBounds(52, 26, std::trunc(ctrl), 24);
  scaleBox.setBounds(52, 58, std::trunc(ctrl), 24);
  keyBox.setBounds(52, 90, std::trunc(shortWidth), 24);
  noteBox.setBounds(52, 122, std::trunc(shortWidth), 24);
}

void PitchModePopup::drawExperimentalTag(visage::Canvas& canvas, float x, float y)
{
  canvas.setColour(0x26B65E45);
  // An offset of 5 centres the tag of 14 in a row of 24.
  canvas.roundedRectangle(x, y + 5, 70, 14, 7);
  canvas.setColour(0x66B65E45);
  canvas.roundedRectangleBorder(x, y + 5, 70, 14, 7, 1);
  canvas.setColour(0xFFB65E45);
  canvas.text("EXPERIMENTAL", numberFont(canvas, 7), visage::Justification::Centre, x, y + 5, 70, 14);
}

void PitchModePopup::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  drawShadowedCard(canvas, w, h);
  canvas.setColour(kCardBodyText);
  canvas.text("PITCH", numberFont(canvas, 12), visage::Justification::Left, 10, 6, w - 32, 16);
  const visage::Font rowFont = labelFont(canvas, 10);
  canvas.text("Mode", rowFont, visage::Justification::Left, 10, 26, 42, 24);
  canvas.text("Scale", rowFont, visage::Justification::Left, 10, 58, 42, 24);
  canvas.text("Key", rowFont, visage::Justification::Left, 10, 90, 42, 24);
  canvas.setColour(noteModeApplies() ? kCardBodyText : kCardSecondaryText);
  canvas.text("Note", rowFont, visage::Justification::Left, 10, 122, 42, 24);
  const float tagX = std::max(0.0f, w - 12) - 80;
  drawExperimentalTag(canvas, tagX, 90);
  drawExperimentalTag(canvas, tagX, 122);
  canvas.setColour(kCardSecondaryText);
  // 32 is the shadow strip of 12 plus a margin of 10 on either side.
  canvas.text(explanation(), labelFont(canvas, 9), visage::Justification::Left, 10, 148, w - 32, 12);
}
}  // namespace TessaloomUI
