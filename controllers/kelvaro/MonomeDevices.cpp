// monome arc and grid drivers.
#include "controllers/kelvaro/MonomeDevices.h"

#include <algorithm>

namespace kelvaro
{
namespace
{
// Keeps one light level per LED for an arc or a grid and sends only the rings or 8 by 8 blocks
// marked as changed. The setters cut levels to 15, store them and set a mark; flush builds a level
// map for each marked part, hands it to the client and clears the mark. The other way, client
// callbacks are matched by device id, and input also by the current size, before the surface
// listener hears of them. Each driver is its client's listener from construction until
// destruction.
uint8_t Limit15(uint8_t level) { return std::min<uint8_t>(level, 15); }
}  // namespace

// Both buffers are sized from mRingCount, which therefore has to stay declared before them. Rings
// start marked, so the first flush sends them all, even if no level was set.
MonomeArcDevice::MonomeArcDevice(SerialOSCClient* client, std::string id, int ringCount)
  : mClient(client),
    mId(std::move(id)),
    mRingCount(std::max(1, ringCount)),
    mLevels(static_cast<size_t>(mRingCount * kLedsPerRing), 0),
    mDirtyRings(static_cast<size_t>(mRingCount), true)
{
  // Registered before start, so that a device announced as a result of start finds its driver
  // listening.
  mClient->setListener(this);
  mClient->start();
}

MonomeArcDevice::~MonomeArcDevice()
{
  // Another listener may have taken the place since; it must not be cleared by this driver.
  if (mClient->listener() == this)
    mClient->setListener(nullptr);
}

void MonomeArcDevice::setLed(int ring, int index, uint8_t level)
{
  if (ring < 0 || ring >= mRingCount || index < 0 || index >= kLedsPerRing)
    return;
  // Rings lie one after another: LED 3 of ring 1 is at kLedsPerRing + 3.
  mLevels[static_cast<size_t>(ring * kLedsPerRing + index)] = Limit15(level);
  mDirtyRings[static_cast<size_t>(ring)] = true;
}

void MonomeArcDevice::setRing(int ring, const LevelMap& levels)
{
  if (ring < 0 || ring >= mRingCount)
    return;
  for (int i = 0; i < kLedsPerRing; ++i)
    mLevels[static_cast<size_t>(ring * kLedsPerRing + i)] = Limit15(levels[static_cast<size_t>(i)]);
  mDirtyRings[static_cast<size_t>(ring)] = true;
}

void MonomeArcDevice::setRingAll(int ring, uint8_t level)
{
  if (ring < 0 || ring >= mRingCount)
    return;
  std::fill_n(mLevels.begin() + ring * kLedsPerRing, kLedsPerRing, Limit15(level));
  mDirtyRings[static_cast<size_t>(ring)] = true;
}

void MonomeArcDevice::flush()
{
  for (int ring = 0; ring < mRingCount; ++ring)
  {
    if (!mDirtyRings[static_cast<size_t>(ring)])
      continue;
    LevelMap levels{};
    std::copy_n(mLevels.begin() + ring * kLedsPerRing, kLedsPerRing, levels.begin());
    mClient->sendRingMap(mId, ring, levels);
    mDirtyRings[static_cast<size_t>(ring)] = false;
  }
}

void MonomeArcDevice::deviceChanged(const SerialOSCDevice& device)
{
  if (device.id != mId)
    return;
  mConnected = true;
  if (device.ringCount > 0 && device.ringCount != mRingCount)
  {
    // Growing keeps the levels of the rings already there, since they come first in the buffer;
    // only the added rings start dark and marked.
    mRingCount = device.ringCount;
    mLevels.resize(static_cast<size_t>(mRingCount * kLedsPerRing), 0);
    mDirtyRings.resize(static_cast<size_t>(mRingCount), true);
  }
  if (const int port = mClient->localPort(); port > 0)
    mClient->connectDevice(mId, port);
  // Told last, so that info() already has the ring count the device reported.
  if (mListener)
    mListener->onConnected(info());
}

void MonomeArcDevice::deviceRemoved(const SerialOSCDevice& device)
{
  if (device.id != mId)
    return;
  mConnected = false;
  if (mListener)
    mListener->onDisconnected();
}

void MonomeArcDevice::encoderDelta(const SerialOSCDevice& device, int ring, int delta)
{
  if (device.id == mId && mListener && ring >= 0 && ring < mRingCount)
    mListener->onArcEvent({ring, static_cast<float>(delta), -1});
}

void MonomeArcDevice::encoderKey(const SerialOSCDevice& device, int ring, bool down)
{
  // A press has delta 0 and 0 in the last field; a release has -1 there, as a turn does.
  if (device.id == mId && mListener && ring >= 0 && ring < mRingCount)
    mListener->onArcEvent({ring, 0.f, down ? 0 : -1});
}

MonomeGridDevice::MonomeGridDevice(SerialOSCClient* client, std::string id, int width, int height)
  : mClient(client), mId(std::move(id))
{
  // The buffers must match the size before the client can call back.
  resize(width, height);
  mClient->setListener(this);
  mClient->start();
}

MonomeGridDevice::~MonomeGridDevice()
{
  if (mClient->listener() == this)
    mClient->setListener(nullptr);
}

// Drops all levels and marks every block. Block counts round up, so a width of 12 gives (12 + 7) /
// 8 = 2 blocks, and an empty grid still has one.
void MonomeGridDevice::resize(int width, int height)
{
  mWidth = std::max(0, width);
  mHeight = std::max(0, height);
  mLevels.assign(static_cast<size_t>(mWidth * mHeight), 0);
  mDirtyBlocks.assign(static_cast<size_t>(blocksX() * blocksY()), true);
}

uint8_t MonomeGridDevice::LevelOfColour(uint32_t colour)
{
  // 0x00FFFFFF gives 0, 0x0A123456 gives 10 and 0xFF000000 is cut from 255 to 15.
  return colour > 0xFFFFFFu ? static_cast<uint8_t>(std::min<uint32_t>(colour >> 24, 15)) : 0;
}

void MonomeGridDevice::store(int x, int y, uint8_t level)
{
  // No range check here: callers must have made one. On a 16 by 16 grid, key (9, 10) is level 169
  // and block 1 + 1 * 2 = 3.
  mLevels[static_cast<size_t>(x + y * mWidth)] = level;
  mDirtyBlocks[static_cast<size_t>(x / 8 + (y / 8) * blocksX())] = true;
}

void MonomeGridDevice::setLed(GridPoint point, uint32_t colour)
{
  if (point.x < 0 || point.x >= mWidth || point.y < 0 || point.y >= mHeight)
    return;
  store(point.x, point.y, LevelOfColour(colour));
}

void MonomeGridDevice::setAll(uint32_t colour)
{
  std::fill(mLevels.begin(), mLevels.end(), LevelOfColour(colour));
  std::fill(mDirtyBlocks.begin(), mDirtyBlocks.end(), true);
}

void MonomeGridDevice::setRow(int y, const std::vector<uint32_t>& colours)
{
  if (y < 0 || y >= mHeight)
    return;
  // A short row leaves the remaining keys as they were; surplus colours are ignored.
  for (int x = 0; x < mWidth && x < static_cast<int>(colours.size()); ++x)
    store(x, y, LevelOfColour(colours[static_cast<size_t>(x)]));
}

void MonomeGridDevice::setRows(const std::vector<std::vector<uint32_t>>& rows)
{
  for (int y = 0; y < mHeight && y < static_cast<int>(rows.size()); ++y)
    setRow(y, rows[static_cast<size_t>(y)]);
}

LevelMap MonomeGridDevice::quadLevels(int bx, int by) const
{
  LevelMap out{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
    {
      const int x = bx * 8 + c;
      const int y = by * 8 + r;
      // The last block can reach past the edge when a side is no multiple of 8; those bytes stay
      // 0.
      if (x >= 0 && x < mWidth && y >= 0 && y < mHeight)
        out[static_cast<size_t>(r * 8 + c)] = mLevels[static_cast<size_t>(x + y * mWidth)];
    }
  return out;
}

void MonomeGridDevice::flush()
{
  for (int by = 0; by < blocksY(); ++by)
    for (int bx = 0; bx < blocksX(); ++bx)
    {
      const size_t bit = static_cast<size_t>(bx + by * blocksX());
      if (!mDirtyBlocks[bit])
        continue;
      mClient->sendGridLevelMap(mId, bx * 8, by * 8, quadLevels(bx, by));
      mDirtyBlocks[bit] = false;
    }
}

void MonomeGridDevice::deviceChanged(const SerialOSCDevice& device)
{
  if (device.id != mId)
    return;
  mConnected = true;
  // A reported side below 1 counts as unknown and keeps the current one. An unchanged size keeps
  // the levels, while a new one clears them, because the row length is part of each key's index.
  const int width = device.width >= 1 ? device.width : mWidth;
  const int height = device.height >= 1 ? device.height : mHeight;
  if (width != mWidth || height != mHeight)
    resize(width, height);
  if (const int port = mClient->localPort(); port > 0)
    mClient->connectDevice(mId, port);
  if (mListener)
    mListener->onConnected(info());
}

void MonomeGridDevice::deviceRemoved(const SerialOSCDevice& device)
{
  if (device.id != mId)
    return;
  mConnected = false;
  if (mListener)
    mListener->onDisconnected();
}

void MonomeGridDevice::gridKey(const SerialOSCDevice& device, int x, int y, bool down)
{
  if (device.id == mId && mListener && x >= 0 && x < mWidth && y >= 0 && y < mHeight)
    mListener->onGridKey({x, y, down ? 1.f : 0.f, down});
}
}  // namespace kelvaro
