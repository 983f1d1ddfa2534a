// MIDI from controller ports and the plug-in's MIDI input, as any device may send it: ports come and go by name,
// messages of every kind (system exclusive of any length included) reach the port listener, the OXI E16's
// handlers and display, and the audio thread's MIDI input.
#include "controllers/PluginControllers.h"
#include "core/MakePlug.h"
#include "core/TessaloomV2.h"
#include "fuzz/PlugUntilExit.h"
#include "tests/core/TessaloomV2Probe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Input bytes are read as a list of operations on one plug-in that lives across inputs: an
// operation byte, a port byte, then whatever that operation needs. The scanner put into the
// plug-in finds and sends nothing; it just holds the listener, which the loop calls directly to
// add ports, remove them and deliver messages. Ports and queued events are cleared at the end, so
// one input does not leak into the next.
class SilentScanner final : public kelvaro::MIDIPortScanner
{
public:
  void setListener(Listener* l) override { mListener = l; }
  Listener* listener() const override { return mListener; }
  void scan() override {}
  void send(const std::string&, const kelvaro::MIDIPortMessage&) override {}

private:
  Listener* mListener = nullptr;
};

const char* const kNames[] = {"FS-1-WL", "OXI E16", "Midi Fighter Twister", "Faderfox UC4", "Generic", "uc4 E16"};

class Reader
{
public:
  Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  bool more() const { return mPos < mSize; }
  // Past the end this yields 0, so an operation cut short still completes and the loop then stops.
  uint8_t byte() { return mPos < mSize ? mData[mPos++] : 0; }

private:
  const uint8_t* mData;
  size_t mSize;
  size_t mPos = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Runs once, on the first input. The private home must exist before the plug-in creates its
  // folders, and the shared statics must be made before it so they are destroyed after it.
  static std::unique_ptr<TessaloomV2> plug = []
  {
    UsePrivateHome("/tmp/controller-ports-fuzz-XXXXXX");
    MakeStaticsThePlugInsThreadsUse();
    iplug::InstanceInfo info;
    info.devicesOff = true;
    std::unique_ptr<TessaloomV2> made = MakePlug(info);
    if (made)
      TessaloomV2Probe::Host(*made).Ports().UseScanner(std::make_unique<SilentScanner>());
    return made;
  }();
  if (!plug || size > 4096)
    return 0;
  kelvaro::MIDIPortScanner::Listener& ports = *TessaloomV2Probe::Host(*plug).Ports().Scanner()->listener();
  Reader in(data, size);
  while (in.more())
  {
    const uint8_t op = in.byte();
    // Just four ids, so operations often meet on one port, including repeated adds and messages to
    // ports not present.
    const std::string id = std::to_string(in.byte() % 4);
    switch (op % 5)
    {
      case 0: ports.portAdded({id, kNames[in.byte() % std::size(kNames)]}); break;
      case 1: ports.portRemoved({id, ""}); break;
      case 2:
      {
        kelvaro::MIDIPortMessage m;
        // Kind spans -1 to 3 (byte 7 gives 1) and channel 0 to 17, so values outside the usual
        // MIDI ranges occur too.
        m.kind = in.byte() % 5 - 1;
        m.channel = in.byte() % 18;
        m.number = in.byte();
        m.value = in.byte();
        const size_t length = in.byte() % 24;
        for (size_t i = 0; i < length; ++i)
          m.sysex.push_back(in.byte());
        ports.messageReceived({id, ""}, m);
        break;
      }
      case 3:
      {
        // Read in separate statements because C++ does not fix the order in which call arguments
        // are evaluated.
        const uint8_t status = in.byte();
        const uint8_t d1 = in.byte();
        plug->ProcessMidiMsg(iplug::IMidiMsg(0, status, d1, in.byte()));
        break;
      }
      default: plug->Controllers()->oxi().updateDisplay(); break;
    }
  }
  // Leave no port behind for the next input.
  for (int i = 0; i < 4; ++i)
    ports.portRemoved({std::to_string(i), ""});
  ParamChange change;
  while (TessaloomV2Probe::Host(*plug).ParamChanges().Pop(change))
  {
  }
  PedalEvent event;
  while (TessaloomV2Probe::Host(*plug).PedalButtons().Pop(event))
  {
  }
  return 0;
}
