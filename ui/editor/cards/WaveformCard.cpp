// The waveform card: the display's callbacks and lane menu as parameter gestures and tagged messages, the lanes
// fed from the display snapshot, and the lane toggles from the parameters.
#include "ui/editor/cards/WaveformCard.h"

#include "core/EditorMessageTags.h"
#include "params/EParams.h"
#include "params/ModDestinationIds.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <utility>

namespace TessaloomUI
{
namespace
{
// A packed little-endian payload.
class Payload
{
public:
  // Writes the low byte first whatever the machine's own byte order: 1 becomes 01 00 00 00 and -2
  // becomes FE FF FF FF. Returns the payload itself so that fields can be chained; the order of
  // the calls is the message's layout.
  Payload& int32(int32_t v)
  {
    // Shifted as unsigned, so a negative value yields its plain two's complement bytes with no
    // sign bits drawn in.
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<unsigned char>((u >> shift) & 0xFFu));
    return *this;
  }
  // The float's bit pattern goes through int32 unchanged, so 1.0f (0x3F800000) is written as 00 00
  // 80 3F.
  Payload& float32(float v) { return int32(std::bit_cast<int32_t>(v)); }
  // The text's bytes and one NUL.
  Payload& text(const std::string& s)
  {
    // No length is written, so the closing NUL is the only mark of where the text stops; an empty
    // string still adds that one byte.
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return *this;
  }
  int size() const { return static_cast<int>(bytes_.size()); }
  const unsigned char* data() const { return bytes_.data(); }

private:
  std::vector<unsigned char> bytes_;
};

// Without a payload the message has size 0 and a null pointer. With one, the pointer leads into
// the payload's own vector, so the payload has to outlive the call, as the callers' locals do.
void send(PluginLink& plugin, EMsgTag tag, int ctrlTag, const Payload* payload = nullptr)
{
  if (payload == nullptr)
    plugin.sendMessage(static_cast<int>(tag), ctrlTag, 0, nullptr);
  else
    plugin.sendMessage(static_cast<int>(tag), ctrlTag, payload->size(), payload->data());
}

// The layer as four bytes, then the path and its NUL: "a.wav" for layer 1 makes 4 + 5 + 1 = 10
// bytes.
void sendLoadFile(PluginLink& plugin, int layer, const std::string& path)
{
  Payload payload;
  payload.int32(layer).text(path);
  send(plugin, kMsgLoadAudioFile, 1, &payload);
}

// Shows a parameter's state on a toggle by writing its field directly, so no edit is sent from
// here. A lane without that toggle passes null, and an unchanged state costs no redraw.
void setToggle(Toggle* toggle, bool on)
{
  if (toggle != nullptr && toggle->on != on)
  {
    toggle->on = on;
    toggle->redraw();
  }
}

// Indexed by lane with no check of its own: callers must have limited the lane to 0 or 1 first.
constexpr int kLayerEnable[2] = {kV1Enable, kV2Enable};
// The link toggle's lit colour.
constexpr uint32_t kAccent = 0xFFB65E45;
}  // namespace

WaveformCard::WaveformCard(const CardContext& context, Hooks hooks) : EditorCard(context), hooks_(std::move(hooks))
{
  // The card keeps a plain pointer beside the adopted frame. It has to be set before
  // installCallbacks, which uses it at once.
  display_ = adopt(std::make_unique<WaveformDisplay>());
  installCallbacks();
  auto link = std::make_unique<Toggle>();
  link->iconKind = Toggle::kIconLink;
  link->lookVariant = Toggle::kOutlinedPill;
  link->onColour = kAccent;
  // Toggle and parameter run opposite ways: lit writes 0 to kV2Buffer (layer 2 shares layer 1's
  // buffer), unlit writes 1. showOwnViews applies the same inversion when it reads the parameter
  // back.
  link->setOnToggle(
    [this](bool on)
    {
      sendEdit(this->context(), kV2Buffer, on ? 0.0 : 1.0);
      if (display_->layer2Linked != on)
      {
        display_->layer2Linked = on;
        display_->redraw();
      }
    });
  display_->setLinkToggle(std::move(link));
}

void WaveformCard::layout(float s, float x, float y, float w, float h)
{
  (void)s;
  placeAt(display_, x, y, w, h);
}

