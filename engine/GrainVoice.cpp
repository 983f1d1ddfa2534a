// The grain voice's controls, its per-block render of the running grains, and the editor's grain display.
#include "engine/GrainVoice.h"

#include "engine/FiniteClamp.h"
#include "engine/GrainPitch.h"
#include "engine/GrainWindows.h"
#include "engine/PitchQuantisation.h"
#include "engine/SafeSampleRate.h"
#include "engine/SustainLoop.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Turns a sample buffer into overlapping windowed grains, mixes them to stereo and runs the mix
// through level, amplitude envelope, filter and tanh. The setters store clamped targets and ignore
// non-finite input; Render picks them up, glides towards them sample by sample and advances the
// shared grain pool. Prepare must run when the sample rate changes, because spawn interval, filter
// and envelopes depend on it. The gate starts and releases the envelopes, and IsSounding decides
// whether Render does any work. The display reads the same pool and window settings as Render.
constexpr float kTwoPi = 6.28318531f;
// Edge fade of a grain that is not looped: 5 ms of travel at its current rate.
constexpr float kEdgeFadeSeconds = 0.005f;
constexpr float kFilterRampSeconds = 0.001f;

float Wrapped01(float x)
{
  // fmod keeps the sign of x, so -0.25 stays -0.25 here and needs the added 1 to become 0.75.
  float w = std::fmod(x, 1.0f);
  if (w < 0.0f)
    w += 1.0f;
  // fmod of a tiny negative number plus 1 rounds to exactly 1.
  return w < 1.0f ? w : 0.0f;
}

void Silence(float* outL, float* outR, size_t n)
{
  std::fill(outL, outL + n, 0.0f);
  std::fill(outR, outR + n, 0.0f);
}
}  // namespace

GrainVoice::GrainVoice()
{
  filter.RequestModel(filterModel);
  filter.Prepare(sampleRate);
  UpdateFilter();
  // Samples between grains: density 20 at 48000 Hz gives 2400. The two branches meet at 0.1, ten
  // seconds, and the first keeps a density of zero out of the division.
  spawnInterval = density <= 0.1f ? sampleRate * 10.0f : sampleRate / density;
  UpdateEuclidPattern();
}

// Restarts playback state but keeps the user's settings. The rate is stored first because the
// spawn interval, filter and envelopes below are derived from it; the glide jumps to the current
// pitch, so nothing slides in from before.
void GrainVoice::Prepare(float rate)
{
  sampleRate = SafeSampleRate(rate);
  spawnCounter = 0.0f;
  pendingBurst = 0;
  burstCounter = 0.0f;
  activeGrains = 0;
  ClearGrains();
  const float d = FiniteClamp(density, 0.1f, 512.0f, 20.0f);
  spawnInterval = d <= 0.1f ? sampleRate * 10.0f : sampleRate / d;
  RebuildFilter();
  filter.Prepare(sampleRate);
  UpdateFilter();
  filterWet = 0.0f;
  for (Envelope* e : {&filterEnvelope, &spareEnvelope, &ampEnvelope})
  {
    e->sampleRate = sampleRate;
    e->Clear();
  }
  glideCurrent = glideTarget = pitchRatio;
  gate = false;
  ampValue = 0.0f;
}

// Leaves activeGrains alone. The callers zero it themselves, since IsSounding would otherwise keep
// reporting grains that are gone.
void GrainVoice::ClearGrains()
{
  for (Grain& g : grains)
    g = Grain{};
  for (int32_t h = 0; h < kMaxReadHeads; ++h)
    staggerCountdown[static_cast<size_t>(h)] = -1;
}

void GrainVoice::SetGate(bool on)
{
  if (on)
  {
    gate = true;
    spawnCounter = spawnInterval;
    filterEnvelope.Start();
    spareEnvelope.Start();
    ampEnvelope.Start();
    return;
  }
  gate = false;
  pitchProbabilityAccumulator = 0.0f;
  pendingBurst = 0;
  burstCounter = 0.0f;
  // Without a hold, running grains are cut at once. With voiceHold or instrumentVoice they play on
  // under the releasing amplitude envelope, and IsSounding stays true until the envelopes and
  // grains have finished.
  if (!voiceHold && !instrumentVoice)
  {
    spawnCounter = 0.0f;
    activeGrains = 0;
    ClearGrains();
  }
  filterEnvelope.Release();
  spareEnvelope.Release();
  ampEnvelope.Release();
}

