// The standalone host: plug-in, devices, settings and the main window.
#include "platform/iplug/app/AppHost.h"

#include "platform/iplug/app/AppDisplay.h"
#include "platform/iplug/app/JackFollower.h"
#include "platform/iplug/editor/EditorWindow.h"
#include "platform/iplug/vst3/DenormalGuard.h"
#include "platform/os/AtomicFile.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"

#include <alsa/asoundlib.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace iplug
{
// What a stream's callback reaches the host through. Closing shuts it and waits until no callback is inside, so a
// stream left behind because it would not close in time never reaches the host again.
struct AudioGate
{
  explicit AudioGate(AppHost* h) : host(h) {}
  void Shut()
  {
    host.store(nullptr);
    while (inside.load() != 0)
      std::this_thread::yield();
  }
  std::atomic<AppHost*> host;
  std::atomic<int> inside{0};
  unsigned outputChannels = 0;  // set before the stream opens
};

namespace
{
std::atomic<AppHost*> gHost{nullptr};

constexpr int kBlockSizes[] = {64, 128, 256, 512, 1024, 2048};
constexpr unsigned kFallbackRates[] = {44100, 48000, 88200, 96000};

// RtAudio reports stream errors here (its own thread, or the caller of openStream); with a callback installed it
// never throws from its threads. Only atomics are touched, so the audio thread stays free of I/O. A lost
// PulseAudio server or unplugged ALSA device is only a warning, one per failed write, with the stream running on
// at full speed; the idle tick tells that storm from the odd under-run by counting them.
void OnAudioError(RtAudioError::Type type, const std::string&)
{
  AppHost* host = gHost.load();
  if (!host || type == RtAudioError::DEBUG_WARNING)
    return;
  if (type == RtAudioError::WARNING)
    host->NoteAudioWarning();
  else
    host->NoteAudioFailure();
}

int AudioCallback(void* out, void* in, unsigned nFrames, double, RtAudioStreamStatus, void* user)
{
  AudioGate& gate = *static_cast<AudioGate*>(user);
  gate.inside.fetch_add(1);
  if (AppHost* host = gate.host.load())
    host->ProcessAudio(static_cast<double*>(out), static_cast<const double*>(in), nFrames);
  else
    std::fill_n(static_cast<double*>(out), static_cast<std::size_t>(gate.outputChannels) * nFrames, 0.);
  gate.inside.fetch_sub(1);
  return 0;
}

std::string AudioApiName(RtAudio::Api api) { return RtAudio::getApiName(api); }

// Probing a machine without a sound card, sequencer or JACK server makes ALSA, JACK, RtAudio and RtMidi print a
// screenful each; the host reports what matters in one line of its own instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

class NullBuffer final : public std::streambuf
{
protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer gNullBuffer;

RtAudio::Api AudioApiByName(const std::string& name)
{
  return name.empty() ? RtAudio::UNSPECIFIED : RtAudio::getCompiledApiByName(name);
}

// The devices of an audio system other than JACK that can play, probed without disturbing a running stream.
std::vector<RtAudio::DeviceInfo> ProbeOutputDevices(RtAudio::Api api)
{
  std::vector<RtAudio::DeviceInfo> devices;
  try
  {
    RtAudio probe(api);
    probe.showWarnings(false);
    for (unsigned i = 0, n = probe.getDeviceCount(); i < n; ++i)
    {
      RtAudio::DeviceInfo info = probe.getDeviceInfo(i);
      if (info.probed && info.outputChannels > 0)
        devices.push_back(std::move(info));
    }
  }
  catch (const RtAudioError&)
  {
  }
  return devices;
}

// Stops and closes a stream; true once it is closed.
bool StopAndClose(RtAudio& audio)
{
  try
  {
    if (audio.isStreamRunning())
      audio.stopStream();
    if (audio.isStreamOpen())
      audio.closeStream();
  }
  catch (const RtAudioError&)
  {
  }
  return !audio.isStreamOpen();
}

// A name that chooses a MIDI port: neither off nor empty (a settings file may hold an empty one).
bool ChoosesPort(const std::string& name) { return !name.empty() && name != kMidiOffName; }
}  // namespace

AppHost::AppHost(const Factory& factory, Identity identity)
  : mIdentity(std::move(identity)), mMidi(mIdentity.product, *this)
{
  InstanceInfo info;
  info.api = kAPIAPP;
  info.edition = EEdition::Instrument;
  info.host = this;
  mPlug = factory(info);
  if (!mPlug)
    throw std::runtime_error("the plug-in could not be created");
  AppHost* expected = nullptr;
  if (!gHost.compare_exchange_strong(expected, this))
    throw std::logic_error("only one standalone host may exist at a time");
  mSettingsFile = AppSettingsFile(mIdentity.product);
  snd_lib_error_set_handler(QuietAlsa);
  QuietenJack();
  mSavedCerr = std::cerr.rdbuf(&gNullBuffer);
}

AppHost::~AppHost()
{
  CloseWindow();
  mEditor.reset();
  CloseDevices();
  mPlug.reset();
  std::cerr.rdbuf(mSavedCerr);
  gHost.store(nullptr);
}

AppHost* AppHost::Instance() { return gHost.load(); }

std::optional<IMidiMsg> AppHost::ChannelMessage(const unsigned char* bytes, std::size_t size, int offset)
{
  if (!bytes || size < 2)
    return std::nullopt;
  const unsigned char status = bytes[0];
  if (status < 0x80 || status >= 0xF0)
    return std::nullopt;
  const unsigned kind = status & 0xF0u;
  const std::size_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  if (size < needed || bytes[1] >= 0x80 || (needed == 3 && bytes[2] >= 0x80))
    return std::nullopt;
  return IMidiMsg(offset, status, bytes[1], needed == 3 ? bytes[2] : 0);
}

void AppHost::AudioOpened(RtAudio::Api api, const std::string& device, unsigned rate, bool standIn, bool kept)
{
  // The default device plays in place of a chosen one that is missing or would not open; the settings keep the
  // user's choice, which the idle tick goes back to once it is there. A rate the program does not offer (a JACK
  // server's own) is played but not kept: the chosen one stays. What the program took where the user chose
  // nothing stays out of the settings: it follows the sound cards.
  if (standIn)
    mStandInDevice = device;
  else if (kept)
  {
    mSettings.audioApi = RtAudio::getApiName(api);
    mSettings.audioDevice = device;
    if (AppSettings::TakesSampleRate(rate))
      mSettings.sampleRate = static_cast<int>(rate);
  }
  // A JACK device that does not take the connection yet is waited for, as the title says.
  const std::string link = JackLinkNote();
  std::fprintf(stderr, "Tessaloom: audio through %s, %s, %u Hz, %d frames%s%s\n",
               RtAudio::getApiDisplayName(api).c_str(), device.c_str(), rate, mSliceFrames.load(),
               mStandInDevice.empty() ? "" : (" (" + mSettings.audioDevice + " is not available)").c_str(),
               link.empty() ? "" : ("; " + link).c_str());
  mAudioProblem.clear();
  UpdateTitle();
}

bool AppHost::Init()
{
  if (mSettingsFile)
  {
    // A settings save (or the copy of an unreadable file) cut short by a crash left its temporary beside the file.
    const std::string name = mSettingsFile->filename().string();
    os::RemoveStaleTemporaries(mSettingsFile->parent_path(), [&name](const std::string& target)
                               { return target == name || os::IsUnreadableCopyName(target, name); });
    mSettings = LoadAppSettings(*mSettingsFile, mSettingsFileState);
    if (!mSettingsFileState.note.empty())
      std::fprintf(stderr, "Tessaloom: settings: %s (%s)\n", mSettingsFileState.note.c_str(),
                   mSettingsFileState.details.c_str());
  }
  const bool midi = InitMidi();
  OpenChosenMidiPorts();
  return midi;
}

bool AppHost::InitMidi()
{
  if (IsIOOff())
    return true;
  std::string why;
  if (mMidi.Make([this] { return OpenJack(); }, why))
    return true;
  ReleaseUnusedJack();
  std::fprintf(stderr, "Tessaloom: no MIDI (%s)\n", why.c_str());
  return false;
}

void AppHost::CloseMidi()
{
  mMidi.Close();
  ReleaseUnusedJack();
}

void AppHost::MidiServerLost()
{
  mMidi.ServerLost();
  if (ChoosesPort(mSettings.midiInput))
    mMidiInProblem = "MIDI input " + mSettings.midiInput + " is not there";
  if (ChoosesPort(mSettings.midiOutput))
    mMidiOutProblem = "MIDI output " + mSettings.midiOutput + " is not there";
  UpdateTitle();
}

void AppHost::RemakeMidi()
{
  if (IsIOOff())
    return;
  std::string why;
  if (!mMidi.Make([this] { return OpenJack(); }, why))
    ReleaseUnusedJack();
  OpenChosenMidiPorts();
}

void AppHost::OpenChosenMidiPorts()
{
  if (ChoosesPort(mSettings.midiInput) && !mMidi.IsOpen(AppMidi::Direction::kIn))
    SelectMidiInputPort(mSettings.midiInput);
  if (ChoosesPort(mSettings.midiOutput) && !mMidi.IsOpen(AppMidi::Direction::kOut))
    SelectMidiOutputPort(mSettings.midiOutput);
}

void AppHost::WatchMidi()
{
  // A chosen port that is not open yet (its source not started, or its client gone with a JACK server), or whose
  // JACK client came or went, is tried again now and then; a JACK client needs no running server to fail quickly.
  mFollower.KeepFollowing(mSettings);
  const bool inWanted = ChoosesPort(mSettings.midiInput) &&
                        (!mMidi.IsOpen(AppMidi::Direction::kIn) || mMidi.Stale() || mFollower.FollowsMidiIn());
  const bool outWanted = ChoosesPort(mSettings.midiOutput) &&
                         (!mMidi.IsOpen(AppMidi::Direction::kOut) || mMidi.Stale() || mFollower.FollowsMidiOut());
  const auto now = std::chrono::steady_clock::now();
  if (IsIOOff() || (!inWanted && !outWanted) || now - mLastMidiAttempt < kAudioRetryInterval)
    return;
  mLastMidiAttempt = now;
  if (mMidi.Stale() || !mMidi.Made())
    RemakeMidi();
  else
  {
    const JackFollower::Reopen reopen = mFollower.CheckFollowedMidiPorts(
      mSettings, mMidi.IsOpen(AppMidi::Direction::kIn), mMidi.IsOpen(AppMidi::Direction::kOut));
    if (reopen.in)
      SelectMidiInputPort(mSettings.midiInput);
    if (reopen.out)
      SelectMidiOutputPort(mSettings.midiOutput);
    OpenChosenMidiPorts();
  }
}

std::vector<std::string> AppHost::MidiInputPorts() { return mMidi.Ports(AppMidi::Direction::kIn); }

std::vector<std::string> AppHost::MidiOutputPorts() { return mMidi.Ports(AppMidi::Direction::kOut); }

bool AppHost::SelectMidiInputPort(const std::string& name)
{
  mSettings.midiInput = name;
  return SelectMidiPort(AppMidi::Direction::kIn, name);
}

bool AppHost::SelectMidiOutputPort(const std::string& name)
{
  mSettings.midiOutput = name;
  return SelectMidiPort(AppMidi::Direction::kOut, name);
}

bool AppHost::SelectMidiPort(AppMidi::Direction direction, const std::string& name)
{
  if (IsIOOff())
    return false;
  const bool in = direction == AppMidi::Direction::kIn;
  // Ports of a JACK server that went away are made anew, which opens the chosen ports, this one among them.
  if (mMidi.Stale())
  {
    RemakeMidi();
    return mMidi.Made() && (!ChoosesPort(name) || mMidi.IsOpen(direction));
  }
  std::string& problem = in ? mMidiInProblem : mMidiOutProblem;
  problem.clear();
  const std::string what = std::string(in ? "MIDI input " : "MIDI output ") + name;
  bool selected = false;
  if (!ChoosesPort(name))
  {
    mMidi.Open(direction, {});
    selected = mMidi.Made();
  }
  else if (mMidi.ThroughJack() && mFollower.PeerGone(ClientOf(name)))
  {
    mMidi.Open(direction, {});
    problem = what + " is not there";
  }
  else
  {
    switch (mMidi.Open(direction, name))
    {
      case AppMidi::Opened::kYes: selected = true; break;
      case AppMidi::Opened::kMissing: problem = what + " is not there"; break;
      case AppMidi::Opened::kFailed: problem = what + " could not be opened"; break;
    }
  }
  UpdateTitle();
  return selected;
}

bool AppHost::SaveSettings()
{
  if (!mSettingsFile)
    return false;
  std::string error;
  const std::string statement = mSettingsFileState.Statement();
  const std::string details = mSettingsFileState.Details();
  const bool saved = SaveAppSettings(*mSettingsFile, mSettings, mSettingsFileState, &error);
  if (!saved)
    std::fprintf(stderr, "Tessaloom: %s\n", error.c_str());
  else if (mSettingsFileState.Statement() != statement)
    std::fprintf(stderr, "Tessaloom: settings: %s\n",
                 mSettingsFileState.Statement().empty() ? "the choices are saved again"
                                                        : mSettingsFileState.Statement().c_str());
  if (mSettingsFileState.Statement() != statement || mSettingsFileState.Details() != details)
    UpdateTitle();
  return saved;
}

bool AppHost::IsAudioRunning() const
{
  if (mJackAudio)
    return JackAudioRunning();
  return mAudio && mAudio->isStreamRunning() && !mAudioFailed.load();
}

void AppHost::CloseAudio()
{
  if (mJackAudio)
    CloseJackAudio();
  if (!mAudio)
    return;
  // Stopping waits on the device or audio server, which may be going away just then: the stop and close run on a
  // thread of their own, waited for a bounded time.
  auto closed = std::make_shared<std::promise<bool>>();
  std::future<bool> result = closed->get_future();
  RtAudio* audio = mAudio.get();
  try
  {
    std::thread([audio, closed] { closed->set_value(StopAndClose(*audio)); }).detach();
  }
  catch (const std::system_error&)
  {
    closed->set_value(StopAndClose(*audio));
  }
  const bool done = result.wait_for(kAudioCloseLimit) == std::future_status::ready && result.get();
  if (mGate)
    mGate->Shut();
  if (done)
  {
    mAudio.reset();
    mGate.reset();
    return;
  }
  // Destroying it under the thread still busy with it would be worse than leaving it: its callbacks find the gate
  // shut.
  std::fprintf(stderr, "Tessaloom: the audio stream did not close; leaving it\n");
#if defined(__SANITIZE_ADDRESS__)
  // Left on purpose, with all it holds: no leak for the leak checker to report at exit.
  __lsan_ignore_object(mAudio.get());
  __lsan_ignore_object(mGate.get());
#endif
  static_cast<void>(mAudio.release());
  static_cast<void>(mGate.release());
}

void AppHost::CloseDevices()
{
  CloseAudio();
  CloseMidi();
  CloseJack();
}

bool AppHost::TryToChangeAudio()
{
  mAudioLost = false;
  mAudioLostAt = mLastAudioAttempt = std::chrono::steady_clock::now();
  const bool opened = OpenAudio(true);
  // A JACK server that is not there yet (or plays nothing the program takes) is looked for as one that went away
  // is, so the program plays once it comes.
  mAudioLost = !opened && mTriedApi == RtAudio::UNIX_JACK;
  // The chosen peers are listened for from the start, not from the window's first tick.
  FollowJackPeers();
  return opened;
}

bool AppHost::OpenAudio(bool report)
{
  if (IsIOOff())
    return true;
  CloseAudio();
  mAudioFailed.store(false);
  mStandInDevice.clear();
  mJackOpenFailed = false;
  const RtAudio::Api api = ChosenApi();
  mTriedApi = api;
  if (api == RtAudio::UNIX_JACK)
    return OpenJackAudio(report);
  try
  {
    mAudio = std::make_unique<RtAudio>(api);
    mAudio->showWarnings(false);
    mGate = std::make_unique<AudioGate>(this);
    const unsigned count = mAudio->getDeviceCount();
    std::vector<RtAudio::DeviceInfo> infos;
    for (unsigned i = 0; i < count; ++i)
      infos.push_back(mAudio->getDeviceInfo(i));
    std::optional<unsigned> chosen;
    for (unsigned i = 0; i < count && !chosen; ++i)
      if (infos[i].probed && infos[i].outputChannels > 0 && infos[i].name == mSettings.audioDevice)
        chosen = i;
    std::optional<unsigned> fallback;
    if (count > 0)
    {
      const unsigned device = mAudio->getDefaultOutputDevice();
      if (device < count && device != chosen && infos[device].outputChannels > 0)
        fallback = device;
    }
    std::string why = "no audio device";
    std::optional<unsigned> opened;
    if (chosen && OpenAudioDevice(*chosen, infos[*chosen], why))
      opened = chosen;
    else if (fallback && OpenAudioDevice(*fallback, infos[*fallback], why))
      opened = fallback;
    if (!opened)
      return AudioUnavailable(why, report);
    AudioOpened(mAudio->getCurrentApi(), infos[*opened].name, mAudio->getStreamSampleRate(),
                opened != chosen && !mSettings.audioDevice.empty());
    return true;
  }
  catch (const RtAudioError& e)
  {
    return AudioUnavailable(e.getMessage(), report);
  }
}

RtAudio::Api AppHost::ChosenApi()
{
  const RtAudio::Api chosen = AudioApiByName(mSettings.audioApi);
  if (chosen != RtAudio::UNSPECIFIED)
    return chosen;
  // As RtAudio picks when none is named, but JACK is asked through our client: RtAudio's would be a client of its
  // own.
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis)
    if (!OutputDevices(AudioApiName(api)).empty())
      return api;
  return apis.empty() ? RtAudio::UNSPECIFIED : apis.front();
}

std::vector<RtAudio::DeviceInfo> AppHost::OutputDevices(const std::string& apiName)
{
  const RtAudio::Api api = AudioApiByName(apiName);
  if (api == RtAudio::UNSPECIFIED)
  {
    const RtAudio::Api resolved = ChosenApi();
    return resolved == RtAudio::UNSPECIFIED ? std::vector<RtAudio::DeviceInfo>{}
                                            : OutputDevices(AudioApiName(resolved));
  }
  if (api != RtAudio::UNIX_JACK)
    return ProbeOutputDevices(api);
  // RtAudio's JACK devices: the clients with audio ports, at the server's one rate.
  return JackOutputDevices();
}

bool AppHost::OpenAudioDevice(unsigned device, const RtAudio::DeviceInfo& info, std::string& why)
{
  try
  {
    const int maxIn = std::min(mPlug->MaxNChannels(kInput), kMaxChannels);
    const int maxOut = std::min(mPlug->MaxNChannels(kOutput), kMaxChannels);
    unsigned rate = static_cast<unsigned>(mSettings.sampleRate);
    if (!info.sampleRates.empty() &&
        std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) == info.sampleRates.end())
      rate = info.preferredSampleRate ? info.preferredSampleRate : info.sampleRates.back();

    RtAudio::StreamParameters out;
    out.deviceId = device;
    out.nChannels = std::min<unsigned>(info.outputChannels, static_cast<unsigned>(maxOut));
    RtAudio::StreamParameters in;
    in.deviceId = device;
    in.nChannels = std::min<unsigned>(info.inputChannels, static_cast<unsigned>(maxIn));
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_NONINTERLEAVED;
    options.streamName = mIdentity.product;
    mGate->outputChannels = out.nChannels;
    unsigned frames = 0;
    auto open = [&](bool duplex)
    {
      frames = static_cast<unsigned>(mSettings.blockSize);
      mAudio->openStream(&out, duplex ? &in : nullptr, RTAUDIO_FLOAT64, rate, &frames, AudioCallback, mGate.get(),
                         &options, OnAudioError);
      SetDeviceChannels(duplex ? static_cast<int>(in.nChannels) : 0, static_cast<int>(out.nChannels));
      return mAudio->isStreamOpen();
    };
    // A device without inputs, or one that refuses duplex, still plays.
    if (!(in.nChannels > 0 && open(true)))
      open(false);
    if (!mAudio->isStreamOpen())
    {
      why = "the audio device " + info.name + " could not be opened";
      return false;
    }
    PrepareProcessing(mAudio->getStreamSampleRate(), static_cast<int>(frames), mInputChannels,
                      static_cast<int>(out.nChannels));
    mAudioFailed.store(false);
    mAudioWarnings.store(0);
    mAudioCallbacks.store(0);
    mWarningWindowStart = std::chrono::steady_clock::now();
    mAudio->startStream();
    if (mAudio->isStreamRunning())
      return true;
    why = "the audio device " + info.name + " did not start";
  }
  catch (const RtAudioError& e)
  {
    why = e.getMessage();
  }
  try
  {
    if (mAudio->isStreamOpen())
      mAudio->closeStream();
  }
  catch (const RtAudioError&)
  {
  }
  return false;
}

