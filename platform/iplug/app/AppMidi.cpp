// The standalone's MIDI ports through ALSA or the host's JACK client.
#include "platform/iplug/app/AppMidi.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

namespace iplug
{
namespace
{
void AlsaInputCallback(double, std::vector<unsigned char>* message, void* sink)
{
  if (message)
    static_cast<MidiSink*>(sink)->ReceiveMidiBytes(message->data(), message->size());
}
}  // namespace

AppMidi::AppMidi(std::string product, MidiSink& sink) : mProduct(std::move(product)), mSink(sink) {}

AppMidi::~AppMidi() { Close(); }

bool AppMidi::Make(const std::function<JackClient*()>& jack, std::string& why)
{
  Close();
  mStale = false;
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  if (std::find(apis.begin(), apis.end(), RtMidi::LINUX_ALSA) != apis.end())
  {
    try
    {
      mAlsaIn = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, mProduct + " MIDI In", 1024);
      mAlsaIn->ignoreTypes(true, true, true);
      mAlsaOut = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, mProduct + " MIDI Out");
      if (!Ports(Direction::kIn).empty() && !Ports(Direction::kOut).empty())
        return true;
    }
    catch (const RtMidiError& e)
    {
      why = e.getMessage();
      mAlsaIn.reset();
      mAlsaOut.reset();
    }
  }
  JackClient* client = jack();
  if (client && client->AddMidiPorts())
  {
    mAlsaIn.reset();
    mAlsaOut.reset();
    mJack = client;
    return true;
  }
  if (mAlsaIn && mAlsaOut)
    return true;
  if (why.empty())
    why = client ? "the JACK server took no MIDI port" : "no ALSA sequencer and no JACK server";
  return false;
}

void AppMidi::CloseAlsaInput()
{
  try
  {
    // Closing joins RtMidi's input thread, so the queue has one producer at a time.
    mAlsaIn->cancelCallback();
    mAlsaIn->closePort();
  }
  catch (const RtMidiError&)
  {
  }
}

void AppMidi::Close()
{
  if (mOpen[0].load())
  {
    if (mAlsaIn)
      CloseAlsaInput();
    else if (mJack && !mStale)
      mJack->DisconnectMidi(Direction::kIn, mOpenName[0]);
    mSink.ReleaseHeldNotes();
  }
  if (mOpen[1].load() && mJack && !mStale)
    mJack->DisconnectMidi(Direction::kOut, mOpenName[1]);
  mOpen[0] = false;
  mOpen[1] = false;
  mInputSources.clear();
  mOpenName = {};
  mAlsaIn.reset();
  mAlsaOut.reset();
  mJack = nullptr;
}

void AppMidi::ServerLost()
{
  if (!mJack)
    return;
  mStale = true;
  if (mOpen[0].load())
    mSink.ReleaseHeldNotes();
  mOpen[0] = false;
  mOpen[1] = false;
  mInputSources.clear();
  mOpenName = {};
  mJack = nullptr;
}

std::vector<std::string> AppMidi::AlsaPorts(Direction direction)
{
  std::vector<std::string> ports;
  RtMidi* midi = direction == Direction::kIn ? static_cast<RtMidi*>(mAlsaIn.get()) : mAlsaOut.get();
  if (!midi)
    return ports;
  try
  {
    for (unsigned i = 0, n = midi->getPortCount(); i < n; ++i)
      ports.push_back(midi->getPortName(i));
  }
  catch (const RtMidiError&)
  {
  }
  return ports;
}

std::vector<std::string> AppMidi::Ports(Direction direction)
{
  if (mJack)
    return mJack->MidiPeers(direction);
  std::vector<std::string> ports = AlsaPorts(direction);
  // RtMidi names an ALSA port "<client>:<port> <numbers>"; the program's own clients are left out.
  const auto own = [&](const std::string& port)
  {
    const std::string_view client = std::string_view(port).substr(0, port.find(':'));
    return client == mProduct + " MIDI In" || client == mProduct + " MIDI Out";
  };
  ports.erase(std::remove_if(ports.begin(), ports.end(), own), ports.end());
  return ports;
}

