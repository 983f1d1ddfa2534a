// The standalone host: creates the one plug-in, owns the audio device (RtAudio, or through JACK a client of its
// own: AppJackAudio.cpp), the MIDI ports (AppMidi), the settings file, the main window and its preferences menu,
// and drives the idle tick from the window's loop.
//
// Threads: everything here runs on the program's main thread (the UI thread) except the audio callback
// (RtAudio's thread, or the JACK client's process callback: no allocation, locks or I/O), the ALSA MIDI input
// callback (RtMidi's thread: it only queues messages for the audio thread), and the stopping and closing of an
// RtAudio stream (a thread of its own, waited for a bounded time). Every JACK client is opened and closed on the
// host's JackLane, one at a time.
#pragma once

#include "platform/iplug/IPlug.h"
#include "platform/iplug/app/AppMidi.h"
#include "platform/iplug/app/AppSettings.h"
#include "platform/iplug/app/JackClient.h"
#include "platform/iplug/app/JackFollower.h"
#include "platform/iplug/app/JackLane.h"
#include "platform/iplug/app/MidiQueue.h"
#include "platform/iplug/app/MidiSlicer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include <rtaudio/RtAudio.h>

namespace visage
{
class ApplicationEditor;
class Window;
}  // namespace visage

namespace iplug
{
class EditorWindow;
struct AudioGate;

class AppHost final : public IHostCallbacks, public MidiSink, private JackClient::Processor
{
public:
  using Factory = std::function<std::unique_ptr<IPlug>(const InstanceInfo&)>;

  struct Identity
  {
    std::string product;  // settings and lock folders ("Tessaloom")
    std::string windowClass;  // WM_CLASS of the main window
  };

  // Creates the plug-in through the factory; throws std::runtime_error when it gives none. Sets the process-wide
  // pointer, which only one host may hold at a time.
  AppHost(const Factory& factory, Identity identity);
  ~AppHost() override;
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // The host of this process; null before creation and after destruction.
  static AppHost* Instance();

  IPlug& Plug() { return *mPlug; }

  // The PNG file to write once the window shows; a non-empty path implies noIO.
  std::string screenshotPath;
  // No audio device and no MIDI client: the plug-in processes nothing, the editor runs normally.
  bool noIO = false;
  bool IsIOOff() const { return noIO || !screenshotPath.empty(); }

  // Reads the settings file, lists the devices, starts MIDI and opens the MIDI ports the settings name.
  bool Init();
  // MIDI ports (none with the I/O off: then true at once). False when the system offers no MIDI.
  bool InitMidi();
  // (Re)opens the audio device the settings name, else the default one. True with the I/O off. False, with the
  // program running silent and AudioProblem() saying why, when no device could be opened. A stream that later
  // stops on its own (its device or audio server went away) is noticed by the idle tick, which says so the same
  // way and tries the device again every few seconds (more rarely after a minute) until it plays or the user
  // picks another; MIDI ports and the chosen connections are made again with it.
  // When the chosen device is missing (or will not open) the default one plays meanwhile: the title says so,
  // the settings keep the user's device, and the idle tick goes back to it once it is there again. So it goes
  // too when the chosen device is a JACK client that quits while the server runs on. Through JACK, a server that is
  // not there yet is looked for the same way, and a device that does not take the connection yet (its client not
  // active) is connected once it does, the title naming it meanwhile.
  bool TryToChangeAudio();
  // Empty while audio runs (or the I/O is off on purpose).
  const std::string& AudioProblem() const { return mAudioProblem; }
  bool IsAudioRunning() const;
  // Stops and closes the stream and the MIDI ports, each wait bounded: a device or audio server that goes away
  // meanwhile leaves its stream behind (silent, never reaching the host again) rather than hang the caller.
  void CloseDevices();

