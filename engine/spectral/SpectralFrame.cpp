// The spectral stage's frame pipeline: analysis, shaping passes in order, synthesis by overlap-add.
#include "engine/spectral/SpectralProcessor.h"

#include "platform/pffft/pffft.h"

#include <algorithm>
#include <cmath>

using namespace SpectralPasses;

namespace
{
// The squared Hann windows sum to 1.5 at four-fold overlap.
constexpr float kSynthesisScale = 0.6666667f;
}  // namespace

// Transforms in place and leaves the result in d.real and d.imaginary, replacing what they held.
// The ordered real transform packs two real values into its first pair, so bin 0 holds DC in the
// real part and Nyquist in the imaginary part. The library does not normalise, so the division by
// kFftSize here lets InverseFft go without one.
void SpectralProcessor::ForwardFft(const float* frame)
{
  Data& d = *mData;
  std::copy(frame, frame + kFftSize, mFftBuffer);
  pffft_transform_ordered(mFftSetup, mFftBuffer, mFftBuffer, mFftWork, PFFFT_FORWARD);
  constexpr float scale = 1.0f / float(kFftSize);
  d.real[0] = mFftBuffer[0] * scale;
  d.imaginary[0] = mFftBuffer[1] * scale;
  for (int k = 1; k < kBins; ++k)
  {
    d.real[size_t(k)] = mFftBuffer[2 * k] * scale;
    d.imaginary[size_t(k)] = mFftBuffer[2 * k + 1] * scale;
  }
}

// Expects d.real[0] to hold DC and d.imaginary[0] Nyquist, the packing that ForwardFft leaves.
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

// Applies the second window and adds onto what earlier frames left in the ring, starting at the
// read index. The sum is only a test: one NaN or infinity in the frame makes it non-finite.
void SpectralProcessor::AddToOverlapRing(const float* frame, float gain)
{
  Data& d = *mData;
  float sum = 0.0f;
  for (int j = 0; j < kFftSize; ++j)
    sum += frame[j];
  // A frame that overflowed (absurd stored magnitudes) is dropped rather than left ringing in the output.
  if (!std::isfinite(sum))
    return;
  for (int j = 0; j < kFftSize; ++j)
    d.overlapRing[(mOverlapReadIndex + size_t(j)) & kOverlapMask] += frame[j] * d.window[size_t(j)] * gain;
}

// Uses d.frame, d.real and d.imaginary as scratch. Bin 0 becomes a magnitude with phase 0 or pi,
// so a DC of -0.3 is stored as 0.3 and pi, and the cosine restores its sign. Nyquist has no bin of
// its own and travels separately.
void SpectralProcessor::AnalyseInput(Row& magnitude, Row& phase, float& dc, float& nyquist)
{
  Data& d = *mData;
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
  magnitude[0] = std::fabs(dc);
  phase[0] = dc < 0.0f ? kPi : 0.0f;
}

// Takes the freeze snapshot from the input ring into its own rows, leaving the live magnitude and
// phase rows alone.
void SpectralProcessor::AnalyseFrame()
{
  if (mFftSetup == nullptr)
    return;
  Data& d = *mData;
  AnalyseInput(d.frozenMagnitudes, d.snapshotPhases, mSnapshotDc, mSnapshotNyquist);
  for (int k = 0; k < kBins; ++k)
  {
    const float m = d.frozenMagnitudes[size_t(k)];
    // Lifts bins that lie below their recent peak. With m = 0.5 and a peak of 1.0 the result is
    // 0.36 + 0.2576 = 0.6176; a bin at 0.92 of its peak or above keeps its value.
    d.frozenMagnitudes[size_t(k)] = 0.72f * m + 0.28f * std::max(m, 0.92f * d.peakEnvelope[size_t(k)]);
  }
  CharacterPass(d.frozenMagnitudes.data(), mSettings.character, 1.0f);
  PeakNormalise(d.frozenMagnitudes.data());
  mSnapshotValid = true;
  mPublishedFrozen.Write(d.frozenMagnitudes.data());
}

void SpectralProcessor::PeakNormalise(float* spectrum) { PeakLockPass(spectrum, mSettings.peakLock); }

void SpectralProcessor::HarmonicWeight(float* magnitude)
{
  // Turns the fundamental from Hz into bins by dividing by the width of one bin.
  HarmonicWeightPass(magnitude, mSettings.partials, mFundamentalInUse / (mSampleRate / float(kFftSize)));
}

