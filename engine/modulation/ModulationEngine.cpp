// The five modulation lanes.
#include "engine/modulation/ModulationEngine.h"

#include "engine/delay/DelaySyncDivisions.h"
#include "engine/dsp/Clamps.h"
#include "engine/dsp/SafeSampleRate.h"
#include "engine/dsp/SaturatingCast.h"
#include "engine/modulation/ModDestinations.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{
// Runs the modulation lanes once per frame and sums them for each destination. ProcessBlock takes
// over new lane settings, lets Process run each lane's chosen generator for every frame, then
// publishes the last outputs for display. The LFO, Euclid and sequencer lanes compute their place
// from the clock passed in, so they follow jumps in it, while envelopes advance by one step per
// call and are driven by NoteOn and NoteOff. GetModulation reads the outputs of the latest frame
// and applies curve, amount and voice filter.
constexpr float kTwoPi = 6.2831855f;

float Clamp(float x, float lo, float hi) { return ClampNanToLow(x, lo, hi); }

// x mod n into 0..n-1 for a whole-numbered double x of any size; n >= 1.
int32_t PositiveModulo(double x, int32_t n)
{
  // fmod keeps the sign of x, so negative positions need the shift: -1 with n = 8 becomes 7.
  double m = std::fmod(x, double(n));
  if (m < 0.0)
    m += double(n);
  return std::clamp(TruncToInt32(m, 0), 0, n - 1);
}
}  // namespace

float ApplyModCurve(float x, int32_t curve, int32_t lane)
{
  // Moves -1..1 to 0..1 for the S-curve and the steps. For x = 0.5, e is 0.75 and the S-curve
  // gives 0.6875.
  const float e = (x + 1.0f) * 0.5f;
  switch (curve)
  {
    case kModCurveExponential: return x * std::fabs(x);
    case kModCurveLogarithmic: return std::copysign(std::sqrt(std::fabs(x)), x);
    case kModCurveSCurve: return (3.0f - 2.0f * e) * e * e * 2.0f - 1.0f;
    // Eight levels from -1 to 1. At x = 1 the floor gives 8, which would come out near 1.29, hence
    // the clamp.
    case kModCurveStepped: return std::clamp(std::floor(e * 8.0f) / 7.0f * 2.0f - 1.0f, -1.0f, 1.0f);
    // The wobble is a fixed function of x, at most 0.3 either way; the lane number shifts it so
    // that lanes differ.
    case kModCurveRandomSmooth: return std::clamp(std::sin(float(lane) * 31.0f + x * 127.0f) * 0.3f + x, -1.0f, 1.0f);
    case kModCurveThreshold: return x > 0.0f ? 1.0f : 0.0f;
    case kModCurveInverted: return -x;
    case kModCurveBipolar: return std::clamp(2.0f * x, -1.0f, 1.0f);
    default: return x;
  }
}

void ComputeLaneEuclidPattern(int32_t hits, int32_t steps, int32_t rotation, std::array<uint8_t, 16>& pattern)
{
  pattern.fill(0);
  if (steps < 1)
    return;
  const int32_t n = std::min(steps, 16);
  const int32_t h = std::clamp(hits, 0, n);
  // Brings negative rotations into range: -1 with 8 steps becomes 7.
  const int32_t r = (n + rotation % n) % n;
  // Spreads h hits evenly over n steps. With 3 hits in 8, i * 3 mod 8 runs 0, 3, 6, 1, 4, 7, 2, 5
  // and falls below 3 at steps 0, 3 and 6; a rotation of 1 moves them to 1, 4 and 7.
  for (int32_t i = 0; i < n; ++i)
    if ((i * h) % n < h)
      pattern[size_t((r + i) % n)] = 1;
}