  // MIDI ports by name (kMidiOffName, or an empty name, closes the port). True when the port is open under that name. The
  // settings keep the name either way; they are saved by the callers that changed them on purpose. A chosen
  // port that is missing or cannot be opened is said in the title and tried again by the idle tick. Through
  // JACK, a chosen port whose client quits is said missing the same way, and connected again once it is back.
  bool SelectMidiInputPort(const std::string& name);
  bool SelectMidiOutputPort(const std::string& name);
  std::vector<std::string> MidiInputPorts();
  std::vector<std::string> MidiOutputPorts();

  AppSettings& Settings() { return mSettings; }
  bool SaveSettings();
  const std::optional<std::filesystem::path>& SettingsFile() const { return mSettingsFile; }

  // The main window: the editor's size times the display scale, limited to the screen's work area and centred
  // in it, with the editor's limits as the window's size hints. OnUIOpen runs once it shows. False with a reason
  // when there is no display.
  bool OpenWindow(const std::string& title, std::string* error = nullptr);
  // OnUIClose, then the window goes.
  void CloseWindow();
  // OnUIClose, and the window is the caller's, to let go of once the host (with the plug-in and its pending saves)
  // has gone: closing the X connection waits for the X server, which a busy machine may keep waiting for seconds.
  // The window shows its last picture until then and calls neither the host nor the plug-in. Null without one.
  std::unique_ptr<EditorWindow> ReleaseWindow();
  visage::ApplicationEditor* Editor();
  visage::Window* Window();
  // Runs the window's loop until Quit() or the window is closed.
  void Run();
  void Quit();
  // The preferences menu (audio system, device, rate, block size, MIDI ports), shown in the window.
  void ShowPreferences();

  // IHostCallbacks: there is no host to inform of parameter edits; MIDI output goes through a queue that the
  // idle tick sends to the MIDI output port.
  void BeginInformHostOfParamChange(int paramIdx) override {}
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {}
  void EndInformHostOfParamChange(int paramIdx) override {}
  void InformHostOfParamChangeFromProcessor(int paramIdx, double normalizedValue, int sampleOffset) override {}
  void InformHostOfAllParamsChanged() override {}
  bool SendMidiMsg(const IMidiMsg& msg) override;
  void SetLatency(int samples) override {}

  // While no stream runs: the channel counts of the device whose stream just opened (limited to kMaxChannels).
  // Until PrepareProcessing, the host answers that device's blocks with silence.
  void SetDeviceChannels(int inputChannels, int outputChannels);
  // While no stream runs: sizes the work buffers and resets the plug-in for a device of this rate, callback
  // size and channel counts (limited to kMaxChannels).
  void PrepareProcessing(double sampleRate, int sliceFrames, int inputChannels, int outputChannels);
  // Audio thread: one device block (non-interleaved doubles), processed in slices of the prepared size.
  void ProcessAudio(double* out, const double* in, unsigned nFrames);
  // Any thread (RtAudio's error report): the stream stopped; the idle tick tells the user.
  void NoteAudioFailure() { mAudioFailed.store(true); }
  // Any thread (RtAudio's warning): counted, lock-free, for the idle tick's check of a failing stream.
  void NoteAudioWarning() { mAudioWarnings.fetch_add(1, std::memory_order_relaxed); }
  // MIDI input thread: checks the bytes and queues a channel message for the audio thread.
  void ReceiveMidiBytes(const unsigned char* bytes, std::size_t size) override;
  // Any thread: the MIDI source went (or its port closed); the notes it passed on as held end in the next block,
  // after the messages queued before.
  void ReleaseHeldNotes() override { mReleaseHeld.store(true); }

