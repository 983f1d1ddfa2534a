// The records that cross the controller library's layers: surface addresses and events, controller events and
// feedback frames, device records, transport records and controller profiles.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro
{
// 64 light levels 0..15: one arc ring, or one 8 x 8 grid block row after row.
using LevelMap = std::array<uint8_t, 64>;

struct GridPoint
{
  int32_t x = 0;
  int32_t y = 0;
};

struct EncoderAddress
{
  int32_t bank = 0;
  int32_t encoder = 0;
};

struct GridKeyEvent
{
  int x = 0;
  int y = 0;
  float value = 0.f;
  bool down = false;
};

// A turn carries its delta in value units; a push switch has isKey set and a zero delta.
struct EncoderEvent
{
  int bank = 0;
  int encoder = 0;
  float delta = 0.f;
  bool pressed = false;
  bool isKey = false;
};

// A turn: delta = the device's steps, keyState -1. A key: delta 0, keyState 0 when down, -1 when up.
struct ArcEvent
{
  int ring = 0;
  float delta = 0.f;
  int keyState = -1;
};

struct ButtonEvent
{
  int index = 0;
  bool down = false;
  float value = 0.f;
};

enum class ControllerEventType : int32_t
{
  GridKeyDown = 0,
  GridKeyUp = 1,
  EncoderTurn = 2,
  EncoderPress = 3,
  EncoderRelease = 4,
  ArcRing = 5,
  ButtonDown = 6,
  ButtonUp = 7,
  EncoderBankChanged = 8,
};

struct ControllerEvent
{
  ControllerEventType type = ControllerEventType::GridKeyDown;
  // "grid:x:y", "encoder:bank:encoder", "arc:ring", "button:index" or "encoder-bank".
  std::string controlKey;
  // "bank:n" for encoder events and bank changes, else empty.
  std::string groupKey;
  float value = 0.f;
  int index = 0;
  int subIndex = -1;
  bool pressed = false;
};

// Colours carry a brightness level or colour number in their top byte; the lower 24 bits are ignored here.
struct FeedbackItem
{
  std::string key;
  std::string paramId;
  float value = 0.f;
  uint32_t colour = 0;
  std::string text;
  bool highlight = false;
};

struct FeedbackFrame
{
  std::string sessionId;
  bool clearDisplays = false;
  std::vector<FeedbackItem> items;
};

enum class ControllerDeviceKind : int32_t
{
  Grid = 0,
  Arc = 1,
  Encoder = 2,
};

struct ControllerDeviceInfo
{
  std::string id;
  std::string typeName;
  ControllerDeviceKind kind = ControllerDeviceKind::Grid;
  bool connected = false;
};

class GridSurface;
class EncoderSurface;
class ArcSurface;
class ButtonStripSurface;
class DisplaySurface;

// Not owned; each may be null.
struct ControllerSurfaces
{
  GridSurface* grid = nullptr;
  EncoderSurface* encoder = nullptr;
  ArcSurface* arc = nullptr;
  ButtonStripSurface* buttonStrip = nullptr;
  DisplaySurface* display = nullptr;
};

struct ControllerDeviceRecord
{
  ControllerDeviceInfo info;
  ControllerSurfaces surfaces;
};

class ProductControllerAdapter;

struct SessionDescriptor
{
  std::string id;
  ProductControllerAdapter* adapter = nullptr;
};

// What the serialosc client knows of one device.
struct SerialOSCDevice
{
  static constexpr int kKindGrid = 0;
  static constexpr int kKindArc = 1;
  static constexpr int kKindGridUnknownSize = 8;

  std::string id;
  std::string type;
  std::string host;
  int port = 0;
  int kind = kKindGridUnknownSize;
  int width = 0;
  int height = 0;
  int ringCount = 0;
  std::string prefix = "/monome";
};

struct UDPEndpoint
{
  std::string host;
  int port = 0;
};

struct UDPDatagram
{
  std::string host;
  int port = 0;
  std::vector<uint8_t> data;
};

struct MIDIPortInfo
{
  std::string id;
  std::string name;
};

struct MIDIPortMessage
{
  static constexpr int kControlChange = 0;
  static constexpr int kNoteOn = 1;
  static constexpr int kNoteOff = 2;
  static constexpr int kSysEx = 3;

  int kind = kControlChange;
  // 1..16.
  int channel = 1;
  int number = 0;
  int value = 0;
  std::vector<uint8_t> sysex;
};

struct ArcRingMapping
{
  int ring = 0;
  std::string paramId;
  std::string label;
  bool bipolar = false;
  uint32_t colour = 0x0FFFFFFF;
};

struct EncoderMapping
{
  int encoder = 0;
  std::string paramId;
  std::string label;
  float rangeMin = 0.f;
  float rangeMax = 1.f;
  uint32_t colour = 0;
  // 3 for parameters centred on zero, 1 for the others.
  int style = 1;
};

struct EncoderBank
{
  std::string label;
  std::vector<EncoderMapping> mappings;
};

struct ControllerProfile
{
  std::string id;
  std::string productId;
  std::vector<EncoderBank> encoderBanks;
  std::vector<ArcRingMapping> arcRings;
};

struct ParameterDescriptor
{
  std::string id;
  std::string name;
};
}  // namespace kelvaro
