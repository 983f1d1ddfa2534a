// The spectral stage's set-up, parameters, per-block request handling and mix, reset and freeze snapshot.
#include "engine/spectral/SpectralProcessor.h"

#include "engine/dsp/Clamps.h"
#include "platform/pffft/pffft.h"

#include <algorithm>
#include <cmath>

using namespace SpectralPasses;

namespace
{
// One FFT frame, about 43 ms at 48 kHz: after a restart the wet level climbs over the four hops in
// which the cleared input ring fills.
constexpr size_t kRampLength = 2048;
// A switch-off fades the wet signal out over this long rather than cutting it, which would click.
constexpr float kFadeOutSeconds = 0.01f;
}  // namespace

SpectralProcessor::SpectralProcessor()
  : mData(std::make_unique<Data>()),
    mStagedRestore(std::make_unique<StoredState>()),
    mServedCopy(std::make_unique<StoredState>())
{
  mData->vocoderGains.fill(1.0f);
  mSettings = ReadSettings();
}

SpectralProcessor::~SpectralProcessor()
{
  pffft_destroy_setup(mFftSetup);
  pffft_aligned_free(mFftWork);
  pffft_aligned_free(mFftBuffer);
}

// Clears the streaming state but leaves captures, snapshot and note slots alone. It writes plain
// members that Process uses, so no block may run meanwhile.
void SpectralProcessor::Prepare(float sampleRate)
{
  // Hosts report rates from 8 kHz to 768 kHz; anything outside this generous range is a broken value.
  mSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0f
                  ? ClampNanToFallback(sampleRate, 1000.0f, 2000000.0f, 48000.0f)
                  : 48000.0f;
  mRingWriteIndex = 0;
  mOverlapReadIndex = 0;
  mHopCounter = 0;
  // A counter at its length means finished: no ramp or fade runs until RestartStream or a
  // switch-off sets it to 0.
  mRampCounter = kRampLength;
  mFadeOutLength = size_t(std::max(1.0f, std::round(mSampleRate * kFadeOutSeconds)));
  mFadeOutCounter = mFadeOutLength;
  mLastLevel = 0.0f;
  Data& d = *mData;
  // A periodic Hann window: dividing by 2048 rather than 2047 makes copies spaced 512 apart add up
  // to a constant 2.
  for (int n = 0; n < kFftSize; ++n)
    d.window[size_t(n)] = (1.0f - std::cos(float(n) * kTwoPi * (1.0f / 2048.0f))) * 0.5f;
  // The transform size is fixed, so one setup serves every sample rate; re-creating it would only add an
  // allocation to each preparation.
  if (mFftSetup == nullptr)
  {
    mFftSetup = pffft_new_setup(kFftSize, PFFFT_REAL);
    mFftWork = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * kFftSize));
    mFftBuffer = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * kFftSize));
    if (mFftWork == nullptr || mFftBuffer == nullptr)
    {
      // A null setup doubles as the sign that the transform is unusable: Process then returns
      // before its sample loop, with the input untouched.
      pffft_destroy_setup(mFftSetup);
      mFftSetup = nullptr;
    }
  }
  d.inputRing.fill(0.0f);
  d.overlapRing.fill(0.0f);
  d.phaseAdvance.fill(0.0f);
  d.frozenPhaseAdvance.fill(0.0f);
  d.runningPhase.fill(0.0f);
  d.previousPhase.fill(0.0f);
  d.peakEnvelope.fill(0.0f);
  d.focusHold.fill(0.0f);
  d.vocoderGains.fill(1.0f);
  mVocoderGainsPrimed = false;
  mTrackingConfidence = 0.0f;
  mFundamentalLocked = false;
  mDetectedFundamental.store(0.0f, std::memory_order_relaxed);
  mHavePreviousPhase = false;
}

void SpectralProcessor::RequestSao(bool on)
{
  // The value goes in before the release store of the flag, so ServeRequests, which takes the flag
  // first, cannot pair it with an older value.
  mRequestedSao.store(on, std::memory_order_relaxed);
  mSaoChanged.store(true, std::memory_order_release);
}