bool GrainVoice::IsSounding() const
{
  // Pending triggers count too, so a trigger on a closed gate still gets Render past its silent
  // early exit.
  return gate || activeGrains != 0 || pendingBurst != 0 || pendingTriggers.load(std::memory_order_relaxed) != 0 ||
         !filterEnvelope.Idle() || !spareEnvelope.Idle() || !ampEnvelope.Idle();
}

// Returns the playback ratio after scale quantising: 12 semitones give 2.0, -12 give 0.5.
// Non-finite input changes nothing and returns the ratio in use.
float GrainVoice::SetPitch(float semitones)
{
  if (!std::isfinite(semitones))
    return pitchRatio;
  const float q = QuantizePitchToScale(std::clamp(semitones, -24.0f, 24.0f), pitchMode, varScale);
  const float ratio = std::exp2(q / 12.0f);
  pitchRatio = ratio;
  glideTarget = ratio;
  // Written as a negation so that a NaN glide time also jumps straight to the target.
  if (!(glideTime > 0.001f))
    glideCurrent = ratio;
  return ratio;
}

void GrainVoice::SetPosition(float x)
{
  if (!std::isfinite(x))
    return;
  position = std::clamp(x, 0.0f, 1.0f);
  // Starts at 1 because position itself serves as the first head; the others are gathered onto it.
  for (int32_t h = 1; h < std::clamp(headCount, 1, kMaxReadHeads); ++h)
    headPosition[static_cast<size_t>(h)].store(position, std::memory_order_relaxed);
}

void GrainVoice::MovePosition(float delta)
{
  if (!std::isfinite(delta))
    return;
  const float old = position;
  const float moved = std::clamp(old + delta, 0.0f, 1.0f);
  position = moved;
  for (int32_t h = 1; h < std::clamp(headCount, 1, kMaxReadHeads); ++h)
  {
    auto& head = headPosition[static_cast<size_t>(h)];
    // Heads shift by the distance the main position really moved, not by delta: from 0.9 a delta
    // of 0.3 stops at 1.0, so each head moves 0.1. Unlike the main position they wrap instead of
    // stopping at the end.
    head.exchange(WrapToLoop(head.load(std::memory_order_relaxed) + (moved - old)));
  }
}