void WaveformCard::showOwnViews(int parameter)
{
  // Only a negative index, which stands for all parameters, refreshes the toggles; a change of one
  // parameter ends here. The enable toggles also catch up in feedLane with each live snapshot.
  if (parameter >= 0)
    return;
  for (int lane = 0; lane < 2; ++lane)
  {
    setToggle(display_->lane(lane).enableToggle, paramValue(kLayerEnable[lane]) > 0.5);
    if (Toggle* freeze = display_->lane(lane).freezeToggle)
    {
      // Layer 2's parameters sit a fixed distance after layer 1's: lane 0 reads kV1Freeze, lane 1
      // reads kV1Freeze + kLayer2ParamOffset. The other per-layer reads and edits that use this
      // offset work the same way.
      freeze->on = paramValue(kV1Freeze + kLayer2ParamOffset * lane) > 0.5;
      freeze->redraw();
    }
  }
  // On while layer 2 shares layer 1's buffer.
  setToggle(display_->linkToggle(), !(paramValue(kV2Buffer) > 0.5));
}

void WaveformCard::focusChanged()
{
  // Focus moves only the selected layer. The current layer is a separate field that stays put
  // here, and its lane is the one whose freeze toggle is refreshed below; showLayerChosen sets
  // both.
  const int layer = context().focus.layer();
  if (display_->selectedLayer != layer)
  {
    display_->selectedLayer = layer;
    display_->redraw();
  }
  // Clamped because the value picks a lane; anything outside 0 and 1 falls to the nearer lane.
  const int lane = std::clamp(display_->currentLayer, 0, 1);
  if (Toggle* freeze = display_->lane(lane).freezeToggle)
  {
    freeze->on = paramValue(kV1Freeze + kLayer2ParamOffset * lane) > 0.5;
    freeze->redraw();
  }
}

void WaveformCard::showLayerChosen(int layer)
{
  if (layer != 0 && layer != 1)
    return;
  display_->currentLayer = layer;
  display_->selectedLayer = layer;
  display_->redraw();
}

void WaveformCard::showGrainSizes(const std::array<float, 2>& sizes)
{
  bool changed = false;
  for (int lane = 0; lane < 2; ++lane)
  {
    // Maps 0.001 s to 0 and 1.5 s to 1, so 0.7505 s lands at 0.5; longer sizes stay at 1.
    // feedGrainSizes has to use the same scale, or the line would jump between the two callers.
    const float s = std::clamp((sizes[size_t(lane)] - 0.001f) / 1.499f, 0.0f, 1.0f);
    // Differences up to 0.0005, about 0.75 ms of grain size, are ignored so that tiny changes
    // don't cause a repaint.
    if (std::abs(display_->lane(lane).grainSizeFraction - s) > 0.0005f)
    {
      display_->setGrainSizeFraction(lane, s);
      changed = true;
    }
  }
  if (changed)
    display_->redraw();
}

void WaveformCard::showLiveBadges(int layer)
{
  if (layer < 0 || layer > 1)
    return;
  // Mode 2 shows a length in seconds (2.5 gives "2.5s"), mode 1 a musical division, and any other
  // mode a fixed text chosen by host sync.
  const int mode = static_cast<int>(paramValue(layer == 0 ? kV1LiveLenMode : kV2LiveLenMode));
  char text[24];
  if (mode == 2)
    std::snprintf(text, sizeof text, "%.1fs", paramValue(layer == 0 ? kV1LiveLen : kV2LiveLen));
  else if (mode == 1)
  {
    static constexpr const char* kDivisions[] = {"1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars"};
    // The clamp keeps the index inside the six names above; a division added there needs the upper
    // bound raised too.
    const int division = std::clamp(static_cast<int>(paramValue(layer == 0 ? kV1LiveLenDiv : kV2LiveLenDiv)), 0, 5);
    std::snprintf(text, sizeof text, "%s", kDivisions[division]);
  }
  else
    std::snprintf(text, sizeof text, "%s", paramValue(kHostSync) >= 0.5 ? "1 bar" : "6.0s");
  char feedback[24];
  // Rounded before the cast, which would otherwise cut off the fraction: 0.29 * 100 is a hair
  // under 29 in floating point and would read 28%.
  std::snprintf(feedback, sizeof feedback, "FB %d%%",
                static_cast<int>(std::round(paramValue(layer == 0 ? kV1LiveFB : kV2LiveFB) * 100.0)));
  display_->setBadgeTexts(layer, text, feedback);
}