AppMidi::Opened AppMidi::Open(Direction direction, const std::string& name)
{
  const bool in = direction == Direction::kIn;
  std::atomic<bool>& open = mOpen[Index(direction)];
  try
  {
    // Through JACK the port opened again on the same peer keeps its connections, and connects what is missing.
    const bool again = mJack && open.load() && !name.empty() && name == mOpenName[Index(direction)];
    // A port closed, or one found missing when opened again, ends the notes held through it.
    const auto forget = [&]
    {
      open = false;
      if (in)
      {
        mInputSources.clear();
        mSink.ReleaseHeldNotes();
      }
    };
    if (open.load() && !again)
    {
      open = false;
      // Only the connection of the program's own choice goes: those made by others stay.
      if (mJack)
        mJack->DisconnectMidi(direction, std::exchange(mOpenName[Index(direction)], {}));
      else if (in && mAlsaIn)
        CloseAlsaInput();
      else if (mAlsaOut)
        mAlsaOut->closePort();
      forget();
    }
    if (name.empty())
      return Opened::kYes;
    const std::vector<std::string> ports = Ports(direction);
    if (std::find(ports.begin(), ports.end(), name) == ports.end())
    {
      if (again)
        forget();
      return Opened::kMissing;
    }
    if (mJack)
    {
      if (!mJack->ConnectMidi(direction, name))
      {
        if (again)
          forget();
        return Opened::kFailed;
      }
      // JACK2 shows the connection from its next cycle on: it counts from now, so that a source gone before then
      // still ends its notes.
      if (in && std::find(mInputSources.begin(), mInputSources.end(), name) == mInputSources.end())
        mInputSources.push_back(name);
    }
    else
    {
      const std::vector<std::string> all = AlsaPorts(direction);
      const unsigned index = static_cast<unsigned>(std::find(all.begin(), all.end(), name) - all.begin());
      if (in)
      {
        mAlsaIn->setCallback(AlsaInputCallback, &mSink);
        mAlsaIn->openPort(index, mProduct + " In");
      }
      else
        mAlsaOut->openPort(index, mProduct + " Out");
    }
    open = true;
    mOpenName[Index(direction)] = name;
    return Opened::kYes;
  }
  catch (const RtMidiError& e)
  {
    std::fprintf(stderr, "Tessaloom: MIDI %s %s: %s\n", in ? "input" : "output", name.c_str(), e.getMessage().c_str());
    return Opened::kFailed;
  }
}

void AppMidi::Send(const unsigned char* bytes, std::size_t size)
{
  if (!OutputOpen())
    return;
  try
  {
    if (mJack)
      mJack->SendMidi(bytes, size);
    else if (mAlsaOut)
      mAlsaOut->sendMessage(bytes, size);
  }
  catch (const RtMidiError&)
  {
  }
}

void AppMidi::CheckInputConnection()
{
  if (!mJack)
    return;
  mJack->ResumeMidiInput();
  // JACK merges every source connected to the input into one stream, so the notes held through it cannot be told
  // apart by their source: one that goes ends them all, as a source that quits ends its own. A connection made and
  // removed between two looks is heard of from JACK.
  std::vector<std::string> sources = mJack->MidiConnections(Direction::kIn);
  const bool dropped = mJack->TakeMidiInputDrop();
  const bool gone = dropped || std::any_of(mInputSources.begin(), mInputSources.end(),
                                           [&](const std::string& source) {
                                             return std::find(sources.begin(), sources.end(), source) == sources.end();
                                           });
  if (gone)
    mSink.ReleaseHeldNotes();
  mInputSources = std::move(sources);
}
}  // namespace iplug
