// The standalone host: plug-in, devices, settings and the main window.
#include "platform/iplug/app/AppHost.h"

#include "platform/iplug/IdleTimer.h"
#include "platform/iplug/app/AppDisplay.h"
#include "platform/iplug/editor/EditorWindow.h"
#include "platform/iplug/vst3/DenormalGuard.h"
#include "platform/os/AtomicFile.h"
#include "platform/visage/ApplicationEditor.h"
#include "platform/visage/PopupMenu.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtaudio/RtAudio.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <thread>

namespace iplug
{
namespace
{
std::atomic<AppHost*> gHost{nullptr};

constexpr int kBlockSizes[] = {64, 128, 256, 512, 1024, 2048};
// How long closing waits for RtAudio's own close of a stream whose JACK server went away.
constexpr std::chrono::seconds kJackCloseLimit{2};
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
  static_cast<AppHost*>(user)->ProcessAudio(static_cast<double*>(out), static_cast<const double*>(in), nFrames);
  return 0;
}

void MidiInputCallback(double, std::vector<unsigned char>* message, void* user)
{
  if (message)
    static_cast<AppHost*>(user)->ReceiveMidiBytes(message->data(), message->size());
}

std::string AudioApiName(RtAudio::Api api) { return RtAudio::getApiName(api); }

// Probing a machine without a sound card, sequencer or JACK server makes ALSA, JACK, RtAudio and RtMidi print a
// screenful each; the host reports what matters in one line of its own instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

class NullBuffer final : public std::streambuf
{
protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
NullBuffer gNullBuffer;

// RtMidi's JACK back end needs a running server; asked without one it only leaks its buffers.
bool JackServerRunning()
{
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("TessaloomProbe", JackNoStartServer, &status);
  if (!probe)
    return false;
  jack_client_close(probe);
  return true;
}
}  // namespace

AppHost::AppHost(const Factory& factory, Identity identity) : mIdentity(std::move(identity))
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
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
  mSavedCerr = std::cerr.rdbuf(&gNullBuffer);
  mEditor = std::make_unique<EditorWindow>(*mPlug, [this] { IdleTick(); });
  // The program's two shortcuts, when no frame of the editor took the key: Ctrl+, preferences, Ctrl+Q quit.
  mEditor->onUnhandledKey = [this](const visage::KeyEvent& e)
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
}

AppHost::~AppHost()
{
  CloseWindow();
  mEditor.reset();
  CloseAudio();
  mMidiIn.reset();
  mMidiOut.reset();
  mPlug.reset();
  std::cerr.rdbuf(mSavedCerr);
  gHost.store(nullptr);
}

AppHost* AppHost::Instance() { return gHost.load(); }

bool AppHost::Init()
{
  if (mSettingsFile)
  {
    // A settings save cut short by a crash left its temporary beside the file.
    os::RemoveStaleTemporaries(mSettingsFile->parent_path(),
                               [this](const std::string& name) { return name == mSettingsFile->filename().string(); });
    std::string error;
    mSettings = LoadAppSettings(*mSettingsFile, &error);
    if (!error.empty())
      std::fprintf(stderr, "Tessaloom: %s (defaults used)\n", error.c_str());
  }
  const bool midi = InitMidi();
  if (mMidiIn && mSettings.midiInput != kMidiOffName)
    SelectMidiInputPort(mSettings.midiInput);
  if (mMidiOut && mSettings.midiOutput != kMidiOffName)
    SelectMidiOutputPort(mSettings.midiOutput);
  return midi;
}

bool AppHost::InitMidi()
{
  if (IsIOOff())
    return true;
  // The system's default MIDI first (ALSA); where it has none (no sequencer device), JACK's MIDI ports.
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  const bool haveJack = std::find(apis.begin(), apis.end(), RtMidi::UNIX_JACK) != apis.end();
  std::string why;
  for (const RtMidi::Api api : {RtMidi::UNSPECIFIED, RtMidi::UNIX_JACK})
  {
    if (api == RtMidi::UNIX_JACK && (!haveJack || !JackServerRunning()))
      break;
    try
    {
      mMidiIn = std::make_unique<RtMidiIn>(api, mIdentity.product + " MIDI In", 1024);
      mMidiIn->ignoreTypes(true, true, true);
      mMidiOut = std::make_unique<RtMidiOut>(api, mIdentity.product + " MIDI Out");
      return true;
    }
    catch (const RtMidiError& e)
    {
      if (why.empty())
        why = e.getMessage();
    }
    mMidiIn.reset();
    mMidiOut.reset();
  }
  std::fprintf(stderr, "Tessaloom: no MIDI (%s)\n", why.c_str());
  return false;
}

