// A sound layer: rendering its voices, the grain/stretch crossfade and the per-layer stages after the voices.
#include "engine/layer/Layer.h"

#include "engine/dsp/MaxBlockFrames.h"
#include "engine/dsp/RingBuffer.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/layer/InstrumentVoiceCopy.h"

#include <algorithm>
#include <cmath>

// Renders one layer's block in a fixed order: recorded requests are applied, the note voices or
// voice 0 with its stretch path fill the output, and the spectral stage, the interaction rings,
// the duck gain and the trim then work on it in place. Setters meant for other threads only leave
// values in atomics, which the audio thread picks up while rendering. Prepare has to run before
// the first block, because it sizes the work arrays that rendering fills.
static_assert(std::atomic<float>::is_always_lock_free, "requests are shared with the audio thread");

namespace
{
void ApplyGain(float* left, float* right, size_t n, float gain)
{
  for (size_t i = 0; i < n; ++i)
  {
    left[i] *= gain;
    right[i] *= gain;
  }
}

void Accumulate(float* left, float* right, const float* addLeft, const float* addRight, size_t n)
{
  for (size_t i = 0; i < n; ++i)
  {
    left[i] += addLeft[i];
    right[i] += addRight[i];
  }
}
}  // namespace

Layer::Layer() = default;

void Layer::Prepare(float rate)
{
  // A host rate of 0 or NaN would turn every coefficient below into NaN.
  const float sampleRate = SafeSampleRate(rate);
  mSampleRate = sampleRate;
  mSpectral.Prepare(sampleRate);
  mVoiceLeft.assign(kMaxBlockFrames, 0.0f);
  mVoiceRight.assign(kMaxBlockFrames, 0.0f);
  mSubBlock.assign(kMaxBlockFrames, 0.0f);

  for (int i = 0; i < kVoices; ++i)
  {
    mVoices[size_t(i)].Prepare(sampleRate);
    mSubs[size_t(i)].Prepare(sampleRate);
    mSlots[size_t(i)] = NoteSlot{};
  }
  // Called directly rather than recorded, as no block renders now. A mode request that is still
  // pending survives and is applied by the next ServeRequests.
  ApplyPolyMode(false);

  // One-pole coefficients for time constants of 2 ms up and 30 ms down. At 48 kHz the release
  // spans 1440 samples, so each sample closes about 0.07 % of the remaining distance.
  mGateAttack = 1.0f - std::exp(-1.0f / (sampleRate * 0.002f));
  mGateRelease = 1.0f - std::exp(-1.0f / (sampleRate * 0.03f));
  mGateValue = 0.0f;

  mTrim.Prepare(sampleRate, 20.0 * 0.001);
  // Preparation puts the trim back to unity, so a trim that should outlast it has to be set again
  // afterwards.
  mTrimTarget.store(1.0, std::memory_order_relaxed);

  mStretchLeft.assign(kMaxBlockFrames, 0.0f);
  mStretchRight.assign(kMaxBlockFrames, 0.0f);
  mCrossfade.Prepare(sampleRate);
  mStretch.Prepare(sampleRate);
}

void Layer::SetPolyMode(bool instrument) { mPolyModeRequest.store(instrument ? 1 : 0, std::memory_order_release); }

void Layer::ReleaseVoices() { mReleaseRequest.store(true, std::memory_order_release); }

void Layer::SetPosition(float position)
{
  if (std::isnan(position))
    return;
  // The clamp keeps every stored position at 0 or above, which leaves -1 free to mean that nothing
  // is pending. NaN would pass through the clamp, hence the check before it.
  mPositionRequest.store(std::clamp(position, 0.0f, 1.0f), std::memory_order_release);
}

void Layer::SetEngine(int engine)
{
  // The exchange returns the engine that was set before, so only a real change from grain to
  // stretch asks for a restart; choosing Stretch twice does not.
  const int previous = mEngine.exchange(engine != 0 ? kStretch : kGrain, std::memory_order_acq_rel);
  if (previous == kGrain && engine != 0)
    mStretchResetPending.store(true, std::memory_order_release);
}

void Layer::SetTrim(float decibels)
{
  if (std::isnan(decibels))
    return;
  // Decibels to gain: the factor is ln(10) / 20, so 6 dB gives about 2.0. The limit of 4 is
  // reached just above 12 dB.
  const double gain = std::exp(double(decibels) * 0.1151292546497);
  mTrimTarget.store(std::clamp(gain, 0.0, 4.0), std::memory_order_relaxed);
}

void Layer::SetBuffer(SampleBuffer* buffer)
{
  for (auto& voice : mVoices)
    voice.SetBuffer(buffer);
  mStretch.engine.SetBuffer(buffer);
}

void Layer::SetBlockClock(double beat, double beatsPerSample)
{
  for (auto& voice : mVoices)
    voice.SetBlockClock(beat, beatsPerSample);
}