void AppHost::SetDeviceChannels(int inputChannels, int outputChannels)
{
  mSliceFrames.store(0);
  mInputChannels = std::clamp(inputChannels, 0, kMaxChannels);
  mOutputChannels = std::clamp(outputChannels, 0, kMaxChannels);
}

void AppHost::PrepareProcessing(double sampleRate, int sliceFrames, int inputChannels, int outputChannels)
{
  SetDeviceChannels(inputChannels, outputChannels);
  const int slice = std::clamp(sliceFrames, 1, AppSettings::kMaxBlockSize);
  // One silent input slice, then one discard slice per output channel the device does not have, each with room for
  // the longest slice.
  constexpr std::size_t kRoom = AppSettings::kMaxBlockSize;
  mScratch.assign(kRoom * (1 + kMaxChannels), 0.);
  for (int c = 0; c < kMaxChannels; ++c)
    mOutPtrs[static_cast<std::size_t>(c)] = mScratch.data() + kRoom * (1 + static_cast<std::size_t>(c));
  mSliceFrames.store(slice);
  mPlug->SetSampleRate(sampleRate);
  mPlug->SetBlockSize(slice);
  mPlug->SetChannelConnections(mInputChannels, mOutputChannels);
  mPlug->ResetProcessing();
  // No stream took the MIDI input's messages meanwhile. Those queued are over by now, but for the notes they leave
  // held, as a source whose server started a moment before the audio did plays them: those sound from the start,
  // given to the plug-in here, before the stream's first block.
  std::array<std::array<uint8_t, 128>, 16> held{};
  for (IMidiMsg msg; mMidiToAudio.Pop(msg);)
    if (const IMidiMsg::EStatusMsg kind = msg.StatusMsg(); kind == IMidiMsg::kNoteOn || kind == IMidiMsg::kNoteOff)
      held[msg.mStatus & 0x0Fu][msg.mData1 & 0x7Fu] = kind == IMidiMsg::kNoteOn ? msg.mData2 : 0;
  if (mMidiToAudioFull.exchange(false))
    return;
  for (std::size_t channel = 0; channel < held.size(); ++channel)
    for (std::size_t note = 0; note < held[channel].size(); ++note)
      if (held[channel][note] > 0)
        PassMidi(IMidiMsg(0, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), held[channel][note]));
}

