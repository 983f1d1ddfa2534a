// The grain voice's controls: construction, preparation, gate, pitch, positions, loop, heads, filter, display.
#include "engine/grain/GrainVoice.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/grain/GrainWindows.h"
#include "engine/grain/PitchQuantisation.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kStopFadeSeconds = 0.005f;

// Wraps x into 0 up to but not including 1. fmod keeps the sign of x, so a negative remainder is
// lifted by one: 2.25 gives 0.25 and -0.25 gives 0.75.
float Wrapped01(float x)
{
  float w = std::fmod(x, 1.0f);
  if (w < 0.0f)
    w += 1.0f;
  // fmod of a tiny negative number plus 1 rounds to exactly 1.
  return w < 1.0f ? w : 0.0f;
}
}  // namespace

GrainVoice::GrainVoice()
{
  // The shared window tables are built on first use: here, on the thread that makes the voices, and never in the
  // first audio block that renders a grain (128 KiB written for the first time there).
  GetWindowTables();
  mFilter.RequestModel(filterModel);
  mFilter.Prepare(mSampleRate);
  UpdateFilter();
  UpdateEuclidPattern();
}

// The rate is made usable first, because the filter and the envelopes below are set from
// mSampleRate. Play and head positions, the note offset and the requested settings are left as
// they were.
void GrainVoice::Prepare(float rate)
{
  mSampleRate = SafeSampleRate(rate);
  mSpawnCounter = 0.0f;
  mPendingBurst = 0;
  mBurstCounter = 0.0f;
  mActiveGrains = 0;
  ClearGrains();
  RebuildFilter();
  mFilter.Prepare(mSampleRate);
  UpdateFilter();
  mFilterWet = 0.0f;
  for (Envelope* e : {&mFilterEnvelope, &mSpareEnvelope, &mAmpEnvelope})
  {
    e->sampleRate = mSampleRate;
    e->Clear();
  }
  // The glide is finished on the spot, so a rate change in mid-glide does not leave a slide for
  // the next note.
  mGlideCurrent = mGlideTarget = mPitchRatio;
  mGate = false;
}

// Empties the pool, cancels the staggered head starts (-1 is their idle value) and ends a running
// gate-off fade, which would have nothing left to fade. mActiveGrains is not touched here; Prepare
// zeroes it itself.
void GrainVoice::ClearGrains()
{
  for (Grain& g : mGrains)
    g = Grain{};
  for (int32_t h = 0; h < kMaxReadHeads; ++h)
    mStaggerCountdown[static_cast<size_t>(h)] = -1;
  mStopFadeRemaining = 0;
}

// Gate on does not look at the old gate, so a second one retriggers the envelopes. Gate off always
// drops a waiting burst, but only a voice that is neither held nor an instrument voice starts the
// short fade.
void GrainVoice::SetGate(bool on)
{
  if (on)
  {
    mGate = true;
    // The interval is the one of the block that renders the gate: settings restored or changed since the last
    // block (a state load) would otherwise delay the first grain by the old interval.
    mFirstGrainDue = true;
    // The envelopes restart from 0, so grains still fading from the last gate off go with no jump.
    if (mStopFadeRemaining > 0)
      ClearGrains();
    mFilterEnvelope.Start();
    mSpareEnvelope.Start();
    mAmpEnvelope.Start();
    return;
  }
  mGate = false;
  mPitchProbabilityAccumulator = 0.0f;
  mPendingBurst = 0;
  mBurstCounter = 0.0f;
  if (!mVoiceHold && !mInstrumentVoice)
  {
    mSpawnCounter = 0.0f;
    // Cleared at once, the sounding grains would jump to silence (a click): Render fades them, then clears them.
    for (int32_t h = 0; h < kMaxReadHeads; ++h)
      mStaggerCountdown[static_cast<size_t>(h)] = -1;
    // A repeated gate off leaves a running countdown alone; starting it again would lengthen the
    // fade.
    if (mStopFadeRemaining == 0)
    {
      // At 44100 Hz this is 220.5, cut to 220 samples. The lower limit of 1 keeps the length from
      // ever being zero.
      mStopFadeLength = std::max(1, static_cast<int32_t>(SafeSampleRate(mSampleRate) * kStopFadeSeconds));
      mStopFadeRemaining = mStopFadeLength;
    }
  }
  mFilterEnvelope.Release();
  mSpareEnvelope.Release();
  mAmpEnvelope.Release();
}

// Waiting bursts and queued triggers count as sounding although no grain plays yet: a voice
// skipped for silence would never serve them. An envelope still in its release keeps the voice
// alive in the same way.
bool GrainVoice::IsSounding() const
{
  return mGate || mActiveGrains != 0 || mStopFadeRemaining != 0 || mPendingBurst != 0 ||
         mPendingTriggers.load(std::memory_order_relaxed) != 0 || !mFilterEnvelope.Idle() || !mSpareEnvelope.Idle() ||
         !mAmpEnvelope.Idle();
}

