// What the waveform display asks of the plug-in: the display's callbacks and lane menu, as parameter gestures and
// tagged messages.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/sections/HeaderSection.h"

#include "params/EParams.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/sections/EditorMessages.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace TessaloomUI
{
namespace
{
// A packed little-endian payload.
class Payload
{
public:
  Payload& int32(int32_t v)
  {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8)
      bytes_.push_back(static_cast<unsigned char>((u >> shift) & 0xFFu));
    return *this;
  }
  Payload& float32(float v) { return int32(std::bit_cast<int32_t>(v)); }
  // The text's bytes and one NUL.
  Payload& text(const std::string& s)
  {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    bytes_.push_back(0);
    return *this;
  }
  int size() const { return static_cast<int>(bytes_.size()); }
  const unsigned char* data() const { return bytes_.data(); }

private:
  std::vector<unsigned char> bytes_;
};

void send(PluginLink* plugin, MsgTag tag, int ctrlTag, const Payload* payload = nullptr)
{
  if (plugin == nullptr)
    return;
  if (payload == nullptr)
    plugin->sendMessage(static_cast<int>(tag), ctrlTag, 0, nullptr);
  else
    plugin->sendMessage(static_cast<int>(tag), ctrlTag, payload->size(), payload->data());
}

void sendLoadFile(PluginLink* plugin, int layer, const std::string& path)
{
  Payload payload;
  payload.int32(layer).text(path);
  send(plugin, MsgTag::LoadAudioFile, 1, &payload);
}

constexpr int kLayerEnable[2] = {kV1Enable, kV2Enable};
}  // namespace

void TessaloomEditor::selectLayer(int layer)
{
  headerSection_->showLayer(layer);
  setSelectedLayer(layer);
}

void TessaloomEditor::onWaveformMenuAction(int lane, int action, float start, float end)
{
  if (lane < 0 || lane > 1)
    return;
  const double layerValue = lane == 1 ? 1.0 : 0.0;
  switch (action)
  {
    case kWaveformLoadAudio:
      selectLayer(lane);
      setNormalizedParameterFromUI(kVoiceSel, layerValue);
      send(plugin, MsgTag::OpenAudioDialog, 1);
      break;
    case kWaveformRecordAudio:
      selectLayer(lane);
      setNormalizedParameterFromUI(kVoiceSel, layerValue);
      headerSection_->setRecording(!headerSection_->recording());
      setParameterFromUI(kInputMode, headerSection_->recording() ? 1.0 : 0.0);
      break;
    case kWaveformSaveAudio: send(plugin, MsgTag::ExportWavDialog, 1); break;
    case kWaveformFreeze:
      setNormalizedParameterFromUI(kV1Freeze + kLayer2ParamOffset * lane,
                                   waveform != nullptr && waveform->lane(lane).play.frozen ? 0.0 : 1.0);
      break;
    case kWaveformEnableLayer:
    {
      const Toggle* enable = waveform != nullptr ? waveform->lane(lane).enableToggle : nullptr;
      setNormalizedParameterFromUI(kLayerEnable[lane], enable == nullptr || enable->on ? 0.0 : 1.0);
      break;
    }
    case kWaveformClearAudio:
    {
      Payload payload;
      payload.int32(lane);
      send(plugin, MsgTag::ClearLayer, 1, &payload);
      break;
    }
    case kWaveformPasteAudio:
    {
      std::string path;
      if (readClipboardFilePath && readClipboardFilePath(path) && !path.empty())
      {
        selectLayer(lane);
        sendLoadFile(plugin, lane, path);
      }
      break;
    }
    case kWaveformCopyAudio:
    case kWaveformCopySelection:
    {
      Payload payload;
      const bool whole = action == kWaveformCopyAudio;
      payload.int32(lane).float32(whole ? 0.0f : start).float32(whole ? 1.0f : end);
      send(plugin, MsgTag::CopyLayerAudio, 1, &payload);
      break;
    }
    default:
      // Trim Selection and Reset Width are the display's own; anything else is not a menu entry.
      break;
  }
}

