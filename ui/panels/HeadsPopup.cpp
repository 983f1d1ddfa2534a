// Heads popup: controls, value loading, layout and card drawing.
#include "ui/panels/HeadsPopup.h"

#include "ui/controls/ControlLook.h"
#include "ui/panels/PopupCard.h"
#include "ui/panels/ValueFormats.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Runs a card of sliders and pads whose visible rows follow the head count. The constructor wires
// each control to a callback that carries the current layer and, for per-head values, the head
// number, while setValues takes the other direction and writes the controls. Both ways of changing
// the count end in setHeadCount, which shows or hides rows, recolours them and lays the card out
// again. The height functions, resized and draw share one set of row offsets, so a change to one
// needs the others changed too.
constexpr uint32_t kHeadColours[2][3] = {{0xFFD98265, 0xFFEC9A5E, 0xFFF7D6A6}, {0xFF6FA980, 0xFF83C089, 0xFFC4E2BF}};
constexpr const char* kPresetNames[HeadsPopup::kPresetCount] = {"Unison",  "Minor",  "Major",
                                                                "Octaves", "Fifths", "Drone"};

void setupSlider(Slider& s, const char* title, float lo, float hi, float start, std::string (*format)(float))
{
  s.title = title;
  s.minValue = lo;
  s.maxValue = hi;
  s.defaultValue = start;
  s.value = start;
  s.setValueFormatter(format);
}

// Fades a control without disabling it; callers set active or enabled separately. Comparing first
// skips the call when the opacity is already right.
void setLive(visage::Frame& frame, bool live)
{
  const float alpha = live ? 1.0f : 0.4f;
  if (frame.alphaTransparency() != alpha)
    frame.setAlphaTransparency(alpha);
}

// Writes the value directly, bounded by the slider's own range, so setupSlider must have set that
// range beforehand.
void loadSlider(Slider& s, float v)
{
  s.value = std::clamp(v, s.minValue, s.maxValue);
  s.redraw();
}
}  // namespace

HeadsPopup::HeadsPopup()
{
  countControl.segments = {"1", "2", "3"};
  countControl.selectedIndex = 0;
  countControl.style = SegmentedControl::kPillTrack;
  countControl.accent = kLayer1Accent;
  addChild(&countControl);
  countControl.setOnChange(
    [this](int i)
    {
      // The popup updates itself first, so the owner is told the clamped count and finds the rows
      // already in place.
      setHeadCount(i + 1);
      if (onHeadCountChange)
        onHeadCountChange(layer, headCount_);
    });

  setupSlider(head1LevelControl, "LEVEL", 0, 1, 1, FormatPercent);
  addChild(&head1LevelControl);
  head1LevelControl.setOnValueChange(
    [this](float v)
    {
      if (onHeadValueChange)
        onHeadValueChange(layer, 1, Field::Level, v);
    });

  for (int i = 0; i < 2; ++i)
  {
    // Array index 0 is head 2, because head 1 has only a level slider.
    const int head = i + 2;
    XYPad& p = pads[i];
    p.xLabel = "SIZE";
    p.yLabel = "SPREAD";
    p.xFormatter = FormatSecondsOrMs;
    p.yFormatter = FormatPercent;
    p.puckColour = kHeadColours[0][0];
    p.setValues(0.5f, 0.0f, false);
    p.onChange = [this, head](float x, float y)
    {
      if (!onHeadValueChange)
        return;
      // Maps the pad's 0..1 to 0.001..1.5 seconds, so the size never reaches zero: 0.5 gives
      // 0.7505. Callers of setValues pass the normalised position, not seconds.
      onHeadValueChange(layer, head, Field::Size, x * 1.499f + 0.001f);
      // Tested again because the call above runs owner code that may have cleared the callback.
      if (onHeadValueChange)
        onHeadValueChange(layer, head, Field::Spread, y);
    };
    addChild(&p);

    setupSlider(speeds[i], "SPEED", -2, 2, 0, FormatMultiplier);
    speeds[i].setOnValueChange(
      [this, head](float v)
      {
        if (onHeadValueChange)
          onHeadValueChange(layer, head, Field::Speed, v);
      });
    addChild(&speeds[i]);

    setupSlider(pitches[i], "PITCH", -24, 24, 0, FormatSemitones);
    pitches[i].setOnValueChange(
      [this, head](float v)
      {
        // The slider moves freely, but the owner gets whole semitones: 6.6 is reported as 7.
        if (onHeadValueChange)
          onHeadValueChange(layer, head, Field::Pitch, semitonesFromSlider(v));
      });
    addChild(&pitches[i]);

    setupSlider(levels[i], "LEVEL", 0, 1, 1, FormatPercent);
    levels[i].setOnValueChange(
      [this, head](float v)
      {
        if (onHeadValueChange)
          onHeadValueChange(layer, head, Field::Level, v);
      });
    addChild(&levels[i]);
  }

  setupSlider(staggerControl, "STAGGER", 0, 1, 0, FormatPercent);
  staggerControl.setOnValueChange(
    [this](float v)
    {
      if (onStaggerChange)
        onStaggerChange(layer, v);
    });
  addChild(&staggerControl);

  for (int i = 0; i < kPresetCount; ++i)
  {
    presets[i].label = kPresetNames[i];
    presets[i].setOnClick(
      [this, i]
      {
        if (onPresetChoose)
          onPresetChoose(layer, i);
      });
    addChild(&presets[i]);
  }
}