void Layer::SetInteractionRings(RingBuffer* write, RingBuffer* read)
{
  mWriteRing = write;
  mReadRing = read;
}

void Layer::SetFollow(float amount, float lagSeconds, float spanSeconds)
{
  mFollowAmount = amount;
  mFollowLag = lagSeconds;
  mFollowSpan = spanSeconds;
}

void Layer::SetDuckGain(float gain) { mDuckGain = gain; }

void Layer::ServeRequests()
{
  // Each exchange takes the request and leaves the empty mark in one step, so a value stored
  // meanwhile waits for the next call instead of being lost. The mode goes first because release
  // and position act on the slots and voices of the mode then in force.
  const int poly = mPolyModeRequest.exchange(-1, std::memory_order_acq_rel);
  if (poly >= 0)
    ApplyPolyMode(poly == 1);
  if (mReleaseRequest.exchange(false, std::memory_order_acq_rel))
    ApplyReleaseVoices();
  const float position = mPositionRequest.exchange(-1.0f, std::memory_order_acq_rel);
  if (position >= 0.0f)
    ApplyPosition(position);
}

void Layer::Process(float* left, float* right, size_t frames)
{
  // The work arrays hold kMaxBlockFrames, so frames beyond that stay untouched; the caller has to
  // slice longer blocks.
  const size_t n = std::min(frames, size_t(kMaxBlockFrames));
  ServeRequests();
  if (mInstrument)
    ProcessInstrument(left, right, n);
  else
    ProcessFree(left, right, n);
  ProcessSpectral(left, right, n);
  ProcessInteraction(left, right, n);
  ProcessTrim(left, right, n);
}

int Layer::ProcessInstrument(float* left, float* right, size_t n)
{
  // Note voices play grains only. Holding the crossfade at grain and marking the stretch path for
  // a restart lets a later return to Free mode fade in a fresh path.
  mCrossfade.SnapToGrain();
  mStretchResetPending.store(true, std::memory_order_relaxed);
  std::fill_n(left, n, 0.0f);
  std::fill_n(right, n, 0.0f);

  // Copied every block, so an edit to voice 0 also reaches notes already held. It comes before the
  // voices render, and the triggers are passed on by the same voice 0 settings.
  for (size_t i = 1; i < mVoices.size(); ++i)
    CopyLayerSettings(mVoices[0], mVoices[i]);
  PassNoteTriggers();

  for (size_t i = 0; i < mVoices.size(); ++i)
  {
    if (mSlots[i].note < 0)
      continue;
    GrainVoice& voice = mVoices[i];
    if (!voice.IsSounding())
    {
      FreeSlot(int(i));
      continue;
    }
    if (mSubs[i].Level() > 0.0f)
    {
      // The sub has to be rendered and handed over before its voice renders, since all voices
      // share this one array.
      mSubs[i].Render(mSubBlock.data(), int(n));
      voice.SetSubInput(mSubBlock.data(), n);
    }
    std::fill_n(mVoiceLeft.data(), n, 0.0f);
    std::fill_n(mVoiceRight.data(), n, 0.0f);
    voice.Render(mVoiceLeft.data(), mVoiceRight.data(), n);
    Accumulate(left, right, mVoiceLeft.data(), mVoiceRight.data(), n);
  }

  // A voice whose release ended in this block gives its slot back at once.
  int sounding = 0;
  for (size_t i = 0; i < mVoices.size(); ++i)
  {
    if (mSlots[i].note < 0)
      continue;
    if (mVoices[i].IsSounding())
      ++sounding;
    else
      FreeSlot(int(i));
  }
  // Equal-power scaling by the voices still sounding after the block: two give 0.71, four give
  // 0.5, and a single voice stays at full level.
  if (sounding >= 2)
    ApplyGain(left, right, n, 1.0f / std::sqrt(float(sounding)));
  return sounding;
}

void Layer::ProcessFree(float* left, float* right, size_t n)
{
  GrainVoice& voice = mVoices[0];
  // The stretch path needs an open gate on voice 0; when the gate closes, the plan heads back to
  // grain.
  const bool stretch = Engine() == kStretch && voice.Gate();
  const EngineCrossfade::Block block = mCrossfade.Plan(stretch ? 1.0f : 0.0f, n);

  if (block.AllGrain())
  {
    voice.Render(left, right, n);
    return;
  }
  if (block.AllStretch())
  {
    std::fill_n(left, n, 0.0f);
    std::fill_n(right, n, 0.0f);
    RenderStretch(left, right, n);
    return;
  }
  // The restart waits for a fade that begins at pure grain, where the jump cannot be heard. If the
  // fade is already under way, the flag is not consumed and stays for a later one.
  if (block.start <= 0.0f && mStretchResetPending.exchange(false, std::memory_order_acq_rel))
    RestartStretchPath();
  voice.Render(left, right, n);
  std::fill_n(mStretchLeft.data(), n, 0.0f);
  std::fill_n(mStretchRight.data(), n, 0.0f);
  RenderStretch(mStretchLeft.data(), mStretchRight.data(), n);
  EngineCrossfade::Mix(block, left, right, mStretchLeft.data(), mStretchRight.data(), n);
  // Fully on the stretch path: the grains left in the pool would only sound again at the next switch back.
  if (block.end >= 1.0f)
    voice.RequestClear();
}