bool AppHost::AudioUnavailable(std::string why, bool report, std::string advice)
{
  CloseAudio();
  if (report)
  {
    mAudioProblem = why.empty() ? "no audio device" : std::move(why);
    mAudioAdvice = std::move(advice);
    std::fprintf(stderr, "Tessaloom: %s; running silent (%s)\n", mAudioProblem.c_str(), mAudioAdvice.c_str());
  }
  UpdateTitle();
  return false;
}

void AppHost::ProcessAudio(double* out, const double* in, unsigned nFrames)
{
  DenormalGuard denormals;
  mAudioCallbacks.fetch_add(1, std::memory_order_relaxed);
  const int sliceFrames = mSliceFrames.load(std::memory_order_relaxed);
  if (sliceFrames <= 0)
  {
    std::fill_n(out, static_cast<std::size_t>(mOutputChannels) * nFrames, 0.);
    return;
  }
  const int maxIn = std::min(mPlug->MaxNChannels(kInput), kMaxChannels);
  const int maxOut = std::min(mPlug->MaxNChannels(kOutput), kMaxChannels);
  mSliceStart = 0;
  IMidiMsg msg;
  while (mMidiToAudio.Pop(msg))
    PassMidi(msg);
  if (mReleaseHeld.load(std::memory_order_relaxed) && mReleaseHeld.exchange(false))
    for (int channel = 0; channel < 16; ++channel)
      for (int note = 0; note < 128; ++note)
        if (std::exchange(mHeldNotes[static_cast<std::size_t>(channel)][static_cast<std::size_t>(note)], false))
          PassMidi(IMidiMsg(0, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0));
  sample* silence = mScratch.data();
  std::array<sample*, kMaxChannels> outs = mOutPtrs;
  // The plug-in takes a message when it is given it: slices begin where the block's timed messages are due.
  mSlicer.Begin(nFrames, static_cast<unsigned>(sliceFrames), mPlug->GetSampleRate());
  for (MidiSlicer::Slice slice; mSlicer.Next(slice);)
  {
    const unsigned done = mSliceStart = slice.start;
    for (std::size_t i = 0; i < slice.count; ++i)
      PassMidi(slice.messages[i]);
    for (int c = 0; c < maxIn; ++c)
      mInPtrs[static_cast<std::size_t>(c)] =
        c < mInputChannels && in ? const_cast<double*>(in) + static_cast<std::size_t>(c) * nFrames + done : silence;
    for (int c = 0; c < std::min(maxOut, mOutputChannels); ++c)
      outs[static_cast<std::size_t>(c)] = out + static_cast<std::size_t>(c) * nFrames + done;
    mPlug->ProcessBuffers(mInPtrs.data(), outs.data(), static_cast<int>(slice.frames));
  }
  // Device channels the plug-in has no output for stay silent.
  for (int c = maxOut; c < mOutputChannels; ++c)
    std::fill_n(out + static_cast<std::size_t>(c) * nFrames, nFrames, 0.);
}