void WaveformCard::setFileName(const std::string& name)
{
  if (display_->fileName == name)
    return;
  display_->fileName = name;
  display_->redraw();
}

void WaveformCard::showDisplay(const DisplaySnapshot& shown, uint32_t parts)
{
  // The parts argument is a bit mask; unless the live bit is set, nothing in the snapshot is read.
  if ((parts & kDisplayLive) == 0)
    return;
  for (int layer = 0; layer < 2; ++layer)
    feedLane(shown, layer);
  // A load installed since the last tick names its file.
  if (display_->fileName != shown.fileName)
    setFileName(shown.fileName);
  feedGrainSizes(shown);
}

void WaveformCard::feedLane(const DisplaySnapshot& shown, int layer)
{
  WaveformDisplay* display = display_;
  const DisplaySnapshot::Lane& lane = shown.lanes[size_t(layer)];
  LaneCache& cache = laneCache_[size_t(layer)];
  if (lane.overview != nullptr && lane.length > 0)
  {
    // While recording, the overview is passed on at every feed even if pointer and length are the
    // same, and once more on the feed after recording stops, because the cache still says
    // recording then. Otherwise it goes out only when the pointer or length changes. The cached
    // pointer is compared, never followed.
    if (lane.recording || lane.recording != cache.recording || lane.overview.get() != cache.overview ||
        lane.length != cache.length)
    {
      display->setLayerWaveform(layer, lane.overview, lane.length);
      cache.overview = lane.overview.get();
      cache.length = lane.length;
    }
  }
  else
  {
    // With no audio the lane is cleared and the cache emptied, so the next overview that arrives
    // always counts as a change.
    display->setLayerWaveform(layer, nullptr, 0);
    cache.overview = nullptr;
    cache.length = 0;
  }
  // Updated only after the test above, which needs the previous feed's state to notice the end of
  // a recording.
  cache.recording = lane.recording;
  display->setLiveRecordState(layer, lane.effectiveLength, lane.writeIndex, lane.maxRecordFrames, lane.readRate,
                              lane.recording, lane.liveLoop);
  if (lane.liveLoop)
    showLiveBadges(layer);

  std::array<GrainMarker, DisplaySnapshot::kGrainMarkers> markers{};
  // The published count is limited to the array's size, and a negative one becomes 0, before it
  // bounds the loop and goes to the display.
  const int count = std::clamp(int(lane.grainCount), 0, DisplaySnapshot::kGrainMarkers);
  for (int g = 0; g < count; ++g)
  {
    const DisplaySnapshot::Grain& in = lane.grains[size_t(g)];
    // The braces fill GrainMarker by position, so this order must follow the order of its fields.
    markers[size_t(g)] = {in.centre, in.phase, in.window, in.pan, in.head};
  }
  display->setGrainMarkers(layer, markers.data(), count);

  // Play region and heads from what the audio block publishes; the region's settings from the parameters.
  const int offset = layer * kLayer2ParamOffset;
  // A lane flagged stretchFree is shown with speed 0 instead of its Speed parameter.
  const float speed = lane.stretchFree ? 0.f : static_cast<float>(paramValue(kV1Speed + offset));
  display->setLayerRegion(layer, lane.headPositions[0], static_cast<float>(paramValue(kV1LoopIn + offset)),
                          static_cast<float>(paramValue(kV1LoopOut + offset)), speed,
                          paramValue(kV1Loop + offset) > 0.5, paramValue(kV1Freeze + offset) > 0.5, lane.playing);
  display->setLayerHeads(layer, lane.headPositions.data(), lane.headCount, lane.headSpeeds.data());
  if (Toggle* enable = display->lane(layer).enableToggle)
  {
    const bool on = paramValue(kV1Enable + layer) >= 0.5;
    if (enable->on != on)
    {
      enable->on = on;
      enable->redraw();
    }
  }
}