// Needs a clear first estimate to lock, then follows later ones smoothly, so a single odd frame
// cannot pull the pitch away.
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
      // Estimates about an octave or more away are ignored. From 200 Hz, an estimate of 220 moves
      // the value to 90 + 121 = 211 Hz, while 500 has a ratio of 2.5 and is dropped. The floor of
      // 20 prevents a division by zero.
      const float ratio = f0 / std::max(mTrackedFundamental, 20.0f);
      if (ratio > 0.45f && ratio < 2.2f)
        mTrackedFundamental = 0.45f * mTrackedFundamental + 0.55f * f0;
    }
  }
  // A manual fundamental replaces only the value in use; tracking goes on, and captures store the
  // tracked one.
  mFundamentalInUse = mSettings.manualFundamental ? mSettings.fundamental : mTrackedFundamental;
  mDetectedFundamental.store(mFundamentalLocked ? mTrackedFundamental : 0.0f, std::memory_order_relaxed);
}

// Clears what carries over between frames, as an infinity in peakEnvelope or focusHold would never
// decay. Dropping the previous phase makes TrackPhaseAdvance start afresh.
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

// The frame's source: the captures' playback while SAO runs, the analysed input otherwise. A frame whose energy is
// not finite silences the history.
void SpectralProcessor::ReadSource()
{
  Data& d = *mData;
  if (mSaoState)
  {
    CapturePlaybackStep();
    mDc = std::cos(d.phase[0]) * d.magnitude[0];
    mNyquist = 0.0f;
  }
  else
    AnalyseInput(d.magnitude, d.phase, mDc, mNyquist);
  // Nyquist is tested by itself because the energy sum covers only the bins.
  if (!std::isfinite(Energy(d.magnitude.data(), 0, kBins - 1)) || !std::isfinite(mNyquist))
    SilenceHistory();
}

// Each bin holds its peaks, decaying faster the lower the focus.
void SpectralProcessor::HoldFocus()
{
  Data& d = *mData;
  float* magnitude = d.magnitude.data();
  if (mSettings.focus > 0.001f)
  {
    // The factor per frame runs from about 0.6 to 0.98; a focus of 0.25 gives 0.79. With focus
    // off, the hold copies the input, so turning it up starts from the current frame.
    const float f = 0.6f + 0.38f * std::sqrt(mSettings.focus);
    for (int k = 0; k < kBins; ++k)
    {
      d.focusHold[size_t(k)] = std::max(d.focusHold[size_t(k)] * f, magnitude[k]);
      magnitude[k] = d.focusHold[size_t(k)];
    }
    // Synthesise takes DC from mDc and not from bin 0, so the held level must be copied there with
    // its sign.
    mDc = mDc < 0.0f ? -magnitude[0] : magnitude[0];
  }
  else
    d.focusHold = d.magnitude;
}

// The phase advance of each bin since the last frame; while notes drive the synthesis, the phases are only kept.
void SpectralProcessor::TrackPhaseAdvance(bool notesDrive)
{
  // While notes drive, CapturePlaybackStep has already filled phaseAdvance from the captures for
  // PhaseVocoderShift, so phase differences must not overwrite it. The first frame has nothing to
  // compare with and sets zero advance.
  Data& d = *mData;
  if (!mHavePreviousPhase)
  {
    d.previousPhase = d.phase;
    d.phaseAdvance.fill(0.0f);
    mHavePreviousPhase = true;
  }
  else if (notesDrive)
    d.previousPhase = d.phase;
  else
    for (int k = 0; k < kBins; ++k)
    {
      d.phaseAdvance[size_t(k)] = WrapPhase(d.phase[size_t(k)] - d.previousPhase[size_t(k)]);
      d.previousPhase[size_t(k)] = d.phase[size_t(k)];
    }
}

// Falls by 4% a frame, so a peak halves in about 17 frames. AnalyseFrame reads it for the next
// snapshot.
void SpectralProcessor::UpdatePeakEnvelope()
{
  Data& d = *mData;
  for (int k = 0; k < kBins; ++k)
    d.peakEnvelope[size_t(k)] = std::max(d.peakEnvelope[size_t(k)] * 0.96f, d.magnitude[size_t(k)]);
}

// Must follow a step that changes bin 0, or Synthesise would still use the old DC.
void SpectralProcessor::UpdateDcFromBinZero() { mDc = std::cos(mData->phase[0]) * mData->magnitude[0]; }

