// The standalone host's JACK side: its own client, opened while audio or MIDI needs it and closed once its server
// went, the devices it lists, the device its ports are connected to, its cycles handed to the plug-in with the MIDI
// the plug-in sends in them, and the idle tick's watch over server, connections and peers.
#include "platform/iplug/app/AppHost.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace iplug
{
namespace
{
// libjack prints every failed connection to a server that is not running; the host says what matters itself.
void QuietJack(const char*) {}
}  // namespace

void AppHost::QuietenJack()
{
  jack_set_error_function(QuietJack);
  jack_set_info_function(QuietJack);
}

void AppHost::WatchJack()
{
  // Every loss of the JACK server, however it was heard, closes the dead client once and has what went through it
  // made anew.
  if (mJack && mJack->ServerGone())
    JackServerLost();
  // A source's connection removed by hand ends its notes as its quitting does. It is looked at on every tick: the
  // callback of a connection's change may come before the client sees the change (JACK2 shows it from the next
  // cycle on), and no other call follows. Audio that plays into nothing is said in the title.
  const bool connectionsChanged = mJack && mJack->TakeConnectionChange();
  mMidi.CheckInputConnection();
  WatchJackLink(connectionsChanged);
  WatchJackCycles();
  FollowJackPeers();
}

void AppHost::FollowJackPeers()
{
  // JACK2 shows a connection from the server's next cycle on: until the client has run a cycle since it connected its
  // ports, the device's ports may not show them yet, and the connection counts as pending.
  const bool linkShown = mJack && !mJack->ServerGone() && mJack->Cycles() > mJackCyclesAtLink + 1;
  const JackFollower::Decision decision = mFollower.Follow(
    Jack(), mJackAudio, mJackAudio && !mSettings.audioDevice.empty() && mStandInDevice.empty() && !mAudioLost,
    mJackLink == JackLink::kPending || mJackLink == JackLink::kAsked || !linkShown, mMidi.ThroughJack(), mSettings);
  if (decision.checkMidi)
    mLastMidiAttempt = {};
  if (decision.deviceLost)
  {
    mAudioLostAt = mLastAudioAttempt = std::chrono::steady_clock::now();
    mAudioLost = !OpenAudio(true);
  }
}

JackClient* AppHost::OpenJack()
{
  if (mJack)
    return mJack->ServerGone() ? nullptr : mJack.get();
  JackClient::OpenFailure failure = JackClient::OpenFailure::kNone;
  mJack = JackClient::Open(mJackLane, mIdentity.product, *this, &failure);
  if (failure == JackClient::OpenFailure::kRefused)
  {
    if (!mJackRefusedSince)
      mJackRefusedSince = std::chrono::steady_clock::now();
  }
  else if (failure != JackClient::OpenFailure::kLaneBusy)
    mJackRefusedSince.reset();
  return mJack.get();
}

bool AppHost::JackNeedsRestart() const
{
  return mJackRefusedSince && std::chrono::steady_clock::now() - *mJackRefusedSince >= kJackRefusedLimit;
}

void AppHost::ReleaseUnusedJack()
{
  if (mJack && !mJackAudio && !mMidi.ThroughJack())
    CloseJack();
}

void AppHost::CloseJack()
{
  mFollower.Close();
  mJack.reset();
}

bool AppHost::JackAudioRunning() const { return mJack && !mJack->ServerGone(); }

void AppHost::CloseJackAudio()
{
  // Once the ports are dropped no cycle reaches the plug-in's audio.
  mJackAudio = false;
  mJackUnplayed = false;
  if (mJack)
    mJack->SetAudioPorts(0, 0);
  ReleaseUnusedJack();
}

void AppHost::JackServerLost()
{
  if (mMidi.ThroughJack())
    MidiServerLost();
  // The server's going ends the audio through it, and explains an open on it that failed just before (a device
  // that would not open, no device listed): either way the device stopped.
  const bool audio = mJackAudio || mJackOpenFailed;
  mJackOpenFailed = false;
  mJackAudio = false;
  CloseJack();
  if (audio)
  {
    mStandInDevice.clear();
    AudioUnavailable("the audio device stopped");
    mAudioLost = true;
    mAudioLostAt = mLastAudioAttempt = std::chrono::steady_clock::now();
  }
}

std::vector<RtAudio::DeviceInfo> AppHost::JackOutputDevices()
{
  std::vector<RtAudio::DeviceInfo> devices;
  JackClient* jack = OpenJack();
  if (!jack)
    return devices;
  const unsigned rate = jack->SampleRate();
  for (const JackClient::Device& device : jack->Devices())
  {
    if (device.outputs <= 0)
      continue;
    RtAudio::DeviceInfo info;
    info.probed = true;
    info.name = device.name;
    info.outputChannels = static_cast<unsigned>(device.outputs);
    info.inputChannels = static_cast<unsigned>(device.inputs);
    // A server with no rate yet offers none.
    if (rate > 0)
      info.sampleRates = {rate};
    info.preferredSampleRate = rate;
    devices.push_back(std::move(info));
  }
  ReleaseUnusedJack();
  return devices;
}

bool AppHost::OpenJackAudio(bool report)
{
  JackClient* jack = OpenJack();
  if (!jack && JackNeedsRestart())
  {
    const std::string why = "JACK clients can no longer be opened in this process while its server runs";
    return AudioUnavailable(why, report || mAudioProblem != why, "restart the program");
  }
  // JACK is asked first where no audio system is named: without a server there is no device at all. A client whose
  // server went is left for the idle tick to close.
  if (!jack)
  {
    mJackOpenFailed = mJack != nullptr;
    return AudioUnavailable(mSettings.audioApi.empty() ? "no audio device" : "no JACK server", report);
  }
  // The server sets the rate, read once for the plug-in and the log alike. A server that has just come back (PipeWire)
  // may not know it yet and says 0: nothing plays until it does, and the idle tick asks again. One the plug-in cannot
  // keep its audio at (its saves would not restore) is not played.
  const unsigned rate = jack->SampleRate();
  if (rate == 0)
  {
    mJackOpenFailed = true;
    ReleaseUnusedJack();
    return AudioUnavailable("the JACK server has no sample rate yet", report);
  }
  if (!AppSettings::TakesSampleRate(rate))
  {
    ReleaseUnusedJack();
    return AudioUnavailable("the JACK server runs at " + std::to_string(rate) + " Hz, outside the " +
                              std::to_string(AppSettings::kMinSampleRate) + " to " +
                              std::to_string(AppSettings::kMaxSampleRate) + " Hz the program plays at",
                            report, "the server's rate must change");
  }
  const std::vector<JackClient::Device> devices = jack->Devices();
  const auto chosen = std::find_if(devices.begin(), devices.end(),
                                   [&](const JackClient::Device& device)
                                   {
                                     return device.outputs > 0 && !mSettings.audioDevice.empty() &&
                                            device.name == mSettings.audioDevice && !mFollower.PeerGone(device.name);
                                   });
  std::string why = "no audio device";
  if (chosen != devices.end() && OpenJackDevice(*chosen, rate, why))
  {
    AudioOpened(RtAudio::UNIX_JACK, chosen->name, rate, false);
    return true;
  }
  // Where the user chose nothing, or the chosen device is not there, the sound card plays, as JACK's convention
  // has it for a client told nothing: never another program's ports. Its ports follow the cards that come and go.
  if (!OpenJackDevice(JackClient::Device{{}, kMaxChannels, kMaxChannels}, rate, why))
  {
    mJackOpenFailed = true;
    ReleaseUnusedJack();
    return AudioUnavailable(why, report);
  }
  const std::string card = jack->SoundCard();
  AudioOpened(RtAudio::UNIX_JACK, card.empty() ? "the sound card" : card, rate, !mSettings.audioDevice.empty(), false);
  return true;
}

bool AppHost::OpenJackDevice(const JackClient::Device& device, unsigned rate, std::string& why)
{
  const int inputs = std::min({device.inputs, mPlug->MaxNChannels(kInput), kMaxChannels});
  const int outputs = std::min({device.outputs, mPlug->MaxNChannels(kOutput), kMaxChannels});
  // The ports are registered once the plug-in is prepared: the first cycle that finds them may process.
  mJackIn.assign(std::size_t{kJackPieceFrames} * kMaxChannels, 0.);
  mJackOut.assign(std::size_t{kJackPieceFrames} * kMaxChannels, 0.);
  PrepareProcessing(rate, static_cast<int>(mJack->BufferSize()), inputs, outputs);
  if (!mJack->SetAudioPorts(inputs, outputs))
  {
    why = device.name.empty() ? "the audio ports could not be made"
                              : "the audio device " + device.name + " could not be opened";
    return false;
  }
  mJackAudio = true;
  mJackDevice = device.name;
  mJackPlayedAt = std::chrono::steady_clock::now();
  mJackCyclesAtPlayed = mJack->Cycles();
  mJackPlayedSeen = mJack->PlayedCycles();
  mJackUnplayed = false;
  mLastLinkAttempt = mLinkAskedAt = std::chrono::steady_clock::now();
  mJackCyclesAtLink = mJack->Cycles();
  mJackLink = JackLink::kAsked;
  LinkJackAudio();
  return true;
}

void AppHost::LinkJackAudio()
{
  if (mJackDevice.empty())
    mJackCard = mJack->SoundCard();
  // JACK2 refuses a connection to a client that is not active yet. PipeWire takes it, and makes it only once the
  // client is: the audio is linked once the connection shows.
  if (!mJack->ConnectAudio(mJackDevice))
  {
    if (mJackLink == JackLink::kAsked)
      mJackLink = JackLink::kPending;
  }
  else if (mJack->AudioOutputsConnected())
    mJackLink = JackLink::kLinked;
}

bool AppHost::JackCardGone() const
{
  return mJack->Ports(mJackCard + ":", JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput).empty();
}

void AppHost::WatchJackLink(bool connectionsChanged)
{
  // While the server freewheels JACK2 has taken its own ports' connections away, and gives them back after: the
  // link is neither judged nor made until it ends.
  if (!mJackAudio || !mJack || mJack->ServerGone() || mJack->Freewheeling())
    return;
  const JackLink before = mJackLink;
  const auto now = std::chrono::steady_clock::now();
  // A sound card that went took its connections with it: the audio goes to the next card that is there or comes.
  const auto cardGone = [&]
  {
    if (!mJackDevice.empty() || !JackCardGone())
      return false;
    mJackLink = JackLink::kAsked;
    mLinkAskedAt = now;
    return true;
  };
  // Connections the user makes are the audio's way out as much as the program's: they are kept and heard.
  // Those the user removes are not made again behind their back: the title says where the audio goes. JACK2 may
  // tell of a change before the graph a client reads has it, so the connections are looked at again now and then.
  const bool retry = now - mLastLinkAttempt >= kLinkRetryInterval;
  if (retry)
    mLastLinkAttempt = now;
  if (connectionsChanged || retry)
  {
    if (mJack->AudioOutputsConnected())
      mJackLink = JackLink::kLinked;
    else if (mJackLink == JackLink::kLinked && !cardGone())
      mJackLink = JackLink::kCut;
  }
  if (retry && mJackLink != JackLink::kLinked)
  {
    // PipeWire may tell of the links' end before the card's ports go.
    if (mJackLink == JackLink::kCut)
      cardGone();
    // PipeWire makes a connection to an active client within a few cycles: one it has not made by then waits for
    // the client.
    if (mJackLink == JackLink::kAsked && now - mLinkAskedAt >= kLinkAskLimit)
      mJackLink = JackLink::kPending;
    if (mJackLink == JackLink::kPending || mJackLink == JackLink::kAsked)
      LinkJackAudio();
  }
  if (mJackLink != before)
  {
    const std::string& device = mJackDevice.empty() ? mJackCard : mJackDevice;
    if (mJackLink == JackLink::kLinked)
      std::fprintf(stderr, "Tessaloom: audio connected%s%s\n", device.empty() ? "" : " to ", device.c_str());
    else if (mJackLink != JackLink::kAsked)
      std::fprintf(stderr, "Tessaloom: %s\n", JackLinkNote().c_str());
    UpdateTitle();
  }
}

std::string AppHost::JackLinkNote() const
{
  if (!mJackAudio)
    return {};
  switch (mJackLink)
  {
    case JackLink::kLinked:
    case JackLink::kAsked: return {};
    case JackLink::kPending:
    {
      const std::string& device = mJackDevice.empty() ? mJackCard : mJackDevice;
      return device.empty() ? "no sound card: waiting for one to play through"
                            : "waiting for " + device + " to take the connection";
    }
    case JackLink::kCut: return "the audio output is connected to nothing: Ctrl+, to choose a device";
  }
  return {};
}

void AppHost::WatchJackCycles()
{
  if (!mJackAudio || !mJack || mJack->ServerGone())
    return;
  const auto now = std::chrono::steady_clock::now();
  const unsigned long cycles = mJack->Cycles();
  const unsigned long played = mJack->PlayedCycles();
  // A server that runs no cycles at all is not told from one that is slow: only cycles seen and passed count, and
  // only a played one ends what they said.
  bool unplayed = mJackUnplayed;
  if (played != mJackPlayedSeen)
  {
    mJackPlayedSeen = played;
    mJackCyclesAtPlayed = cycles;
    mJackPlayedAt = now;
    unplayed = false;
  }
  else if (cycles - mJackCyclesAtPlayed >= kJackUnplayedCycles && now - mJackPlayedAt >= kJackUnplayedLimit)
    unplayed = true;
  if (unplayed == mJackUnplayed)
    return;
  mJackUnplayed = unplayed;
  std::fprintf(stderr, "Tessaloom: %s\n",
               unplayed ? JackCyclesNote().c_str() : "the JACK server's cycles reach the audio again");
  UpdateTitle();
}

std::string AppHost::JackCyclesNote() const
{
  return mJackAudio && mJackUnplayed ? "silent: the JACK server's cycles do not reach the audio" : std::string();
}

void AppHost::JackBufferSizeChanged(jack_nframes_t frames)
{
  // The scratch and the work buffers have room for the longest slice: nothing is made for the new size.
  const int slice = static_cast<int>(std::clamp<jack_nframes_t>(frames, 1, AppSettings::kMaxBlockSize));
  mSliceFrames.store(slice, std::memory_order_relaxed);
  mPlug->SetBlockSize(slice);
}

void AppHost::ProcessJack(const JackBlock& block)
{
  if (block.outputs == 0 && block.inputs == 0)
  {
    // MIDI alone: the audio runs elsewhere, at its own time, so the messages wait in the queue for its next block.
    if (block.midiIn)
      for (jack_nframes_t i = 0, count = jack_midi_get_event_count(block.midiIn); i < count; ++i)
      {
        jack_midi_event_t event{};
        if (jack_midi_event_get(&event, block.midiIn, i) == 0)
          ReceiveMidiBytes(event.buffer, event.size);
      }
    return;
  }
  // The server's buffer may take any size: a cycle longer than the work buffers is processed in pieces that fit
  // them, each with the MIDI input of its frames.
  const unsigned frames = block.frames;
  const jack_nframes_t events = block.midiIn ? jack_midi_get_event_count(block.midiIn) : 0;
  jack_nframes_t next = 0;
  mBlockMidiOut = block.midiOut;
  mBlockFrames = frames;
  mLastMidiOutFrame = 0;
  for (unsigned start = 0; start < frames; start += kJackPieceFrames)
  {
    const unsigned piece = std::min(frames - start, kJackPieceFrames);
    for (int c = 0; c < block.inputs; ++c)
      std::copy_n(block.in[static_cast<std::size_t>(c)] + start, piece,
                  mJackIn.data() + static_cast<std::size_t>(c) * piece);
    // MIDI input keeps its frames: JACK hands a cycle's events in time order.
    mSlicer.Clear();
    for (; next < events; ++next)
    {
      jack_midi_event_t event{};
      if (jack_midi_event_get(&event, block.midiIn, next) != 0)
        continue;
      const unsigned at = std::min(event.time, frames - 1);
      if (at >= start + piece)
        break;
      if (const std::optional<IMidiMsg> msg = ChannelMessage(event.buffer, event.size, static_cast<int>(at - start)))
        mSlicer.Add(*msg);
    }
    mPieceStart = start;
    ProcessAudio(mJackOut.data(), mJackIn.data(), piece);
    for (int c = 0; c < block.outputs; ++c)
    {
      const double* from = mJackOut.data() + static_cast<std::size_t>(c) * piece;
      float* to = block.out[static_cast<std::size_t>(c)] + start;
      for (unsigned i = 0; i < piece; ++i)
        to[i] = static_cast<float>(from[i]);
    }
  }
  mPieceStart = 0;
  mBlockMidiOut = nullptr;
}

bool AppHost::WriteJackMidi(const IMidiMsg& msg)
{
  const unsigned char bytes[3] = {msg.mStatus, msg.mData1, msg.mData2};
  const unsigned kind = msg.mStatus & 0xF0u;
  const std::size_t size = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
  const unsigned frame = std::clamp(mPieceStart + mSliceStart + static_cast<unsigned>(std::max(msg.mOffset, 0)),
                                    mLastMidiOutFrame, mBlockFrames - 1);
  if (jack_midi_event_write(mBlockMidiOut, frame, bytes, size) != 0)
    return false;
  mLastMidiOutFrame = frame;
  return true;
}

}  // namespace iplug
