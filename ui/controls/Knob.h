// The rotary control: one float value with its range and mapping, vertical drag, double-click reset, tempo-sync
// divisions and a MIDI-learn menu, drawn in one of several looks.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
class KnobFaceImages;

class Knob : public visage::Frame
{
public:
  enum class SyncMode : int32_t
  {
    Free = 0,
    Sync = 1,
  };
  // One frame of a film strip: encoded image bytes that the owner keeps alive for the knob's lifetime.
  struct FilmstripFrame
  {
    const unsigned char* data = nullptr;
    int32_t size = 0;
    bool operator==(const FilmstripFrame&) const = default;
  };

  static constexpr int kDivisionCount = 19;
  // Logical pixels of vertical travel that cover the whole range.
  static constexpr float kDragTravel = 200.0f;
  static constexpr float kFineDragFactor = 0.1f;

  Knob();
  ~Knob() override;

  // Owner-written fields (UI thread); redraw() after a change of look.
  float minValue = 0.0f;
  float maxValue = 1.0f;
  float defaultValue = 0.0f;
  float step = 0.0f;  // snap interval; 0 or less is continuous
  bool logScale = false;  // used only while minValue > 0
  bool bipolarSquare = false;  // overrides logScale; the range is -maxValue..maxValue
  int32_t style = 0;  // 1 arc, 2 and 3 dome, anything else plain
  std::string label;
  std::string valueText;  // rewritten by setValue while a formatter is set
  float modAmount = 0.0f;
  float modAmount2 = 0.0f;
  float ringRadiusFactor = 0.0f;  // of the diameter; 0 or less: the style's own
  uint32_t valueColour = 0;  // 0: the accent colour
  bool lightFace = false;
  bool sectionStyle = false;
  std::string tagText = "PITCH MODE";
  bool showValue = true;
  bool syncEnabled = false;
  bool bipolarSync = false;
  bool rateSync = false;  // the free value is a rate in Hz (else seconds, or a ratio with bipolarSync)
  int32_t maxSyncIndex = 18;
  float tempoBpm = 120.0f;
  std::string learnTarget;  // parameter string id offered for MIDI learn

  // Value.
  void setValue(float v, bool notify);
  float value() const { return value_; }
  float normalizedValue() const;
  float bipolarSquareToNormalized(float v) const;
  float valueFromBipolarSquare(float n) const;
  bool isAtDefault() const;

  // Tempo sync.
  void setSyncState(SyncMode mode, int index, int kind);
  SyncMode syncMode() const { return syncMode_; }
  int syncIndex() const { return syncIndex_; }
  int syncKind() const { return syncKind_; }
  int syncIndexFromValue() const;
  int nearestSyncIndex() const;
  static std::string rateDivisionText(int index, int kind);
  static std::string ratioDivisionText(int index, int kind, bool isSigned);

  // Callbacks; an empty function clears one, an unset one is skipped.
  void setValueFormatter(std::function<std::string(float)> formatter) { formatter_ = std::move(formatter); }
  bool hasValueFormatter() const { return static_cast<bool>(formatter_); }
  void setOnValueChange(std::function<void(float)> callback) { onValueChange_ = std::move(callback); }
  void setOnSyncModeChange(std::function<void(SyncMode, int, int)> callback)
  {
    onSyncModeChange_ = std::move(callback);
  }
  void setOnTagClick(std::function<void(const visage::MouseEvent&)> callback) { onTagClick_ = std::move(callback); }
  void setOnDragEnd(std::function<void()> callback) { onDragEnd_ = std::move(callback); }
  void setOnLearn(std::function<void(const std::string&)> callback) { onLearn_ = std::move(callback); }

  // Film strips are kept for owners that hand them over; no look draws them.
  void setFilmstrip(const std::vector<FilmstripFrame>& frames, int width, int height, float scale);
  bool hasFilmstrip() const { return hasFilmstrip_; }
  const std::vector<FilmstripFrame>& filmstripImages() const { return filmstripImages_; }
  int filmstripWidth() const { return filmstripWidth_; }
  int filmstripHeight() const { return filmstripHeight_; }
  float filmstripScale() const { return filmstripScale_; }

  // An inactive knob ignores presses and is drawn at 0.4 opacity.
  void setActive(bool active);
  bool isActive() const { return active_; }
  bool isDragging() const { return dragging_; }

  // The images of the section-style dome face; null (the default) uses the shared set of the resources folder.
  void setFaceImages(const KnobFaceImages* images) { faceImages_ = images; }

  // Vertical band, in frame coordinates, that counts as a click on the mode tag; written by every draw that
  // draws the value row.
  float tagBandTop() const { return tagBandTop_; }
  float tagBandHeight() const { return tagBandHeight_; }

  void draw(visage::Canvas& canvas) override;
  void resized() override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;

  // Face diameter for a frame of this size (texts and tag take room below it).
  float faceDiameter() const;

private:
  bool usesLogMapping() const;
  void showLearnMenu();
  void report(SyncMode mode, int index, int kind) const;

  void drawImageFace(visage::Canvas& canvas, float e, float n);
  void drawDomeFace(visage::Canvas& canvas, float cx, float cy, float radius, float n);
  void drawPlainFace(visage::Canvas& canvas, float cx, float cy, float radius, float n);
  void drawModulationRing(visage::Canvas& canvas, float e, float n);
  void drawTexts(visage::Canvas& canvas, float e, bool tagShown);
  uint32_t activeValueColour() const;

  float value_ = 0.0f;
  std::function<std::string(float)> formatter_;
  std::function<void(float)> onValueChange_;
  bool dragging_ = false;
  float dragStartY_ = 0.0f;
  float dragStartValue_ = 0.0f;
  bool active_ = true;
  bool hasFilmstrip_ = false;
  std::vector<FilmstripFrame> filmstripImages_;
  int filmstripWidth_ = 0;
  int filmstripHeight_ = 0;
  float filmstripScale_ = 1.0f;
  SyncMode syncMode_ = SyncMode::Free;
  int syncIndex_ = 9;
  int syncKind_ = 0;
  std::function<void(SyncMode, int, int)> onSyncModeChange_;
  std::function<void(const visage::MouseEvent&)> onTagClick_;
  std::function<void()> onDragEnd_;
  float tagBandTop_ = 0.0f;
  float tagBandHeight_ = 0.0f;
  std::function<void(const std::string&)> onLearn_;
  const KnobFaceImages* faceImages_ = nullptr;
};
}  // namespace TessaloomUI