HeadsPopup::~HeadsPopup()
{
  // The controls are members: they leave the tree before they are destroyed.
  removeAllChildren();
}

// Each height is the bottom edge of the last visible row: 94 + 30 = 124 for the head 1 slider,
// then 148 + 68 + 30 = 246 and 270 + 68 + 30 = 368 for the level sliders of heads 2 and 3.
float HeadsPopup::heightForHeadCount(int count)
{
  switch (std::clamp(count, 1, 3))
  {
    case 1: return 124;
    case 2: return 246;
    default: return 368;
  }
}

float HeadsPopup::semitonesFromSlider(float value) { return std::round(value); }

float HeadsPopup::popupHeightForHeadCount(int count)
{
  // The 40 makes room for the stagger slider, shown from two heads up, and the 98 holds the preset
  // block. Two heads need 246 + 40 + 98 = 384.
  return heightForHeadCount(count) + (std::clamp(count, 1, 3) >= 2 ? 40.0f : 0.0f) + 98;
}

// Out-of-range values are clamped to each control's range. Pitch and level stay usable when
// inactive is set, since those settings touch only the pads, the speeds and stagger.
void HeadsPopup::setValues(int count, float head1LevelValue, const float padX[2], const float padY[2],
                           const float speed[2], const float pitch[2], const float level[2], float staggerValue,
                           bool inactive)
{
  loadSlider(head1LevelControl, head1LevelValue);
  loadSlider(staggerControl, staggerValue);
  staggerControl.active = !inactive;
  setLive(staggerControl, !inactive);
  for (int i = 0; i < 2; ++i)
  {
    pads[i].setValues(std::clamp(padX[i], 0.0f, 1.0f), std::clamp(padY[i], 0.0f, 1.0f), false);
    loadSlider(speeds[i], speed[i]);
    loadSlider(pitches[i], pitch[i]);
    loadSlider(levels[i], level[i]);
    pads[i].enabled = !inactive;
    setLive(pads[i], !inactive);
    speeds[i].active = !inactive;
    setLive(speeds[i], !inactive);
  }
  // Comes last because it ends with the layout and redraw of the whole card.
  setHeadCount(count);
}

