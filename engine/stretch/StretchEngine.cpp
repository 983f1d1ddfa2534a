// The stretch engine's block: play phase over the region, position jumps, the wrap crossfade and the head mix.
#include "engine/stretch/StretchEngine.h"

#include "engine/dsp/Clamps.h"
#include "engine/dsp/SaturatingCast.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kSqrt2 = 1.4142135f;
constexpr float kMaxHeadPitch = 128.0f;  // the reach of the semitone tables
constexpr double kWrapCrossfadeSeconds = 0.008;

float FiniteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

double Frac(double v) { return v - std::floor(v); }

// Every value a block runs with, made finite and held to the ranges the maths below expects.
StretchParams Sanitised(const StretchParams& p)
{
  StretchParams s;
  s.speed = FiniteOr(p.speed, 0.0f);
  s.pitch = FiniteOr(p.pitch, 0.0f);
  s.size = std::isnan(p.size) ? 0.0f : p.size;
  s.regionStart = FiniteOr(p.regionStart, 0.0f);
  s.regionLength = FiniteOr(p.regionLength, 1.0f);
  s.headCount = std::clamp(p.headCount, 1, kStretchHeads);
  for (int h = 0; h < kStretchHeads; ++h)
  {
    s.pitchOffset[h] = FiniteOr(p.pitchOffset[h], 0.0f);
    s.level[h] = FiniteOr(p.level[h], 0.0f);
    s.pan[h] = std::clamp(FiniteOr(p.pan[h], 0.0f), -1.0f, 1.0f);
  }
  return s;
}
}  // namespace

StretchEngine::StretchEngine() { Reset(); }

void StretchEngine::SetSampleRate(float sampleRate)
{
  mSampleRate = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0f) : 1.0f;
}

void StretchEngine::SetPositionTarget(float position)
{
  if (std::isfinite(position))
    mPositionTarget.store(position, std::memory_order_relaxed);
}

void StretchEngine::Reset()
{
  mSignBits.fill(0u);
  ResetHeads();
  mPhase = 0.0;
  mWrapped = false;
  mInitialised = false;
}

void StretchEngine::ResetHeads()
{
  for (size_t h = 0; h < mHeads.size(); ++h)
  {
    uint32_t* words = mSignBits.data() + h * kWordsPerHead;
    mHeads[h].Reset(&mCorrelations[h], words, words + BitCorrelation::kSourceWords);
  }
}

// What a block runs with, worked out once before its sub-blocks.
struct StretchEngine::BlockPlan
{
  StretchParams p;
  double frames;
  double start;
  double length;  // of the region, at least 0.01
  double phaseStep;  // per frame
  float rateSemitones;  // the buffer's rate against the engine's
  float norm;
  float targetWindow;
  float windowCode;
  int32_t wrapFade;
  bool wrapFadeAllowed;
};

// The heads read the buffer's channels through readers that know its seam crossfade and its record position.
void StretchEngine::BindSource(const SampleBuffer& buffer, int32_t frames)
{
  SampleReader reader;
  reader.length = frames;
  reader.context = &buffer;
  if (buffer.HasSeamCrossfade())
  {
    reader.seamWeight = SeamWeightOfBuffer;
    reader.seamPartner = SeamPartnerLeft;
  }
  mSource.left = reader;
  mSource.left.data = buffer.left.empty() ? nullptr : buffer.left.data();
  mSource.right = reader;
  mSource.right.data = buffer.right.empty() ? nullptr : buffer.right.data();
  if (reader.seamPartner)
    mSource.right.seamPartner = SeamPartnerRight;
  mSource.frames = frames;
  mSource.recordPosition = static_cast<int32_t>(buffer.writeIndex % static_cast<uint64_t>(frames));
}

// A requested position moves the play phase there (within the region when it is shorter than the buffer).
void StretchEngine::JumpToRequestedPosition(const BlockPlan& plan)
{
  const float target = mPositionTarget.exchange(-1.0f, std::memory_order_relaxed);
  if (target < 0.0f)
    return;
  double t = target;
  if (plan.p.regionLength < 1.0f)
    t = std::clamp(t, plan.start, std::nextafter(plan.start + plan.length, plan.start));
  mPhase = std::fmod(t - plan.start, plan.length);
  if (mPhase < 0.0)
    mPhase += plan.length;
  mInitialised = false;
}

// Moves the play phase on by a sub-block and returns its position in the buffer (0..1); a position that went back
// against the direction of play marks the wrap, from which the buffer's start fades in against its end.
double StretchEngine::AdvancePlayPosition(const BlockPlan& plan, int32_t count)
{
  mPhase = std::fmod(plan.phaseStep * count + mPhase, plan.length);
  if (mPhase < 0.0)
    mPhase += plan.length;
  const double position = Frac(mPhase + plan.start);
  const float pos = std::min(static_cast<float>(position), std::nextafter(1.0f, 0.0f));
  if (mInitialised)
  {
    if ((plan.p.speed > 0.0f && pos < mLastPosition) || (plan.p.speed < 0.0f && pos > mLastPosition))
      mWrapped = true;
  }
  else
    mInitialised = true;
  mLastPosition = pos;
  mCurrentPosition.store(pos, std::memory_order_relaxed);

  const int32_t fade = plan.wrapFadeAllowed && mWrapped ? plan.wrapFade : 0;
  mSource.left.startFadeLength = fade;
  mSource.right.startFadeLength = fade;
  return position;
}

