// The audio side's holds, the owner marks of the calling thread, the save pins and the kept host notices.
#include "core/AudioSide.h"

#include "core/SteadyNow.h"

#include <thread>

namespace
{
// The audio side whose engine state the calling thread owns right now, and the one it stands in for; null elsewhere.
thread_local const AudioSide* tOwner = nullptr;
thread_local const AudioSide* tStandIn = nullptr;
}  // namespace

AudioSide::Hold::Hold(AudioSide& side, Kind kind) : mSide(side), mKind(kind)
{
  BlockGate& gate = mSide.mGate;
  if (mKind == Kind::Block || mKind == Kind::BetweenSlices)
    mHeld = gate.EnterBlock();
  else
  {
    mHeld = gate.TryEnterOffBlock(SteadyNowNs(), mSide.QuietNs());
    // Checked after the gate is taken, as a pin counts itself before it looks at the gate: one of the two sees the
    // other.
    if (mHeld && mKind == Kind::StandInToWriteSamples && mSide.mSaveReaders.load() != 0)
    {
      gate.LeaveOffBlock();
      mHeld = false;
    }
  }
  if (!mHeld)
    return;
  mPreviousOwner = tOwner;
  mPreviousStandIn = tStandIn;
  tOwner = &mSide;
  tStandIn = mKind == Kind::Block || mKind == Kind::BetweenSlices ? nullptr : &mSide;
}

AudioSide::Hold::~Hold()
{
  if (!mHeld)
    return;
  tOwner = mPreviousOwner;
  tStandIn = mPreviousStandIn;
  if (mKind == Kind::Block)
    mSide.mGate.LeaveBlock(SteadyNowNs());
  else
    mSide.mGate.LeaveOffBlock();
}

AudioSide::OwnerScope::OwnerScope(const AudioSide& side) : mPrevious(tOwner) { tOwner = &side; }

AudioSide::OwnerScope::~OwnerScope() { tOwner = mPrevious; }

bool AudioSide::OwnedByCaller() const { return tOwner == this; }

bool AudioSide::StandsInOnCaller() const { return tStandIn == this; }

int64_t AudioSide::QuietNs() const
{
  // Hosts call blocks at least every few block lengths while processing; a longer pause means they stopped.
  constexpr int64_t kQuietBaseNs = 200'000'000;
  const double rate = mPlug.GetSampleRate();
  const int64_t blockNs = rate > 1. ? int64_t(1e9 * double(mPlug.GetBlockSize()) / rate) : 0;
  return kQuietBaseNs + 4 * blockNs;
}

void AudioSide::PinForSave()
{
  mSaveReaders.fetch_add(1);
  while (mGate.OffBlockHeld())
    std::this_thread::yield();
}

bool AudioSide::TryPinForRead()
{
  // Counted before the gate is looked at, as a save's pin is: a writer that takes the gate later sees the count.
  mSaveReaders.fetch_add(1);
  if (!mGate.OffBlockHeld())
    return true;
  mSaveReaders.fetch_sub(1);
  return false;
}

bool AudioSide::KeepHostNotice(int paramIdx)
{
  if (!StandsInOnCaller() || paramIdx < 0 || paramIdx >= kNumParams)
    return false;
  DeferHostNotice(paramIdx);
  return true;
}

void AudioSide::DeferHostNotice(int paramIdx) { mKeptNotices.Raise(paramIdx); }