void WaveformCard::feedGrainSizes(const DisplaySnapshot& shown)
{
  // The grain-size line of each lane: the first voice's head-0 size, widened by its size modulation.
  for (int layer = 0; layer < 2; ++layer)
  {
    float size = shown.lanes[size_t(layer)].grainSize;
    // Full positive modulation (1) makes the size 1.5 times as long and -1 halves it: 0.5 s at
    // modulation 1 becomes 0.75 s, a fraction of about 0.5. The result is held to 0.001 to 3 s,
    // yet the line reaches its end at 1.5 s.
    size *= 1.f + 0.5f * shown.modulation[size_t(layer)][size_t(kModSize)];
    const float fraction = std::clamp((std::clamp(size, 0.001f, 3.f) - 0.001f) / 1.499f, 0.f, 1.f);
    if (std::fabs(fraction - display_->lane(layer).grainSizeFraction) > 0.0005f)
      display_->setGrainSizeFraction(layer, fraction);
  }
}

void WaveformCard::selectLayer(int layer)
{
  // The root may leave a hook unset, and calling an empty std::function throws.
  if (hooks_.selectLayer)
    hooks_.selectLayer(layer);
}

// Turns a menu entry into edits and messages for the lane it was opened on. Only Copy Selection
// uses start and end. The lane check comes first because the lane indexes kLayerEnable and the
// display's lanes.
void WaveformCard::onMenuAction(int lane, int action, float start, float end)
{
  if (lane < 0 || lane > 1)
    return;
  const double layerValue = lane == 1 ? 1.0 : 0.0;
  switch (action)
  {
    case kWaveformLoadAudio:
      // The dialog message carries no lane, so the layer is chosen first, in the editor through
      // the hook and in the plug-in through kVoiceSel. Recording below does the same, since its
      // hook takes no lane either.
      selectLayer(lane);
      sendEdit(context(), kVoiceSel, layerValue);
      TessaloomUI::send(link(), kMsgOpenAudioDialog, 1);
      break;
    case kWaveformRecordAudio:
      selectLayer(lane);
      sendEdit(context(), kVoiceSel, layerValue);
      if (hooks_.toggleRecording)
        hooks_.toggleRecording();
      break;
    case kWaveformSaveAudio: TessaloomUI::send(link(), kMsgExportWavDialog, 1); break;
    case kWaveformFreeze:
      // Flips the frozen state the display last received, not the parameter's current value.
      sendEdit(context(), kV1Freeze + kLayer2ParamOffset * lane, display_->lane(lane).play.frozen ? 0.0 : 1.0);
      break;
    case kWaveformEnableLayer:
    {
      const Toggle* enable = display_->lane(lane).enableToggle;
      // A lane without an enable toggle counts as enabled, so the entry then switches the layer
      // off.
      sendEdit(context(), kLayerEnable[lane], enable == nullptr || enable->on ? 0.0 : 1.0);
      break;
    }
    case kWaveformClearAudio:
    {
      Payload payload;
      payload.int32(lane);
      TessaloomUI::send(link(), kMsgClearLayer, 1, &payload);
      break;
    }
    case kWaveformPasteAudio:
    {
      std::string path;
      // The order matters: the reader must exist before it is called, and it fills the path before
      // the path is tested. If any test fails, neither the layer choice nor the audio changes.
      if (readClipboardFilePath_ && readClipboardFilePath_(path) && !path.empty())
      {
        selectLayer(lane);
        sendLoadFile(link(), lane, path);
      }
      break;
    }
    case kWaveformCopyAudio:
    case kWaveformCopySelection:
    {
      Payload payload;
      const bool whole = action == kWaveformCopyAudio;
      // Lane, start and end, 12 bytes in all. The whole audio is sent as the range 0 to 1, so one
      // message serves both entries.
      payload.int32(lane).float32(whole ? 0.0f : start).float32(whole ? 1.0f : end);
      TessaloomUI::send(link(), kMsgCopyLayerAudio, 1, &payload);
      break;
    }
    default:
      // Trim Selection and Reset Width are the display's own; anything else is not a menu entry.
      break;
  }
}

