// The OXI E16 in its remote mode: system-exclusive framing, the two-page display it shows, and what its relative
// encoders, encoder pushes and page button do.
#pragma once

#include "controllers/TessaloomControllerAdapter.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ParamChangeRing;

// Every message to the E16 starts with these bytes, then a command byte, the packed payload and F7.
inline constexpr std::array<uint8_t, 7> kOxiSysExHeader{0xF0, 0x00, 0x21, 0x5B, 0x02, 0x01, 0x06};
enum OxiCommand : uint8_t
{
  kOxiSetupPlain = 0x00,  // set-up in the controller modes
  kOxiSendTitle = 0x03,  // 16-byte title and 16 four-byte labels
  kOxiSendCells = 0x04,  // 7 bytes per changed cell
  kOxiReply = 0x53,  // from the E16: it took the set-up
  kOxiSetupRemote = 0x55,  // set-up in the remote mode
};

// Groups of 7 bytes, each written as a header byte holding the group's top bits (bit i for byte i) followed by the
// bytes with bit 7 cleared: n bytes take n + ceil(n / 7).
std::vector<uint8_t> SysExPack7Bit(const uint8_t* payload, size_t length);
// The whole message: header, command, packed payload, F7.
std::vector<uint8_t> OxiSysExMessage(uint8_t command, const uint8_t* payload, size_t length);
// The E16's answer to a set-up: at least 9 bytes starting F0 00 21 5B 02 01 06 53.
bool IsOxiReply(const std::vector<uint8_t>& bytes);

// A display slot: the parameter it shows (-1 none) and its four-character label.
struct OxiDisplaySlot
{
  int param;
  const char* label;
};
inline constexpr int kOxiPages = 2;
inline constexpr int kOxiSlots = 16;
// Page 0 "GRAIN", page 1 "FILTER + MOD". A page or slot out of range reads as the empty slot.
OxiDisplaySlot OxiSlotAt(int page, int slot);
const char* OxiPageName(int page);

struct OxiDisplayCell
{
  uint16_t value = 0;  // 0..16383
  uint8_t colourA = 0;
  uint8_t colourB = 0;
  uint8_t reserved = 0;
  uint8_t flag = 0;
  bool changed = false;
};

struct OxiDisplayState
{
  OxiDisplayState();
  std::array<OxiDisplayCell, kOxiSlots> cells{};
  std::array<char, 16> title{};
  std::array<std::array<char, 4>, kOxiSlots> labels{};
  bool dirty = false;  // title or a label changed since the last transfer
};

// The E16's own state. Threads: the encoder, push and page handlers and the reply flag run on the MIDI port
// thread; the display update on the controller worker; the set-up on the port thread or the UI thread (a mode
// change). The page index and press times are atomics; the display state and shown positions belong to the
// worker alone; the port id is guarded by its own mutex.
class OxiE16
{
public:
  static constexpr int64_t kLongPushNs = 400'000'000;

  OxiE16(TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring);
  OxiE16(const OxiE16&) = delete;
  OxiE16& operator=(const OxiE16&) = delete;

  // Set once before any controller thread starts. sendSysEx carries a whole message to the E16's port (and does
  // nothing without one); resetParam puts a parameter's default into the change ring.
  std::function<void(const std::vector<uint8_t>& message)> sendSysEx;
  std::function<void(int index)> resetParam;

  // Builds the message and hands it to sendSysEx when that is set.
  void send(uint8_t command, const uint8_t* payload, size_t length);
  // The set-up message; the remote one first clears the reply flag, so the display waits for a new answer.
  void sendSetup(bool remote);

  // Channel 1 controller 1..16: the signed turn of encoder 0..15, 0 when the value carries none. A value of 8
  // keeps the encoder's last direction.
  int relativeDelta(int encoder, int value);
  // Encoder turn, push and page button of the current page.
  void encoderTurn(int slot, int delta);
  void encoderPush(int slot, bool pressed, int64_t nowNs);
  void pageButton(bool pressed);

  // The controller worker, every tick; nothing until the E16 answered. updateDisplay takes the current page's
  // title, labels and values into display() and then sends, through sendDisplay, the cells and texts that changed.
  void updateDisplay();
  void sendDisplay();
  const OxiDisplayState& display() const { return mDisplay; }

  // The E16's port (empty when none); set by the port listener.
  std::string portId() const;
  void setPortId(const std::string& id);

  std::atomic<uint8_t> replySeen{0};
  std::atomic<int> page{0};

private:
  // The normalised value a slot shows (a log position for Size and Density), with tempo-sync twins followed.
  float slotValue(int param);

  TessaloomControllerAdapter::PluginParamAccess& mAccess;
  ParamChangeRing& mRing;
  std::array<int8_t, kOxiSlots> mDirection{};  // port thread: 0 or 1 up, -1 down
  std::array<std::atomic<int64_t>, kOxiSlots> mPressTime;
  std::array<double, 2> mShownPosition{-1., -1.};
  OxiDisplayState mDisplay;
  mutable std::mutex mPortMutex;
  std::string mPortId;
};
