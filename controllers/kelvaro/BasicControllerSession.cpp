// Session: device records, surface input to controller events, bank changes and feedback rendering.
#include "controllers/kelvaro/BasicControllerSession.h"

#include <algorithm>
#include <cstdio>

namespace kelvaro
{
namespace
{
// Gathers one kind of surface from the device records, in attach order, skipping null pointers.
// Devices may share a surface; the search by pointer lists it once, so a frame is drawn and
// flushed on it once rather than once per record.
template <class Surface, class Member>
std::vector<Surface*> Collect(const std::vector<ControllerDeviceRecord>& devices, Member member)
{
  std::vector<Surface*> out;
  for (const ControllerDeviceRecord& r : devices)
    if (Surface* s = r.surfaces.*member; s != nullptr && std::find(out.begin(), out.end(), s) == out.end())
      out.push_back(s);
  return out;
}

// The numbers a key holds after its prefix, as the C format would read them.
int ReadKey(const std::string& key, const char* format, int& a, int& b)
{
  // Returns how many numbers were read: "grid:3:5" gives 2 with the grid format, "grid:3" gives 1,
  // another prefix gives 0 and an empty key gives a negative EOF. A number that was not read
  // leaves its argument at the earlier value, so callers must test the count first. Formats with a
  // single %d simply ignore b.
  return std::sscanf(key.c_str(), format, &a, &b);
}
}  // namespace

// RenderFeedbackFrame parses this same form, so a feedback item keyed with a grid event's
// controlKey lights the key that sent it. Change both together.
std::string GridKey(int x, int y) { return "grid:" + std::to_string(x) + ":" + std::to_string(y); }

std::string EncoderKey(int bank, int encoder)
{
  return "encoder:" + std::to_string(bank) + ":" + std::to_string(encoder);
}

// Any of the pointers may be null, since a device need not have every kind of surface.
void DetachSurfaces(const ControllerDeviceRecord& record)
{
  const ControllerSurfaces& s = record.surfaces;
  if (s.grid)
    s.grid->setListener(nullptr);
  if (s.encoder)
    s.encoder->setListener(nullptr);
  if (s.arc)
    s.arc->setListener(nullptr);
  if (s.buttonStrip)
    s.buttonStrip->setListener(nullptr);
  if (s.display)
    s.display->setListener(nullptr);
}

// The adapter is held as a plain pointer and never deleted here. It may be null: devices are then
// still recorded, but input and poll do nothing.
BasicControllerSession::BasicControllerSession(const SessionDescriptor& descriptor)
  : mId(descriptor.id), mAdapter(descriptor.adapter)
{
}

BasicControllerSession::~BasicControllerSession()
{
  // Surfaces keep a plain pointer to this session, so they must be told to drop it before it dies.
  // They must therefore still exist at this point. The adapter gets no detach calls here.
  for (const ControllerDeviceRecord& r : mDevices)
    DetachSurfaces(r);
}

void BasicControllerSession::listenTo(const ControllerSurfaces& s)
{
  if (s.grid)
    s.grid->setListener(this);
  if (s.encoder)
    s.encoder->setListener(this);
  if (s.arc)
    s.arc->setListener(this);
  if (s.buttonStrip)
    s.buttonStrip->setListener(this);
  if (s.display)
    s.display->setListener(this);
}

// An id that is already attached has its record replaced in place, without a second
// onDeviceAttached; a new id is appended and announced.
void BasicControllerSession::attachDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces)
{
  const auto it = std::find_if(mDevices.begin(), mDevices.end(),
                               [&](const ControllerDeviceRecord& r) { return r.info.id == info.id; });
  if (it != mDevices.end())
  {
    // The old surfaces are released before the new ones are registered. In the reverse order, a
    // surface present in both sets would end up with a null listener.
    DetachSurfaces(*it);
    *it = {info, surfaces};
    listenTo(surfaces);
    return;
  }
  mDevices.push_back({info, surfaces});
  listenTo(surfaces);
  if (mAdapter)
    mAdapter->onDeviceAttached(info);
}

void BasicControllerSession::detachDevice(const std::string& id)
{
  const auto it =
    std::find_if(mDevices.begin(), mDevices.end(), [&](const ControllerDeviceRecord& r) { return r.info.id == id; });
  if (it == mDevices.end())
    return;
  // The adapter is told while the record still exists, because the info it receives is a reference
  // into mDevices. It must not attach or detach devices from this call, which would invalidate the
  // iterator used below.
  if (mAdapter)
    mAdapter->onDeviceDetached(it->info);
  // Must precede the erase, which destroys the record holding the surface pointers.
  DetachSurfaces(*it);
  mDevices.erase(it);
}