  static constexpr int kMaxChannels = 8;
  static constexpr std::size_t kMidiQueueSize = 1024;

private:
  // What the open preferences menu offered, so its item ids map back to names.
  struct PreferenceLists
  {
    std::vector<std::string> apis;
    std::vector<std::string> devices;
    std::vector<unsigned> rates;
    std::vector<std::string> midiIn;
    std::vector<std::string> midiOut;
  };
  enum PreferenceIds
  {
    kPrefNone = 0,
    kPrefApi = 1000,
    kPrefDevice = 2000,
    kPrefRate = 3000,
    kPrefBlock = 4000,
    kPrefMidiIn = 5000,
    kPrefMidiOut = 6000,
  };
  bool OpenAudio(bool report);
  // The audio through the JACK client: the chosen device's ports connected to ours, else the sound card's.
  bool OpenJackAudio(bool report);
  // Ports for the device (no name: the sound card), connected to it where it takes the connection, the plug-in
  // prepared at the server's `rate`.
  bool OpenJackDevice(const JackClient::Device& device, unsigned rate, std::string& why);
  // Connects the ports to the device: linked once the connection shows, pending while the device refuses it.
  void LinkJackAudio();
  // True once the sound card the audio was linked to has no playback port left.
  bool JackCardGone() const;
  // Idle tick: connects the device's ports once it takes the connection (JACK refuses it while the device's
  // client is not active, and tells no one when it activates), notices the connections made or removed by hand,
  // and where no device is chosen follows the sound cards that come and go.
  void WatchJackLink(bool connectionsChanged);
  // The title's note on the connection of the JACK audio, empty while it holds.
  std::string JackLinkNote() const;
  // Idle tick: notices when the server's cycles go on and none reaches the plug-in, so the program does not say it
  // plays while it is silent, and when they reach it again.
  void WatchJackCycles();
  // The title's note on cycles that do not reach the plug-in, empty while they do.
  std::string JackCyclesNote() const;
  // The settings' audio system, or where they name none, the first with a device (JACK through our client).
  RtAudio::Api ChosenApi();
  // The devices of an audio system that can play, as RtAudio lists them.
  std::vector<RtAudio::DeviceInfo> OutputDevices(const std::string& apiName);
  // RtAudio's JACK devices: the clients with audio ports, at the server's one rate.
  std::vector<RtAudio::DeviceInfo> JackOutputDevices();
  // A device plays: the settings keep it as the user's choice, unless it stands in for the chosen one or was not
  // chosen (`kept` false: the sound card the program took where the user chose nothing).
  void AudioOpened(RtAudio::Api api, const std::string& device, unsigned rate, bool standIn, bool kept = true);
  // The host's JACK client; null without one.
  JackClient* Jack() const { return mJack.get(); }
  // The host's JACK client, opened now if there is none; null when no server takes it, or while the one whose
  // server went waits for the idle tick to close it.
  JackClient* OpenJack();
  // True once opens have been refused for a while by a server that answers: jackd1's libjack keeps its shared registry
  // for the life of the process, and once a server made it anew only a fresh process can open a client.
  bool JackNeedsRestart() const;
  // The JACK client goes once neither audio nor MIDI needs it.
  void ReleaseUnusedJack();
  // The JACK client goes, with what the follower heard through it.
  void CloseJack();
  // The audio through the JACK client: running while its server is; closing drops its ports.
  bool JackAudioRunning() const;
  void CloseJackAudio();
  // Idle tick: the JACK server's loss, the connections changed by hand, the device's late activation and the
  // chosen peers that came or went.
  void WatchJack();
  // Audio thread, inside a JACK cycle whose client carries the MIDI output: the message goes out at its frame of
  // the cycle, never before one written earlier.
  bool WriteJackMidi(const IMidiMsg& msg);
  // libjack's error and info messages are not printed.
  static void QuietenJack();
  // The JACK client's server went: the dead client is closed (once), audio through it is lost, and MIDI through
  // it is made anew.
  void JackServerLost();
  // libjack's process thread: one cycle of the JACK client.
  void ProcessJack(const JackBlock& block) override;
  // libjack's process thread, before a cycle of a new size: the slices follow the server's buffer size.
  void JackBufferSizeChanged(jack_nframes_t frames) override;
  bool AudioOpen() const { return mAudio || mJackAudio; }
  // Closes the stream and runs silent; with report, the reason becomes AudioProblem() and is printed, with what the
  // user can do about it.
  bool AudioUnavailable(std::string why, bool report = true, std::string advice = "Ctrl+, to choose a device");
  // Opens one device of an RtAudio made for the settings' system, as listed; false with the reason in `why`.
  bool OpenAudioDevice(unsigned device, const RtAudio::DeviceInfo& info, std::string& why);
  // Idle tick: notices a stream that stopped on its own and tries its device again while it is lost, or while
  // another plays in its stead.
  void WatchAudio();
  // True when the settings' device is among the devices of the settings' audio system now.
  bool ChosenDeviceIsThere();
  // True when, over the last second or more, every block of the stream failed in a way that only a device or
  // server that is gone explains.
  bool WarningsSayStreamIsLost();
  void CloseAudio();
  // MIDI ports made anew (those of a JACK server that went away are dead), then the chosen ones opened.
  void RemakeMidi();
  void CloseMidi();
  void OpenChosenMidiPorts();
  // Opens the chosen port of one direction; says in the title what failed.
  bool SelectMidiPort(AppMidi::Direction direction, const std::string& name);
  // The JACK server of the MIDI ports went away: they are made anew, the notes held through them end, and the title
  // names the chosen ports as missing until they are connected again.
  void MidiServerLost();
  // The channel message the bytes begin with, if they begin with one (system messages are not the plug-in's).
  static std::optional<IMidiMsg> ChannelMessage(const unsigned char* bytes, std::size_t size, int offset);
  // Audio thread: notes the notes a message starts or ends.
  void TrackHeldNote(const IMidiMsg& msg);
  // Audio thread: the plug-in takes one message.
  void PassMidi(const IMidiMsg& msg);
  // Idle tick: a chosen MIDI port that is not open, or whose JACK client came or went, is tried again now and then.
  void WatchMidi();
  // Idle tick: follows the chosen JACK peers that quit or come back while the server runs.
  void FollowJackPeers();
  // The editor window, with the idle tick and the program's shortcuts.
  std::unique_ptr<EditorWindow> MakeEditorWindow();
  void IdleTick();
  void UpdateTitle();
  void ApplyPreference(int id);