// Pulls only the main position into the loop; the other heads wrap when Render next advances them.
// A loop of 0.001 or less, or one whose ends are crossed, counts as no loop.
void GrainVoice::SetLoopEnabled(bool enabled)
{
  loopEnabled = enabled;
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

void GrainVoice::SetLoopIn(float x)
{
  if (!std::isfinite(x))
    return;
  loopIn = std::clamp(x, 0.0f, 1.0f);
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

void GrainVoice::SetLoopOut(float x)
{
  if (!std::isfinite(x))
    return;
  loopOut = std::clamp(x, 0.0f, 1.0f);
  if (loopEnabled && loopOut - loopIn > 0.001f)
    position = WrapToLoop(position);
}

float GrainVoice::WrapToRange(float x, float lo, float hi)
{
  // The negated test sends NaN bounds here as well as empty ranges, before fmod could divide by
  // zero.
  if (!(hi - lo > 1e-6f))
    return lo;
  if (!std::isfinite(x))
    return lo;
  // For the range 0.2..0.6, 0.9 is 0.7 past the start, which leaves 0.3 and lands on 0.5. An x of
  // 0.1 gives -0.1, is lifted to 0.3 and lands on 0.5 too.
  float r = std::fmod(x - lo, hi - lo);
  if (r < 0.0f)
    r += hi - lo;
  return lo + r;
}

// Without a usable loop the whole buffer is the loop, so 1.0 comes back as 0.
float GrainVoice::WrapToLoop(float x) const
{
  const float in = FiniteClamp(loopIn, 0.0f, 1.0f, 0.0f);
  const float out = FiniteClamp(loopOut, 0.0f, 1.0f, 1.0f);
  if (loopEnabled && out - in > 0.001f)
    return WrapToRange(x, in, out);
  if (!std::isfinite(x))
    return 0.0f;
  return Wrapped01(x);
}

void GrainVoice::SetHeadSize(int32_t head, float seconds)
{
  // Only heads 1 and 2 have settings of their own here; other indexes are ignored before they
  // reach the array.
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
    headPosition[static_cast<size_t>(h)].store(position, std::memory_order_relaxed);
  // Dividing by the root of the count holds the summed power of uncorrelated heads steady: two
  // heads get about 0.707 each.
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

void GrainVoice::RebuildFilter()
{
  filter.RequestModel(std::clamp(filterModel, 0, kFilterModelCount - 1));
}

// Hands over the stored values as they are; Render sends clamped copies again for each block it
// renders.
void GrainVoice::UpdateFilter()
{
  filter.SetCutoff(cutoff);
  filter.SetResonance(resonance);
  filter.SetDrive(drive);
}

void GrainVoice::SetFilterResonance(float r)
{
  if (!std::isfinite(r))
    return;
  resonance = std::max(std::min(r, 1.0f), 0.0f);
  UpdateFilter();
}

float GrainVoice::NextRandom()
{
  // The leading :: is needed because the member's own name hides the free function.
  return ::NextRandom(rngState);
}

// Needed because the smoothers feed on their own last value, so one NaN would stay for good. The
// order matters: heads fall back on position, glideTarget on pitchRatio and glideCurrent on
// glideTarget, so each fallback is repaired before it is used.
void GrainVoice::RepairState()
{
  // Persistent values that a non-finite parameter could have reached; each goes back to a neutral start.
  if (!std::isfinite(position))
    position = 0.0f;
  for (auto& head : headPosition)
    if (!std::isfinite(head.load(std::memory_order_relaxed)))
      head.store(position, std::memory_order_relaxed);
  if (!std::isfinite(pitchRatio) || !(pitchRatio > 0.0f))
    pitchRatio = 1.0f;
  if (!std::isfinite(glideTarget) || !(glideTarget > 0.0f))
    glideTarget = pitchRatio;
  if (!std::isfinite(glideCurrent) || !(glideCurrent > 0.0f))
    glideCurrent = glideTarget;
  if (!std::isfinite(noteOffsetTarget))
    noteOffsetTarget = 0.0f;
  if (!std::isfinite(noteOffsetCurrent))
    noteOffsetCurrent = noteOffsetTarget;
  if (!std::isfinite(scanPhase))
    scanPhase = 0.0f;
  if (!std::isfinite(morphPhase))
    morphPhase = 0.0f;
  if (!std::isfinite(spawnCounter))
    spawnCounter = 0.0f;
  if (!std::isfinite(burstCounter))
    burstCounter = 0.0f;
  if (!std::isfinite(pitchProbabilityAccumulator))
    pitchProbabilityAccumulator = 0.0f;
  for (Envelope* e : {&filterEnvelope, &spareEnvelope, &ampEnvelope})
    if (!std::isfinite(e->level) || !std::isfinite(e->releaseFrom))
      e->Clear();
}

void GrainVoice::RecoverFromFault()
{
  // A non-finite sample: every grain and the filter start again from silence; the gate and envelopes go on.
  ClearGrains();
  activeGrains = 0;
  RepairState();
  filter.Reset();
}

void GrainVoice::Render(float* outL, float* outR, size_t frames)
{
  const size_t n = std::min(frames, kVoiceMaxFrames);
  // Taken before IsSounding so that cleared grains no longer count. The exchange reads and resets
  // the flag in one step, so a request arriving later waits for the next block.
  if (clearRequest.exchange(false))
  {
    for (Grain& g : grains)
      g.active = false;
    activeGrains = 0;
  }
  // The sub input is valid for one block only. Each way out of Render runs this, so a stale
  // pointer is not mixed into the next block.
  const auto finish = [this] {
    subInput = nullptr;
    subInputLength = 0;
    mSourceReady = false;
  };
  if (!IsSounding() || !buffer || buffer->ReadableFrames() == 0)
  {
    Silence(outL, outR, n);
    finish();
    return;
  }

  // The scope must outlive every use of analysis in this block, so it sits at function level and
  // the member is set to null before each return that follows.
  PitchAnalysisReadScope readScope(buffer->analysis);
  analysis = readScope.Get();
  mSource = MakeGrainSource(*buffer, analysis, sampleRate);
  const uint64_t frameCount = mSource.frames;
  const float frames32 = static_cast<float>(frameCount);
  const float bufferDuration = frames32 / mSource.bufferRate;
  if (!mSource.left || !mSource.right || frameCount < 4)
  {
    Silence(outL, outR, n);
    analysis = nullptr;
    finish();
    return;
  }
  mSourceReady = true;
  RepairState();

  const float rate = sampleRate;
  const float glide = FiniteClamp(glideTime, 0.0f, 2.0f, 0.0f);
  // One-pole coefficient per sample: a glide of 0.1 s at 48000 Hz gives about 0.00021 and covers
  // some 63 % of the distance in that time. A value of 1 jumps at once.
  const float gc = glide > 0.001f ? 1.0f - std::exp(-1.0f / (glide * rate)) : 1.0f;

  BlockSchedule block = SetUpSchedule();
  if (block.sync)
    clockStep = block.step;

  const float tiltNow = FiniteClamp(tilt, 0.0f, 1.0f, 0.5f);
  const float curveNow = FiniteClamp(curve, 0.0f, 1.0f, 0.5f);
  const float sidesNow = FiniteClamp(sides, 0.0f, 1.0f, 0.5f);
  const bool shaped = IsWindowShaped(tiltNow, curveNow, sidesNow);

  const bool scanActive = block.scanRate > 0.0f;
  const float scanStep = block.scanRate / rate;
  const float travelDenominator = bufferDuration * rate;
  // Positions are fractions of the buffer, so a speed of 1 crosses it in its own duration: a
  // two-second buffer at 48000 Hz moves 1/96000 per sample.
  const float positionIncrement = travelDenominator > 0.0f ? block.speed / travelDenominator : 0.0f;
  std::array<float, kMaxReadHeads> headIncrement{};
  for (int32_t h = 1; h < block.heads; ++h)
    headIncrement[static_cast<size_t>(h)] =
        FiniteClamp(headSpeed[static_cast<size_t>(h)], -2.0f, 2.0f, 0.0f) / (rate * bufferDuration);

  const float depth = FiniteClamp(filterEnvelope.depth, -1.0f, 1.0f, 0.0f);
  // Sampled once per block: an envelope that goes idle midway is still stepped until the block
  // ends.
  const bool filterEnvRuns = !filterEnvelope.Idle();
  const bool spareEnvRuns = !spareEnvelope.Idle();
  const bool filterEnvActive = filterEnvRuns && depth != 0.0f;
  const float c = FiniteClamp(cutoff, 20.0f, 20000.0f, 20000.0f);
  const float res = FiniteClamp(resonance, 0.0f, 1.0f, 0.0f);
  const float drv = FiniteClamp(drive, 0.0f, 1.0f, 0.0f);
  const bool bypass = c >= 19000.0f && res <= 0.01f && drv <= 0.001f;
  // A negative value means no change is waiting. Taking the model here confines the switch to a
  // block boundary, ahead of the cutoff, resonance and drive that follow.
  if (pendingFilterModel >= 0)
  {
    filter.RequestModel(std::clamp(pendingFilterModel, 0, kFilterModelCount - 1));
    pendingFilterModel = -1;
  }
  filter.SetCutoff(c);
  filter.SetResonance(res);
  filter.SetDrive(drv);
  filter.BeginBlock();

  const float level = FiniteClamp(voiceLevel, 0.0f, 2.0f, 0.0f);
  const bool morphing = windowMorph;
  const int32_t shapeB = windowB >= 0 && windowB < kNumWindowShapes ? windowB : 0;
  const float morphBase = FiniteClamp(morphAmount, 0.0f, 1.0f, 0.0f);
  const float morphHz = FiniteClamp(morphRate, 0.0f, 5.0f, 0.0f);
  // Caps the setting at the array's size, since the grain loop indexes up to this number.
  const size_t pool = static_cast<size_t>(std::min<uint64_t>(poolSize, kGrainPoolSize));
  const uint64_t subFrames = subInput ? subInputLength : 0;

  for (size_t i = 0; i < n; ++i)
  {
    ampValue = ampEnvelope.Next();
    float fe = 0.0f;
    if (filterEnvRuns)
      fe = filterEnvelope.Next();
    if (spareEnvRuns)
      spareEnvelope.Next();

    glideCurrent += (glideTarget - glideCurrent) * gc;
    noteOffsetCurrent += (noteOffsetTarget - noteOffsetCurrent) * gc;
    // The note offset glides in semitones and becomes a ratio only here, 12 giving 2.0. It applies
    // to grains already running, not just new ones.
    const float bend = std::exp2(noteOffsetCurrent / 12.0f);

    if (scanActive)
    {
      scanPhase += scanStep;
      while (scanPhase >= 1.0f)
        scanPhase -= 1.0f;
    }
    if (morphing)
    {
      morphPhase = Wrapped01(morphPhase + morphHz / rate);
      // The wobble swings 0.5 either way: a base of 0.8 moves between 0.3 and a clamped 1.0. Near
      // zero rate it is left out, so the phase at which it stopped cannot shift the base.
      const float wobble = morphHz > 1e-4f ? 0.5f * std::sin(kTwoPi * morphPhase) : 0.0f;
      effectiveMorph = std::clamp(morphBase + wobble, 0.0f, 1.0f);
    }

    // Freeze or a closed gate stops the heads only; grains already running go on reading.
    if (!freeze && gate)
    {
      position = WrapToLoop(position + positionIncrement);
      for (int32_t h = 1; h < block.heads; ++h)
      {
        auto& head = headPosition[static_cast<size_t>(h)];
        head.store(WrapToLoop(head.load(std::memory_order_relaxed) + headIncrement[static_cast<size_t>(h)]),
                   std::memory_order_relaxed);
      }
    }

    // Comes after glide, morph and positions have moved and before the pool is read, so whatever
    // it changes in the grains is heard in this same sample.
    ScheduleSample(block);

    float sumL = 0.0f;
    float sumR = 0.0f;
    uint64_t active = 0;
    for (size_t k = 0; k < pool; ++k)
    {
      Grain& g = grains[k];
      if (!g.active)
        continue;
      ++active;
      float w = WindowValue(g.window, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow);
      if (morphing && effectiveMorph > 1e-4f)
      {
        const float wb = WindowValue(shapeB, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow);
        // Linear blend of the two windows: 0.4 and 0.8 at a morph of 0.25 give 0.5.
        w += (wb - w) * effectiveMorph;
      }

      const bool sustained = g.sustainLength > 0.0f;
      const float start = sustained ? g.segmentStart : g.regionStart;
      const float end = std::min(sustained ? g.segmentEnd : g.regionEnd, frames32);
      // Ends grains whose region has shrunk to a frame or less or whose read point has left it.
      // The negated comparisons also catch a NaN read position before it is used to read audio.
      if (!(end > start + 1.0f) || !(g.readPosition >= start) || !(g.readPosition < end))
      {
        g.active = false;
        continue;
      }
      const GrainBounds bounds = BoundsOfRegion(start, end, frameCount);

      if (!sustained)
      {
        if (g.looped)
        {
          // A length below 1 means no wrap is planned yet, so planning is tried again on each
          // sample until one is set.
          if (g.wrapLength < 1)
            PlanLoopWrap(mSource, g, bend);
        }
        else
        {
          // Distance to the edge the grain is heading for: the start when it plays backwards, the
          // last frame otherwise. The bend is positive and cannot turn the direction.
          const float dist = g.increment < 0.0f ? g.readPosition - start : end - 1.0f - g.readPosition;
          const float reach = std::max(1.0f, std::fabs(g.increment * bend) * rate * kEdgeFadeSeconds);
          const float x = std::clamp(dist / reach, 0.0f, 1.0f);
          // At increment 1 and 48000 Hz the reach is 240 frames, so 120 frames left give x = 0.5
          // and a gain of 0.5. Keeping the minimum means a later pitch change cannot swell a
          // fading grain again.
          g.edgeGain = std::min(g.edgeGain, (3.0f - 2.0f * x) * x * x);
          w *= g.edgeGain;
        }
      }

      float left = 0.0f;
      float right = 0.0f;
      ReadGrainFrame(mSource, g, bounds, bend, left, right);
      const float mono = w * 0.5f * (left + right);
      sumL += mono * mPanLeft[k];
      sumR += mono * mPanRight[k];

      // Moves on only after reading; sustain, wrap and held-note handling then correct the new
      // position, which the next sample checks against its bounds.
      g.readPosition += bend * g.increment;
      if (sustained)
        AdvanceSustainLoop(mSource, g);
      if (g.wrapLength >= 1)
        AdvanceLoopWrap(mSource, g, bend);
      else if (g.heldNote >= 0.0f && analysis)
        FollowHeldNote(mSource, g, bend);

      // Length counts output samples, so pitch changes how much audio a grain crosses but not how
      // long it lasts.
      g.phase += 1.0f / g.length;
      if (g.phase >= 1.0f)
        g.active = false;
    }
    activeGrains = active;

    if (i < subFrames)
    {
      // Added ahead of level, amplitude envelope and filter, so the sub input is shaped together
      // with the grains.
      sumL += subInput[i];
      sumR += subInput[i];
    }
    float left = sumL * level * ampValue;
    float right = sumR * level * ampValue;
    // Checked before the filter, whose memory would otherwise hold on to the bad value.
    if (!std::isfinite(left) || !std::isfinite(right))
    {
      RecoverFromFault();
      left = right = 0.0f;
    }

    float fc = c;
    // The envelope spans up to four octaves: 500 Hz at depth 0.5 and full level gives two octaves,
    // 2000 Hz.
    if (filterEnvActive && fe > 0.0f)
      fc = std::clamp(c * std::exp2(fe * depth * 4.0f), 20.0f, 20000.0f);
    if (filterEnvActive && (!bypass || filter.Wet() > 0.0f))
      filter.SetModelCutoff(fc);
    filter.ProcessFrame(left, right);

    // Keeps the output within -1..1 however many grains add up.
    left = std::tanh(left);
    right = std::tanh(right);
    if (!std::isfinite(left) || !std::isfinite(right))
    {
      RecoverFromFault();
      left = right = 0.0f;
    }
    outL[i] = left;
    outR[i] = right;
  }
  filterWet = filter.Wet();
  analysis = nullptr;
  finish();
}

// Writes up to max active grains in pool order and returns how many were written; entries beyond
// that are untouched. Window values follow Render's formula without the edge fade, so a grain near
// its region's end can show higher than it sounds.
int GrainVoice::CollectGrainDisplay(GrainDisplayInfo* out, int max) const
{
  if (!buffer || !out || max <= 0)
    return 0;
  const uint64_t frameCount = buffer->ReadableFrames();
  if (frameCount == 0)
    return 0;
  const float frames32 = static_cast<float>(frameCount);
  const float tiltNow = FiniteClamp(tilt, 0.0f, 1.0f, 0.5f);
  const float curveNow = FiniteClamp(curve, 0.0f, 1.0f, 0.5f);
  const float sidesNow = FiniteClamp(sides, 0.0f, 1.0f, 0.5f);
  const bool shaped = IsWindowShaped(tiltNow, curveNow, sidesNow);
  const float morph = windowMorph ? FiniteClamp(effectiveMorph, 0.0f, 1.0f, 0.0f) : 0.0f;
  const int32_t shapeB = windowB >= 0 && windowB < kNumWindowShapes ? windowB : 0;
  int count = 0;
  for (const Grain& g : grains)
  {
    if (count >= max)
      break;
    if (!g.active)
      continue;
    GrainDisplayInfo& info = out[count++];
    // A sustaining grain is shown at the middle of its loop rather than at its moving read point:
    // boundary 1000 and length 200 give 900.
    const float centre = g.sustainLength > 0.0f ? g.sustainBoundary - 0.5f * g.sustainLength : g.readPosition;
    info.centre = centre / frames32;
    info.phase = g.phase;
    info.window = WindowValue(g.window, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow);
    if (morph > 1e-4f)
      info.window += (WindowValue(shapeB, g.phase, g.level, g.decay, shaped, tiltNow, curveNow, sidesNow) -
                      info.window) *
                     morph;
    info.pan = g.pan;
    info.increment = g.increment;
    info.length = g.length / frames32;
    info.head = g.head;
  }
  return count;
}