std::vector<std::string> AppHost::MidiInputPorts()
{
  std::vector<std::string> ports;
  try
  {
    if (mMidiIn)
      for (unsigned i = 0, n = mMidiIn->getPortCount(); i < n; ++i)
        ports.push_back(mMidiIn->getPortName(i));
  }
  catch (const RtMidiError&)
  {
  }
  return ports;
}

std::vector<std::string> AppHost::MidiOutputPorts()
{
  std::vector<std::string> ports;
  try
  {
    if (mMidiOut)
      for (unsigned i = 0, n = mMidiOut->getPortCount(); i < n; ++i)
        ports.push_back(mMidiOut->getPortName(i));
  }
  catch (const RtMidiError&)
  {
  }
  return ports;
}

bool AppHost::SelectMidiInputPort(const std::string& name)
{
  mSettings.midiInput = name;
  if (!mMidiIn)
    return false;
  try
  {
    if (mMidiInOpen)
    {
      // Closing joins RtMidi's input thread, so the queue has one producer at a time.
      mMidiIn->cancelCallback();
      mMidiIn->closePort();
      mMidiInOpen = false;
    }
    if (name == kMidiOffName)
      return true;
    const std::vector<std::string> ports = MidiInputPorts();
    const auto it = std::find(ports.begin(), ports.end(), name);
    if (it == ports.end())
      return false;
    mMidiIn->setCallback(MidiInputCallback, this);
    mMidiIn->openPort(static_cast<unsigned>(it - ports.begin()), mIdentity.product + " In");
    mMidiInOpen = true;
    return true;
  }
  catch (const RtMidiError& e)
  {
    std::fprintf(stderr, "Tessaloom: MIDI input %s: %s\n", name.c_str(), e.getMessage().c_str());
  }
  return false;
}

bool AppHost::SelectMidiOutputPort(const std::string& name)
{
  mSettings.midiOutput = name;
  if (!mMidiOut)
    return false;
  try
  {
    if (mMidiOutOpen)
    {
      mMidiOut->closePort();
      mMidiOutOpen = false;
    }
    if (name == kMidiOffName)
      return true;
    const std::vector<std::string> ports = MidiOutputPorts();
    const auto it = std::find(ports.begin(), ports.end(), name);
    if (it == ports.end())
      return false;
    mMidiOut->openPort(static_cast<unsigned>(it - ports.begin()), mIdentity.product + " Out");
    mMidiOutOpen = true;
    return true;
  }
  catch (const RtMidiError& e)
  {
    std::fprintf(stderr, "Tessaloom: MIDI output %s: %s\n", name.c_str(), e.getMessage().c_str());
  }
  return false;
}

bool AppHost::SaveSettings()
{
  if (!mSettingsFile)
    return false;
  std::string error;
  if (SaveAppSettings(*mSettingsFile, mSettings, &error))
    return true;
  std::fprintf(stderr, "Tessaloom: %s\n", error.c_str());
  return false;
}

bool AppHost::IsAudioRunning() const { return mAudio && mAudio->isStreamRunning() && !mAudioFailed.load(); }

