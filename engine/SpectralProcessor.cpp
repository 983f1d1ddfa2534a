// The spectral stage's block processing, frame pipeline, transforms, freeze snapshot and parameters.
#include "engine/SpectralProcessor.h"

#include "platform/pffft/pffft.h"

#include <algorithm>
#include <cmath>

using namespace SpectralPasses;

namespace
{
// ANDing an index with these masks wraps it only while the ring sizes are powers of two; with
// another size some slots would never be reached.
constexpr size_t kInputMask = SpectralProcessor::kInputRingSize - 1;
constexpr size_t kOverlapMask = SpectralProcessor::kOverlapRingSize - 1;
// Length in samples of the wet fade-in after a restart, about 43 ms at 48 kHz. A ramp counter
// equal to it means no fade is running.
constexpr size_t kRampLength = 2048;
// The squared Hann windows sum to 1.5 at four-fold overlap.
constexpr float kSynthesisScale = 0.6666667f;

// Limits a parameter value; NaN takes the fallback so a bad host value cannot poison the spectral state.
float Limit(float x, float lo, float hi, float fallback)
{
  // NaN fails both comparisons below and would pass through the clamp unchanged, so it needs its
  // own test. Infinities need none: they end at lo or hi.
  if (std::isnan(x))
    return fallback;
  return x < lo ? lo : (x > hi ? hi : x);
}
} // namespace

SpectralProcessor::SpectralProcessor() : mData(std::make_unique<Data>())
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

// Rewrites plain, unsynchronised state that Process also uses, so the two must not overlap. The on
// and frozen flags and the stored snapshot magnitudes survive.
void SpectralProcessor::Prepare(float sampleRate)
{
  // Hosts report rates from 8 kHz to 768 kHz; anything outside this generous range is a broken value.
  mSampleRate = std::isfinite(sampleRate) && sampleRate > 0.0f ? Limit(sampleRate, 1000.0f, 2000000.0f, 48000.0f)
                                                                : 48000.0f;
  mRingWriteIndex = 0;
  mOverlapReadIndex = 0;
  mHopCounter = 0;
  mRampCounter = kRampLength;
  Data& d = *mData;
  // Dividing by the full length rather than length minus one makes the window periodic: it is 0 at
  // n = 0 and 1 at n = 1024, and its last sample equals its second. The overlapped squares add up
  // to a constant only in this form.
  for (int n = 0; n < kFftSize; ++n)
    d.window[size_t(n)] = (1.0f - std::cos(float(n) * kTwoPi * (1.0f / 2048.0f))) * 0.5f;
  // The transform size is fixed, so one setup serves every sample rate; re-creating it would only add an
  // allocation to each preparation.
  if (mFftSetup == nullptr)
  {
    mFftSetup = pffft_new_setup(kFftSize, PFFFT_REAL);
    // pffft works on SIMD-aligned memory, so the buffers come from its own allocator and callers'
    // frames are copied into them.
    mFftWork = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * kFftSize));
    mFftBuffer = static_cast<float*>(pffft_aligned_malloc(sizeof(float) * kFftSize));
    // A null setup marks the transform as unavailable. Process then returns with the audio
    // untouched and AnalyseFrame does nothing.
    if (mFftWork == nullptr || mFftBuffer == nullptr)
    {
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
  mHavePreviousPhase = false;
}

void SpectralProcessor::RequestSao(bool on)
{
  // The value is stored before the flag is released, so when Process sees the flag it also sees
  // this value or a newer one. Of several requests between two blocks, the last wins.
  mRequestedSao.store(on, std::memory_order_relaxed);
  mSaoChanged.store(true, std::memory_order_release);
}

