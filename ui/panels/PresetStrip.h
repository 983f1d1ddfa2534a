// The preset selector of the editor's header: previous and next buttons, a name box that opens the preset menu,
// a save icon and a revert icon. It shows a name and a modified mark and reports presses through five callbacks.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class PresetStrip : public visage::Frame
{
public:
  enum class Zone
  {
    None,
    Previous,
    Next,
    Revert,
    Save,
    Name,
  };

  PresetStrip();
  ~PresetStrip() override;

  void setPresetName(std::string name);
  void setModified(bool modified);
  // The text the name box shows: the name, with " *" when modified.
  std::string shownName() const;

  // Geometry for a strip width: x of the revert icon, x of the save icon, width of the name box.
  static float revertX(float width);
  static float saveX(float width);
  static float nameWidth(float width);
  // The zone a press at x falls in (y is never tested).
  Zone zoneAt(float x) const;

  const uint32_t textColor = 0xFF30281F;
  const uint32_t mutedColor = 0xFF6B5E48;
  const uint32_t accentColor = 0xFFB65E45;
  const uint32_t shadowColor = 0x20000000;
  std::string presetName = "Init";
  bool modified = false;
  bool prevHover = false, nextHover = false, saveHover = false, revertHover = false, nameHover = false;

  std::function<void()> onPrevious;
  std::function<void()> onNext;
  std::function<void()> onOpenMenu;
  std::function<void()> onSave;
  std::function<void()> onRevert;

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseMove(const visage::MouseEvent& e) override;
  void mouseExit(const visage::MouseEvent& e) override;

private:
  void drawSaveIcon(visage::Canvas& canvas, float x, float y, float size, uint32_t colour);
  void drawRevertIcon(visage::Canvas& canvas, float x, float y, float size, uint32_t colour);
};
}  // namespace TessaloomUI