// Magnitudes toward the frozen frame and phases toward its running phases, by the blend g.
void SpectralProcessor::MorphTowardFreeze(float g)
{
  Data& d = *mData;
  float* magnitude = d.magnitude.data();
  float* phase = d.phase.data();
  for (int k = 0; k < kBins; ++k)
  {
    magnitude[k] = g * d.frozenMagnitudes[size_t(k)] + (1.0f - g) * magnitude[k];
    float& running = d.runningPhase[size_t(k)];
    // The frozen phases keep advancing at the snapshot's rate, so the held sound goes on moving.
    running = WrapPhase(running + d.frozenPhaseAdvance[size_t(k)]);
    // The wrapped difference turns the phase the short way round, and g sets how far it goes.
    const float toward = WrapPhase(running - phase[k]);
    phase[k] = WrapPhase(phase[k] + g * toward);
  }
  UpdateDcFromBinZero();
  mNyquist = g * mSnapshotNyquist + (1.0f - g) * mNyquist;
}

// The formant shift, the pitch shift, or a blend of both by the formant/pitch blend.
void SpectralProcessor::Transpose()
{
  Data& d = *mData;
  const Settings& p = mSettings;
  float* magnitude = d.magnitude.data();
  const float blend = p.formantPitchBlend;
  if (blend >= 0.999f)
    FormantShiftPass(magnitude, p.formantShift, p.character);
  else if (blend <= 0.001f)
    PitchShiftPass(magnitude, p.formantShift, p.character);
  else
  {
    // Both passes work in place, so the source is kept in blendA and restored before the second
    // one. A blend of 0.25 gives a quarter formant shift and three quarters pitch shift.
    d.blendA = d.magnitude;
    FormantShiftPass(magnitude, p.formantShift, p.character);
    d.blendB = d.magnitude;
    d.magnitude = d.blendA;
    PitchShiftPass(magnitude, p.formantShift, p.character);
    for (int k = 0; k < kBins; ++k)
      magnitude[k] = blend * d.blendB[size_t(k)] + (1.0f - blend) * magnitude[k];
  }
  UpdateDcFromBinZero();
}

// Releasing notes count as sounding until CapturePlaybackStep frees their slot.
bool SpectralProcessor::AnyNoteSounding() const
{
  for (const SpectralNoteSlot& slot : mData->noteSlots)
    if (slot.stage != SpectralNoteSlot::kFree)
      return true;
  return false;
}

// The frame back to samples, overlap-added into the output ring.
void SpectralProcessor::Synthesise()
{
  Data& d = *mData;
  for (int k = 1; k < kBins; ++k)
  {
    d.real[size_t(k)] = std::cos(d.phase[size_t(k)]) * d.magnitude[size_t(k)];
    d.imaginary[size_t(k)] = std::sin(d.phase[size_t(k)]) * d.magnitude[size_t(k)];
  }
  d.real[0] = mDc;
  d.imaginary[0] = mNyquist;
  InverseFft(d.frame.data());
  AddToOverlapRing(d.frame.data(), 1.0f);
}

// The order matters: the peak envelope is taken before the freeze blend, so it follows the source
// and not the frozen frame, and HarmonicWeight needs the fundamental that UpdateFundamental has
// just chosen.
void SpectralProcessor::ProcessFrame(float g)
{
  Data& d = *mData;
  const Settings& p = mSettings;
  float* magnitude = d.magnitude.data();
  const bool notesDrive = mSaoState && p.noteFollow;

  ReadSource();
  HoldFocus();
  TrackPhaseAdvance(notesDrive);
  UpdatePeakEnvelope();
  UpdateFundamental();
  if (!mSaoState && !mFrozen && g > 0.001f)
  {
    // The strength grows with both g and character: 0.5 for each gives 0.24 + 0.18 + 0.23 = 0.65.
    CharacterPass(magnitude, p.character, std::min(0.48f * g + 0.18f + 0.46f * p.character, 1.0f));
    UpdateDcFromBinZero();
  }
  if (!mSaoState && mFrozen && g > 0.0f)
    MorphTowardFreeze(g);
  HarmonicWeight(magnitude);
  if (std::fabs(p.formantShift) > 0.01f)
    Transpose();
  if (std::fabs(p.tilt) > 0.01f)
  {
    TiltPass(magnitude, p.tilt);
    UpdateDcFromBinZero();
  }

  // The other layer's vocoder takes this frame as shaped so far, before vocoding.
  d.latest = d.magnitude;
  mPublishedLatest.Write(magnitude);

  if (p.vocode.amount > 0.0001f && mModulatorPresent)
  {
    VocodePass(magnitude, d.modulator.data(), p.vocode, d.vocoderGains.data(), mVocoderGainsPrimed);
    UpdateDcFromBinZero();
  }
  // Sounding notes resynthesise the frame themselves.
  if (notesDrive && AnyNoteSounding())
  {
    // Each note adds its own transposed frame to the ring, so running Synthesise as well would mix
    // in the untransposed one.
    PhaseVocoderShift();
    return;
  }
  Synthesise();
}