// Like the setters after it, this only stores a limited value in a relaxed atomic. It takes effect
// when Process copies the parameters at the start of its next block.
void SpectralProcessor::SetFormantShift(float semitones)
{
  mFormantShift.store(Limit(semitones, -24.0f, 24.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetTilt(float tilt)
{
  mTilt.store(Limit(tilt, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFreezeBlend(float blend)
{
  mFreezeBlend.store(Limit(blend, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
}

void SpectralProcessor::SetCharacter(float character)
{
  mCharacter.store(Limit(character, 0.0f, 1.0f, 0.45f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFocus(float focus)
{
  mFocus.store(Limit(focus, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFormantPitchBlend(float blend)
{
  mFormantPitchBlend.store(Limit(blend, 0.0f, 1.0f, 1.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetPartials(float partials)
{
  mPartials.store(Limit(partials, -1.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetFundamental(float hz)
{
  mFundamentalParam.store(Limit(hz, 20.0f, 2000.0f, 110.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetPeakLock(float peakLock)
{
  mPeakLock.store(Limit(peakLock, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetScan(float scan)
{
  mScan.store(Limit(scan, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
}

void SpectralProcessor::SetVocode(const VocodeSettings& s)
{
  mVocodeAmount.store(Limit(s.amount, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
  mVocodeDetail.store(Limit(s.detail, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
  mVocodeSmooth.store(Limit(s.smooth, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
  mVocodeRelease.store(Limit(s.release, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
  mVocodeIdentity.store(Limit(s.identity, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);
  mVocodeTone.store(Limit(s.tone, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed);
  // An unknown mode falls back to 0 instead of clamping, so 3 gives 0, not 2.
  mVocodeMode.store(s.mode >= 0 && s.mode <= 2 ? s.mode : 0, std::memory_order_relaxed);
}

// Reads kBins values. The row is plain memory that ProcessFrame reads, so this must not run
// alongside Process. Non-finite bins become zero to keep them out of the vocoder gains, and the
// present flag then stays up until Reset.
void SpectralProcessor::SetModulatorFrame(const float* magnitudes)
{
  Row& modulator = mData->modulator;
  for (int k = 0; k < kBins; ++k)
    modulator[size_t(k)] = std::isfinite(magnitudes[k]) ? magnitudes[k] : 0.0f;
  mModulatorPresent = true;
}

// Each parameter is loaded on its own, so one block may pair a new value with an old one, but the
// copy keeps every value constant for the whole block.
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
  s.vocode = {mVocodeAmount.load(r),   mVocodeDetail.load(r), mVocodeSmooth.load(r), mVocodeRelease.load(r),
              mVocodeIdentity.load(r), mVocodeTone.load(r),   mVocodeMode.load(r)};
  s.noteFollow = mNoteFollow.load(r);
  return s;
}

// While the stage is idle Process returns before it writes the rings, so they still hold audio
// from before the pause. Clearing them and the phase history stops that from sounding again, and
// the zeroed ramp counter fades the wet signal in.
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
  // A valid snapshot keeps its phase advance, and the running phase goes back to the captured
  // phases, so a held freeze resumes from its starting point.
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
  // Above 0.2 the sum grows by its square root, so stacked effects do not push out the dry signal.
  // A sum of 0.8 becomes 0.2 * sqrt(4) = 0.4, and 0.52 after the floor is added. Both branches
  // meet at 0.2, so there is no step.
  if (s > 0.2f)
    s = 0.2f * std::sqrt(s / 0.2f);
  return std::min(std::max(s + 0.12f, 0.12f), 0.85f);
}

// The exchange reads and clears the request in one step, so each one is served once and one
// arriving meanwhile waits for the next call.
void SpectralProcessor::ServeStopRequest()
{
  if (mStopVoicesRequest.exchange(false, std::memory_order_acq_rel))
    StopVoices();
}

// Works in place on a stereo block. Requests and parameters are taken once at the start, so state
// changes fall on block boundaries. The mid signal then feeds the input ring, a frame is processed
// every kHop samples, and the overlap ring supplies the wet mid. The side signal bypasses the
// transform.
void SpectralProcessor::Process(float* left, float* right, int count, float blend)
{
  ServeStopRequest();
  // 0 means no request, 1 on and 2 off. Only the latest request since the last block counts.
  const int onRequest = mOnRequest.exchange(0, std::memory_order_acq_rel);
  // Asking for on while already on is ignored, since a restart would clear the rings in the middle
  // of the sound.
  if (onRequest == 1 && !mOn)
  {
    RestartStream();
    mOn = true;
  }
  else if (onRequest == 2 && mOn)
    mOn = false;

  mSettings = ReadSettings();
  const bool vocoding = mSettings.vocode.amount > 0.0001f;
  bool analyseOnly = false;
  // With the stage off and no vocoding, frames still run if the cross feed wants the published
  // spectra; the wet level is then 0. Otherwise the block returns here, and the freeze, capture,
  // clear and source requests below stay pending until the stage is active.
  if (!mOn && !vocoding)
  {
    if (!mCrossFeed.load(std::memory_order_relaxed))
      return;
    analyseOnly = true;
  }
  if (mFftSetup == nullptr)
    return;

  const int freezeRequest = mFreezeRequest.exchange(0, std::memory_order_acq_rel);
  if (freezeRequest == 1 && !mFrozen)
  {
    // The snapshot must be taken first because it fills the phases copied on the next line. The
    // frozen phase advance comes from the last processed frame, so the held sound keeps moving at
    // the rate each bin had when it was frozen.
    AnalyseFrame();
    mData->runningPhase = mData->snapshotPhases;
    mData->frozenPhaseAdvance = mData->phaseAdvance;
    mFrozen = true;
  }
  else if (freezeRequest == 2 && mFrozen)
    mFrozen = false;

  // Requests are counted, so several between two blocks each get a capture. A failed capture keeps
  // its slot for the next try, and the slot index wraps to overwrite earlier ones. Clearing comes
  // afterwards, so it wins when both are pending.
  const int captures = mCaptureRequests.exchange(0, std::memory_order_acq_rel);
  for (int c = 0; c < captures; ++c)
    if (CaptureRow(mNextCaptureSlot))
      mNextCaptureSlot = (mNextCaptureSlot + 1) % kCaptureSlots;
  if (mClearRequests.exchange(0, std::memory_order_acq_rel) > 0)
    ClearCaptures();
  if (mSaoChanged.exchange(false, std::memory_order_acq_rel))
    mSaoState = mRequestedSao.load(std::memory_order_relaxed);

  // A negative blend selects the stored parameter. So does NaN, because it fails the comparison.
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
    // The hop counter lives across calls, so frame timing does not depend on the host's block
    // size. The frame is added to the overlap ring before the read below, so its first sample goes
    // out at this very position.
    if (++mHopCounter > size_t(kHop - 1))
    {
      mHopCounter = 0;
      ProcessFrame(g);
    }
    const float y = d.overlapRing[mOverlapReadIndex];
    // The slot is emptied once read; otherwise frames written on the next lap would add to old
    // output.
    d.overlapRing[mOverlapReadIndex] = 0.0f;
    mOverlapReadIndex = (mOverlapReadIndex + 1) & kOverlapMask;
    float v = w;
    // The fade is linear and spans blocks: at counter 1024 the wet share is half of w.
    if (mRampCounter < kRampLength)
      v = float(mRampCounter++) / float(kRampLength) * w;
    // The side signal narrows slightly as the wet share rises, because the wet part is mono. At v
    // = 0.5 it is scaled by 0.91.
    const float side = (l - r) * 0.5f * (1.0f - 0.18f * v);
    const float m = (1.0f - v) * mid + v * y;
    left[i] = m + side;
    right[i] = m - side;
  }
}

void SpectralProcessor::ForwardFft(const float* frame)
{
  Data& d = *mData;
  std::copy(frame, frame + kFftSize, mFftBuffer);
  pffft_transform_ordered(mFftSetup, mFftBuffer, mFftBuffer, mFftWork, PFFFT_FORWARD);
  // pffft does not normalise, so the 1/N factor is applied here once and the inverse needs only
  // the window correction.
  constexpr float scale = 1.0f / float(kFftSize);
  // In pffft's ordered real layout the first two slots hold the purely real DC and Nyquist values.
  // They are kept as real[0] and imaginary[0], so imaginary[0] is not the imaginary part of bin 0.
  d.real[0] = mFftBuffer[0] * scale;
  d.imaginary[0] = mFftBuffer[1] * scale;
  for (int k = 1; k < kBins; ++k)
  {
    d.real[size_t(k)] = mFftBuffer[2 * k] * scale;
    d.imaginary[size_t(k)] = mFftBuffer[2 * k + 1] * scale;
  }
}

// Expects the same packing as ForwardFft leaves, with Nyquist in imaginary[0].
void SpectralProcessor::InverseFft(float* out)
{
  const Data& d = *mData;
  mFftBuffer[0] = d.real[0];
  mFftBuffer[1] = d.imaginary[0];
  for (int k = 1; k < kBins; ++k)
  {
    mFftBuffer[2 * k] = d.real[size_t(k)];
    mFftBuffer[2 * k + 1] = d.imaginary[size_t(k)];
  }
  pffft_transform_ordered(mFftSetup, mFftBuffer, mFftBuffer, mFftWork, PFFFT_BACKWARD);
  for (int n = 0; n < kFftSize; ++n)
    out[n] = mFftBuffer[n] * kSynthesisScale;
}

void SpectralProcessor::AddToOverlapRing(const float* frame, float gain)
{
  Data& d = *mData;
  // One infinity or NaN makes the whole sum non-finite, so a single test after the loop covers the
  // frame.
  float sum = 0.0f;
  for (int j = 0; j < kFftSize; ++j)
    sum += frame[j];
  // A frame that overflowed (absurd stored magnitudes) is dropped rather than left ringing in the output.
  if (!std::isfinite(sum))
    return;
  // This is the second window on the signal after the one in AnalyseInput, which is why the
  // synthesis scale is based on squared windows. Writing starts at the read position and adds to
  // the tails of earlier frames.
  for (int j = 0; j < kFftSize; ++j)
    d.overlapRing[(mOverlapReadIndex + size_t(j)) & kOverlapMask] += frame[j] * d.window[size_t(j)] * gain;
}

void SpectralProcessor::AnalyseInput(Row& magnitude, Row& phase, float& dc, float& nyquist)
{
  Data& d = *mData;
  // The write index points just past the newest sample, so when the ring holds exactly kFftSize
  // samples this reads from oldest to newest.
  for (int j = 0; j < kFftSize; ++j)
    d.frame[size_t(j)] = d.inputRing[(mRingWriteIndex + size_t(j)) & kInputMask] * d.window[size_t(j)];
  ForwardFft(d.frame.data());
  dc = d.real[0];
  nyquist = d.imaginary[0];
  for (int k = 1; k < kBins; ++k)
  {
    const float re = d.real[size_t(k)], im = d.imaginary[size_t(k)];
    magnitude[size_t(k)] = std::sqrt(re * re + im * im);
    phase[size_t(k)] = std::atan2(im, re);
  }
  // Bin 0 is handled apart because its imaginary slot holds Nyquist. The sign of DC goes into the
  // phase: -0.3 becomes magnitude 0.3 and phase pi, and cos(phase) * magnitude gives -0.3 back.
  magnitude[0] = std::fabs(dc);
  phase[0] = dc < 0.0f ? kPi : 0.0f;
}

// Takes the freeze snapshot from the input ring as it stands and publishes its magnitudes. It uses
// mSettings, so Process reads the parameters first.
void SpectralProcessor::AnalyseFrame()
{
  if (mFftSetup == nullptr)
    return;
  Data& d = *mData;
  AnalyseInput(d.frozenMagnitudes, d.snapshotPhases, mSnapshotDc, mSnapshotNyquist);
  for (int k = 0; k < kBins; ++k)
  {
    const float m = d.frozenMagnitudes[size_t(k)];
    // Bins that have just faded are lifted towards their recent peak. With m = 0.1 and an envelope
    // of 1.0 the result is 0.072 + 0.2576 = 0.33; a bin at or above 0.92 of its envelope stays
    // unchanged.
    d.frozenMagnitudes[size_t(k)] = 0.72f * m + 0.28f * std::max(m, 0.92f * d.peakEnvelope[size_t(k)]);
  }
  CharacterPass(d.frozenMagnitudes.data(), mSettings.character, 1.0f);
  PeakNormalise(d.frozenMagnitudes.data());
  mSnapshotValid = true;
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
}

void SpectralProcessor::PeakNormalise(float* spectrum)
{
  PeakLockPass(spectrum, mSettings.peakLock);
}

void SpectralProcessor::HarmonicWeight(float* magnitude)
{
  // The fundamental is converted from Hz to a fractional bin: at 48 kHz a 2048-point transform has
  // bins 23.4 Hz apart, so 110 Hz is bin 4.69.
  HarmonicWeightPass(magnitude, mSettings.partials, mFundamentalInUse / (mSampleRate / float(kFftSize)));
}

// Getting a first lock takes more confidence (0.15) than following one (0.08), so a doubtful frame
// cannot start a track but a weak one can continue it. Tracking runs even under manual control, so
// switching back finds a current value.
void SpectralProcessor::UpdateFundamental()
{
  const FundamentalEstimate estimate = TrackFundamental(mData->magnitude.data(), mSampleRate, mTrackedFundamental);
  const float c = estimate.confidence;
  const float f0 = estimate.hz;
  mTrackingConfidence = 0.8f * mTrackingConfidence + 0.2f * c;
  if (c > 0.08f)
  {
    if (!mFundamentalLocked)
    {
      if (c > 0.15f && f0 > 40.0f && f0 < 2000.0f)
      {
        mTrackedFundamental = f0;
        mFundamentalLocked = true;
      }
    }
    else
    {
      const float ratio = f0 / std::max(mTrackedFundamental, 20.0f);
      // Jumps of more than about an octave are taken as errors and skipped. From 110 Hz, an
      // estimate of 120 moves the track to 115.5, while 300 has a ratio of 2.7 and changes
      // nothing.
      if (ratio > 0.45f && ratio < 2.2f)
        mTrackedFundamental = 0.45f * mTrackedFundamental + 0.55f * f0;
    }
  }
  mFundamentalInUse = mSettings.manualFundamental ? mSettings.fundamental : mTrackedFundamental;
}

// Replaces a non-finite frame with silence. The envelope and focus hold keep maxima, so an
// infinity there would never decay; dropping the previous phase makes the next step start afresh.
void SpectralProcessor::SilenceHistory()
{
  Data& d = *mData;
  d.magnitude.fill(0.0f);
  d.phase.fill(0.0f);
  d.peakEnvelope.fill(0.0f);
  d.focusHold.fill(0.0f);
  mDc = 0.0f;
  mNyquist = 0.0f;
  mHavePreviousPhase = false;
}

// Edits one hop's magnitudes and phases in place, step by step, then resynthesises them. Synthesis
// takes bin 0 from mDc, not from magnitude[0], so steps that change the magnitudes rebuild mDc
// from cos(phase[0]) * magnitude[0].
void SpectralProcessor::ProcessFrame(float g)
{
  Data& d = *mData;
  const Settings& p = mSettings;
  float* magnitude = d.magnitude.data();
  float* phase = d.phase.data();
  const bool notesDrive = mSaoState && p.noteFollow;

  // 1. Source.
  if (mSaoState)
  {
    CapturePlaybackStep();
    mDc = std::cos(phase[0]) * magnitude[0];
    mNyquist = 0.0f;
  }
  else
    AnalyseInput(d.magnitude, d.phase, mDc, mNyquist);
  // Nyquist is tested separately because it is not part of the magnitude row.
  if (!std::isfinite(Energy(magnitude, 0, kBins - 1)) || !std::isfinite(mNyquist))
    SilenceHistory();

  // 2. Focus.
  if (p.focus > 0.001f)
  {
    // The hold factor per hop runs from about 0.6 to 0.98. At focus 0.25 it is 0.79, so a held 1.0
    // over an input of 0.5 gives 0.79.
    const float f = 0.6f + 0.38f * std::sqrt(p.focus);
    for (int k = 0; k < kBins; ++k)
    {
      d.focusHold[size_t(k)] = std::max(d.focusHold[size_t(k)] * f, magnitude[k]);
      magnitude[k] = d.focusHold[size_t(k)];
    }
    mDc = mDc < 0.0f ? -magnitude[0] : magnitude[0];
  }
  else
    d.focusHold = d.magnitude;

  // 3. Phase advance.
  if (!mHavePreviousPhase)
  {
    // Without an earlier frame a difference would be meaningless, so the advance starts at zero.
    d.previousPhase = d.phase;
    d.phaseAdvance.fill(0.0f);
    mHavePreviousPhase = true;
  }
  else if (notesDrive)
    d.previousPhase = d.phase;
  else
    for (int k = 0; k < kBins; ++k)
    {
      // Wrapping takes the short way round: from 3.0 to -3.0 the raw difference is -6.0, but the
      // advance is 0.28.
      d.phaseAdvance[size_t(k)] = WrapPhase(phase[k] - d.previousPhase[size_t(k)]);
      d.previousPhase[size_t(k)] = phase[k];
    }

  // 4. Peak envelope.
  for (int k = 0; k < kBins; ++k)
    d.peakEnvelope[size_t(k)] = std::max(d.peakEnvelope[size_t(k)] * 0.96f, magnitude[k]);

  // 5. Fundamental.
  UpdateFundamental();

  // 6. Character.
  if (!mSaoState && !mFrozen && g > 0.001f)
  {
    // The strength is capped at 1. With g = 0.5 and character 0.45 it is 0.24 + 0.18 + 0.207 =
    // 0.627.
    CharacterPass(magnitude, p.character, std::min(0.48f * g + 0.18f + 0.46f * p.character, 1.0f));
    mDc = std::cos(phase[0]) * magnitude[0];
  }

  // 7. Freeze morph.
  if (!mSaoState && mFrozen && g > 0.0f)
  {
    for (int k = 0; k < kBins; ++k)
    {
      magnitude[k] = g * d.frozenMagnitudes[size_t(k)] + (1.0f - g) * magnitude[k];
      float& running = d.runningPhase[size_t(k)];
      // The frozen phase moves on by its stored advance each frame, so the held spectrum sounds on
      // instead of repeating one frame. The output phase then goes the fraction g of the shortest
      // arc towards it.
      running = WrapPhase(running + d.frozenPhaseAdvance[size_t(k)]);
      const float toward = WrapPhase(running - phase[k]);
      phase[k] = WrapPhase(phase[k] + g * toward);
    }
    mDc = std::cos(phase[0]) * magnitude[0];
    mNyquist = g * mSnapshotNyquist + (1.0f - g) * mNyquist;
  }

  // 8. Harmonic weighting.
  HarmonicWeight(magnitude);

  // 9. Transposition.
  if (std::fabs(p.formantShift) > 0.01f)
  {
    const float blend = p.formantPitchBlend;
    if (blend >= 0.999f)
      FormantShiftPass(magnitude, p.formantShift, p.character);
    else if (blend <= 0.001f)
      PitchShiftPass(magnitude, p.formantShift, p.character);
    else
    {
      // Both passes work in place, so the input is saved, shifted one way, restored and shifted
      // the other way. At blend 0.25 the result is a quarter formant shift and three quarters
      // pitch shift.
      d.blendA = d.magnitude;
      FormantShiftPass(magnitude, p.formantShift, p.character);
      d.blendB = d.magnitude;
      d.magnitude = d.blendA;
      PitchShiftPass(magnitude, p.formantShift, p.character);
      for (int k = 0; k < kBins; ++k)
        magnitude[k] = blend * d.blendB[size_t(k)] + (1.0f - blend) * magnitude[k];
    }
    mDc = std::cos(phase[0]) * magnitude[0];
  }

  // 10. Tilt.
  if (std::fabs(p.tilt) > 0.01f)
  {
    TiltPass(magnitude, p.tilt);
    mDc = std::cos(phase[0]) * magnitude[0];
  }

  // 11. Publish.
  d.latest = d.magnitude;
  // Published before vocoding, so readers get the spectrum without the modulator's imprint.
  mPublishedLatest.Write(magnitude);

  // 12. Vocode.
  if (p.vocode.amount > 0.0001f && mModulatorPresent)
  {
    VocodePass(magnitude, d.modulator.data(), p.vocode, d.vocoderGains.data(), mVocoderGainsPrimed);
    mDc = std::cos(phase[0]) * magnitude[0];
  }

  // 13. Notes.
  if (notesDrive)
    for (const SpectralNoteSlot& slot : d.noteSlots)
      if (slot.stage != SpectralNoteSlot::kFree)
      {
        // One active slot is enough: this call replaces the ordinary synthesis for the whole
        // frame, hence the return. With all slots free the frame falls through to step 14.
        PhaseVocoderShift();
        return;
      }

  // 14. Synthesis.
  for (int k = 1; k < kBins; ++k)
  {
    d.real[size_t(k)] = std::cos(phase[k]) * magnitude[k];
    d.imaginary[size_t(k)] = std::sin(phase[k]) * magnitude[k];
  }
  d.real[0] = mDc;
  d.imaginary[0] = mNyquist;
  InverseFft(d.frame.data());
  AddToOverlapRing(d.frame.data(), 1.0f);
}

// Returns to the off state with silent history and drops pending on, freeze, capture, clear and
// source requests. Parameters, window and transform setup stay, so Prepare need not follow.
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
                   &d.previousPhase, &d.peakEnvelope, &d.focusHold, &d.magnitude, &d.phase, &d.latest,
                   &d.modulator})
    row->fill(0.0f);
  d.vocoderGains.fill(1.0f);
  // Empty rows are published too, so that readers do not go on showing the old spectra.
  mPublishedLatest.Write(d.latest.data());
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
  mSaoState = mFrozen = mSnapshotValid = mOn = false;
  mModulatorPresent = mVocoderGainsPrimed = mFundamentalLocked = mHavePreviousPhase = false;
  mTrackedFundamental = 110.0f;
  mTrackingConfidence = 0.0f;
  mPlaybackFundamental = 0.0f;
  mSnapshotDc = mSnapshotNyquist = 0.0f;
  mRingWriteIndex = mOverlapReadIndex = mHopCounter = 0;
  mRampCounter = kRampLength;
  mOnRequest.store(0, std::memory_order_relaxed);
  mFreezeRequest.store(0, std::memory_order_relaxed);
  mCaptureRequests.store(0, std::memory_order_relaxed);
  mClearRequests.store(0, std::memory_order_relaxed);
  mSaoChanged.store(false, std::memory_order_relaxed);
}

// Succeeds only while frozen with a valid snapshot; otherwise it returns false and leaves the
// output untouched.
bool SpectralProcessor::GetFreezeSnapshot(FreezeSnapshot& out) const
{
  if (!mFrozen || !mSnapshotValid)
    return false;
  const Data& d = *mData;
  out.magnitudes = d.frozenMagnitudes;
  out.phases = d.snapshotPhases;
  out.phaseAdvance = d.frozenPhaseAdvance;
  out.dc = mSnapshotDc;
  out.nyquist = mSnapshotNyquist;
  return true;
}

// Loads a stored snapshot without setting the frozen flag. Values are checked because they feed
// every frozen frame: non-finite magnitudes become zero and the others are limited to
// 0..kMaxStoredMagnitude.
void SpectralProcessor::SetFreezeSnapshot(const FreezeSnapshot& in)
{
  Data& d = *mData;
  for (int k = 0; k < kBins; ++k)
  {
    const float m = in.magnitudes[size_t(k)];
    d.frozenMagnitudes[size_t(k)] = std::isfinite(m) ? std::min(std::max(m, 0.0f), kMaxStoredMagnitude) : 0.0f;
    d.snapshotPhases[size_t(k)] = WrapPhase(in.phases[size_t(k)]);
    d.frozenPhaseAdvance[size_t(k)] = WrapPhase(in.phaseAdvance[size_t(k)]);
  }
  // DC and Nyquist carry a sign, so they are limited on both sides, unlike the magnitudes.
  mSnapshotDc = std::isfinite(in.dc) ? std::min(std::max(in.dc, -kMaxStoredMagnitude), kMaxStoredMagnitude) : 0.0f;
  mSnapshotNyquist =
    std::isfinite(in.nyquist) ? std::min(std::max(in.nyquist, -kMaxStoredMagnitude), kMaxStoredMagnitude) : 0.0f;
  mSnapshotValid = true;
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
}