// Relies on unsigned wrap-around. The scaling is done in double, as a float cannot hold all 32
// bits, and gives -1..1.
float ModHash(uint32_t u)
{
  u ^= u >> 13;
  u *= 1274126177u;
  u ^= u >> 16;
  return float(double(u) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

// Depends on the cycle number alone, so returning to a position brings back its random value.
float LaneCycleRandom(uint32_t cycle) { return ModHash(12345u - cycle * 1640531535u); }

uint32_t WrappedCycle(double cyclePosition)
{
  if (!std::isfinite(cyclePosition))
    return 0;
  // Converting a negative or too large double to uint32_t is undefined, so the value is first
  // wrapped into range: cycle -1 becomes 4294967295.
  double m = std::fmod(std::floor(cyclePosition), 4294967296.0);
  if (m < 0.0)
    m += 4294967296.0;
  return m >= 4294967296.0 ? 0u : uint32_t(m);
}

ModulationEngine::ModulationEngine()
{
  // ApplyLane rebuilds a pattern only when its numbers change, so the default numbers need their
  // pattern from the start.
  for (size_t lane = 0; lane < kLanes; ++lane)
    ComputeLaneEuclidPattern(mEuclid[lane].hits, mEuclid[lane].steps, mEuclid[lane].rotation, mEuclid[lane].pattern);
}

void ModulationEngine::Reset(float sampleRate, float bpm)
{
  mSampleRate = SafeSampleRate(sampleRate);
  mTempo = std::isfinite(bpm) ? std::max(bpm, 20.0f) : 120.0f;
  for (size_t lane = 0; lane < kLanes; ++lane)
  {
    mLfo[lane].phase = 0.0f;
    // -1 matches no wrapped cycle, so the first LFO frame draws a fresh random target.
    mLfo[lane].lastCycle = -1;
    mLfo[lane].randomTarget = 0.0f;
    mLfo[lane].smoothedRandom = 0.0f;
    mEnvelopes[lane].state = kEnvIdle;
    mEnvelopes[lane].value = 0.0f;
    mEuclid[lane] = EuclidState{};
    ComputeLaneEuclidPattern(mEuclid[lane].hits, mEuclid[lane].steps, mEuclid[lane].rotation, mEuclid[lane].pattern);
    mSequencer[lane] = SequencerState{};
    mOutputs[lane] = 0.0f;
  }
  mLastNote = -1;
  // The states above are back at their defaults although the requested settings have not changed,
  // so the next block must apply them again.
  mReapplyAll = true;
}

// Only leaves the request; it takes effect at the start of the next ProcessBlock.
void ModulationEngine::SetLane(int lane, const ModLaneConfig& config)
{
  if (lane < 0 || lane >= kLanes)
    return;
  mRequested[size_t(lane)].Store(config);
}

void ModulationEngine::ApplyPendingLanes()
{
  for (size_t lane = 0; lane < kLanes; ++lane)
  {
    ModLaneConfig config;
    if (mRequested[lane].TakeIfChanged(mSeenRevision[lane], config))
      ApplyLane(lane, config);
    else if (mReapplyAll)
    {
      // Reached after a Reset, when no new revision would bring the settings back by itself.
      mRequested[lane].Load(config);
      ApplyLane(lane, config);
    }
  }
  mReapplyAll = false;
}

// Copies limited settings into the generators' states and keeps the raw config for source, routing
// and amount. Envelope value and stage and the LFO's cycle are not touched, so an edit does not
// restart a running lane.
void ModulationEngine::ApplyLane(size_t lane, const ModLaneConfig& c)
{
  mConfigs[lane] = c;
  LfoState& lfo = mLfo[lane];
  lfo.shape = std::clamp(c.lfoShape, 0, 5);
  lfo.depth = Clamp(c.lfoDepth, 0.0f, 1.0f);

  // NaN times fall to the shortest, so no step divides by NaN.
  EnvelopeState& env = mEnvelopes[lane];
  env.attack = c.envAttack >= 0.001f ? c.envAttack : 0.001f;
  env.decay = c.envDecay >= 0.001f ? c.envDecay : 0.001f;
  env.release = c.envRelease >= 0.001f ? c.envRelease : 0.001f;
  env.sustain = Clamp(c.envSustain, 0.0f, 1.0f);

  EuclidState& euc = mEuclid[lane];
  // The step count is limited first because hits and rotation depend on it, and at least 1 keeps
  // the modulo defined. With 8 steps, a rotation of -3 becomes 5.
  const int32_t n = std::clamp(c.euclidSteps, 1, 16);
  const int32_t hits = std::clamp(c.euclidHits, 0, n);
  const int32_t rotation = (n + c.euclidRotation % n) % n;
  if (hits != euc.hits || n != euc.steps || rotation != euc.rotation)
  {
    euc.hits = hits;
    euc.steps = n;
    euc.rotation = rotation;
    ComputeLaneEuclidPattern(hits, n, rotation, euc.pattern);
  }
  euc.shape = Clamp(c.euclidShape, 0.0f, 1.0f);

  SequencerState& seq = mSequencer[lane];
  seq.length = std::clamp(c.sequenceLength, 1, 8);
  for (size_t i = 0; i < seq.steps.size(); ++i)
    seq.steps[i] = Clamp(c.steps[i], -1.0f, 1.0f);
  seq.glide = Clamp(c.glide, 0.0f, 1.0f);
}

// The whole part of the result is the cycle or step number and the fraction the place inside it. A
// division of 0.5 beats at beat 3.25 gives 6.5; a free rate of 2 Hz at 1.25 s gives 2.5.
double ModulationEngine::CyclePosition(const ModLaneConfig& c, double beats, double seconds) const
{
  double cycle = 0.0;
  if (c.sync)
  {
    const size_t division = size_t(std::clamp(c.syncDivision, 0, kDelaySyncDivisionCount - 1));
    cycle = beats / std::max(double(kDelaySyncDivisions[division].beats), 1e-9);
  }
  else
    cycle = double(ClampNanToLow(c.freeRate, 0.001f, 1e6f)) * seconds;
  // A NaN host position or a runaway clock must not reach the phase or the step index.
  return std::isfinite(cycle) ? cycle : 0.0;
}

float ModulationEngine::RunLfo(size_t lane, double cycle)
{
  LfoState& lfo = mLfo[lane];
  const double whole = std::floor(cycle);
  // The whole part is removed in double, before narrowing, so the phase stays fine even at large
  // positions.
  const float f = float(cycle - whole);
  lfo.phase = f;
  const uint32_t k = WrappedCycle(cycle);
  // Compares for a change rather than an increase, so a backward jump draws the target too.
  if (int64_t(k) != lfo.lastCycle)
  {
    lfo.lastCycle = int64_t(k);
    lfo.randomTarget = LaneCycleRandom(k);
  }
  float v = 0.0f;
  switch (lfo.shape)
  {
    case kLfoTriangle: v = f < 0.5f ? 4.0f * f - 1.0f : 3.0f - 4.0f * f; break;
    case kLfoSaw: v = 2.0f * f - 1.0f; break;
    case kLfoSquare: v = f < 0.5f ? 1.0f : -1.0f; break;
    case kLfoRandom:
      // Moves 1% of the remaining distance per frame, about 63% after 100 frames, whatever the
      // sample rate or LFO rate.
      lfo.smoothedRandom += (lfo.randomTarget - lfo.smoothedRandom) * 0.01f;
      v = lfo.smoothedRandom;
      break;
    case kLfoSampleAndHold: v = lfo.randomTarget; break;
    default: v = std::sin(kTwoPi * f); break;
  }
  return v * lfo.depth;
}

float ModulationEngine::RunEnvelope(size_t lane)
{
  EnvelopeState& env = mEnvelopes[lane];
  const float sr = mSampleRate;
  switch (env.state)
  {
    case kEnvAttack:
      // Linear rise from the present value: 0.01 s at 48000 Hz takes 480 frames from 0, and fewer
      // when retriggered higher up.
      env.value += 1.0f / (sr * env.attack);
      if (env.value >= 1.0f)
      {
        env.value = 1.0f;
        env.state = kEnvDecay;
      }
      break;
    case kEnvDecay:
      // Exponential approach, so the decay time is a time constant, not the full length. The
      // margin below ends a stage that would otherwise only creep toward its goal.
      env.value -= (env.value - env.sustain) / (sr * env.decay);
      if (env.value <= env.sustain + 1e-4f)
      {
        env.value = env.sustain;
        env.state = kEnvSustain;
      }
      break;
    case kEnvSustain: env.value = env.sustain; break;
    case kEnvRelease:
      // Release also counts in time constants: from 1 down to the 1e-4 cut-off takes about 9.2 of
      // them.
      env.value -= env.value / (env.release * sr);
      if (env.value < 1e-4f)
      {
        env.state = kEnvIdle;
        env.value = 0.0f;
      }
      break;
    default: env.value = 0.0f; break;
  }
  return env.value;
}

float ModulationEngine::RunEuclid(size_t lane, double cycle)
{
  EuclidState& euc = mEuclid[lane];
  const double whole = std::floor(cycle);
  // Set before the early return, so the displayed step also moves through rests.
  euc.currentStep = PositiveModulo(whole, euc.steps);
  if (euc.pattern[size_t(euc.currentStep)] == 0)
    return 0.0f;
  const float f = float(cycle - whole);
  const float e = std::exp(-4.0f * f);
  const float s = euc.shape;
  // Shape blends three forms that all start at 1: 0 holds the level for the whole step, 0.5 is the
  // exponential fall and 1 a straight line down to 0.
  if (s < 0.5f)
    return 2.0f * s * e + (1.0f - 2.0f * s);
  const float ramp = 2.0f * (s - 0.5f);
  return ramp * std::max(1.0f - f, 0.0f) + (1.0f - ramp) * e;
}

float ModulationEngine::RunSequencer(size_t lane, double cycle)
{
  SequencerState& seq = mSequencer[lane];
  const double whole = std::floor(cycle);
  const int32_t index = PositiveModulo(whole, seq.length);
  float v = seq.steps[size_t(index)];
  if (seq.glide > 1e-4f)
  {
    const float prev = seq.steps[size_t((index + seq.length - 1) % seq.length)];
    // Glide is the share of the step spent moving from the previous value, with step 0 coming from
    // the last one. From 0 to 1 with glide 0.5, a quarter into the step gives 0.5.
    v = prev + (v - prev) * std::min(float(cycle - whole) / seq.glide, 1.0f);
  }
  seq.value = v;
  seq.index = index;
  return v;
}

void ModulationEngine::Process(double beats, double seconds)
{
  for (size_t lane = 0; lane < kLanes; ++lane)
  {
    const ModLaneConfig& c = mConfigs[lane];
    float v = 0.0f;
    switch (c.source)
    {
      case kModSourceLfo: v = RunLfo(lane, CyclePosition(c, beats, seconds)); break;
      case kModSourceEnvelope: v = RunEnvelope(lane); break;
      case kModSourceEuclidLfo: v = RunEuclid(lane, CyclePosition(c, beats, seconds)); break;
      case kModSourceStepSeq: v = RunSequencer(lane, CyclePosition(c, beats, seconds)); break;
      default: break;
    }
    mOutputs[lane] = v;
  }
}

void ModulationEngine::ProcessBlock(int frames, double beats, double beatsPerFrame, double seconds,
                                    double secondsPerFrame)
{
  // Settings change only here, so a lane keeps one configuration for the whole block.
  ApplyPendingLanes();
  for (int i = 0; i < frames; ++i)
  {
    Process(beats, seconds);
    beats += beatsPerFrame;
    seconds += secondsPerFrame;
  }
  PublishLaneDisplay();
}

void ModulationEngine::PublishLaneDisplay()
{
  for (size_t lane = 0; lane < kLanes; ++lane)
  {
    // Both steps stay below 16, far inside the 16-bit fields.
    const auto field = [](int32_t step) { return uint64_t(uint16_t(std::clamp(step, 0, 0xFFFF))); };
    // One word per lane holds the output's bits in 0..31, the sequencer step in 32..47 and the
    // Euclid step in 48..63. A single atomic store keeps a reader from mixing values of two
    // blocks.
    const uint64_t word = uint64_t(std::bit_cast<uint32_t>(mOutputs[lane])) | field(mSequencer[lane].index) << 32 |
                          field(mEuclid[lane].currentStep) << 48;
    mPublished[lane].store(word, std::memory_order_relaxed);
  }
}

ModulationEngine::LaneDisplay ModulationEngine::PublishedLaneDisplay(int lane) const
{
  const uint64_t word = mPublished[Index(lane)].load(std::memory_order_relaxed);
  return {std::bit_cast<float>(uint32_t(word)), int32_t((word >> 32) & 0xFFFF), int32_t(word >> 48)};
}

void ModulationEngine::NoteOn(int note, float velocity)
{
  if (!(velocity > 0.0f))
  {
    if (note == mLastNote)
      mLastNote = -1;
    return;
  }
  mLastNote = note;
  // Only the stage changes and the value stays, so a retrigger climbs on from the current level
  // without a jump.
  for (size_t lane = 0; lane < kLanes; ++lane)
    if (mConfigs[lane].source == kModSourceEnvelope)
      mEnvelopes[lane].state = kEnvAttack;
}

void ModulationEngine::NoteOff(int note)
{
  // The latest note owns the envelopes. With 60 and then 64 held, lifting 60 does nothing, and
  // lifting 64 starts the release.
  if (note != mLastNote || mLastNote < 0)
    return;
  mLastNote = -1;
  for (size_t lane = 0; lane < kLanes; ++lane)
    if (mConfigs[lane].source == kModSourceEnvelope && mEnvelopes[lane].state != kEnvIdle)
      mEnvelopes[lane].state = kEnvRelease;
}

float ModulationEngine::GetModulation(int destination, int layer) const
{
  if (destination < 0)
    return 0.0f;
  float sum = 0.0f;
  for (size_t lane = 0; lane < kLanes; ++lane)
  {
    const ModLaneConfig& c = mConfigs[lane];
    if (!c.enabled || c.destination != destination)
      continue;
    // A lane without a known source outputs 0, but a curve can turn 0 into something else: the
    // stepped one gives about 0.14. Such lanes must be left out altogether.
    if (c.source != kModSourceLfo && c.source != kModSourceEnvelope && c.source != kModSourceEuclidLfo &&
        c.source != kModSourceStepSeq)
      continue;
    // A negative layer skips the voice filter. Otherwise target 0 reaches both layers, and targets
    // 1 and 2 mean layers 0 and 1.
    if (layer >= 0 && c.voiceTarget != 0 && c.voiceTarget != layer + 1)
      continue;
    // Here curve and amount have no effect. With the Pitch rule's scale of 24, a step of 1 always
    // means 12 semitones.
    if (c.source == kModSourceStepSeq && destination == kModPitch)
      sum += mOutputs[lane] * 0.5f;
    else
      sum += ApplyModCurve(mOutputs[lane], c.curve, int32_t(lane)) * c.amount;
  }
  return sum;
}