void AppHost::PassMidi(const IMidiMsg& msg)
{
  TrackHeldNote(msg);
  mPlug->ReceiveMidiMsg(msg);
}

void AppHost::TrackHeldNote(const IMidiMsg& msg)
{
  const IMidiMsg::EStatusMsg kind = msg.StatusMsg();
  if (kind != IMidiMsg::kNoteOn && kind != IMidiMsg::kNoteOff)
    return;
  // A note-on of velocity 0 ends a note.
  mHeldNotes[static_cast<std::size_t>(msg.mStatus & 0x0F)][static_cast<std::size_t>(msg.mData1 & 0x7F)] =
    kind == IMidiMsg::kNoteOn && msg.mData2 > 0;
}

void AppHost::ReceiveMidiBytes(const unsigned char* bytes, std::size_t size)
{
  if (const std::optional<IMidiMsg> msg = ChannelMessage(bytes, size, 0); msg && !mMidiToAudio.Push(*msg))
    mMidiToAudioFull.store(true);
}

bool AppHost::SendMidiMsg(const IMidiMsg& msg)
{
  // The plug-in sends from its audio work only. In a JACK cycle whose client carries the MIDI output too, the
  // message goes out in the same cycle at its frame (never before one written earlier), to whatever is connected to
  // the port, chosen or not; otherwise the idle tick sends it to the chosen port.
  if (mBlockMidiOut)
    return WriteJackMidi(msg);
  if (!mMidi.OutputOpen())
    return false;
  return mMidiFromAudio.Push(msg);
}

