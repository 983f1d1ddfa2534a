// The editor's two-lane sample view: each layer's audio within its view window, the loop region, play heads,
// live grains and the record head; edited with the mouse, a per-lane menu and dropped audio files.
#pragma once

#include "platform/visage/Frame.h"
#include "storage/WaveformOverview.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomUI
{
class LiveBadge;
class Toggle;

// Ids of the lane menu's items.
enum WaveformMenuAction : int
{
  kWaveformLoadAudio = 0,
  kWaveformRecordAudio = 1,
  kWaveformSaveAudio = 2,
  kWaveformFreeze = 3,
  kWaveformEnableLayer = 4,
  kWaveformClearAudio = 5,
  kWaveformTrimSelection = 6,
  kWaveformResetWidth = 7,
  kWaveformPasteAudio = 8,
  kWaveformCopyAudio = 9,
  kWaveformCopySelection = 10,
};

// The peak columns a lane draws, and the overview of the layer's left channel they are read from (shared with the
// plug-in's buffer: the display keeps no audio of its own).
struct WaveformLaneCache
{
  static constexpr int kMaxColumns = 2048;
  std::array<float, 2 * kMaxColumns> peaks{};  // {minimum, maximum} per column
  int peakColumnCount = 0;
  bool dirty = false;
  std::shared_ptr<const WaveformOverview> overview;
  uint64_t sampleCount = 0;
  uint64_t builtCount = UINT64_MAX;  // sample count at the last build
};

// One sounding grain as the engine publishes it for display.
struct GrainMarker
{
  float position = 0.0f;  // 0..1 of the sample
  float progress = 0.0f;  // 0..1 through the grain
  float size = 0.0f;  // relative
  float pan = 0.0f;  // -1..1
  int32_t head = 0;  // 0..2
  bool operator==(const GrainMarker&) const = default;
};

class WaveformDisplay : public visage::Frame
{
public:
  static constexpr int kLanes = 2;
  static constexpr int kMaxHeads = 3;
  static constexpr int kMaxGrains = 128;

  // The moving parts, drawn in their own frame above the cached lane bodies; mouse events pass through it.
  class OverlayFrame : public visage::Frame
  {
  public:
    explicit OverlayFrame(WaveformDisplay& display);
    void draw(visage::Canvas& canvas) override;

  private:
    WaveformDisplay& display_;
  };

  struct PlayWindow
  {
    float playhead = 0.0f;
    float start = 0.0f;
    float end = 1.0f;
    float rate = 0.0f;
    bool loopActive = false;
    bool frozen = false;
    bool playing = false;
  };
  struct Heads
  {
    int count = 1;
    std::array<float, kMaxHeads> reported{};
    std::array<float, kMaxHeads> speeds{};
    std::array<float, kMaxHeads> displayed{};  // entry 0 unused: head 1 is the displayed position
    std::array<bool, kMaxHeads> valid{};
    int selected = 0;
  };
  struct LiveRecord
  {
    uint64_t length = 0;
    uint64_t writePosition = 0;
    uint64_t recordLimit = 1;
    float sampleRate = 48000.0f;
    bool recording = false;
    bool loopMode = false;
    bool badgesShown = false;
  };
  struct ViewWindow
  {
    float start = 0.0f;
    float end = 1.0f;
    bool selectionShown = false;
  };
  struct Lane
  {
    float top = 0.0f;
    float height = 0.0f;
    WaveformLaneCache cache;
    PlayWindow play;
    float displayedPosition = 0.0f;
    bool displayedPositionValid = false;
    Heads heads;
    LiveRecord live;
    ViewWindow view;
    int grainCount = 0;
    std::array<GrainMarker, kMaxGrains> grains{};
    float grainSizeFraction = 0.0f;  // 0..1
    Toggle* freezeToggle = nullptr;
    Toggle* enableToggle = nullptr;
    LiveBadge* badgeA = nullptr;
    LiveBadge* badgeB = nullptr;
  };

  // Interaction state of the mouse and of file drags.
  struct Interaction
  {
    bool dragHeadActive = false;
    bool dragSelection = false;
    int dragLane = 0;
    int dragHeadLane = -1;
    int dragHead = -1;
    bool groupDrag = false;
    std::array<float, kMaxHeads> groupStart{};
    float groupAnchor = 0.0f;
    int hoverLane = -1;
    int dropLane = -1;
    float selectionAnchor = 0.0f;
    float selectionCurrent = 0.0f;
    int edgeDrag = 0;  // 0 none, 1 left, 2 right
    float edgeDragValue = 0.0f;
    std::array<std::array<bool, 2>, kLanes> edgeHover{};  // [lane][left, right]
    bool filesDraggedOver = false;
  };

  // Nanoseconds of a steady clock; replaceable so that tests can step time.
  using Clock = std::function<int64_t()>;

  WaveformDisplay();
  ~WaveformDisplay() override;

  // Idle-tick feed (UI thread), once per lane per tick; a lane outside 0..1 is ignored. The lane shows the first
  // count frames of the overview, which it holds on to and reads whenever it builds its columns.
  void setLayerWaveform(int lane, std::shared_ptr<const WaveformOverview> overview, uint64_t count);
  void setLiveRecordState(int lane, uint64_t length, uint64_t writePosition, uint64_t recordLimit, float sampleRate,
                          bool recording, bool loopMode);
  void setLayerRegion(int lane, float playhead, float start, float end, float rate, bool loop, bool frozen,
                      bool playing);
  void setLayerHeads(int lane, const float* positions, int count, const float* speeds);
  // Writes the markers (at most 128) only when they differ from the held ones, then redraws the overlay.
  bool setGrainMarkers(int lane, const GrainMarker* markers, int count);

  // Editor and plug-in writes.
  // The layer's stored selection: clamped to 0..1, a window narrower than 0.01 becomes {0, 1, not shown}.
  void setSelection(int lane, float start, float end, bool shown);
  void setGrainSizeFraction(int lane, float fraction);
  void setBadgeTexts(int lane, std::string textA, std::string textB);
  // The editor's link toggle for lane 1; owned by the display from then on (null removes it).
  Toggle* setLinkToggle(std::unique_ptr<Toggle> toggle);
  Toggle* linkToggle() const { return linkToggle_; }
  int currentLayer = 0;
  int selectedLayer = 0;
  bool layer2Linked = false;
  std::string fileName;

  // Callback setters; an empty callback is skipped.
  void setOnLoopLengthBadgeClick(std::function<void(int)> f) { onLoopLengthBadgeClick_ = std::move(f); }
  void setOnFeedbackBadgeClick(std::function<void(int)> f) { onFeedbackBadgeClick_ = std::move(f); }
  void setOnFreezeToggle(std::function<void(int, int, bool)> f);
  void setOnEnableToggle(std::function<void(int, bool)> f);
  void setOnPositionDrag(std::function<void(int, float)> f) { onPositionDrag_ = std::move(f); }
  void setOnHeadDrag(std::function<void(int, int, float)> f) { onHeadDrag_ = std::move(f); }
  void setOnWindowChange(std::function<void(int, float, float, bool)> f) { onWindowChange_ = std::move(f); }
  void setOnLaneClick(std::function<void(int)> f) { onLaneClick_ = std::move(f); }
  void setOnAudioMenuAction(std::function<void(int, int, float, float)> f) { onAudioMenuAction_ = std::move(f); }
  void setOnBrowse(std::function<void(int)> f) { onBrowse_ = std::move(f); }
  void setOnFilesDropped(std::function<void(int, const std::vector<std::string>&)> f)
  {
    onFilesDropped_ = std::move(f);
  }
  void setOnWindowDisplay(std::function<void(int, float, float, bool)> f) { onWindowDisplay_ = std::move(f); }

  // Replaces the clock; the change stamps restart from its present time.
  void setClock(Clock clock);

  // State, for the editor and for tests.
  const Lane& lane(int index) const { return lanes_[static_cast<std::size_t>(index)]; }
  const Interaction& interaction() const { return interaction_; }
  OverlayFrame& overlay() { return *overlay_; }
  bool hasAudio(int lane) const;
  bool hasCustomWindow(int lane) const;

  // Motion between ticks.
  float extrapolatedPosition(int lane, double dt) const;
  void advanceRecordHead(double dt);

  // Peak columns of the lane's audio inside the window, at most 2048: each the lowest and highest frame of its part.
  void buildPeakColumns(int lane, int columns, float windowStart, float windowEnd);

  // Geometry and hit tests (display coordinates).
  int laneAt(float y) const;
  int edgeAt(float x, float y) const;
  int headAt(float x, int lane) const;
  visage::MouseCursor cursorAt(float x, float y) const;
  float positionToX(int lane, float position) const;
  // Whether an overlay frame would ask for the next one now.
  bool wantsAnimation() const;

  // Menu ids and texts offered for a lane, as the context press shows them (-1 marks a separator).
  std::vector<std::pair<int, std::string>> menuItems(int lane) const;
  void onMenuAction(int lane, int id);

  // Files the decoders take: .wav, .flac and .mp3 in any case, at the end of the name.
  static bool isLoadableAudioPath(const std::string& path);

  void draw(visage::Canvas& canvas) override;
  void resized() override;
  void mouseEnter(const visage::MouseEvent& e) override;
  void mouseExit(const visage::MouseEvent& e) override;
  void mouseDown(const visage::MouseEvent& e) override;
  void mouseUp(const visage::MouseEvent& e) override;
  void mouseMove(const visage::MouseEvent& e) override;
  void mouseDrag(const visage::MouseEvent& e) override;
  bool receivesDragDropFiles() override { return true; }
  std::string dragDropFileExtensionRegex() override;
  void dragFilesEnter(const std::vector<std::string>& paths) override;
  void dragFilesMove(const visage::Point& position) override;
  void dragFilesExit() override;
  void dropFiles(const std::vector<std::string>& paths) override;

private:
  Lane& laneRef(int index) { return lanes_[static_cast<std::size_t>(index)]; }
  static bool validLane(int lane) { return lane >= 0 && lane < kLanes; }
  int64_t now() const { return clock_(); }
  float laneLengthSeconds(int lane) const;
  float wrapPosition(int lane, float position) const;
  float headPosition(int lane, int head) const;
  float pointerPosition(int lane, float x) const;

  void notifyWindow(int lane);
  void notifyPositionDrag(int lane, int head, float position);
  void updateEdgeHover(float x, float y);
  void hover(const visage::MouseEvent& e);
  void showContextMenu(int lane, visage::Point position);

  void drawLaneBody(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawOverlay(visage::Canvas& canvas);
  void drawLaneOverlay(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawSelectionRegion(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawPlayHeads(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawGrainMarkers(visage::Canvas& canvas, int lane, float x, float y, float w, float h) const;
  void drawToggleGlow(visage::Canvas& canvas, const Toggle* toggle) const;

  std::array<Lane, kLanes> lanes_;
  Interaction interaction_;
  OverlayFrame* overlay_ = nullptr;
  Toggle* linkToggle_ = nullptr;
  Clock clock_;
  int64_t waveformChanged_ = 0;
  int64_t playWindowChanged_ = 0;
  int64_t grainsChanged_ = 0;
  int64_t liveRecordChanged_ = 0;
  int64_t lastPeakBuild_ = 0;

  std::function<void(int)> onLoopLengthBadgeClick_;
  std::function<void(int)> onFeedbackBadgeClick_;
  std::function<void(int, int, bool)> onFreezeToggle_;
  std::function<void(int, bool)> onEnableToggle_;
  std::function<void(int, float)> onPositionDrag_;
  std::function<void(int, int, float)> onHeadDrag_;
  std::function<void(int, float, float, bool)> onWindowChange_;
  std::function<void(int)> onLaneClick_;
  std::function<void(int, int, float, float)> onAudioMenuAction_;
  std::function<void(int)> onBrowse_;
  std::function<void(int, const std::vector<std::string>&)> onFilesDropped_;
  std::function<void(int, float, float, bool)> onWindowDisplay_;
};
}  // namespace TessaloomUI
