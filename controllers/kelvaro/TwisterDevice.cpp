// MIDI Fighter Twister driver: absolute positions to deltas, push switches, bank following and ring feedback.
#include "controllers/kelvaro/TwisterDevice.h"

#include <algorithm>

namespace kelvaro
{
// Turns absolute controller values from a MIDI port into encoder deltas, switch events and bank
// changes, and sends ring values and colours back. A slot, encoder + bank * 16, doubles as the
// controller number both ways. setValue only stores; flush then sends what changed in the current
// bank. setBank forgets what was last sent for the new bank, so the next flush resends it all. The
// scanner must outlive the driver, whose destructor still calls it.
TwisterDevice::TwisterDevice(MIDIPortScanner* scanner, std::string portId)
  : mScanner(scanner), mPortId(std::move(portId))
{
  // -1 matches no value or colour that flush can send, so the first flush of a slot sends both.
  mLastSentValue.fill(-1);
  mLastSentColour.fill(-1);
  mLastReceived.fill(-1);
  mAuxValues.fill(1);
  mScanner->setListener(this);
}

TwisterDevice::~TwisterDevice()
{
  // Another listener may have registered since, and it must stay registered.
  if (mScanner->listener() == this)
    mScanner->setListener(nullptr);
}

void TwisterDevice::setValue(EncoderAddress address, float value, uint32_t colour)
{
  if (!inRange(address))
    return;
  const size_t k = slot(address.bank, address.encoder);
  // NaN fails the first test and std::max then keeps 0, so the stored value lies in 0 to 1.
  mValues[k] = value >= 1.f ? 1.f : std::max(0.f, value);
  mColours[k] = static_cast<uint8_t>(colour >> 24);
}

void TwisterDevice::setAuxValue(EncoderAddress address, int value)
{
  if (inRange(address))
    mAuxValues[slot(address.bank, address.encoder)] = value;
}

void TwisterDevice::flush()
{
  for (int i = 0; i < kEncoders; ++i)
  {
    const size_t k = slot(mCurrentBank, i);
    const int cc = static_cast<int>(k);
    if (mColours[k] != mLastSentColour[k])
    {
      mScanner->send(mPortId, {MIDIPortMessage::kControlChange, 2, cc, mColours[k], {}});
      mLastSentColour[k] = mColours[k];
    }
    // The cast truncates: 0.5 gives 63, and only 1 gives 127.
    const int v = static_cast<int>(std::clamp(mValues[k], 0.f, 1.f) * 127.f);
    if (v != mLastSentValue[k])
    {
      mScanner->send(mPortId, {MIDIPortMessage::kControlChange, 1, cc, v, {}});
      mLastSentValue[k] = v;
    }
  }
}

int TwisterDevice::setBank(int bank)
{
  const int b = std::max(0, std::min(bank, kBanks - 1));
  if (b != mCurrentBank)
  {
    mCurrentBank = b;
    for (int i = 0; i < kEncoders; ++i)
    {
      const size_t k = slot(b, i);
      mLastSentValue[k] = -1;
      mLastSentColour[k] = -1;
      mLastReceived[k] = -1;
    }
  }
  return mCurrentBank;
}

void TwisterDevice::portAdded(const MIDIPortInfo& port)
{
  if (port.id != mPortId)
    return;
  mConnected = true;
  if (mListener)
    mListener->onConnected(info());
}

void TwisterDevice::portRemoved(const MIDIPortInfo& port)
{
  if (port.id != mPortId)
    return;
  mConnected = false;
  if (mListener)
    mListener->onDisconnected();
}

void TwisterDevice::messageReceived(const MIDIPortInfo& port, const MIDIPortMessage& m)
{
  if (port.id != mPortId || mListener == nullptr)
    return;
  if (m.kind == MIDIPortMessage::kNoteOn && m.channel == 4)
  {
    if (m.number >= 0 && m.number < kBanks)
      setBank(m.number);
    return;
  }
  if (m.kind != MIDIPortMessage::kControlChange)
    return;
  if (m.channel == 1 && m.number >= 0 && m.number < static_cast<int>(kSlots))
  {
    const int bank = m.number / kEncoders;
    const int encoder = m.number % kEncoders;
    // Must come before mLastReceived is read: setBank resets it, so the first turn seen in a new
    // bank only sets a baseline.
    if (bank != mCurrentBank)
      setBank(bank);
    const size_t k = slot(bank, encoder);
    const int old = mLastReceived[k];
    mLastReceived[k] = m.value;
    if (old == -1 || m.value == old)
      return;
    mListener->onEncoderEvent({bank, encoder, static_cast<float>(m.value - old) / 127.f, false, false});
  }
  else if (m.channel == 2 && m.number >= 0 && m.number < static_cast<int>(kSlots))
    mListener->onEncoderEvent({m.number / kEncoders, m.number % kEncoders, 0.f, m.value > 0, true});
  else if (m.channel == 4 && m.value == 127 && m.number >= 8 && m.number <= 31)
  {
    // Side buttons: each bank has one button per 6-controller group.
    static constexpr int kBankOfSlot[6] = {0, -1, 1, 2, -1, 3};
    // Controllers 8, 10, 11 and 13 pick banks 0 to 3; 9 and 12 give -1 and change nothing. From 14
    // the pattern repeats.
    const int bank = kBankOfSlot[(m.number - 8) % 6];
    if (bank >= 0 && bank < kBanks)
      setBank(bank);
  }
}
}  // namespace kelvaro