void AppHost::CloseAudio()
{
  if (!mAudio)
    return;
  // When its JACK server goes away, RtAudio closes the stream itself on a thread of its own; stopping or closing it
  // here at the same time would free its buffers twice. Such a stream is left to that thread, whose last step
  // marks it closed; an RtAudio still busy after the limit is let go rather than destroyed under that thread.
  if (mAudio->getCurrentApi() == RtAudio::UNIX_JACK && !JackServerRunning())
  {
    const auto limit = std::chrono::steady_clock::now() + kJackCloseLimit;
    while (mAudio->isStreamOpen() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (mAudio->isStreamOpen())
    {
      std::fprintf(stderr, "Tessaloom: the JACK stream did not close; leaving it\n");
      static_cast<void>(mAudio.release());
      return;
    }
  }
  try
  {
    if (mAudio->isStreamRunning())
      mAudio->stopStream();
    if (mAudio->isStreamOpen())
      mAudio->closeStream();
  }
  catch (const RtAudioError&)
  {
  }
  mAudio.reset();
}

bool AppHost::TryToChangeAudio()
{
  mAudioLost = false;
  return OpenAudio(true);
}

bool AppHost::OpenAudio(bool report)
{
  if (IsIOOff())
    return true;
  CloseAudio();
  mAudioFailed.store(false);
  try
  {
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    if (!mSettings.audioApi.empty())
      api = RtAudio::getCompiledApiByName(mSettings.audioApi);
    mAudio = std::make_unique<RtAudio>(api);
    mAudio->showWarnings(false);
    const unsigned count = mAudio->getDeviceCount();
    std::optional<unsigned> device;
    for (unsigned i = 0; i < count && !device; ++i)
    {
      const RtAudio::DeviceInfo info = mAudio->getDeviceInfo(i);
      if (info.probed && info.outputChannels > 0 && info.name == mSettings.audioDevice)
        device = i;
    }
    if (!device && count > 0)
    {
      const unsigned fallback = mAudio->getDefaultOutputDevice();
      if (fallback < count && mAudio->getDeviceInfo(fallback).outputChannels > 0)
        device = fallback;
    }
    if (!device)
      return AudioUnavailable("no audio device", report);
    const RtAudio::DeviceInfo info = mAudio->getDeviceInfo(*device);
    const int maxIn = std::min(mPlug->MaxNChannels(kInput), kMaxChannels);
    const int maxOut = std::min(mPlug->MaxNChannels(kOutput), kMaxChannels);
    unsigned rate = static_cast<unsigned>(mSettings.sampleRate);
    if (!info.sampleRates.empty() &&
        std::find(info.sampleRates.begin(), info.sampleRates.end(), rate) == info.sampleRates.end())
      rate = info.preferredSampleRate ? info.preferredSampleRate : info.sampleRates.back();

    RtAudio::StreamParameters out;
    out.deviceId = *device;
    out.nChannels = std::min<unsigned>(info.outputChannels, static_cast<unsigned>(maxOut));
    RtAudio::StreamParameters in;
    in.deviceId = *device;
    in.nChannels = std::min<unsigned>(info.inputChannels, static_cast<unsigned>(maxIn));
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_NONINTERLEAVED;
    options.streamName = mIdentity.product;
    unsigned frames = 0;
    auto open = [&](bool duplex)
    {
      frames = static_cast<unsigned>(mSettings.blockSize);
      mAudio->openStream(&out, duplex ? &in : nullptr, RTAUDIO_FLOAT64, rate, &frames, AudioCallback, this, &options,
                         OnAudioError);
      SetDeviceChannels(duplex ? static_cast<int>(in.nChannels) : 0, static_cast<int>(out.nChannels));
      return mAudio->isStreamOpen();
    };
    // A device without inputs, or one that refuses duplex, still plays.
    if (!(in.nChannels > 0 && open(true)))
      open(false);
    if (!mAudio->isStreamOpen())
      return AudioUnavailable("the audio device " + info.name + " could not be opened", report);
    rate = mAudio->getStreamSampleRate();
    PrepareProcessing(rate, static_cast<int>(frames), mInputChannels, static_cast<int>(out.nChannels));
    mSettings.audioApi = AudioApiName(mAudio->getCurrentApi());
    mSettings.audioDevice = info.name;
    mSettings.sampleRate = static_cast<int>(rate);
    mAudioFailed.store(false);
    mAudioWarnings.store(0);
    mAudioCallbacks.store(0);
    mWarningWindowStart = std::chrono::steady_clock::now();
    mAudio->startStream();
    if (!mAudio->isStreamRunning())
      return AudioUnavailable("the audio device " + info.name + " did not start", report);
    std::fprintf(stderr, "Tessaloom: audio through %s, %s, %u Hz, %d frames\n",
                 RtAudio::getApiDisplayName(mAudio->getCurrentApi()).c_str(), info.name.c_str(), rate, mSliceFrames);
    mAudioProblem.clear();
    UpdateTitle();
    return true;
  }
  catch (const RtAudioError& e)
  {
    return AudioUnavailable(e.getMessage(), report);
  }
}

void AppHost::SetDeviceChannels(int inputChannels, int outputChannels)
{
  mSliceFrames = 0;
  mInputChannels = std::clamp(inputChannels, 0, kMaxChannels);
  mOutputChannels = std::clamp(outputChannels, 0, kMaxChannels);
}

void AppHost::PrepareProcessing(double sampleRate, int sliceFrames, int inputChannels, int outputChannels)
{
  SetDeviceChannels(inputChannels, outputChannels);
  mSliceFrames = std::clamp(sliceFrames, 1, AppSettings::kMaxBlockSize);
  // One silent input slice, then one discard slice per output channel the device does not have.
  mScratch.assign(static_cast<std::size_t>(mSliceFrames) * (1 + kMaxChannels), 0.);
  for (int c = 0; c < kMaxChannels; ++c)
    mOutPtrs[static_cast<std::size_t>(c)] = mScratch.data() + static_cast<std::size_t>(mSliceFrames) * (1 + c);
  mPlug->SetSampleRate(sampleRate);
  mPlug->SetBlockSize(mSliceFrames);
  mPlug->SetChannelConnections(mInputChannels, mOutputChannels);
  mPlug->ResetProcessing();
  mMidiToAudio.Clear();
}

bool AppHost::AudioUnavailable(std::string why, bool report)
{
  CloseAudio();
  if (report)
  {
    mAudioProblem = why.empty() ? "no audio device" : std::move(why);
    std::fprintf(stderr, "Tessaloom: %s; running silent (choose a device with Ctrl+, in the window)\n",
                 mAudioProblem.c_str());
  }
  UpdateTitle();
  return false;
}

void AppHost::ProcessAudio(double* out, const double* in, unsigned nFrames)
{
  DenormalGuard denormals;
  mAudioCallbacks.fetch_add(1, std::memory_order_relaxed);
  if (mSliceFrames <= 0)
  {
    std::fill_n(out, static_cast<std::size_t>(mOutputChannels) * nFrames, 0.);
    return;
  }
  const int maxIn = std::min(mPlug->MaxNChannels(kInput), kMaxChannels);
  const int maxOut = std::min(mPlug->MaxNChannels(kOutput), kMaxChannels);
  IMidiMsg msg;
  while (mMidiToAudio.Pop(msg))
    mPlug->ReceiveMidiMsg(msg);
  sample* silence = mScratch.data();
  std::array<sample*, kMaxChannels> outs = mOutPtrs;
  for (unsigned done = 0; done < nFrames;)
  {
    const unsigned n = std::min(nFrames - done, static_cast<unsigned>(mSliceFrames));
    for (int c = 0; c < maxIn; ++c)
      mInPtrs[static_cast<std::size_t>(c)] =
        c < mInputChannels && in ? const_cast<double*>(in) + static_cast<std::size_t>(c) * nFrames + done : silence;
    for (int c = 0; c < std::min(maxOut, mOutputChannels); ++c)
      outs[static_cast<std::size_t>(c)] = out + static_cast<std::size_t>(c) * nFrames + done;
    mPlug->ProcessBuffers(mInPtrs.data(), outs.data(), static_cast<int>(n));
    done += n;
  }
  // Device channels the plug-in has no output for stay silent.
  for (int c = maxOut; c < mOutputChannels; ++c)
    std::fill_n(out + static_cast<std::size_t>(c) * nFrames, nFrames, 0.);
}

void AppHost::ReceiveMidiBytes(const unsigned char* bytes, std::size_t size)
{
  if (!bytes || size < 2)
    return;
  const unsigned char status = bytes[0];
  if (status < 0x80 || status >= 0xF0)
    return;  // system messages are not the plug-in's
  const unsigned kind = status & 0xF0u;
  const std::size_t needed = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  if (size < needed || bytes[1] >= 0x80 || (needed == 3 && bytes[2] >= 0x80))
    return;
  mMidiToAudio.Push(IMidiMsg(0, status, bytes[1], needed == 3 ? bytes[2] : 0));
}

bool AppHost::SendMidiMsg(const IMidiMsg& msg)
{
  if (!mMidiOutOpen.load(std::memory_order_relaxed))
    return false;
  return mMidiFromAudio.Push(msg);
}

visage::ApplicationEditor* AppHost::Editor() { return mEditor ? mEditor->Editor() : nullptr; }

visage::Window* AppHost::Window() { return mEditor ? mEditor->Window() : nullptr; }

bool AppHost::OpenWindow(const std::string& title, std::string* error)
{
  CloseWindow();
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
    if (!mMidiOut || !mMidiOutOpen || msg.StatusMsg() == IMidiMsg::kNone)
      continue;
    const unsigned char kind = msg.mStatus & 0xF0;
    const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
    try
    {
      mMidiOut->sendMessage(bytes, (kind == 0xC0 || kind == 0xD0) ? 2 : 3);
    }
    catch (const RtMidiError&)
    {
    }
  }
  WatchAudio();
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
  const double blocks = seconds * mPlug->GetSampleRate() / std::max(mSliceFrames, 1);
  return static_cast<double>(callbacks) > 2. * blocks;
}

