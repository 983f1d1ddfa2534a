// The platform's MIDI port scanner on RtMidi's ALSA sequencer back end: ports listed, opened, sent to and
// received from, and watched for arrivals and departures.
#pragma once

#include "controllers/kelvaro/Transports.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RtMidiIn;
class RtMidiOut;

namespace kelvaro
{
// Threads: scan runs on its caller and, after the first call, on a watch thread every kWatchInterval; messages
// arrive on RtMidi's input threads. Callbacks are delivered one at a time under the listener lock, which
// setListener also takes, so clearing the listener waits for a callback in flight.
class RtMidiPortScanner final : public MIDIPortScanner
{
public:
  static constexpr std::chrono::milliseconds kWatchInterval{1000};

  // Without a sequencer (no /dev/snd/seq) or when ALSA refuses a client, the scanner works on and finds
  // nothing; the reason is logged once per process.
  RtMidiPortScanner();
  ~RtMidiPortScanner() override;
  RtMidiPortScanner(const RtMidiPortScanner&) = delete;
  RtMidiPortScanner& operator=(const RtMidiPortScanner&) = delete;

  void setListener(Listener* listener) override;
  Listener* listener() const override;
  void scan() override;
  void send(const std::string& portId, const MIDIPortMessage& message) override;

  bool available() const { return mProbeIn != nullptr; }
  const std::string& unavailableReason() const { return mUnavailableReason; }

  // Raw bytes of one MIDI message as a port message; false for kinds the library does not carry.
  static bool ParseMessage(const std::vector<unsigned char>& bytes, MIDIPortMessage& out);
  static std::vector<unsigned char> EncodeMessage(const MIDIPortMessage& message);

private:
  struct Port;
  static void InputCallback(double, std::vector<unsigned char>* bytes, void* user);
  void deliver(const Port& port, const std::vector<unsigned char>& bytes);
  void watch();

  std::unique_ptr<RtMidiIn> mProbeIn;
  std::unique_ptr<RtMidiOut> mProbeOut;
  std::string mUnavailableReason;

  mutable std::mutex mListenerMutex;
  Listener* mListener = nullptr;

  // Serialises scans (caller and watch thread).
  std::mutex mScanMutex;
  // Guards mPorts for send; never held while a callback runs or a port closes.
  std::mutex mPortsMutex;
  std::map<std::string, std::unique_ptr<Port>> mPorts;

  std::mutex mWatchMutex;
  std::condition_variable mWatchWake;
  bool mStopWatching = false;
  std::thread mWatchThread;
};
}  // namespace kelvaro