float GrainVoice::SetPitch(float semitones)
{
  if (!std::isfinite(semitones))
    return mPitchRatio;
  const float q = QuantizePitchToScale(std::clamp(semitones, -24.0f, 24.0f), pitchMode, varScale);
  // Twelve semitones double the ratio: 12 gives 2, -12 gives 0.5 and 0 gives 1.
  const float ratio = std::exp2(q / 12.0f);
  // Written as a negated comparison so that a glide time that is NaN jumps at once, like one of
  // 0.001 or less.
  SetPitchRatio(ratio, !(glideTime > 0.001f));
  return ratio;
}

void GrainVoice::SetPitchRatio(float ratio, bool atOnce)
{
  mPitchRatio = ratio;
  mGlideTarget = ratio;
  if (atOnce)
    mGlideCurrent = ratio;
}

void GrainVoice::SetNoteOffset(float semitones, bool atOnce)
{
  mNoteOffsetTarget = semitones;
  if (atOnce)
    mNoteOffsetCurrent = semitones;
}

// Head 0 lives in mPosition and the other heads in their atomic slots. The index is not checked,
// so the caller must keep it below kMaxReadHeads.
void GrainVoice::SeekHead(int32_t head, float x)
{
  if (head == 0)
    mPosition = x;
  else
    mHeadPosition[static_cast<size_t>(head)].store(x, std::memory_order_relaxed);
}

// Gathers every head in use on one point, clamped to 0..1 but not wrapped into the loop. Heads
// beyond the current count keep their old slots.
void GrainVoice::SetPosition(float x)
{
  if (!std::isfinite(x))
    return;
  mPosition = std::clamp(x, 0.0f, 1.0f);
  for (int32_t h = 1; h < std::clamp(headCount.Load(), 1, kMaxReadHeads); ++h)
    mHeadPosition[static_cast<size_t>(h)].store(mPosition, std::memory_order_relaxed);
}

void GrainVoice::MovePosition(float delta)
{
  if (!std::isfinite(delta))
    return;
  const float old = mPosition;
  // The other heads follow the distance head 0 really moved, not the one asked for, which keeps
  // their spacing at the ends: from 0.9 a delta of 0.3 stops at 1.0, so they move by 0.1.
  const float moved = std::clamp(old + delta, 0.0f, 1.0f);
  mPosition = moved;
  for (int32_t h = 1; h < std::clamp(headCount.Load(), 1, kMaxReadHeads); ++h)
  {
    auto& head = mHeadPosition[static_cast<size_t>(h)];
    // The load and the exchange are two steps, not one atomic add, so this relies on the audio
    // thread being the only writer of the slots.
    head.exchange(WrapToLoop(head.load(std::memory_order_relaxed) + (moved - old)));
  }
}

void GrainVoice::ShiftPosition(float delta)
{
  if (!std::isfinite(delta))
    return;
  // Wrapped, not clamped, so that no distance is lost: in a loop of 0.2..0.6, 0.5 shifted by 0.2
  // lands on 0.3, and shifting by -0.2 returns it to 0.5.
  mPosition = WrapToLoop(mPosition + delta);
  for (int32_t h = 1; h < std::clamp(headCount.Load(), 1, kMaxReadHeads); ++h)
  {
    auto& head = mHeadPosition[static_cast<size_t>(h)];
    head.exchange(WrapToLoop(head.load(std::memory_order_relaxed) + delta));
  }
}

void GrainVoice::KeepPositionInLoop()
{
  // A loop of 0.001 or less, or one whose ends are crossed, counts as no loop. The ends are set
  // one at a time, so they may cross for a while; the position then stays put.
  if (loopEnabled && loopOut - loopIn > 0.001f)
    mPosition = WrapToLoop(mPosition);
}

void GrainVoice::SetLoopEnabled(bool enabled)
{
  loopEnabled = enabled;
  KeepPositionInLoop();
}

void GrainVoice::SetLoopIn(float x)
{
  if (!std::isfinite(x))
    return;
  loopIn = std::clamp(x, 0.0f, 1.0f);
  KeepPositionInLoop();
}

void GrainVoice::SetLoopOut(float x)
{
  if (!std::isfinite(x))
    return;
  loopOut = std::clamp(x, 0.0f, 1.0f);
  KeepPositionInLoop();
}

float GrainVoice::WrapToRange(float x, float lo, float hi)
{
  // The negated test also catches NaN bounds. An empty range must leave here, since fmod by zero
  // gives NaN.
  if (!(hi - lo > 1e-6f))
    return lo;
  if (!std::isfinite(x))
    return lo;
  float r = std::fmod(x - lo, hi - lo);
  if (r < 0.0f)
    r += hi - lo;
  return lo + r;
}

float GrainVoice::WrapToLoop(float x) const
{
  // The loop points can be written directly, past the setters' checks, so they are repaired again:
  // a non-finite start becomes 0 and a non-finite end becomes 1.
  const float in = ClampNonFiniteToFallback(loopIn, 0.0f, 1.0f, 0.0f);
  const float out = ClampNonFiniteToFallback(loopOut, 0.0f, 1.0f, 1.0f);
  return WrapPosition(x, loopEnabled && out - in > 0.001f, in, out);
}