void SpectralProcessor::SetFormantShift(float semitones)
{
  // Relaxed order is enough for this and the other parameter setters: each value stands alone, and
  // ReadSettings gathers them once per block.
  mFormantShift.store(ClampNanToFallback(semitones, -24.0f, 24.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetTilt(float tilt)
{
  mTilt.store(ClampNanToFallback(tilt, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFreezeBlend(float blend)
{
  mFreezeBlend.store(ClampNanToFallback(blend, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
}

void SpectralProcessor::SetCharacter(float character)
{
  mCharacter.store(ClampNanToFallback(character, 0.0f, 1.0f, 0.45f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFocus(float focus)
{
  mFocus.store(ClampNanToFallback(focus, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFormantPitchBlend(float blend)
{
  mFormantPitchBlend.store(ClampNanToFallback(blend, 0.0f, 1.0f, 1.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetPartials(float partials)
{
  mPartials.store(ClampNanToFallback(partials, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFundamental(float hz)
{
  mFundamentalParam.store(ClampNanToFallback(hz, 20.0f, 2000.0f, 110.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetPeakLock(float peakLock)
{
  mPeakLock.store(ClampNanToFallback(peakLock, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetScan(float scan)
{
  mScan.store(ClampNanToFallback(scan, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

// Writes the plain mSettings without synchronisation, so it must run on the audio thread, between
// blocks.
void SpectralProcessor::SetVocode(const VocodeSettings& s)
{
  VocodeSettings& v = mSettings.vocode;
  v.amount = ClampNanToFallback(s.amount, 0.0f, 1.0f, 0.0f);
  v.detail = ClampNanToFallback(s.detail, 0.0f, 1.0f, 0.5f);
  v.smooth = ClampNanToFallback(s.smooth, 0.0f, 1.0f, 0.5f);
  v.release = ClampNanToFallback(s.release, 0.0f, 1.0f, 0.5f);
  v.identity = ClampNanToFallback(s.identity, 0.0f, 1.0f, 0.0f);
  v.tone = ClampNanToFallback(s.tone, 0.0f, 1.0f, 0.5f);
  v.mode = s.mode >= 0 && s.mode <= 2 ? s.mode : 0;
}

void SpectralProcessor::SetModulatorFrame(const float* magnitudes)
{
  Row& modulator = mData->modulator;
  // Smoothing would spread one NaN over the whole envelope, and the recursive vocoder gains would
  // then keep it.
  for (int k = 0; k < kBins; ++k)
    modulator[size_t(k)] = std::isfinite(magnitudes[k]) ? magnitudes[k] : 0.0f;
  mModulatorPresent = true;
}

SpectralProcessor::Settings SpectralProcessor::ReadSettings() const
{
  constexpr auto r = std::memory_order_relaxed;
  Settings s{};
  s.formantShift = mFormantShift.load(r);
  s.tilt = mTilt.load(r);
  s.freezeBlend = mFreezeBlend.load(r);
  s.character = mCharacter.load(r);
  s.focus = mFocus.load(r);
  s.formantPitchBlend = mFormantPitchBlend.load(r);
  s.partials = mPartials.load(r);
  s.fundamental = mFundamentalParam.load(r);
  s.manualFundamental = mManualFundamental.load(r);
  s.peakLock = mPeakLock.load(r);
  s.scan = mScan.load(r);
  // Set on the audio thread itself (SetVocode), so it carries over.
  s.vocode = mSettings.vocode;
  s.noteFollow = mNoteFollow.load(r);
  return s;
}

// Runs at a switch-on, so that audio left in the rings from an earlier run cannot sound again, and
// starts the wet ramp at 0.
void SpectralProcessor::RestartStream()
{
  Data& d = *mData;
  d.inputRing.fill(0.0f);
  d.overlapRing.fill(0.0f);
  mRingWriteIndex = 0;
  mOverlapReadIndex = 0;
  mHopCounter = 0;
  mRampCounter = 0;
  d.phaseAdvance.fill(0.0f);
  // With a valid snapshot the phases restart from it and its phase advance is kept, so a held
  // frame resumes as it was captured.
  if (mSnapshotValid)
    d.runningPhase = d.snapshotPhases;
  else
  {
    d.frozenPhaseAdvance.fill(0.0f);
    d.runningPhase.fill(0.0f);
  }
  d.previousPhase.fill(0.0f);
  d.peakEnvelope.fill(0.0f);
  mHavePreviousPhase = false;
}

float SpectralProcessor::WetLevel(float g, bool analyseOnly) const
{
  const Settings& p = mSettings;
  if (analyseOnly)
    return 0.0f;
  if (!mOn)
    return std::min(std::max(0.85f * p.vocode.amount, 0.0f), 0.85f);
  float s = std::min(std::fabs(p.formantShift) / 24.0f * 0.22f, 0.22f) + (mFrozen ? 0.22f : 0.28f) * g +
            std::min(std::fabs(p.tilt) * 0.18f, 0.18f) + 0.14f * p.character + 0.12f * std::max(p.focus, 0.0f) +
            0.1f * std::fabs(p.partials) + 0.12f * p.vocode.amount;
  if (mFrozen)
    s += 0.12f * g + 0.14f;
  // Bends the sum above 0.2 with a square root that meets the line at 0.2: 0.8 becomes 0.4. With
  // default settings, not frozen and g at 0.5, s is 0.203 and the result about 0.32.
  if (s > 0.2f)
    s = 0.2f * std::sqrt(s / 0.2f);
  return std::min(std::max(s + 0.12f, 0.12f), 0.85f);
}

void SpectralProcessor::ServeStopRequest()
{
  if (mStopVoicesRequest.exchange(false, std::memory_order_acq_rel))
    StopVoices();
}

void SpectralProcessor::ServeRequests()
{
  // A newer request overwrites an unserved one, so the last of several wins; exchange reads and
  // clears in one step, so none posted meanwhile is lost.
  const int freezeRequest = mFreezeRequest.exchange(0, std::memory_order_acq_rel);
  if (freezeRequest == 1 && !mFrozen)
  {
    // AnalyseFrame renews the snapshot first, and the playback phases are then copied from it. A
    // freeze request while already frozen does nothing.
    AnalyseFrame();
    mData->runningPhase = mData->snapshotPhases;
    mData->frozenPhaseAdvance = mData->phaseAdvance;
    mFrozen = true;
  }
  else if (freezeRequest == 2 && mFrozen)
    mFrozen = false;

  // Captures are counted, so two requests in one block make two captures. The slot index moves on
  // when CaptureRow succeeds and wraps from 7 to 0.
  const int captures = mCaptureRequests.exchange(0, std::memory_order_acq_rel);
  for (int c = 0; c < captures; ++c)
    if (CaptureRow(mNextCaptureSlot))
      mNextCaptureSlot = (mNextCaptureSlot + 1) % kCaptureSlots;
  // Served after the captures, so a clear posted for the same block also removes those.
  if (mClearRequests.exchange(0, std::memory_order_acq_rel) > 0)
    ClearCaptures();
  if (mSaoChanged.exchange(false, std::memory_order_acq_rel))
    mSaoState = mRequestedSao.load(std::memory_order_relaxed);
}

// Settles the on and off requests first, then fixes the settings and wet level for the block, and
// last runs the sample loop, which crossfades the dry mid with the overlap ring's output.
void SpectralProcessor::Process(float* left, float* right, int count, float blend)
{
  ServeStopRequest();
  const int onRequest = mOnRequest.exchange(0, std::memory_order_acq_rel);
  if (onRequest == 1 && !mOn)
  {
    // A request for the state already in force is ignored, so a repeated switch-on does not cut
    // the running stream.
    RestartStream();
    mFadeOutCounter = mFadeOutLength;
    mOn = true;
  }
  else if (onRequest == 2 && mOn)
  {
    mOn = false;
    // Starts from the level last applied, which may lie partway through a ramp, so the fade begins
    // without a step.
    mFadeOutFrom = mLastLevel;
    mFadeOutCounter = 0;
  }

  mSettings = ReadSettings();
  const bool vocoding = mSettings.vocode.amount > 0.0001f;
  const bool analyseOnly = !mOn && !vocoding;
  const bool inactive = analyseOnly && !mCrossFeed.load(std::memory_order_relaxed);
  if (inactive && !FadingOut())
  {
    mLastLevel = 0.0f;
    return;
  }
  if (mFftSetup == nullptr)
    return;

  // An inactive stage that only fades out leaves its requests waiting.
  if (!inactive)
    ServeRequests();

  const float b = blend >= 0.0f ? blend : mSettings.freezeBlend;
  const float g = std::min(std::max(b, 0.0f), 1.0f);
  const float w = WetLevel(g, analyseOnly);

  Data& d = *mData;
  for (int i = 0; i < count; ++i)
  {
    const float l = left[i], r = right[i];
    const float mid = (l + r) * 0.5f;
    // One non-finite input sample would otherwise stay in the peak, focus and vocoder state for good.
    const float analysed = std::isfinite(mid) ? mid : 0.0f;
    d.inputRing[mRingWriteIndex] = analysed;
    mRingWriteIndex = (mRingWriteIndex + 1) & kInputMask;
    // Frames fall every 512 samples counted across blocks, so their spacing does not depend on the
    // block size.
    if (++mHopCounter > size_t(kHop - 1))
    {
      mHopCounter = 0;
      ProcessFrame(g);
    }
    const float y = d.overlapRing[mOverlapReadIndex];
    // Each cell is cleared once read, because later frames add into it after the ring has wrapped.
    d.overlapRing[mOverlapReadIndex] = 0.0f;
    mOverlapReadIndex = (mOverlapReadIndex + 1) & kOverlapMask;
    float v = w;
    if (mRampCounter < kRampLength)
      v = float(mRampCounter++) / float(kRampLength) * w;
    // Glides from the old level to the v computed above, which is 0 or the vocode level once
    // switched off: from 0.4 toward 0, counter 240 of 480 gives 0.2.
    if (mFadeOutCounter < mFadeOutLength)
      v = mFadeOutFrom + (v - mFadeOutFrom) * (float(mFadeOutCounter++) / float(mFadeOutLength));
    mLastLevel = v;
    // The side signal skips the transform and narrows as the wet level rises, to about 0.85 of its
    // width at v = 0.85. At v = 0 the sum and difference below give back left and right.
    const float side = (l - r) * 0.5f * (1.0f - 0.18f * v);
    const float m = (1.0f - v) * mid + v * y;
    left[i] = m + side;
    right[i] = m - side;
  }
}

// Returns the stage to a switched-off start, including the captures and the snapshot that Prepare
// keeps. Parameters stay as set.
void SpectralProcessor::Reset()
{
  ClearCaptures();
  Data& d = *mData;
  for (SpectralNoteSlot& slot : d.noteSlots)
  {
    slot.stage = SpectralNoteSlot::kFree;
    slot.envelope = 0.0f;
    slot.note = -1;
    slot.phase.fill(0.0f);
  }
  mNoteStampCounter = 0;
  d.inputRing.fill(0.0f);
  d.overlapRing.fill(0.0f);
  for (Row* row : {&d.frozenMagnitudes, &d.snapshotPhases, &d.frozenPhaseAdvance, &d.runningPhase, &d.phaseAdvance,
                   &d.previousPhase, &d.peakEnvelope, &d.focusHold, &d.magnitude, &d.phase, &d.latest, &d.modulator})
    row->fill(0.0f);
  d.vocoderGains.fill(1.0f);
  // The cleared rows are published too, or the editor would go on reading the old frames.
  mPublishedLatest.Write(d.latest.data());
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
  mSaoState = mFrozen = mSnapshotValid = mOn = false;
  mModulatorPresent = mVocoderGainsPrimed = mFundamentalLocked = mHavePreviousPhase = false;
  mDetectedFundamental.store(0.0f, std::memory_order_relaxed);
  mTrackedFundamental = 110.0f;
  mTrackingConfidence = 0.0f;
  mPlaybackFundamental = 0.0f;
  mSnapshotDc = mSnapshotNyquist = 0.0f;
  mRingWriteIndex = mOverlapReadIndex = mHopCounter = 0;
  mRampCounter = kRampLength;
  mFadeOutCounter = mFadeOutLength;
  mLastLevel = 0.0f;
  // These pending requests are dropped, so a restore must post its own after the reset.
  mOnRequest.store(0, std::memory_order_relaxed);
  mFreezeRequest.store(0, std::memory_order_relaxed);
  mCaptureRequests.store(0, std::memory_order_relaxed);
  mClearRequests.store(0, std::memory_order_relaxed);
  mSaoChanged.store(false, std::memory_order_relaxed);
}

bool SpectralProcessor::GetFreezeSnapshot(FreezeSnapshot& out) const
{
  if (!HoldsFrame())
    return false;
  const Data& d = *mData;
  out.magnitudes = d.frozenMagnitudes;
  out.phases = d.snapshotPhases;
  out.phaseAdvance = d.frozenPhaseAdvance;
  out.dc = mSnapshotDc;
  out.nyquist = mSnapshotNyquist;
  return true;
}

void SpectralProcessor::SetFreezeSnapshot(const FreezeSnapshot& in)
{
  Data& d = *mData;
  for (int k = 0; k < kBins; ++k)
  {
    const float m = in.magnitudes[size_t(k)];
    // A magnitude cannot be negative, while DC and Nyquist below carry a sign and are limited on
    // both sides.
    d.frozenMagnitudes[size_t(k)] = std::isfinite(m) ? std::min(std::max(m, 0.0f), kMaxStoredMagnitude) : 0.0f;
    d.snapshotPhases[size_t(k)] = std::isfinite(in.phases[size_t(k)]) ? in.phases[size_t(k)] : 0.0f;
    d.frozenPhaseAdvance[size_t(k)] = std::isfinite(in.phaseAdvance[size_t(k)]) ? in.phaseAdvance[size_t(k)] : 0.0f;
  }
  mSnapshotDc = std::isfinite(in.dc) ? std::min(std::max(in.dc, -kMaxStoredMagnitude), kMaxStoredMagnitude) : 0.0f;
  mSnapshotNyquist =
    std::isfinite(in.nyquist) ? std::min(std::max(in.nyquist, -kMaxStoredMagnitude), kMaxStoredMagnitude) : 0.0f;
  d.runningPhase = d.snapshotPhases;
  mSnapshotValid = true;
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
  // The restored SpecFreeze value decides whether the snapshot is held; served here, a pending freeze would
  // otherwise analyse the input again and replace the snapshot that was just restored.
  const int request = mFreezeRequest.exchange(0, std::memory_order_acq_rel);
  // With no request pending the frozen flag stays as it is.
  if (request == 1)
    mFrozen = true;
  else if (request == 2)
    mFrozen = false;
}
