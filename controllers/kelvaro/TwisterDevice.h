// Driver for a MIDI Fighter Twister: 16 endless encoders with rings, colours and push switches in 4 banks.
#pragma once

#include "controllers/kelvaro/Surfaces.h"
#include "controllers/kelvaro/Transports.h"

#include <array>
#include <string>

namespace kelvaro
{
// Port events arrive on the scanner's thread and flushes on the controller worker; the runtime's mutex keeps
// them apart, so the driver holds no lock of its own.
class TwisterDevice final : public EncoderSurface, public MIDIPortScanner::Listener
{
public:
  static constexpr int kEncoders = 16;
  static constexpr int kBanks = 4;

  // Registers with the view; does not scan.
  TwisterDevice(MIDIPortScanner* scanner, std::string portId);
  ~TwisterDevice() override;
  TwisterDevice(const TwisterDevice&) = delete;
  TwisterDevice& operator=(const TwisterDevice&) = delete;

  Info info() const override { return {kEncoders, kBanks}; }
  void setListener(EncoderSurface::Listener* listener) override { mListener = listener; }
  EncoderSurface::Listener* listener() const override { return mListener; }
  void setValue(EncoderAddress address, float value, uint32_t colour) override;
  void setAuxValue(EncoderAddress address, int value) override;
  void flush() override;
  int setBank(int bank) override;
  int currentBank() const override { return mCurrentBank; }

  void portAdded(const MIDIPortInfo& port) override;
  void portRemoved(const MIDIPortInfo& port) override;
  void messageReceived(const MIDIPortInfo& port, const MIDIPortMessage& message) override;

  bool connected() const { return mConnected; }

private:
  static constexpr size_t kSlots = kEncoders * kBanks;
  static bool inRange(EncoderAddress a)
  {
    return a.bank >= 0 && a.bank < kBanks && a.encoder >= 0 && a.encoder < kEncoders;
  }
  static size_t slot(int bank, int encoder) { return static_cast<size_t>(encoder + bank * kEncoders); }

  MIDIPortScanner* mScanner;
  std::string mPortId;
  std::array<float, kSlots> mValues{};
  std::array<uint8_t, kSlots> mColours{};
  std::array<int, kSlots> mLastSentValue{};
  std::array<int, kSlots> mLastSentColour{};
  std::array<int, kSlots> mLastReceived{};
  std::array<int, kSlots> mAuxValues{};
  EncoderSurface::Listener* mListener = nullptr;
  int mCurrentBank = 0;
  bool mConnected = false;
};
}  // namespace kelvaro
