// Snap, glide, hold and fade of the stretch path's key corrections.
#include "engine/stretch/PitchCorrectionGlide.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kGlideSeconds = 0.02;
constexpr double kHoldSeconds = 0.01;
constexpr double kFadeSeconds = 0.03;
}  // namespace

void PitchCorrectionGlide::Clear()
{
  mCurrent.fill(0.0f);
  mStart.fill(0.0f);
  mElapsed = 0.0;
  mActive = false;
  mFadingOut = false;
  mGliding = false;
}

const PitchCorrectionGlide::Corrections& PitchCorrectionGlide::Update(bool enable, const Corrections& corrections,
                                                                      size_t frames, float sampleRate)
{
  // A non-finite rate, or one below 1, counts as 1, so the division never meets zero or NaN.
  const double rate = std::isfinite(sampleRate) ? std::max(static_cast<double>(sampleRate), 1.0) : 1.0;
  const double dt = static_cast<double>(frames) / rate;
  if (enable)
  {
    if (!mActive)
    {
      mCurrent = corrections;
      mActive = true;
    }
    if (mFadingOut)
    {
      // Back from a fade: glide from wherever the fade had got to.
      mStart = mCurrent;
      mElapsed = 0.0;
      mFadingOut = false;
      mGliding = true;
    }
    if (mGliding)
    {
      mElapsed += dt;
      const double f = std::min(mElapsed / kGlideSeconds, 1.0);
      // Interpolates from the fixed mStart to this block's corrections, so the target may move
      // mid-glide: from 0 towards 2, 10 ms in, f is 0.5 and the result 1.
      for (int h = 0; h < kHeads; ++h)
        mCurrent[h] =
          static_cast<float>(static_cast<double>(mStart[h]) + static_cast<double>(corrections[h] - mStart[h]) * f);
      mGliding = f < 1.0;
    }
    else
      mCurrent = corrections;
    return mCurrent;
  }
  // Only Clear() resets mActive, so after a finished fade the next enabled update glides up from
  // zero instead of snapping.
  if (!mActive)
    return mCurrent;
  if (!mFadingOut)
  {
    // Taken once per fade, even mid-glide, because the gain below scales this start and not the
    // already faded value.
    mStart = mCurrent;
    mElapsed = 0.0;
    mFadingOut = true;
    mGliding = false;
  }
  mElapsed += dt;
  // During the hold the unclamped value exceeds 1 and is cut to 1; at 25 ms it is 0.5, from 40 ms
  // 0.
  const double gain = std::clamp(1.0 - (mElapsed - kHoldSeconds) / kFadeSeconds, 0.0, 1.0);
  for (int h = 0; h < kHeads; ++h)
    mCurrent[h] = static_cast<float>(static_cast<double>(mStart[h]) * gain);
  return mCurrent;
}
