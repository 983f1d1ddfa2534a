// Audio files reaching a lane from outside: the clipboard's "Paste Audio" and files dropped on the waveform. Both
// select the lane's layer and ask the plug-in to load the file (message 4); the plug-in judges the file's type.
#include "ui/editor/TessaloomEditor.h"

#include "platform/os/ClipboardPaste.h"

#include <cstdint>
#include <vector>

namespace TessaloomUI
{
bool TessaloomEditor::sendLoadAudioFile(int layer, const std::string& path)
{
  if (plugin == nullptr || (layer != 0 && layer != 1) || path.empty() || path.find('\0') != std::string::npos)
    return false;
  setSelectedLayer(layer);
  std::vector<uint8_t> payload(4 + path.size() + 1, 0);
  for (int i = 0; i < 4; ++i)
    payload[size_t(i)] = static_cast<uint8_t>(static_cast<uint32_t>(layer) >> (8 * i));
  std::copy(path.begin(), path.end(), payload.begin() + 4);
  constexpr int kMsgLoadAudioFile = 4;
  constexpr int kPasteControlTag = 1;
  return plugin->sendMessage(kMsgLoadAudioFile, kPasteControlTag, static_cast<int>(payload.size()), payload.data());
}

bool TessaloomEditor::pasteAudioIntoLane(int lane)
{
  std::string path;
  if (!os::getClipboardFilePath(path))
    return false;
  return sendLoadAudioFile(lane, path);
}

bool TessaloomEditor::loadDroppedFiles(int lane, const std::vector<std::string>& paths)
{
  if (paths.empty())
    return false;
  return sendLoadAudioFile(lane, paths.front());
}
} // namespace TessaloomUI