visage::ApplicationEditor* AppHost::Editor() { return mEditor ? mEditor->Editor() : nullptr; }

visage::Window* AppHost::Window() { return mEditor ? mEditor->Window() : nullptr; }

std::unique_ptr<EditorWindow> AppHost::MakeEditorWindow()
{
  auto editor = std::make_unique<EditorWindow>(*mPlug, [this] { IdleTick(); });
  // The program's two shortcuts, when no frame of the editor took the key: Ctrl+, preferences, Ctrl+Q quit.
  editor->onUnhandledKey = [this](const visage::KeyEvent& e)
  {
    if (!e.isCtrlDown() || e.code != visage::KeyCode::Character)
      return false;
    if (e.character == U',')
      ShowPreferences();
    else if (e.character == U'q')
      Quit();
    else
      return false;
    return true;
  };
  return editor;
}

bool AppHost::OpenWindow(const std::string& title, std::string* error)
{
  CloseWindow();
  if (!mEditor)
    mEditor = MakeEditorWindow();
  mTitle = title;
  const float scale = visage::defaultDisplayScale();
  const int deviceWidth = static_cast<int>(std::lround(mPlug->GetEditorWidth() * scale));
  const int deviceHeight = static_cast<int>(std::lround(mPlug->GetEditorHeight() * scale));
  visage::WindowOptions options;
  options.title = title;
  options.windowClass = mIdentity.windowClass;
  options.width = static_cast<float>(deviceWidth) / scale;
  options.height = static_cast<float>(deviceHeight) / scale;
  if (const auto area = QueryWorkArea(); area && area->width > 0 && area->height > 0)
  {
    const WorkArea placed = PlaceInWorkArea(deviceWidth, deviceHeight, *area);
    options.x = placed.x;
    options.y = placed.y;
    options.width = static_cast<float>(placed.width) / scale;
    options.height = static_cast<float>(placed.height) / scale;
  }
  if (!mEditor->OpenTopLevel(std::move(options), error))
    return false;
  UpdateTitle();
  return true;
}