// Clamps to 1..3 and brings the rows, colours and layout into line. It reads layer for the
// colours, so a new layer has to be stored first. It doesn't fire onHeadCountChange; the count
// control's handler does that.
void HeadsPopup::setHeadCount(int count)
{
  headCount_ = std::clamp(count, 1, 3);
  countControl.selectedIndex = headCount_ - 1;
  for (int i = 0; i < 2; ++i)
  {
    const bool shown = headCount_ >= i + 2;
    pads[i].setVisible(shown);
    speeds[i].setVisible(shown);
    pitches[i].setVisible(shown);
    levels[i].setVisible(shown);
  }
  head1LevelControl.setVisible(true);
  staggerControl.setVisible(headCount_ >= 2);
  countControl.style = SegmentedControl::kPillTrack;
  countControl.accent = layer != 0 ? kLayer2Accent : kLayer1Accent;
  const int l = std::clamp(static_cast<int>(layer), 0, 1);
  pads[0].puckColour = kHeadColours[l][1];
  pads[1].puckColour = kHeadColours[l][2];
  pads[0].redraw();
  pads[1].redraw();
  countControl.redraw();
  // Rows appear and the presets move with the count.
  resized();
  redraw();
}

// Top of the preset block. It must add the same stagger allowance as popupHeightForHeadCount, or
// the buttons would no longer fit the card.
float HeadsPopup::presetBase() const { return heightForHeadCount(headCount_) + (headCount_ >= 2 ? 40.0f : 0.0f); }

void HeadsPopup::layoutHeadRow(int index, float x, float y, float rowWidth)
{
  // The pad takes 58 units and a gap of 8, so the sliders start 66 to its right. They are 34 apart
  // and 30 high.
  pads[index].setBounds(std::trunc(x), std::trunc(y), 58, 58);
  const float sx = x + 66, sw = std::max(0.0f, rowWidth - 66);
  setTruncatedBounds(speeds[index], sx, y, sw, 30);
  setTruncatedBounds(pitches[index], sx, y + 34, sw, 30);
  setTruncatedBounds(levels[index], sx, y + 68, sw, 30);
}

void HeadsPopup::resized()
{
  // Takes off 12 and then 20, which matches the w - 32 used in draw. The floors stop a very narrow
  // popup from producing negative widths.
  const float inner = std::max(0.0f, std::max(0.0f, width() - 12) - 20);
  const float innerInt = std::trunc(inner);
  countControl.setBounds(10, 44, innerInt, 26);
  head1LevelControl.setBounds(10, 94, innerInt, 30);
  layoutHeadRow(0, 10, 148, inner);
  layoutHeadRow(1, 10, 270, inner);
  staggerControl.setBounds(10, std::trunc(heightForHeadCount(headCount_) + 10), innerInt, 30);
  // Three columns with two gaps of 6: at an inner width of 200 each cell is 62.67, and the buttons
  // start at 10, 78 and 147 after truncation.
  const float cell = std::max(0.0f, (inner - 12) / 3);
  const float base = presetBase();
  for (int i = 0; i < kPresetCount; ++i)
    presets[i].setBounds(std::trunc(static_cast<float>(i % 3) * (cell + 6) + 10),
                         std::trunc(static_cast<float>(i / 3) * 28 + base + 26), std::trunc(cell), 22);
}

void HeadsPopup::draw(visage::Canvas& canvas)
{
  const float w = width(), h = height();
  drawShadowedCard(canvas, w, h);
  canvas.setColour(kCardBodyText);
  canvas.text("HEADS", labelFont(canvas, 14), visage::Justification::Left, 10, 6, w - 32, 16);
  const visage::Font small = labelFont(canvas, 10);
  canvas.setColour(kCardSecondaryText);
  canvas.text("ACTIVE HEADS", small, visage::Justification::Left, 10, 27, w - 32, 12);
  const float base = presetBase();
  canvas.setColour(0xFFC9BB9E);
  canvas.rectangle(10, base + 6, w - 32, 0.7f);
  canvas.setColour(kCardSecondaryText);
  canvas.text("PRESETS", small, visage::Justification::Left, 10, base + 10, w - 32, 12);
  canvas.setColour(layerAccent(layer));
  canvas.text("HEAD 1", small, visage::Justification::Left, 10, 80, w - 32, 12);
  // The headings sit 14 above the rows placed at 148 and 270 in resized.
  if (headCount_ > 1)
    canvas.text("HEAD 2", small, visage::Justification::Left, 10, 134, w - 32, 12);
  if (headCount_ > 2)
    canvas.text("HEAD 3", small, visage::Justification::Left, 10, 256, w - 32, 12);
}
}  // namespace TessaloomUI
