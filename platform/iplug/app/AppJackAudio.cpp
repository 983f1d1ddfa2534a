// The standalone host's audio through its own JACK client: the client opened while audio or MIDI needs it and
// closed once its server went, the devices it lists, the device its ports are connected to, and its cycles handed
// to the plug-in.
#include "platform/iplug/app/AppHost.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <chrono>

namespace iplug
{
void AppHost::FollowJackPeers()
{
  const JackFollower::Decision decision = mFollower.Follow(
    mJack.get(), mJackAudio, mJackAudio && mStandInDevice.empty() && !mAudioLost, mMidi.ThroughJack(), mSettings);
  if (decision.checkMidi)
    mLastMidiAttempt = {};
  if (decision.deviceLost)
  {
    mAudioLostAt = mLastAudioAttempt = std::chrono::steady_clock::now();
    mAudioLost = !OpenAudio(true);
  }
}

JackClient* AppHost::Jack()
{
  if (mJack && mJack->ServerGone())
    JackServerLost();
  if (!mJack)
    mJack = JackClient::Open(mJackLane, mIdentity.product, *this);
  return mJack.get();
}

void AppHost::ReleaseUnusedJack()
{
  if (mJack && !mJackAudio && !mMidi.ThroughJack())
  {
    mFollower.Close();
    mJack.reset();
  }
}

void AppHost::JackServerLost()
{
  if (mMidi.ThroughJack())
    MidiServerLost();
  const bool audio = mJackAudio;
  mJackAudio = false;
  mFollower.Close();
  mJack.reset();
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
  JackClient* jack = Jack();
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
    info.sampleRates = {rate};
    info.preferredSampleRate = rate;
    devices.push_back(std::move(info));
  }
  ReleaseUnusedJack();
  return devices;
}

bool AppHost::OpenJackAudio(bool report)
{
  JackClient* jack = Jack();
  if (!jack)
    return AudioUnavailable("no JACK server", report);
  // The server sets the rate: one the plug-in cannot keep its audio at (its saves would not restore) is not played.
  if (const unsigned rate = jack->SampleRate(); !AppSettings::TakesSampleRate(rate))
  {
    ReleaseUnusedJack();
    return AudioUnavailable("the JACK server runs at " + std::to_string(rate) + " Hz, outside the " +
                              std::to_string(AppSettings::kMinSampleRate) + " to " +
                              std::to_string(AppSettings::kMaxSampleRate) + " Hz the program plays at",
                            report);
  }
  const std::vector<JackClient::Device> devices = jack->Devices();
  const auto playable = [&](const JackClient::Device& device) { return device.outputs > 0; };
  const auto chosen =
    std::find_if(devices.begin(), devices.end(),
                 [&](const JackClient::Device& device) {
                   return playable(device) && device.name == mSettings.audioDevice && !mFollower.PeerGone(device.name);
                 });
  // RtAudio's default JACK device is the first listed.
  const auto fallback =
    devices.empty() || !playable(devices.front()) || chosen == devices.begin() ? devices.end() : devices.begin();
  std::string why = "no audio device";
  const JackClient::Device* opened = nullptr;
  if (chosen != devices.end() && OpenJackDevice(*chosen, why))
    opened = &*chosen;
  else if (fallback != devices.end() && OpenJackDevice(*fallback, why))
    opened = &*fallback;
  if (!opened)
  {
    ReleaseUnusedJack();
    return AudioUnavailable(why, report);
  }
  AudioOpened(RtAudio::UNIX_JACK, opened->name, jack->SampleRate(),
              (chosen == devices.end() || opened != &*chosen) && !mSettings.audioDevice.empty());
  return true;
}

bool AppHost::OpenJackDevice(const JackClient::Device& device, std::string& why)
{
  const int inputs = std::min({device.inputs, mPlug->MaxNChannels(kInput), kMaxChannels});
  const int outputs = std::min({device.outputs, mPlug->MaxNChannels(kOutput), kMaxChannels});
  const unsigned frames = mJack->BufferSize();
  // The ports are registered once the plug-in is prepared: the first cycle that finds them may process.
  mJackFrames = std::max<std::size_t>(frames, AppSettings::kMaxBlockSize);
  mJackIn.assign(mJackFrames * kMaxChannels, 0.);
  mJackOut.assign(mJackFrames * kMaxChannels, 0.);
  PrepareProcessing(mJack->SampleRate(), static_cast<int>(frames), inputs, outputs);
  if (!mJack->SetAudioPorts(inputs, outputs))
  {
    why = "the audio device " + device.name + " could not be opened";
    return false;
  }
  mJackAudio = true;
  // A connection JACK refuses leaves that port unconnected, as RtAudio's stream did.
  mJack->ConnectAudio(device.name);
  return true;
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
  const unsigned frames = block.frames;
  if (frames > mJackFrames)
  {
    for (int c = 0; c < block.outputs; ++c)
      std::fill_n(block.out[static_cast<std::size_t>(c)], frames, 0.f);
    return;
  }
  for (int c = 0; c < block.inputs; ++c)
    std::copy_n(block.in[static_cast<std::size_t>(c)], frames, mJackIn.data() + static_cast<std::size_t>(c) * frames);
  // MIDI input keeps its frames: JACK hands a cycle's events in time order.
  mBlockMidiCount = 0;
  if (block.midiIn)
    for (jack_nframes_t i = 0, count = jack_midi_get_event_count(block.midiIn); i < count; ++i)
    {
      jack_midi_event_t event{};
      if (mBlockMidiCount == mBlockMidi.size() || jack_midi_event_get(&event, block.midiIn, i) != 0)
        continue;
      const int frame = static_cast<int>(std::min(event.time, frames - 1));
      if (const std::optional<IMidiMsg> msg = ChannelMessage(event.buffer, event.size, frame))
        mBlockMidi[mBlockMidiCount++] = *msg;
    }
  mBlockMidiOut = block.midiOut;
  mBlockFrames = frames;
  mLastMidiOutFrame = 0;
  ProcessAudio(mJackOut.data(), mJackIn.data(), frames);
  mBlockMidiOut = nullptr;
  for (int c = 0; c < block.outputs; ++c)
  {
    const double* from = mJackOut.data() + static_cast<std::size_t>(c) * frames;
    float* to = block.out[static_cast<std::size_t>(c)];
    for (unsigned i = 0; i < frames; ++i)
      to[i] = static_cast<float>(from[i]);
  }
}

}  // namespace iplug