void AppHost::CloseWindow()
{
  if (mEditor)
    mEditor->Close();
}

std::unique_ptr<EditorWindow> AppHost::ReleaseWindow()
{
  if (!mEditor || !mEditor->Window())
    return nullptr;
  mEditor->CloseUI();
  mEditor->onUnhandledKey = nullptr;
  return std::move(mEditor);
}

void AppHost::Run()
{
  if (visage::Window* window = Window())
    window->runEventLoop();
}

void AppHost::Quit()
{
  if (visage::Window* window = Window())
    window->quit();
}

void AppHost::IdleTick()
{
  mPlug->IdleTick();
  IMidiMsg msg;
  while (mMidiFromAudio.Pop(msg))
  {
    if (msg.StatusMsg() == IMidiMsg::kNone)
      continue;
    const unsigned char kind = msg.mStatus & 0xF0;
    const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    mMidi.Send(bytes, (kind == 0xC0 || kind == 0xD0) ? 2 : 3);
  }
  WatchJack();
  WatchAudio();
  WatchMidi();
}

bool AppHost::WarningsSayStreamIsLost()
{
  // A stream whose writes all fail warns on every block. PulseAudio absorbs under-runs itself, so there that alone
  // means the server is gone. ALSA warns of every under-run too, which an overloaded machine may have on every
  // block; a device that is gone also leaves nothing to pace the stream, which then runs far faster than its rate.
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - mWarningWindowStart).count();
  if (seconds < 1.)
    return false;
  const uint64_t warnings = mAudioWarnings.exchange(0);
  const uint64_t callbacks = mAudioCallbacks.exchange(0);
  mWarningWindowStart = now;
  if (callbacks < kMinWatchedCallbacks || warnings < callbacks)
    return false;
  if (mAudio->getCurrentApi() == RtAudio::LINUX_PULSE)
    return true;
  const double blocks = seconds * mPlug->GetSampleRate() / std::max(mSliceFrames.load(), 1);
  return static_cast<double>(callbacks) > 2. * blocks;
}

