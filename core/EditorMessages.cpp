// Editor messages: each tag's payload checked before anything changes, then the request handed on; the two file
// dialogs, whose results reach the plug-in only through its UI inbox; the editor's switch of a morph target.
#include "core/TessaloomV2.h"

#include "platform/os/FileDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace
{
// Builds the value a byte at a time, so it comes out the same on any byte order and the payload
// needs no alignment. The caller must have checked that four bytes exist from offset on.
int32_t ReadInt(const uint8_t* bytes, int offset)
{
  uint32_t v = 0;
  // Runs from the highest byte down: the bytes 01 02 00 00 take v through 0, 0 and 2 to 0x0201,
  // which is 513.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | bytes[offset + i];
  return static_cast<int32_t>(v);
}

float ReadFloat(const uint8_t* bytes, int offset)
{
  // Byte order is settled by ReadInt, then memcpy moves the bits without breaking the aliasing
  // rules. NaN and infinity come through unchanged, so callers test for them.
  const uint32_t v = static_cast<uint32_t>(ReadInt(bytes, offset));
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

bool IsLayer(int32_t layer) { return layer == 0 || layer == 1; }

// A region from the editor: both ends finite, put in order and limited to the sample.
bool ReadRegion(const uint8_t* bytes, float& start, float& end)
{
  start = ReadFloat(bytes, 4);
  end = ReadFloat(bytes, 8);
  // Has to come before the ordering and the limits: comparisons with NaN are false, so it would
  // pass through both.
  if (!std::isfinite(start) || !std::isfinite(end))
    return false;
  // For example, 1.2 and 0.3 become 0.3 and 1.2 here, then 0.3 and 1.0. Ends that both lie above 1
  // give an empty region, which still counts as valid.
  if (end < start)
    std::swap(start, end);
  start = std::clamp(start, 0.f, 1.f);
  end = std::clamp(end, 0.f, 1.f);
  return true;
}
}  // namespace

bool TessaloomV2::OnMessage(int msgTag, int ctrlTag, int dataSize, const void* pData)
{
  (void)ctrlTag;
  // Null is accepted with size zero because several tags carry no payload. Each case that reads
  // bytes checks its own length first.
  if (dataSize < 0 || (dataSize > 0 && pData == nullptr))
    return false;
  const auto* bytes = static_cast<const uint8_t*>(pData);
  try
  {
    switch (msgTag)
    {
      case kMsgOpenAudioDialog: return StartAudioDialog(false);
      case kMsgExportWavDialog: return StartAudioDialog(true);
      case kMsgSetVoiceHold:
        if (dataSize != 4)
          return false;
        mBlock.RequestVoiceHold(ReadInt(bytes, 0) != 0);
        return true;
      case kMsgAllVoicesOff: mBlock.RequestVoicesOff(); return true;
      case kMsgLoadAudioFile:
      {
        if (dataSize <= 4)
          return false;
        const int32_t layer = ReadInt(bytes, 0);
        const char* path = reinterpret_cast<const char*>(bytes + 4);
        const size_t room = size_t(dataSize - 4);
        const size_t length = strnlen(path, room);
        // A length equal to room means no terminator was found inside the payload. With dataSize
        // 10 there are six bytes after the layer, so a path of at most five characters is
        // accepted.
        if (!IsLayer(layer) || length == room || length == 0)
          return false;
        // LoadAudioFile is given no layer, so the edited layer is switched before the call. The
        // switch is not undone here if the load fails.
        mEngine.SetEditedLayer(layer);
        // Stored without host notification, like the editor's own layer selection.
        GetParam(kVoiceSel)->Set(GetParam(kVoiceSel)->Constrain(layer == 1 ? 1. : 0.));
        return LoadAudioFile(std::string(path, length), true);
      }
      case kMsgClearLayer:
      {
        if (dataSize < 4 || !IsLayer(ReadInt(bytes, 0)))
          return false;
        mSamples.ClearLayerSample(ReadInt(bytes, 0));
        return true;
      }
      case kMsgCopyLayerAudio:
      {
        float start, end;
        // The size test stands first, so the reads after it stay within the payload.
        if (dataSize < 12 || !IsLayer(ReadInt(bytes, 0)) || !ReadRegion(bytes, start, end))
          return false;
        std::string error;
        if (mSamples.CopyLayerAudioToClipboard(ReadInt(bytes, 0), start, end, &error))
          return true;
        ShowEditorBanner("Couldn't copy: ", error);
        return false;
      }
      case kMsgSetSelection:
      {
        float start, end;
        if (dataSize < 16 || !IsLayer(ReadInt(bytes, 0)) || !ReadRegion(bytes, start, end))
          return false;
        const int32_t layer = ReadInt(bytes, 0);
        SampleSelection selection{start, end, ReadInt(bytes, 12) != 0};
        // A region this narrow, such as 0.5 to 0.5004, is treated as the whole sample. The active
        // flag is kept as sent.
        if (selection.end - selection.start < 0.001f)
        {
          selection.start = 0.f;
          selection.end = 1.f;
        }
        const SampleSelection old = mSamples.Selections().Get(layer);
        mSamples.Selections().Set(layer, selection);
        // Compared after the region has been tidied, so sending the same selection again does not
        // mark the preset as edited. Changes made while a preset is being restored don't count
        // either.
        const bool changed = old.start != selection.start || old.end != selection.end || old.active != selection.active;
        if (changed && !mPresetFiles.Restoring())
          mPresetFiles.NoteEdit();
        return true;
      }
      case kMsgResetTransport: mBlock.RequestTransportResync(); return true;
      case kMsgSeekHead:
      {
        if (dataSize < 12)
          return false;
        const int32_t layer = ReadInt(bytes, 0);
        const int32_t head = ReadInt(bytes, 4);
        const float position = ReadFloat(bytes, 8);
        // The layer must be refused here, because RequestHeadSeek folds it to 0 or 1 and would
        // send layer 2 to layer 0.
        if (!IsLayer(layer) || head < 0 || head > 2 || !std::isfinite(position))
          return false;
        mBlock.RequestHeadSeek(layer, head, std::clamp(position, 0.f, 1.f));
        return true;
      }
      default: return false;
    }
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't do that: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't do that: ", "unexpected error");
  }
  return false;
}

bool TessaloomV2::StartAudioDialog(bool exportWav)
{
  if (!os::FileDialogHelperAvailable())
  {
    ShowEditorBanner("No file dialog: ", "install zenity or kdialog");
    return false;
  }
  // The dialog thread only posts into the inbox; the posted work runs on the UI thread while the plug-in lives,
  // and a result that arrives once destruction has begun is dropped by the closed inbox.
  std::shared_ptr<UiInbox> inbox = mUiInbox;
  // The callback holds its own share of the inbox, so it can still post when the plug-in is gone.
  // It must not reach the inbox through this.
  auto deliver = [inbox, this, exportWav](const char* path)
  {
    if (path == nullptr || *path == '\0')
      return;
    // The path is copied into the posted work, which runs later and can't rely on the callback's
    // pointer.
    inbox->Post(
      [this, exportWav, chosen = std::string(path)]
      {
        if (!exportWav)
        {
          LoadAudioFile(chosen, true);
          return;
        }
        std::string error;
        // Writes the whole length of the layer being edited when this work runs, which may differ
        // from the one edited when the dialog opened.
        if (!mSamples.WriteLayerWav(chosen, mEngine.EditedLayer(), 0.f, 1.f, &error))
          ShowEditorBanner("Couldn't save: ", error, {}, BannerKind::kAudioExport);
        else
          SettleEditorBanner(BannerKind::kAudioExport);
      });
  };
  if (exportWav)
    os::exportWavFileDialog(std::move(deliver));
  else
    os::openAudioFileDialog(std::move(deliver));
  return true;
}

void TessaloomV2::SetMorphTarget(int layer, int target, bool on)
{
  if (layer < 0 || layer > 1 || target < 0 || target >= kMacroDestinationCount)
    return;
  LayerMacro& macro = mMacros[size_t(layer)];
  // Setting a target to the state it already has leaves the preset unmarked.
  if (macro.Target(target) == on)
    return;
  macro.SetTarget(target, on);
  mPresetFiles.NoteEdit();
}