void TessaloomEditor::installWaveformCallbacks()
{
  if (waveform == nullptr)
    return;
  waveform->setOnBrowse([this](int lane) { waveformBrowse(lane); });
  waveform->setOnFilesDropped([this](int lane, const std::vector<std::string>& paths)
                              { waveformFilesDropped(lane, paths); });
  waveform->setOnWindowDisplay([this](int lane, float start, float end, bool flag)
                               { waveformWindowDisplay(lane, start, end, flag); });
  waveform->setOnAudioMenuAction([this](int lane, int action, float start, float end)
                                 { onWaveformMenuAction(lane, action, start, end); });
  waveform->setOnPositionDrag([this](int lane, float position) { waveformPositionDrag(lane, position); });
  waveform->setOnHeadDrag([this](int lane, int head, float position) { waveformHeadDrag(lane, head, position); });
  waveform->setOnWindowChange([this](int lane, float start, float end, bool flag)
                              { waveformWindowChange(lane, start, end, flag); });
  waveform->setOnFreezeToggle([this](int lane, int, bool on) { waveformFreezeToggle(lane, on); });
  waveform->setOnLaneClick([this](int lane) { waveformLaneClick(lane); });
  waveform->setOnEnableToggle([this](int lane, bool on) { waveformEnableToggle(lane, on); });
  waveform->setOnLoopLengthBadgeClick([this](int lane) { openLiveLengthPopup(lane); });
  waveform->setOnFeedbackBadgeClick([this](int lane) { waveformFeedbackBadge(lane); });
}

void TessaloomEditor::waveformBrowse(int lane)
{
  if (lane < 0 || lane > 1)
    return;
  selectLayer(lane);
  sendGesture(kVoiceSel, lane == 1 ? 1.0 : 0.0);
  send(plugin, MsgTag::OpenAudioDialog, 1);
}

void TessaloomEditor::waveformFilesDropped(int lane, const std::vector<std::string>& paths)
{
  // One file per drop: the rest of a list are ignored.
  if (paths.empty() || lane < 0 || lane > 1)
    return;
  selectLayer(lane);
  sendLoadFile(plugin, lane, paths.front());
}

void TessaloomEditor::waveformWindowDisplay(int lane, float start, float end, bool flag)
{
  Payload payload;
  payload.int32(lane).float32(start).float32(end).int32(flag ? 1 : 0);
  send(plugin, MsgTag::SetSelection, 0, &payload);
}

void TessaloomEditor::waveformPositionDrag(int lane, float position)
{
  if (lane == 0 || lane == 1)
    sendGesture(kV1Position + kLayer2ParamOffset * lane, static_cast<double>(position));
}

void TessaloomEditor::waveformHeadDrag(int lane, int head, float position)
{
  // Head 0 is the play position, which arrives through the position drag.
  if (head < 1)
    return;
  Payload payload;
  payload.int32(lane).int32(head).float32(position);
  send(plugin, MsgTag::SeekHead, 0, &payload);
}

void TessaloomEditor::waveformWindowChange(int lane, float start, float end, bool flag)
{
  if (lane < 0 || lane > 1)
    return;
  const int b = kLayer2ParamOffset * lane;
  sendGesture(kV1LoopIn + b, static_cast<double>(start));
  sendGesture(kV1LoopOut + b, static_cast<double>(end));
  sendGesture(kV1Loop + b, start > 0.001f || end < 0.999f ? 1.0 : 0.0);
  if (flag)
    sendGesture(kV1Position + b, static_cast<double>(start));
}

void TessaloomEditor::waveformFreezeToggle(int lane, bool on)
{
  if (lane == 0 || lane == 1)
    sendGesture(kV1Freeze + kLayer2ParamOffset * lane, on ? 1.0 : 0.0);
}

void TessaloomEditor::waveformLaneClick(int lane)
{
  if (lane < 0 || lane > 1 || lane == selectedLayer)
    return;
  selectLayer(lane);
  sendGesture(kVoiceSel, lane == 1 ? 1.0 : 0.0);
}

void TessaloomEditor::waveformEnableToggle(int lane, bool on)
{
  if (lane == 0 || lane == 1)
    sendGesture(kLayerEnable[lane], on ? 1.0 : 0.0);
}

void TessaloomEditor::waveformFeedbackBadge(int lane)
{
  if (lane == 0 || lane == 1)
    openLiveFeedbackPopup(lane);
}
}  // namespace TessaloomUI
