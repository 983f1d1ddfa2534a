// The waveform display shown on every page: the two layers' lanes with their audio, grains, heads and play region,
// the lane toggles and the layer-2 link; what the user does on it goes to the plug-in as parameter gestures and
// tagged messages.
#pragma once

#include "ui/editor/cards/EditorCard.h"

#include "storage/WaveformOverview.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TessaloomUI
{
class WaveformDisplay;

class WaveformCard final : public EditorCard
{
public:
  // What the display asks of the root. UI thread.
  struct Hooks
  {
    // A lane picked a layer: the editor shows it in the layer selector and follows it.
    std::function<void(int layer)> selectLayer;
    // The lane menu's Record: the header's recording flips and Input Mode follows it.
    std::function<void()> toggleRecording;
  };
  WaveformCard(const CardContext& context, Hooks hooks);

  // The layer selector chose the layer: the lane it names becomes the current and the selected one.
  void showLayerChosen(int layer);
  // Each lane's grain-size line at its layer's Size (seconds), as the Size controls show it.
  void showGrainSizes(const std::array<float, 2>& sizes);
  // The live loop's length and feedback badges of a layer, from the parameters.
  void showLiveBadges(int layer);
  // The file the display names; empty for none.
  void setFileName(const std::string& name);
  // Reads a file path the clipboard holds; false when it holds none. Paste asks it.
  void setClipboardReader(std::function<bool(std::string& path)> reader) { readClipboardFilePath_ = std::move(reader); }

  // The lane menu's actions that reach the plug-in (Trim Selection and Reset Width are the display's own).
  void onMenuAction(int lane, int action, float start, float end);
  // The display's callbacks (lane 0 or 1; others are ignored).
  void browse(int lane);
  void filesDropped(int lane, const std::vector<std::string>& paths);
  void windowDisplay(int lane, float start, float end, bool flag);
  void positionDrag(int lane, float position);
  void headDrag(int lane, int head, float position);
  void windowChange(int lane, float start, float end, bool flag);
  void freezeToggle(int lane, bool on);
  void laneClick(int lane);
  void enableToggle(int lane, bool on);
  void feedbackBadge(int lane);

  // Lanes from the live part; the grain-size lines from the published sizes.
  void showDisplay(const DisplaySnapshot& shown, uint32_t parts) override;
  // The selected lane follows the focused layer; the current lane's freeze toggle its parameter.
  using visage::Frame::focusChanged;
  void focusChanged() override;

  WaveformDisplay& display() { return *display_; }

private:
  void layout(float s, float x, float y, float w, float h) override;
  // With every parameter, the lanes' enable and freeze toggles and the link toggle.
  void showOwnViews(int parameter) override;

  void installCallbacks();
  void feedLane(const DisplaySnapshot& shown, int layer);
  void feedGrainSizes(const DisplaySnapshot& shown);
  void selectLayer(int layer);

  Hooks hooks_;
  std::function<bool(std::string& path)> readClipboardFilePath_;
  WaveformDisplay* display_ = nullptr;
  // What each lane was last given, so the display rebuilds a layer's columns only when its audio changed.
  struct LaneCache
  {
    const WaveformOverview* overview = nullptr;
    uint64_t length = 0;
    bool recording = false;
  };
  std::array<LaneCache, 2> laneCache_{};
};
}  // namespace TessaloomUI
