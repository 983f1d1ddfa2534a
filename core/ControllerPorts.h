// The plug-in's own MIDI port watch and the arc observer. The watch gives each port a role by its name, keeps the
// presence flags, and routes each message by the role of its port: the pedal's buttons to their queue and its
// expression input to the parameter change ring, the OXI E16 to its device mode, generic and Faderfox controllers
// to the binding engine.
#pragma once

#include "controllers/MidiPortRoles.h"
#include "controllers/kelvaro/ControllerRuntime.h"
#include "core/PedalButtonQueue.h"
#include "params/ParamChangeRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class PluginControllers;

// Which controllers are connected, for the controllers panel and the MIDI settings; written by the port watch and
// the arc observer, read by the idle tick and the audio thread without a lock.
struct ControllerPresence
{
  std::atomic<uint8_t> arc{0};
  std::atomic<uint8_t> pedal{0};
  std::atomic<uint8_t> twister{0};
  std::atomic<uint8_t> oxi{0};
  std::atomic<uint8_t> faderfox{0};
};

class ControllerPorts
{
public:
  // pedalDensityParam names the parameter the expression pedal moves (the edited layer's Density, or its division
  // while synced); it is called on the port scanner's callback thread.
  ControllerPorts(ControllerPresence& presence, PedalButtonQueue& pedalButtons, ParamChangeRing& changes,
                  std::function<int()> pedalDensityParam);
  ~ControllerPorts();
  ControllerPorts(const ControllerPorts&) = delete;
  ControllerPorts& operator=(const ControllerPorts&) = delete;

  // The constructing thread, before any scanner is used: the controller objects the ports route to.
  void UseControllers(PluginControllers& controllers) { mControllers = &controllers; }
  // The constructing or destroying thread (and tests, before controller input arrives): replaces the port scanner,
  // waiting for a callback in flight on the old one; the new one is scanned at once. Null leaves none.
  void UseScanner(std::unique_ptr<kelvaro::MIDIPortScanner> scanner);
  kelvaro::MIDIPortScanner* Scanner() const { return mScanner.get(); }
  // Any thread that may send (the OXI E16's set-up and display messages): to the port, when a scanner is in use.
  void Send(const std::string& port, const kelvaro::MIDIPortMessage& message);
  // The controller runtime's observer (its worker's thread): keeps the arc-present flag.
  kelvaro::StandaloneControllerRuntime::Observer& ArcObserver() { return mArcObserver; }
  // Audio thread: steady-clock ns until which channels 5 and 6 are only echoed, since an OXI E16 port just
  // appeared (its power-up burst is not a user's move).
  int64_t OxiQuietUntil() const { return mOxiQuietUntil.load(std::memory_order_acquire); }

private:
  // The scanner's callback thread, one call at a time.
  class Watch final : public kelvaro::MIDIPortScanner::Listener
  {
  public:
    explicit Watch(ControllerPorts& ports) : mPorts(ports) {}
    void portAdded(const kelvaro::MIDIPortInfo& port) override;
    void portRemoved(const kelvaro::MIDIPortInfo& port) override;
    void messageReceived(const kelvaro::MIDIPortInfo& port, const kelvaro::MIDIPortMessage& message) override;

  private:
    ControllerPorts& mPorts;
    std::unordered_map<std::string, MidiPortRole> mRoles;
  };

  class ArcWatch final : public kelvaro::StandaloneControllerRuntime::Observer
  {
  public:
    explicit ArcWatch(ControllerPresence& presence) : mPresence(presence) {}
    void gridConnected(const kelvaro::SerialOSCDevice&) override {}
    void gridRemoved(const kelvaro::SerialOSCDevice&) override {}
    void arcConnected(const kelvaro::SerialOSCDevice&) override { mPresence.arc.store(1, std::memory_order_release); }
    void arcRemoved(const kelvaro::SerialOSCDevice&) override { mPresence.arc.store(0, std::memory_order_release); }
    void twisterConnected(const kelvaro::MIDIPortInfo&) override {}
    void twisterRemoved(const kelvaro::MIDIPortInfo&) override {}

  private:
    ControllerPresence& mPresence;
  };

  // The scanner's callback thread.
  void OxiPortAdded(const kelvaro::MIDIPortInfo& port);
  void PedalMessage(const kelvaro::MIDIPortMessage& message);
  void OxiMessage(const kelvaro::MIDIPortMessage& message);

  ControllerPresence& mPresence;
  PedalButtonQueue& mPedalButtons;
  ParamChangeRing& mChanges;
  std::function<int()> mPedalDensityParam;
  PluginControllers* mControllers = nullptr;
  std::atomic<int64_t> mOxiQuietUntil{0};
  ArcWatch mArcObserver{mPresence};
  Watch mWatch{*this};
  // Last, so it goes first: its callbacks reach everything above.
  std::unique_ptr<kelvaro::MIDIPortScanner> mScanner;
};