  std::unique_ptr<IPlug> mPlug;
  Identity mIdentity;
  std::string mTitle;
  AppSettings mSettings;
  std::optional<std::filesystem::path> mSettingsFile;
  // What Init found in the settings file; its note is shown in the title.
  AppSettingsFileState mSettingsFileState;

  std::unique_ptr<RtAudio> mAudio;
  // The callback's way to the host; shut (and left with its stream) when a stream does not close in time.
  std::unique_ptr<AudioGate> mGate;
  std::string mAudioProblem;
  std::string mAudioAdvice;
  // The audio system the last open tried.
  RtAudio::Api mTriedApi = RtAudio::UNSPECIFIED;
  // Non-empty while the default device plays because the settings' device is missing or would not open.
  std::string mStandInDevice;
  std::atomic<bool> mAudioFailed{false};
  std::atomic<uint64_t> mAudioWarnings{0};
  std::atomic<uint64_t> mAudioCallbacks{0};
  std::chrono::steady_clock::time_point mWarningWindowStart;
  static constexpr uint64_t kMinWatchedCallbacks = 16;
  // A running stream stopped on its own, or a stand-in plays; the settings' device is tried again every
  // kAudioRetryInterval for kAudioRetryPeriod, then every kAudioRetryLateInterval.
  bool mAudioLost = false;
  std::chrono::steady_clock::time_point mAudioLostAt;
  std::chrono::steady_clock::time_point mLastAudioAttempt;
  static constexpr std::chrono::seconds kAudioRetryInterval{2};
  static constexpr std::chrono::seconds kAudioRetryPeriod{60};
  static constexpr std::chrono::seconds kAudioRetryLateInterval{30};
  // How long closing waits for a stream to stop and close before leaving it behind.
  static constexpr std::chrono::seconds kAudioCloseLimit{3};
  int mInputChannels = 0;
  int mOutputChannels = 0;
  // Prepared before the stream starts, so the callback only points into them. The scratch has room for the
  // longest slice, so the slice size may follow a JACK server's buffer size while the client runs.
  std::atomic<int> mSliceFrames{0};
  std::vector<sample> mScratch;
  std::array<sample*, kMaxChannels> mInPtrs{};
  std::array<sample*, kMaxChannels> mOutPtrs{};