float GrainVoice::WrapPosition(float x, bool looped, float in, float out)
{
  if (looped)
    return WrapToRange(x, in, out);
  if (!std::isfinite(x))
    return 0.0f;
  // Where fmod would give x back unchanged.
  if (x >= 0.0f && x < 1.0f)
    return x;
  return Wrapped01(x);
}

void GrainVoice::SetHeadSize(int32_t head, float seconds)
{
  if ((head == 1 || head == 2) && std::isfinite(seconds))
    headSize[static_cast<size_t>(head)] = std::clamp(seconds, 0.001f, 3.0f);
}

void GrainVoice::SetHeadSpeed(int32_t head, float value)
{
  if ((head == 1 || head == 2) && std::isfinite(value))
    headSpeed[static_cast<size_t>(head)] = std::clamp(value, -2.0f, 2.0f);
}

void GrainVoice::SetHeadPitch(int32_t head, float semitones)
{
  if ((head == 1 || head == 2) && std::isfinite(semitones))
    headPitch[static_cast<size_t>(head)] = std::clamp(semitones, -24.0f, 24.0f);
}

void GrainVoice::SetHeadCount(int32_t count)
{
  headCount = std::clamp(count, 1, kMaxReadHeads);
  for (int32_t h = 1; h < headCount; ++h)
    mHeadPosition[static_cast<size_t>(h)].store(mPosition, std::memory_order_relaxed);
  // Scales by one over the root of the head count, so that heads with unrelated signals keep about
  // the same total power: 0.707 for two, 0.577 for three.
  headGain = headCount >= 2 ? 1.0f / std::sqrt(static_cast<float>(headCount)) : 1.0f;
}

void GrainVoice::SetMorph(float amount)
{
  if (std::isfinite(amount))
    morphAmount = std::clamp(amount, 0.0f, 1.0f);
}

void GrainVoice::SetMorphRate(float hz)
{
  if (std::isfinite(hz))
    morphRate = std::clamp(hz, 0.0f, 5.0f);
}

void GrainVoice::RebuildFilter() { mFilter.RequestModel(std::clamp(filterModel.Load(), 0, kFilterModelCount - 1)); }

void GrainVoice::UpdateFilter()
{
  mFilter.SetCutoff(cutoff);
  mFilter.SetResonance(resonance);
  mFilter.SetDrive(drive);
}

void GrainVoice::SetFilterResonance(float r)
{
  if (!std::isfinite(r))
    return;
  resonance = std::max(std::min(r, 1.0f), 0.0f);
  UpdateFilter();
}

// The leading :: reaches the free function, which this member's name would otherwise hide.
float GrainVoice::NextRandom() { return ::NextRandom(mRngState); }

// Packs the active grains at the front of out in pool order, skipping idle slots, and returns how
// many it wrote. out must have room for max records.
int GrainVoice::CollectGrainDisplay(GrainDisplayInfo* out, int max) const
{
  if (!mBuffer || !out || max <= 0)
    return 0;
  const uint64_t frameCount = mBuffer->ReadableFrames();
  if (frameCount == 0)
    return 0;
  const float frames32 = static_cast<float>(frameCount);
  const float tiltNow = ClampNonFiniteToFallback(tilt, 0.0f, 1.0f, 0.5f);
  const float curveNow = ClampNonFiniteToFallback(curve, 0.0f, 1.0f, 0.5f);
  const float sidesNow = ClampNonFiniteToFallback(sides, 0.0f, 1.0f, 0.5f);
  const bool shaped = IsWindowShaped(tiltNow, curveNow, sidesNow);
  const float morph = windowMorph ? ClampNonFiniteToFallback(mEffectiveMorph, 0.0f, 1.0f, 0.0f) : 0.0f;
  // Read once into a local, so that the range test and the use see the same value even if another
  // thread writes the setting in between. A shape out of range falls back to 0.
  const int32_t requestedB = windowB;
  const int32_t shapeB = requestedB >= 0 && requestedB < kNumWindowShapes ? requestedB : 0;
  int count = 0;
  for (const Grain& g : mGrains)
  {
    if (count >= max)
      break;
    if (!g.active)
      continue;
    GrainDisplayInfo& info = out[count++];
    // A grain with a sustain loop is drawn at the middle of that loop, not at its moving read
    // position: a boundary of 9000 and a length of 2000 give 8000.
    const float centre = g.sustainLength > 0.0f ? g.sustainBoundary - 0.5f * g.sustainLength : g.readPosition;
    info.centre = centre / frames32;
    info.phase = g.phase;
    info.window = WindowValue(g.window, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow);
    // Blends linearly towards the second shape; at a morph near zero the second window evaluation
    // is spared.
    if (morph > 1e-4f)
      info.window +=
        (WindowValue(shapeB, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow) - info.window) * morph;
    info.pan = g.pan;
    info.increment = g.increment;
    info.length = g.length / frames32;
    info.head = g.head;
  }
  return count;
}