// Head h's sub-block, its correlation search stepped on, added into left and right at its level and pan.
void StretchEngine::RenderHead(const BlockPlan& plan, int32_t h, double behindRecord, float* left, float* right,
                               int32_t count)
{
  const StretchParams& p = plan.p;
  StretchHead& head = mHeads[static_cast<size_t>(h)];
  const float headPitch = std::clamp(p.pitch + p.pitchOffset[h] + plan.rateSemitones, -kMaxHeadPitch, kMaxHeadPitch);
  double stride = head.stride;
  if (head.stride == 0)
  {
    const auto window = static_cast<double>(plan.targetWindow);
    stride = plan.frames - 2.0 * window - std::trunc(std::exp2(static_cast<double>(-headPitch) / 12.0) * 2.0 * window);
  }
  stride = std::max(stride, 1.0);
  const auto x = static_cast<float>(std::min(2.0, behindRecord / stride));

  uint32_t* words = mSignBits.data() + static_cast<size_t>(h) * kWordsPerHead;
  if (!head.searchArmed)
    head.StartSearch(mSource, words, words + BitCorrelation::kSourceWords);
  BitCorrelation& search = mCorrelations[static_cast<size_t>(h)];
  const int32_t candidates = search.size / 4 + 16;
  for (int32_t c = 0; c < candidates && !search.done; ++c)
    search.Compute();

  head.Render(mSource, x, plan.windowCode, headPitch, mScratchLeft.data(), mScratchRight.data(), count);

  const float a = p.pan[h];
  const float gainLeft = std::sqrt((1.0f - a) * 0.5f) * p.level[h] * plan.norm * kSqrt2;
  const float gainRight = std::sqrt((1.0f + a) * 0.5f) * p.level[h] * plan.norm * kSqrt2;
  for (int32_t i = 0; i < count; ++i)
  {
    left[i] += gainLeft * mScratchLeft[static_cast<size_t>(i)];
    right[i] += gainRight * mScratchRight[static_cast<size_t>(i)];
  }
}

void StretchEngine::Render(float* left, float* right, size_t frames, const StretchParams& params)
{
  if (!mBuffer)
    return;
  const SampleBuffer& buffer = *mBuffer;
  const uint64_t readable = buffer.ReadableFrames();
  if (readable < static_cast<uint64_t>(kMinFrames))
    return;
  const auto F = static_cast<int32_t>(std::min<uint64_t>(readable, std::numeric_limits<int32_t>::max()));
  BlockPlan plan;
  plan.p = Sanitised(params);
  const StretchParams& p = plan.p;
  plan.frames = static_cast<double>(F);

  const float bufferRate = buffer.ReadRate();
  const double rateRatio = static_cast<double>(bufferRate) / static_cast<double>(mSampleRate);
  plan.rateSemitones = static_cast<float>(12.0 * std::log2(rateRatio));
  BindSource(buffer, F);

  plan.start = p.regionStart;
  plan.length = std::max(static_cast<double>(p.regionLength), 0.01);
  JumpToRequestedPosition(plan);

  plan.norm = 1.0f / std::sqrt(static_cast<float>(p.headCount));
  plan.targetWindow = std::min(static_cast<float>(F) / 8.0f, ClampNanToLow(p.size * mSampleRate, 128.0f, 4096.0f));
  plan.windowCode = std::log2(plan.targetWindow / 4096.0f) / 5.0f + 1.0f;
  mTargetWindow = plan.targetWindow;

  plan.wrapFade = TruncToInt32(static_cast<double>(bufferRate) * kWrapCrossfadeSeconds + 0.5, 0);
  plan.wrapFadeAllowed = p.regionLength >= 0.999f && !buffer.IsLiveLoop() && plan.wrapFade >= 1 &&
                         static_cast<int64_t>(F) >= 8 * static_cast<int64_t>(plan.wrapFade) && plan.wrapFade < F;
  plan.phaseStep = rateRatio * static_cast<double>(p.speed) / plan.frames;

  for (size_t offset = 0; offset < frames; offset += kSubBlockFrames)
  {
    const auto count = static_cast<int32_t>(std::min<size_t>(kSubBlockFrames, frames - offset));
    const double position = AdvancePlayPosition(plan, count);
    const double behindRecord =
      plan.frames * Frac(static_cast<double>(mSource.recordPosition) / plan.frames - position);
    for (int32_t h = 0; h < p.headCount; ++h)
      RenderHead(plan, h, behindRecord, left + offset, right + offset, count);
  }
}