void BasicControllerSession::onGridKey(const GridKeyEvent& e)
{
  if (!mAdapter)
    return;
  ControllerEvent ev;
  ev.type = e.down ? ControllerEventType::GridKeyDown : ControllerEventType::GridKeyUp;
  ev.controlKey = GridKey(e.x, e.y);
  ev.value = e.value;
  ev.index = e.x;
  ev.subIndex = e.y;
  ev.pressed = e.down;
  mAdapter->handleEvent(ev);
}

void BasicControllerSession::onEncoderEvent(const EncoderEvent& e)
{
  if (!mAdapter)
    return;
  ControllerEvent ev;
  if (e.isKey)
  {
    // Presses and turns share one controlKey, so the event type tells them apart. A press carries
    // 1, a release 0, and a turn its delta.
    ev.type = e.pressed ? ControllerEventType::EncoderPress : ControllerEventType::EncoderRelease;
    ev.value = e.pressed ? 1.f : 0.f;
  }
  else
  {
    ev.type = ControllerEventType::EncoderTurn;
    ev.value = e.delta;
  }
  // Bank 2, encoder 5 gives controlKey "encoder:2:5", groupKey "bank:2", index 2 and subIndex 5.
  ev.controlKey = EncoderKey(e.bank, e.encoder);
  ev.groupKey = "bank:" + std::to_string(e.bank);
  ev.index = e.bank;
  ev.subIndex = e.encoder;
  ev.pressed = e.pressed;
  mAdapter->handleEvent(ev);
}

void BasicControllerSession::onArcEvent(const ArcEvent& e)
{
  if (!mAdapter)
    return;
  ControllerEvent ev;
  ev.type = ControllerEventType::ArcRing;
  ev.controlKey = "arc:" + std::to_string(e.ring);
  ev.value = e.delta;
  ev.index = e.ring;
  // A ring has only one coordinate, so subIndex is -1.
  ev.subIndex = -1;
  // A keyState of 0 counts as pressed too; only a negative one does not.
  ev.pressed = e.keyState >= 0;
  mAdapter->handleEvent(ev);
}

void BasicControllerSession::onButtonEvent(const ButtonEvent& e)
{
  if (!mAdapter)
    return;
  ControllerEvent ev;
  ev.type = e.down ? ControllerEventType::ButtonDown : ControllerEventType::ButtonUp;
  ev.controlKey = "button:" + std::to_string(e.index);
  ev.value = e.value;
  ev.index = e.index;
  ev.subIndex = -1;
  ev.pressed = e.down;
  mAdapter->handleEvent(ev);
}

void BasicControllerSession::poll()
{
  // Nothing to show feedback on: the adapter is not asked for a frame.
  if (!mAdapter || mDevices.empty())
    return;
  const std::vector<EncoderSurface*> encoders = collectEncoderSurfaces();
  if (!encoders.empty())
  {
    // Only the first encoder surface in attach order is watched for bank changes.
    const int bank = encoders.front()->currentBank();
    // mLastBank starts at 0, so a surface already on bank 0 at the first poll raises no event,
    // while one on bank 3 raises a single event.
    if (bank != mLastBank)
    {
      mLastBank = bank;
      ControllerEvent ev;
      ev.type = ControllerEventType::EncoderBankChanged;
      ev.controlKey = "encoder-bank";
      ev.groupKey = "bank:" + std::to_string(bank);
      ev.value = 0.f;
      ev.index = bank;
      ev.subIndex = -1;
      ev.pressed = false;
      // Sent before buildFeedback, so the adapter knows the new bank when it builds this poll's
      // frame.
      mAdapter->handleEvent(ev);
    }
  }
  RenderFeedbackFrame(mAdapter->buildFeedback());
}

