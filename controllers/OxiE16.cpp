// OXI E16 remote mode: message framing, the display pages and their transfer, and the encoder handlers.
#include "controllers/OxiE16.h"

#include "controllers/RelativeMoves.h"
#include "params/EParams.h"
#include "params/ParamChangeRing.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The negative param is what the turn, push and display code test for to skip a slot; the four
// spaces overwrite a label left by the other page.
constexpr OxiDisplaySlot kEmptySlot{-1, "    "};

// Indexed by page, then by encoder. Each layer 2 index is its layer 1 partner's plus 86 (Pos 0 and
// 86, Cut 38 and 124), so a renumbering of the parameters must be carried into this table.
constexpr OxiDisplaySlot kOxiDisplayPages[kOxiPages][kOxiSlots] = {
  {{0, "1Pos"},
   {3, "1Siz"},
   {1, "1Spd"},
   {2, "1Pit"},
   {4, "1Den"},
   {5, "1Jit"},
   {6, "1Spr"},
   {27, "1Lvl"},
   {86, "2Pos"},
   {89, "2Siz"},
   {87, "2Spd"},
   {88, "2Pit"},
   {90, "2Den"},
   {91, "2Jit"},
   {92, "2Spr"},
   {113, "2Lvl"}},
  {{38, "1Cut"},
   {39, "1Res"},
   {40, "1Drv"},
   kEmptySlot,
   {84, "1Mph"},
   {85, "1MLf"},
   {16, "1PRn"},
   {66, "1Rev"},
   {124, "2Cut"},
   {125, "2Res"},
   {126, "2Drv"},
   kEmptySlot,
   {170, "2Mph"},
   {171, "2MLf"},
   {102, "2PRn"},
   {152, "2Rev"}},
};

// Copies text into a fixed field, padded with spaces.
template <size_t N> std::array<char, N> Padded(const char* text)
{
  std::array<char, N> out;
  out.fill(' ');
  // Longer text is cut at N and no terminator is stored: "GRAIN" in 16 characters is five letters
  // and eleven spaces.
  const size_t n = std::min(N, std::strlen(text));
  std::memcpy(out.data(), text, n);
  return out;
}
}  // namespace

std::vector<uint8_t> SysExPack7Bit(const uint8_t* payload, size_t length)
{
  std::vector<uint8_t> out;
  // The second term is length / 7 rounded up, one header per group: the 80 bytes of title and
  // labels need 12 headers, 92 bytes in all.
  out.reserve(length + (length + 6) / 7);
  // With length 0 the loop never reads payload, which is why sendSetup may pass a null pointer.
  for (size_t start = 0; start < length; start += 7)
  {
    const size_t n = std::min<size_t>(7, length - start);
    // The header has to precede its group, so the top bits are gathered in a first pass: 80 01
    // becomes 01 00 01.
    uint8_t header = 0;
    for (size_t i = 0; i < n; ++i)
      if ((payload[start + i] & 0x80) != 0)
        header = static_cast<uint8_t>(header | (1u << i));
    out.push_back(header);
    for (size_t i = 0; i < n; ++i)
      out.push_back(static_cast<uint8_t>(payload[start + i] & 0x7F));
  }
  return out;
}

std::vector<uint8_t> OxiSysExMessage(uint8_t command, const uint8_t* payload, size_t length)
{
  std::vector<uint8_t> message(kOxiSysExHeader.begin(), kOxiSysExHeader.end());
  // The command is not packed, so it must stay below 0x80 to be a valid system-exclusive data
  // byte.
  message.push_back(command);
  const std::vector<uint8_t> packed = SysExPack7Bit(payload, length);
  message.insert(message.end(), packed.begin(), packed.end());
  message.push_back(0xF7);
  return message;
}

bool IsOxiReply(const std::vector<uint8_t>& bytes)
{
  // The size test comes first because the header comparison and the read of bytes[7] both rely on
  // it.
  return bytes.size() >= 9 && std::equal(kOxiSysExHeader.begin(), kOxiSysExHeader.end(), bytes.begin()) &&
         bytes[7] == kOxiReply;
}

OxiDisplaySlot OxiSlotAt(int page, int slot)
{
  if (page < 0 || page >= kOxiPages || slot < 0 || slot >= kOxiSlots)
    return kEmptySlot;
  return kOxiDisplayPages[page][slot];
}

const char* OxiPageName(int page) { return page == 0 ? "GRAIN" : "FILTER + MOD"; }

OxiDisplayState::OxiDisplayState() { title.fill(' '); }

