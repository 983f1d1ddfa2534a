// The host's transport and tempo for the current block, set by the wrapper before each block.
#pragma once

#include <cstdint>

namespace iplug
{
struct ITimeInfo
{
  double mTempo = 120.;
  double mSamplePos = -1.;  // samples since the host's timeline start; -1 unknown
  double mPPQPos = -1.;  // position in quarter notes; -1 unknown
  double mLastBar = -1.;  // position of the current bar's start in quarter notes; -1 unknown
  double mCycleStart = -1.;
  double mCycleEnd = -1.;
  int mNumerator = 4;
  int mDenominator = 4;
  bool mTransportIsRunning = false;
  bool mTransportLoopEnabled = false;
};
}  // namespace iplug