// A frame is a full picture, not a set of changes: LEDs, encoder values and rings are first
// blanked, then the matching items are applied in frame order and the surface is flushed. A
// control without an item therefore goes dark. Displays are the exception and are cleared only on
// request.
void BasicControllerSession::RenderFeedbackFrame(const FeedbackFrame& frame)
{
  int a = 0;
  int b = 0;
  for (GridSurface* grid : collectGridSurfaces())
  {
    const GridSurface::Info info = grid->info();
    for (int y = 0; y < info.height; ++y)
      for (int x = 0; x < info.width; ++x)
        grid->setLed({x, y}, 0);
    for (const FeedbackItem& item : frame.items)
      if (ReadKey(item.key, "grid:%d:%d", a, b) == 2)
        grid->setLed({a, b}, item.colour);
    grid->flush();
  }
  for (EncoderSurface* encoder : collectEncoderSurfaces())
  {
    const EncoderSurface::Info info = encoder->info();
    // Every bank is blanked, not just the current one, because items may address any bank.
    for (int bank = 0; bank < info.bankCount; ++bank)
      for (int e = 0; e < info.encoderCount; ++e)
        encoder->setValue({bank, e}, 0.f, 0);
    for (const FeedbackItem& item : frame.items)
      if (ReadKey(item.key, "encoder:%d:%d", a, b) == 2)
        encoder->setValue({a, b}, item.value, item.colour);
    encoder->flush();
  }
  for (ButtonStripSurface* strip : collectButtonStripSurfaces())
  {
    const ButtonStripSurface::Info info = strip->info();
    for (int i = 0; i < info.buttonCount; ++i)
      strip->setLed(i, 0);
    for (const FeedbackItem& item : frame.items)
      if (ReadKey(item.key, "button:%d", a, b) >= 1)
        strip->setLed(a, item.colour);
    strip->flush();
  }
  for (ArcSurface* arc : collectArcSurfaces())
  {
    const ArcSurface::Info info = arc->info();
    for (int ring = 0; ring < info.ringCount; ++ring)
      arc->setRingAll(ring, 0);
    // Capped at the size the level map is indexed by, and raised to at least 1 so that a surface
    // reporting no LEDs still gives a usable scale.
    const int n = std::min(info.ledsPerRing, ArcSurface::kLedsPerRing);
    const int count = std::max(n, 1);
    for (const FeedbackItem& item : frame.items)
    {
      if (ReadKey(item.key, "arc:%d", a, b) < 1)
        continue;
      LevelMap levels{};
      // The argument order matters: std::max(0.f, NaN) returns 0, whereas the swapped call would
      // return NaN, which must not reach the cast to int below.
      const float v = item.value >= 1.f ? 1.f : std::max(0.f, item.value);
      const float x = v * static_cast<float>(count);
      // With count 64 and value 0.51, x is 32.64: LEDs 0 to 31 get the full level 10 and LED 32
      // gets 10 * 0.64, cut to 6.
      const int full = std::min(static_cast<int>(x), count);
      const int level = item.highlight ? 15 : 10;
      for (int i = 0; i < full && i < ArcSurface::kLedsPerRing; ++i)
        levels[static_cast<size_t>(i)] = static_cast<uint8_t>(level);
      // At value 1, full equals count and there is no partly lit LED to write.
      if (full < count && full < ArcSurface::kLedsPerRing)
        levels[static_cast<size_t>(full)] =
          static_cast<uint8_t>(static_cast<int>(static_cast<float>(level) * (x - static_cast<float>(full))));
      arc->setRing(a, levels);
    }
    arc->flush();
  }
  for (DisplaySurface* display : collectDisplaySurfaces())
  {
    // Without the flag, nothing is cleared here, so a frame can update single lines.
    if (frame.clearDisplays)
      display->clear();
    // An item with empty text is skipped rather than blanking its line. The sign check is needed
    // because %d also accepts "display:-1".
    for (const FeedbackItem& item : frame.items)
      if (!item.text.empty() && ReadKey(item.key, "display:%d", a, b) >= 1 && a >= 0)
        display->setLine(a, item.text);
    display->flush();
  }
}

// These lists are rebuilt from mDevices on every call, so attach and detach have no cache to
// update.
std::vector<GridSurface*> BasicControllerSession::collectGridSurfaces() const
{
  return Collect<GridSurface>(mDevices, &ControllerSurfaces::grid);
}
std::vector<EncoderSurface*> BasicControllerSession::collectEncoderSurfaces() const
{
  return Collect<EncoderSurface>(mDevices, &ControllerSurfaces::encoder);
}
std::vector<ArcSurface*> BasicControllerSession::collectArcSurfaces() const
{
  return Collect<ArcSurface>(mDevices, &ControllerSurfaces::arc);
}
std::vector<ButtonStripSurface*> BasicControllerSession::collectButtonStripSurfaces() const
{
  return Collect<ButtonStripSurface>(mDevices, &ControllerSurfaces::buttonStrip);
}
std::vector<DisplaySurface*> BasicControllerSession::collectDisplaySurfaces() const
{
  return Collect<DisplaySurface>(mDevices, &ControllerSurfaces::display);
}
}  // namespace kelvaro