void AppHost::WatchAudio()
{
  // A stream fails on its own when its device or audio system goes away. RtAudio reports an error, or (PulseAudio,
  // ALSA) a warning on every block while the stream runs on; for a JACK server that shuts down it closes the
  // stream on a thread of its own and reports nothing, and the stream is touched here only once that is done.
  const bool failed = mAudioFailed.exchange(false);
  if (mAudio && (failed || !mAudio->isStreamRunning() || WarningsSayStreamIsLost()))
  {
    AudioUnavailable("the audio device stopped");
    mAudioLost = true;
    mAudioLostAt = mLastAudioAttempt = std::chrono::steady_clock::now();
    return;
  }
  // The same device is tried again now and then, so a restarted audio server or a device plugged back in plays
  // without the user's help; a failed try says nothing new. After the first minute the tries grow rare: RtAudio
  // keeps a little memory of every failed PulseAudio open.
  const auto now = std::chrono::steady_clock::now();
  const auto interval = now - mAudioLostAt < kAudioRetryPeriod ? kAudioRetryInterval : kAudioRetryLateInterval;
  if (!mAudioLost || mAudio || now - mLastAudioAttempt < interval)
    return;
  mLastAudioAttempt = now;
  if (OpenAudio(false))
    mAudioLost = false;
}

