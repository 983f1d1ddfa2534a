// The messages the editor sends the plug-in (its link's sendMessage, the framework's SendArbitraryMsgFromUI), by
// tag; the plug-in answers them in OnMessage. Payloads are packed little-endian, the layer first. A plain header
// that both sides include, so that a tag means the same on either.
#pragma once

#include <cstdint>

enum EMsgTag : int32_t
{
  kMsgOpenAudioDialog = 0,
  kMsgExportWavDialog = 1,
  kMsgSetVoiceHold = 2,
  kMsgAllVoicesOff = 3,
  kMsgLoadAudioFile = 4,
  kMsgClearLayer = 5,
  kMsgCopyLayerAudio = 6,
  kMsgSetSelection = 7,
  kMsgResetTransport = 8,
  kMsgSeekHead = 9,
};