OxiE16::OxiE16(TessaloomControllerAdapter::PluginParamAccess& access, ParamChangeRing& ring)
  : mAccess(access), mRing(ring)
{
  // -1 means no press is pending; a release that finds it does nothing.
  for (auto& t : mPressTime)
    t.store(-1, std::memory_order_relaxed);
  // Built here, never first on a controller thread.
  RelativeLogRanges();
}

void OxiE16::send(uint8_t command, const uint8_t* payload, size_t length)
{
  if (sendSysEx)
    sendSysEx(OxiSysExMessage(command, payload, length));
}

void OxiE16::sendSetup(bool remote)
{
  // Cleared before the message goes out; clearing it afterwards could wipe out a quick answer and
  // leave the display waiting.
  if (remote)
    replySeen.store(0, std::memory_order_release);
  send(remote ? kOxiSetupRemote : kOxiSetupPlain, nullptr, 0);
}

int OxiE16::relativeDelta(int encoder, int value)
{
  if (encoder < 0 || encoder >= kOxiSlots)
    return 0;
  // Only the low four bits count, read as a signed number: 1..7 turn up, 9..15 give -7..-1, so 15
  // is one step down. Zero leaves the remembered direction alone.
  const int b = value & 0x0F;
  int8_t& direction = mDirection[static_cast<size_t>(encoder)];
  if (b == 0)
    return 0;
  if (b < 8)
  {
    direction = 1;
    return b;
  }
  if (b > 8)
  {
    direction = -1;
    return b - 16;
  }
  // In four bits +8 and -8 are the same pattern, so the last clear turn decides. An encoder that
  // has not turned yet has direction 0 and gives +8.
  return direction < 0 ? -8 : 8;
}

void OxiE16::encoderTurn(int slot, int delta)
{
  const OxiDisplaySlot s = OxiSlotAt(page.load(std::memory_order_relaxed), slot);
  if (s.param >= 0 && delta != 0)
    mAccess.nudgeRelative(s.param, delta);
}

void OxiE16::encoderPush(int slot, bool pressed, int64_t nowNs)
{
  if (slot < 0 || slot >= kOxiSlots)
    return;
  std::atomic<int64_t>& pressTime = mPressTime[static_cast<size_t>(slot)];
  // Looked up at each edge, so a page change while the switch is held acts on the new page's slot.
  const OxiDisplaySlot s = OxiSlotAt(page.load(std::memory_order_relaxed), slot);
  if (pressed)
  {
    // A press on an empty slot stores -1, so its release stays without effect even if the page has
    // changed to one with a parameter there.
    pressTime.store(s.param >= 0 ? nowNs : -1, std::memory_order_relaxed);
    return;
  }
  // Reading and clearing in one step means a second release without a new press does nothing.
  const int64_t t = pressTime.exchange(-1, std::memory_order_relaxed);
  if (t < 0 || s.param < 0)
    return;
  // Exactly 400 ms already counts as long. A long push returns here, so it never toggles freeze as
  // well.
  if (nowNs - t >= kLongPushNs)
  {
    if (resetParam)
      resetParam(s.param);
    return;
  }
  if (s.param == kV1Position || s.param == kV2Position)
  {
    // A short push acts on the two position slots alone: it flips that layer's freeze, writing 0
    // when the current value is above 0.5 and 1 otherwise.
    const int freeze = s.param == kV1Position ? kV1Freeze : kV2Freeze;
    mRing.Push(freeze, mAccess.getNormalized(freeze) > 0.5f ? 0. : 1.);
  }
}

void OxiE16::pageButton(bool pressed)
{
  if (!pressed)
    return;
  int current = page.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the next page is computed afresh from the stored one;
  // the modulo wraps page 1 back to 0.
  while (!page.compare_exchange_weak(current, (current + 1) % kOxiPages, std::memory_order_relaxed))
  {
  }
}