bool Layer::AnyVoiceSounding() const
{
  if (!mInstrument)
    return mVoices[0].IsSounding();
  for (size_t i = 0; i < mVoices.size(); ++i)
    if (mSlots[i].note >= 0 && mVoices[i].IsSounding())
      return true;
  return false;
}

void Layer::ProcessSpectral(float* left, float* right, size_t n)
{
  // 1 asks for on and 2 for off; any other value leaves the stage's present state to decide.
  const int request = mSpectral.PendingOnRequest();
  const bool switchedOn = request == 1 || (request != 2 && mSpectral.IsOn());
  // Switched off, the stage fades its wet signal out first.
  const bool fading = (request == 2 && mSpectral.IsOn()) || mSpectral.FadingOut();
  const bool vocoding = mSpectral.VocodeAmount() > 1e-4f;
  const bool gated = switchedOn || fading || vocoding;
  const float target = AnyVoiceSounding() ? 1.0f : 0.0f;
  // While the stage does not gate the layer the follower stands where it would have arrived, so switching the
  // stage on does not take a playing layer down to silence and let it rise again.
  if (!gated)
    mGateValue = target;
  // Cross feed alone still needs the stage to run, but its output is then not gated.
  if (!gated && !mSpectral.CrossFeed())
    return;

  mSpectral.Process(left, right, int(n), std::clamp(mSpectral.FreezeBlend(), 0.0f, 1.0f));

  // The spectral stage keeps ringing after the voices stop (its frames lag by a transform); the follower closes
  // it quickly once nothing plays.
  if (!gated)
    return;
  float value = mGateValue;
  for (size_t i = 0; i < n; ++i)
  {
    // Rising uses the fast coefficient and falling the slow one: 30 ms after the last voice stops,
    // about 37 % of the level is left.
    value += (target - value) * (target > value ? mGateAttack : mGateRelease);
    left[i] *= value;
    right[i] *= value;
  }
  mGateValue = value;
}

void Layer::ProcessInteraction(float* left, float* right, size_t n)
{
  // Written as mono before the follow taps, duck gain and trim are applied, so the ring carries
  // none of them.
  if (mWriteRing != nullptr && !mWriteRing->Empty())
    for (size_t i = 0; i < n; ++i)
      mWriteRing->Write((left[i] + right[i]) * 0.5f);

  if (mReadRing != nullptr && !mReadRing->Empty() && mFollowAmount > 1e-4f)
  {
    const float u = mFollowAmount;
    const float reach = float(mReadRing->Length() - 2);
    // The counter stays fixed over the loop while the delay shrinks by one per frame, so the lag
    // must be at least the block length to stay positive. At 48 kHz, 0.018 s is 864 samples: frame
    // 0 reads 864 back, frame 100 reads 764 back.
    const float lag = std::max(mSampleRate * mFollowLag, float(n));
    const float span = mSampleRate * mFollowSpan;
    const uint64_t counter = mReadRing->Counter();
    // The curve lies above a straight line: an amount of 0.5 gives 0.3 per tap instead of 0.25,
    // and 1 gives 0.5, so both taps together reach unity.
    const float gain = 0.5f * (1.4f - 0.4f * u) * u;
    // A delay reaching back to or beyond the counter gives silence, not ring contents that were
    // never written.
    const auto tap = [&](float delay)
    { return counter == 0 || double(delay) >= double(counter) ? 0.0f : mReadRing->ReadLinear(counter, delay); };
    for (size_t i = 0; i < n; ++i)
    {
      const float d1 = std::clamp((lag - float(i)) / reach, 0.0f, 1.0f) * reach;
      const float d2 = std::clamp((span + lag - float(i)) / reach, 0.0f, 1.0f) * reach;
      const float add = (tap(d1) + tap(d2)) * gain;
      left[i] += add;
      right[i] += add;
    }
  }

  if (std::fabs(mDuckGain - 1.0f) > 1e-4f)
    ApplyGain(left, right, n, mDuckGain);
}

void Layer::ProcessTrim(float* left, float* right, size_t n)
{
  // The target is read once per block and the smoother steps per frame, so a trim change glides
  // instead of clicking.
  mTrim.target = mTrimTarget.load(std::memory_order_relaxed);
  for (size_t i = 0; i < n; ++i)
  {
    const float g = float(mTrim.Step());
    left[i] *= g;
    right[i] *= g;
  }
}