  // Declared before the client, which closes on it.
  JackLane mJackLane;
  // Present while audio or MIDI goes through JACK and its server runs.
  std::unique_ptr<JackClient> mJack;
  // The JACK client carries the audio (its ports registered and prepared for).
  bool mJackAudio = false;
  // The last open of JACK audio failed on the host's client: its server going away at that moment explains it.
  bool mJackOpenFailed = false;
  // Pieces of the JACK client's cycles as the plug-in's blocks, non-interleaved. A cycle longer than they hold
  // is processed in pieces.
  static constexpr unsigned kJackPieceFrames = AppSettings::kMaxBlockSize;
  std::vector<double> mJackIn;
  std::vector<double> mJackOut;
  // The device the audio ports were connected to when it opened, and whether the connection holds: asked for and
  // not made yet (said nothing of for kLinkAskLimit), pending while the device does not take it, cut once our outputs
  // are connected to nothing.
  enum class JackLink
  {
    kLinked,
    kAsked,
    kPending,
    kCut,
  };
  // Empty: the sound card, whichever has the physical ports.
  std::string mJackDevice;
  // The sound card the audio was last connected to, where no device is chosen.
  std::string mJackCard;
  JackLink mJackLink = JackLink::kLinked;
  std::chrono::steady_clock::time_point mLastLinkAttempt;
  // The client's count of cycles when it connected its audio ports to the device.
  unsigned long mJackCyclesAtLink = 0;
  static constexpr std::chrono::milliseconds kLinkRetryInterval{500};
  std::chrono::steady_clock::time_point mLinkAskedAt;
  static constexpr std::chrono::seconds kLinkAskLimit{1};
  // The client's counts of cycles and of played cycles when a cycle was last seen played (or the ports opened),
  // and when; the audio is said unplayed once this many cycles for at least this long reached no plug-in.
  unsigned long mJackCyclesAtPlayed = 0;
  unsigned long mJackPlayedSeen = 0;
  std::chrono::steady_clock::time_point mJackPlayedAt;
  bool mJackUnplayed = false;
  static constexpr unsigned long kJackUnplayedCycles = 8;
  static constexpr std::chrono::seconds kJackUnplayedLimit{2};
  // Since when opens of a JACK client have been refused by a server that answers, without one made since.
  std::optional<std::chrono::steady_clock::time_point> mJackRefusedSince;
  static constexpr std::chrono::seconds kJackRefusedLimit{10};
  // Audio thread: a JACK cycle's MIDI input with its frames, and its MIDI output while the cycle runs.
  MidiSlicer mSlicer;
  void* mBlockMidiOut = nullptr;
  unsigned mBlockFrames = 0;
  unsigned mPieceStart = 0;
  unsigned mSliceStart = 0;
  unsigned mLastMidiOutFrame = 0;
  // Destroyed before the JACK client it may use.
  AppMidi mMidi;
  std::string mMidiInProblem;
  std::string mMidiOutProblem;
  std::chrono::steady_clock::time_point mLastMidiAttempt;
  JackFollower mFollower;
  MidiQueue<kMidiQueueSize> mMidiToAudio;
  // Set by the MIDI input when the queue was full: it misses messages, and its notes cannot be told held.
  std::atomic<bool> mMidiToAudioFull{false};
  // Audio thread: the notes the MIDI input passed on and did not end yet, per channel.
  std::array<std::array<bool, 128>, 16> mHeldNotes{};
  std::atomic<bool> mReleaseHeld{false};
  MidiQueue<kMidiQueueSize> mMidiFromAudio;

  PreferenceLists mPreferenceLists;
  std::streambuf* mSavedCerr = nullptr;
  std::unique_ptr<EditorWindow> mEditor;
};

// UI thread: the controllers panel's choice of a MIDI output port in the standalone program. False without a
// host, with the I/O off, or when no port of that name could be opened; on success the settings are saved.
bool SelectMidiOutputPort(const std::string& portName);
}  // namespace iplug
