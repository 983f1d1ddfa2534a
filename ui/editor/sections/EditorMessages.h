// The plug-in's message tags as the editor sends them; payloads are packed little-endian, the layer first.
#pragma once

namespace TessaloomUI
{
enum class MsgTag : int
{
  OpenAudioDialog = 0,
  ExportWavDialog = 1,
  AllVoicesOff = 3,
  LoadAudioFile = 4,
  ClearLayer = 5,
  CopyLayerAudio = 6,
  SetSelection = 7,
  ResetTransport = 8,
  SeekHead = 9,
};
}  // namespace TessaloomUI