void AppHost::WatchAudio()
{
  // A stream fails on its own when its device or audio system goes away. RtAudio reports an error, or (PulseAudio,
  // ALSA) a warning on every block while the stream runs on. The JACK client's server going is seen by the idle
  // tick.
  const bool failed = mAudioFailed.exchange(false);
  const auto now = std::chrono::steady_clock::now();
  if (mAudio && (failed || !mAudio->isStreamRunning() || WarningsSayStreamIsLost()))
  {
    mStandInDevice.clear();
    AudioUnavailable("the audio device stopped");
    mAudioLost = true;
    mAudioLostAt = mLastAudioAttempt = now;
    return;
  }
  // The same device is tried again now and then, so a restarted audio server or a device plugged back in plays
  // without the user's help; a failed try says nothing new. After the first minute the tries grow rare: RtAudio
  // keeps a little memory of every failed PulseAudio open; a JACK server is looked for as often for good. While a
  // stand-in plays, it gives way only once the chosen device is listed again.
  const bool lost = mAudioLost && !AudioOpen();
  const auto interval = now - mAudioLostAt < kAudioRetryPeriod || mTriedApi == RtAudio::UNIX_JACK
                          ? kAudioRetryInterval
                          : kAudioRetryLateInterval;
  if ((!lost && mStandInDevice.empty()) || now - mLastAudioAttempt < interval)
    return;
  mLastAudioAttempt = now;
  if (!lost && !ChosenDeviceIsThere())
    return;
  if (!OpenAudio(!lost))
  {
    mAudioLost = true;
    return;
  }
  mAudioLost = false;
  // MIDI comes back with the audio: ports made anew where they died with their server, the chosen ones opened
  // again.
  if (lost && (mMidi.Stale() || !mMidi.Made()))
    RemakeMidi();
}

bool AppHost::ChosenDeviceIsThere()
{
  if (ChosenApi() == RtAudio::UNIX_JACK && mFollower.PeerGone(mSettings.audioDevice))
    return false;
  const std::vector<RtAudio::DeviceInfo> devices = OutputDevices(mSettings.audioApi);
  return std::any_of(devices.begin(), devices.end(),
                     [&](const RtAudio::DeviceInfo& info) { return info.name == mSettings.audioDevice; });
}

void AppHost::UpdateTitle()
{
  visage::Window* window = Window();
  if (!window)
    return;
  std::string notes;
  const auto add = [&notes](const std::string& note)
  {
    if (!note.empty())
      notes += (notes.empty() ? "" : "; ") + note;
  };
  // The settings file's short statement leads and its details (paths, the parser's words) close the title, named
  // as the settings', so what a window's width cuts off is the detail.
  add(mSettingsFileState.Statement());
  if (!mAudioProblem.empty())
    add(mAudioProblem + ": " + mAudioAdvice);
  if (!mStandInDevice.empty())
    add(mSettings.audioDevice + " is not available; playing through " + mStandInDevice);
  add(JackLinkNote());
  add(JackCyclesNote());
  add(mMidiInProblem);
  add(mMidiOutProblem);
  const std::string details = mSettingsFileState.Details();
  if (!details.empty())
    notes += " (settings: " + details + ")";
  window->setTitle(notes.empty() ? mTitle : mTitle + " - " + notes);
}

