// Drivers for a monome arc and a monome grid reached through serialosc: light levels kept in memory, changed
// parts sent as OSC maps on flush, key and ring input turned into surface events.
#pragma once

#include "controllers/kelvaro/Surfaces.h"
#include "controllers/kelvaro/Transports.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kelvaro
{
// Controller worker thread: construction, destruction, events and flushes all follow the client's poll.
class MonomeArcDevice final : public ArcSurface, public SerialOSCClient::Listener
{
public:
  // A ring count below 1 is taken as 1. Registers with the view and asks the daemon again for its devices.
  MonomeArcDevice(SerialOSCClient* client, std::string id, int ringCount);
  ~MonomeArcDevice() override;
  MonomeArcDevice(const MonomeArcDevice&) = delete;
  MonomeArcDevice& operator=(const MonomeArcDevice&) = delete;

  Info info() const override { return {mRingCount, kLedsPerRing}; }
  void setListener(ArcSurface::Listener* listener) override { mListener = listener; }
  ArcSurface::Listener* listener() const override { return mListener; }
  void setLed(int ring, int index, uint8_t level) override;
  void setRing(int ring, const LevelMap& levels) override;
  void setRingAll(int ring, uint8_t level) override;
  void flush() override;

  void deviceChanged(const SerialOSCDevice& device) override;
  void deviceRemoved(const SerialOSCDevice& device) override;
  void gridKey(const SerialOSCDevice&, int, int, bool) override {}
  void encoderDelta(const SerialOSCDevice& device, int ring, int delta) override;
  void encoderKey(const SerialOSCDevice& device, int ring, bool down) override;

  bool connected() const { return mConnected; }
  uint8_t level(int ring, int index) const { return mLevels[static_cast<size_t>(ring * kLedsPerRing + index)]; }

private:
  SerialOSCClient* mClient;
  std::string mId;
  int mRingCount;
  std::vector<uint8_t> mLevels;
  std::vector<bool> mDirtyRings;
  ArcSurface::Listener* mListener = nullptr;
  bool mConnected = false;
};

class MonomeGridDevice final : public GridSurface, public SerialOSCClient::Listener
{
public:
  MonomeGridDevice(SerialOSCClient* client, std::string id, int width, int height);
  ~MonomeGridDevice() override;
  MonomeGridDevice(const MonomeGridDevice&) = delete;
  MonomeGridDevice& operator=(const MonomeGridDevice&) = delete;

  Info info() const override { return {mWidth, mHeight}; }
  void setListener(GridSurface::Listener* listener) override { mListener = listener; }
  GridSurface::Listener* listener() const override { return mListener; }
  void setLed(GridPoint point, uint32_t colour) override;
  void setAll(uint32_t colour) override;
  void setRow(int y, const std::vector<uint32_t>& colours) override;
  void setRows(const std::vector<std::vector<uint32_t>>& rows) override;
  void flush() override;

  void deviceChanged(const SerialOSCDevice& device) override;
  void deviceRemoved(const SerialOSCDevice& device) override;
  void gridKey(const SerialOSCDevice& device, int x, int y, bool down) override;
  void encoderDelta(const SerialOSCDevice&, int, int) override {}
  void encoderKey(const SerialOSCDevice&, int, bool) override {}

  // Byte r * 8 + c: key (bx * 8 + c, by * 8 + r), 0 outside the grid.
  LevelMap quadLevels(int bx, int by) const;
  bool connected() const { return mConnected; }

  // The level a grid colour gives: its top byte when above 0xFFFFFF, at most 15.
  static uint8_t LevelOfColour(uint32_t colour);

private:
  int blocksX() const { return std::max(1, (mWidth + 7) / 8); }
  int blocksY() const { return std::max(1, (mHeight + 7) / 8); }
  void store(int x, int y, uint8_t level);
  void resize(int width, int height);

  SerialOSCClient* mClient;
  std::string mId;
  int mWidth = 0;
  int mHeight = 0;
  std::vector<uint8_t> mLevels;
  std::vector<bool> mDirtyBlocks;
  GridSurface::Listener* mListener = nullptr;
  bool mConnected = false;
};
}  // namespace kelvaro
