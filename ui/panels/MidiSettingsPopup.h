// The MIDI settings card: four amplitude envelope knobs, two root-note knobs, and a reference list of the two
// controllers the instrument knows by fixed assignment, each with a status dot and a fly-out of its channels.
#pragma once

#include "platform/visage/Frame.h"
#include "ui/controls/Knob.h"

#include <array>
#include <cstdint>
#include <functional>

namespace TessaloomUI
{
class MidiSettingsPopup : public visage::Frame
{
public:
  enum KnobId : int32_t
  {
    kAttack = 0,
    kDecay = 1,
    kSustain = 2,
    kRelease = 3,
    kRoot1 = 4,
    kRoot2 = 5,
  };
  static constexpr int kKnobCount = 6;
  static constexpr float kOpenWidth = 220;
  static constexpr float kOpenHeight = 340;

  struct RowRect
  {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  };

  MidiSettingsPopup();
  ~MidiSettingsPopup() override;

  // UI thread. Opening sets the flag, raises the card on top and gives it the bounds; closing clears the flag,
  // drops the on-top state and empties the bounds. The expanded row survives closing.
  void open(float x, float y);
  void close();
  bool isOpen() const { return openFlag; }

  // The plug-in's idle tick: stores both device states when either differs, redrawing only while open.
  void setStatus(bool twister, bool pedal);
  bool twisterStatus() const { return twisterFlag; }
  int expandedRow() const { return expanded; }
  const RowRect& rowRect(int row) const { return rows[row]; }
  float midiSectionTop() const { return midiTop; }
  float controllersSectionTop() const { return controllersTop; }

  // Loads a knob's value without a report.
  void setKnobValue(KnobId id, float value);
  Knob& knob(KnobId id) { return knobs[id]; }
  // User edits of the six knobs; the owner decides what they drive.
  std::function<void(KnobId id, float value)> onKnobChange;

  // The fly-out card's top-left for an expanded row, in popup coordinates.
  visage::Point flyoutPosition(int row) const;

  bool openFlag = false;

  void draw(visage::Canvas& canvas) override;
  void resized() override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  std::array<Knob, kKnobCount> knobs;
  float midiTop = 0;
  float controllersTop = 0;
  bool twisterFlag = false;
  bool pedalFlag = false;
  int32_t expanded = -1;
  std::array<RowRect, 2> rows;
};
}  // namespace TessaloomUI