void AppHost::ShowPreferences()
{
  if (!Editor())
    return;
  mPreferenceLists = {};
  PreferenceLists& lists = mPreferenceLists;
  const bool off = IsIOOff();
  visage::PopupMenu menu("Preferences");
  if (off)
    menu.addOption(kPrefNone, "Audio and MIDI are off (--no-io)", false);

  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  visage::PopupMenu systems("Audio system");
  for (RtAudio::Api api : apis)
  {
    lists.apis.push_back(AudioApiName(api));
    const bool current = lists.apis.back() == mSettings.audioApi;
    systems.addOption(kPrefApi + static_cast<int>(lists.apis.size()) - 1,
                      (current ? "* " : "") + RtAudio::getApiDisplayName(api), !off);
  }
  menu.addSubMenu(systems);

  visage::PopupMenu devices("Audio device");
  visage::PopupMenu rates("Sample rate");
  // A JACK server runs at one rate of its own, the rate of every device it lists.
  std::optional<unsigned> serverRate;
  if (!off)
  {
    const bool jack = AudioApiByName(mSettings.audioApi) == RtAudio::UNIX_JACK ||
                      (mSettings.audioApi.empty() && mTriedApi == RtAudio::UNIX_JACK);
    for (const RtAudio::DeviceInfo& info : OutputDevices(mSettings.audioApi))
    {
      lists.devices.push_back(info.name);
      if (info.name == mSettings.audioDevice)
        lists.rates.assign(info.sampleRates.begin(), info.sampleRates.end());
      if (jack && !info.sampleRates.empty())
        serverRate = info.sampleRates.front();
    }
  }
  for (std::size_t i = 0; i < lists.devices.size(); ++i)
    devices.addOption(kPrefDevice + static_cast<int>(i),
                      (lists.devices[i] == mSettings.audioDevice ? "* " : "") + lists.devices[i]);
  if (lists.devices.empty())
    devices.addOption(kPrefNone, "No device found", false);
  menu.addSubMenu(devices);
  // Only rates the settings file takes back are offered. A JACK server's rate is the server's to change: one the
  // program does not take is said, and no other is offered in its place.
  if (serverRate)
    lists.rates = {*serverRate};
  std::erase_if(lists.rates, [](unsigned rate) { return !AppSettings::TakesSampleRate(rate); });
  if (serverRate && !AppSettings::TakesSampleRate(*serverRate))
    rates.addOption(kPrefNone, "The JACK server runs at " + std::to_string(*serverRate) + " Hz: its rate must change",
                    false);
  else if (lists.rates.empty())
    lists.rates.assign(std::begin(kFallbackRates), std::end(kFallbackRates));
  for (std::size_t i = 0; i < lists.rates.size(); ++i)
    rates.addOption(kPrefRate + static_cast<int>(i),
                    (static_cast<int>(lists.rates[i]) == mSettings.sampleRate ? "* " : "") +
                      std::to_string(lists.rates[i]) + " Hz",
                    !off);
  menu.addSubMenu(rates);

  visage::PopupMenu blocks("Block size");
  for (std::size_t i = 0; i < std::size(kBlockSizes); ++i)
    blocks.addOption(kPrefBlock + static_cast<int>(i),
                     (kBlockSizes[i] == mSettings.blockSize ? "* " : "") + std::to_string(kBlockSizes[i]) + " frames",
                     !off);
  menu.addSubMenu(blocks);

  menu.addSeparator();
  // The ports as they are now: ports that died with their JACK server, or that could not be made before, are made
  // anew (sources started since are listed by live clients anyway).
  if (!off && (mMidi.Stale() || !mMidi.Made()))
    RemakeMidi();
  lists.midiIn = MidiInputPorts();
  lists.midiOut = MidiOutputPorts();
  auto portMenu = [&](const char* title, int base, const std::vector<std::string>& ports, const std::string& chosen)
  {
    visage::PopupMenu sub(title);
    sub.addOption(base, std::string(ChoosesPort(chosen) ? "" : "* ") + "Off", !off);
    for (std::size_t i = 0; i < ports.size(); ++i)
      sub.addOption(base + 1 + static_cast<int>(i), (ports[i] == chosen ? "* " : "") + ports[i]);
    menu.addSubMenu(sub);
  };
  portMenu("MIDI input", kPrefMidiIn, lists.midiIn, mSettings.midiInput);
  portMenu("MIDI output", kPrefMidiOut, lists.midiOut, mSettings.midiOutput);

  menu.setOnSelection([this](int id) { ApplyPreference(id); });
  menu.show(Editor(), visage::Point{16.0f, 16.0f});
}

void AppHost::ApplyPreference(int id)
{
  const PreferenceLists& lists = mPreferenceLists;
  auto pick = [id](int base, std::size_t count) -> std::optional<std::size_t>
  {
    if (id < base || id >= base + static_cast<int>(count))
      return std::nullopt;
    return static_cast<std::size_t>(id - base);
  };
  bool audio = false;
  if (const auto i = pick(kPrefApi, lists.apis.size()))
  {
    mSettings.audioApi = lists.apis[*i];
    mSettings.audioDevice.clear();
    audio = true;
  }
  else if (const auto d = pick(kPrefDevice, lists.devices.size()))
  {
    mSettings.audioDevice = lists.devices[*d];
    audio = true;
  }
  else if (const auto r = pick(kPrefRate, lists.rates.size()))
  {
    mSettings.sampleRate = static_cast<int>(lists.rates[*r]);
    audio = true;
  }
  else if (const auto b = pick(kPrefBlock, std::size(kBlockSizes)))
  {
    mSettings.blockSize = kBlockSizes[*b];
    audio = true;
  }
  else if (id == kPrefMidiIn)
    SelectMidiInputPort(std::string(kMidiOffName));
  else if (const auto mi = pick(kPrefMidiIn + 1, lists.midiIn.size()))
    SelectMidiInputPort(lists.midiIn[*mi]);
  else if (id == kPrefMidiOut)
    SelectMidiOutputPort(std::string(kMidiOffName));
  else if (const auto mo = pick(kPrefMidiOut + 1, lists.midiOut.size()))
    SelectMidiOutputPort(lists.midiOut[*mo]);
  else
    return;
  if (IsIOOff())
    return;
  if (audio)
    TryToChangeAudio();
  SaveSettings();
}

bool SelectMidiOutputPort(const std::string& portName)
{
  AppHost* host = AppHost::Instance();
  if (!host || host->IsIOOff())
    return false;
  const std::string previous = host->Settings().midiOutput;
  if (host->SelectMidiOutputPort(portName) && host->Settings().midiOutput == portName)
  {
    host->SaveSettings();
    return true;
  }
  // A port that is not there leaves the saved choice as it was, and its port open again.
  host->SelectMidiOutputPort(previous);
  return false;
}
}  // namespace iplug