void AppHost::UpdateTitle()
{
  visage::Window* window = Window();
  if (!window)
    return;
  window->setTitle(mAudioProblem.empty() ? mTitle : mTitle + " - " + mAudioProblem + " (Ctrl+, to choose a device)");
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
  if (!off)
  {
    try
    {
      // The device list of the chosen system, probed without disturbing a running stream.
      RtAudio probe(mSettings.audioApi.empty() ? RtAudio::UNSPECIFIED
                                               : RtAudio::getCompiledApiByName(mSettings.audioApi));
      probe.showWarnings(false);
      for (unsigned i = 0, n = probe.getDeviceCount(); i < n; ++i)
      {
        const RtAudio::DeviceInfo info = probe.getDeviceInfo(i);
        if (!info.probed || info.outputChannels == 0)
          continue;
        lists.devices.push_back(info.name);
        if (info.name == mSettings.audioDevice)
          lists.rates.assign(info.sampleRates.begin(), info.sampleRates.end());
      }
    }
    catch (const RtAudioError&)
    {
    }
  }
  for (std::size_t i = 0; i < lists.devices.size(); ++i)
    devices.addOption(kPrefDevice + static_cast<int>(i),
                      (lists.devices[i] == mSettings.audioDevice ? "* " : "") + lists.devices[i]);
  if (lists.devices.empty())
    devices.addOption(kPrefNone, "No device found", false);
  menu.addSubMenu(devices);
  if (lists.rates.empty())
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
  lists.midiIn = MidiInputPorts();
  lists.midiOut = MidiOutputPorts();
  auto portMenu = [&](const char* title, int base, const std::vector<std::string>& ports, const std::string& chosen)
  {
    visage::PopupMenu sub(title);
    sub.addOption(base, std::string(chosen == kMidiOffName ? "* " : "") + "Off", !off);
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
  // A port that is not there leaves the saved choice as it was.
  host->Settings().midiOutput = previous;
  return false;
}
}  // namespace iplug