void WaveformCard::installCallbacks()
{
  // The callbacks hold a bare pointer to this card, so the display must not fire them after the
  // card is gone.
  WaveformDisplay* d = display_;
  d->setOnBrowse([this](int lane) { browse(lane); });
  d->setOnFilesDropped([this](int lane, const std::vector<std::string>& paths) { filesDropped(lane, paths); });
  d->setOnWindowDisplay([this](int lane, float start, float end, bool flag) { windowDisplay(lane, start, end, flag); });
  d->setOnAudioMenuAction([this](int lane, int action, float start, float end)
                          { onMenuAction(lane, action, start, end); });
  d->setOnPositionDrag([this](int lane, float position) { positionDrag(lane, position); });
  d->setOnHeadDrag([this](int lane, int head, float position) { headDrag(lane, head, position); });
  d->setOnWindowChange([this](int lane, float start, float end, bool flag) { windowChange(lane, start, end, flag); });
  d->setOnFreezeToggle([this](int lane, int, bool on) { freezeToggle(lane, on); });
  d->setOnLaneClick([this](int lane) { laneClick(lane); });
  d->setOnEnableToggle([this](int lane, bool on) { enableToggle(lane, on); });
  d->setOnLoopLengthBadgeClick([this](int lane) { context().popups.openPopup(PopupHost::Popup::kLiveLength, lane); });
  d->setOnFeedbackBadgeClick([this](int lane) { feedbackBadge(lane); });
}

void WaveformCard::browse(int lane)
{
  if (lane < 0 || lane > 1)
    return;
  selectLayer(lane);
  sendEdit(context(), kVoiceSel, lane == 1 ? 1.0 : 0.0);
  TessaloomUI::send(link(), kMsgOpenAudioDialog, 1);
}

void WaveformCard::filesDropped(int lane, const std::vector<std::string>& paths)
{
  // One file per drop: the rest of a list are ignored.
  if (paths.empty() || lane < 0 || lane > 1)
    return;
  // The load message names its lane, so unlike browse this sends no kVoiceSel edit of its own.
  selectLayer(lane);
  sendLoadFile(link(), lane, paths.front());
}

void WaveformCard::windowDisplay(int lane, float start, float end, bool flag)
{
  // The window shown goes out as a message and touches no parameter; windowChange is the one that
  // edits the loop parameters.
  Payload payload;
  payload.int32(lane).float32(start).float32(end).int32(flag ? 1 : 0);
  TessaloomUI::send(link(), kMsgSetSelection, 0, &payload);
}

void WaveformCard::positionDrag(int lane, float position)
{
  if (lane == 0 || lane == 1)
    sendEdit(context(), kV1Position + kLayer2ParamOffset * lane, static_cast<double>(position));
}

void WaveformCard::headDrag(int lane, int head, float position)
{
  // Head 0 is the play position, which arrives through the position drag.
  if (head < 1)
    return;
  Payload payload;
  payload.int32(lane).int32(head).float32(position);
  TessaloomUI::send(link(), kMsgSeekHead, 0, &payload);
}

void WaveformCard::windowChange(int lane, float start, float end, bool flag)
{
  if (lane < 0 || lane > 1)
    return;
  const int b = kLayer2ParamOffset * lane;
  sendEdit(context(), kV1LoopIn + b, static_cast<double>(start));
  sendEdit(context(), kV1LoopOut + b, static_cast<double>(end));
  // The loop is on as soon as the window leaves out part of the audio: 0.25 to 1 gives 1. The
  // margin of 0.001 lets 0.0005 to 0.9995 count as the full length and give 0, though loop in and
  // out keep those exact values.
  sendEdit(context(), kV1Loop + b, start > 0.001f || end < 0.999f ? 1.0 : 0.0);
  // With the flag set, the play position also moves to the window's start.
  if (flag)
    sendEdit(context(), kV1Position + b, static_cast<double>(start));
}

void WaveformCard::freezeToggle(int lane, bool on)
{
  if (lane == 0 || lane == 1)
    sendEdit(context(), kV1Freeze + kLayer2ParamOffset * lane, on ? 1.0 : 0.0);
}

void WaveformCard::laneClick(int lane)
{
  // A click on the lane already in focus ends here, so it adds no needless kVoiceSel edit.
  if (lane < 0 || lane > 1 || lane == context().focus.layer())
    return;
  selectLayer(lane);
  sendEdit(context(), kVoiceSel, lane == 1 ? 1.0 : 0.0);
}

void WaveformCard::enableToggle(int lane, bool on)
{
  if (lane == 0 || lane == 1)
    sendEdit(context(), kLayerEnable[lane], on ? 1.0 : 0.0);
}

void WaveformCard::feedbackBadge(int lane)
{
  if (lane == 0 || lane == 1)
    context().popups.openPopup(PopupHost::Popup::kLiveFeedback, lane);
}
}  // namespace TessaloomUI