float OxiE16::slotValue(int param)
{
  if (param == kV1Position || param == kV2Position)
  {
    const size_t layer = param == kV1Position ? 0 : 1;
    const double x = std::clamp(static_cast<double>(mAccess.playheadPosition(static_cast<int>(layer))), 0., 1.);
    // Negative until the first value is shown, which makes that value appear without a glide. Each
    // call moves the glide one step, so an extra call per tick would speed it up. From 0.2 towards
    // 0.3 the next value is 0.24; from 0.95 to 0.02 it jumps.
    const double s = mShownPosition[layer];
    // A playhead glides on the display; a jump (a loop wrap) shows at once.
    const double v = s >= 0. && std::fabs(x - s) <= 0.5 ? s + (x - s) * 0.4 : x;
    mShownPosition[layer] = v;
    return static_cast<float>(v);
  }
  int target = param;
  // Each row is a parameter, its sync switch and the parameter shown instead while the switch is
  // at 0.5 or above.
  for (const auto& row : kTempoSyncTwins)
    if (row[0] == param && mAccess.getNormalized(row[1]) >= 0.5f)
      target = row[2];
  float v = mAccess.getNormalized(target);
  // Looked up by target, not param, so a substituted twin is scaled by its own range, if it has
  // one.
  if (const auto found = RelativeLogRanges().find(target); found != RelativeLogRanges().end())
    v = LogPositionOf(v, found->second.first, found->second.second);
  return v;
}

void OxiE16::updateDisplay()
{
  if (replySeen.load(std::memory_order_acquire) == 0)
    return;
  const int currentPage = page.load(std::memory_order_relaxed);
  if (const auto title = Padded<16>(OxiPageName(currentPage)); title != mDisplay.title)
  {
    mDisplay.title = title;
    mDisplay.dirty = true;
  }
  for (int i = 0; i < kOxiSlots; ++i)
  {
    const OxiDisplaySlot s = OxiSlotAt(currentPage, i);
    OxiDisplayCell& cell = mDisplay.cells[static_cast<size_t>(i)];
    auto& label = mDisplay.labels[static_cast<size_t>(i)];
    if (const auto shown = Padded<4>(s.label); shown != label)
    {
      label = shown;
      mDisplay.dirty = true;
    }
    if (s.param < 0)
    {
      // A cell that is already blank and sent is left alone, so empty slots cost no traffic after
      // their first blanking.
      if (cell.value != 0 || cell.colourA != 0 || cell.colourB != 0 || cell.reserved != 0 || cell.flag != 0 ||
          cell.changed)
        cell = OxiDisplayCell{0, 0, 0, 0, 0, true};
      continue;
    }
    const double v = std::clamp(static_cast<double>(slotValue(s.param)), 0., 1.);
    // Rounds to the nearest of 16384 steps: 0.5 gives 8192. The outer minimum keeps full scale at
    // 16383, the largest 14-bit value.
    const auto value = static_cast<uint16_t>(std::min(std::trunc(v * 16383. + 0.5), 16383.));
    const bool layer1 = s.param < kLayer2ParamOffset;
    const uint8_t a = layer1 ? 127 : 40;
    const uint8_t b = layer1 ? 40 : 100;
    if (value != cell.value || a != cell.colourA || b != cell.colourB || cell.reserved != 0 || cell.flag != 0 ||
        cell.changed)
      cell = OxiDisplayCell{value, a, b, 0, 0, true};
  }
  sendDisplay();
}

void OxiE16::sendDisplay()
{
  std::vector<uint8_t> payload;
  payload.reserve(kOxiSlots * 7);
  for (int i = 0; i < kOxiSlots; ++i)
  {
    OxiDisplayCell& cell = mDisplay.cells[static_cast<size_t>(i)];
    if (!cell.changed)
      continue;
    // The value is split into two 7-bit halves, high first: 8192 goes out as 64 and 0.
    payload.insert(payload.end(), {static_cast<uint8_t>(i), cell.colourA, cell.colourB, cell.reserved,
                                   static_cast<uint8_t>((cell.value >> 7) & 0x7F),
                                   static_cast<uint8_t>(cell.value & 0x7F), cell.flag});
    cell.changed = false;
  }
  if (!payload.empty())
    send(kOxiSendCells, payload.data(), payload.size());
  if (mDisplay.dirty)
  {
    // The title fills bytes 0..15 and label i starts at 16 + 4 * i, so label 15 ends at byte 79.
    // One changed label resends the whole block.
    std::array<uint8_t, 16 + 4 * kOxiSlots> text{};
    std::memcpy(text.data(), mDisplay.title.data(), 16);
    for (size_t i = 0; i < kOxiSlots; ++i)
      std::memcpy(text.data() + 16 + 4 * i, mDisplay.labels[i].data(), 4);
    send(kOxiSendTitle, text.data(), text.size());
    mDisplay.dirty = false;
  }
}

std::string OxiE16::portId() const
{
  // The copy is made under the lock, so the caller's string is unaffected by a later setPortId.
  std::lock_guard lock(mPortMutex);
  return mPortId;
}

void OxiE16::setPortId(const std::string& id)
{
  std::lock_guard lock(mPortMutex);
  mPortId = id;
}
