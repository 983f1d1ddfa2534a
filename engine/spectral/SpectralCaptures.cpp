// The spectral stage's captures: storing frames, playing them back as one sound or as polyphonic notes.
#include "engine/spectral/SpectralProcessor.h"

#include <algorithm>
#include <cmath>

using namespace SpectralPasses;

namespace
{
// The expected phase advance of one bin over one hop of 512 samples.
constexpr float kBinAdvance = kPi / 2.0f;
// Each note's level in the mix, so eight notes together stay near the level of one playback.
constexpr float kNoteGain = 0.35355339f;  // 1 / sqrt(8)

float SafeMagnitude(float m)
{
  return std::isfinite(m) ? std::min(std::max(m, 0.0f), SpectralProcessor::kMaxStoredMagnitude) : 0.0f;
}

// Stored phases are not wrapped (captures carry their spread unwrapped); every use wraps them, so only values
// that carry no angle at all are replaced.
float FinitePhase(float x) { return std::isfinite(x) ? x : 0.0f; }
}  // namespace

int SpectralProcessor::ListFilledSlots(std::array<int, kCaptureSlots>& list) const
{
  int n = 0;
  for (int s = 0; s < kCaptureSlots; ++s)
    if (mSlotFilled[size_t(s)].load(std::memory_order_relaxed))
      list[size_t(n++)] = s;
  return n;
}

bool SpectralProcessor::IsSlotFilled(int slot) const
{
  return slot >= 0 && slot < kCaptureSlots && mSlotFilled[size_t(slot)].load(std::memory_order_relaxed);
}

bool SpectralProcessor::CaptureRow(int slot)
{
  if (slot < 0 || slot >= kCaptureSlots)
    return false;
  Data& d = *mData;
  if (SpectrumRms(d.magnitude.data()) < 0.00001f)
    return false;
  Row& magnitudes = d.captureMagnitudes[size_t(slot)];
  Row& phases = d.capturePhases[size_t(slot)];
  magnitudes = d.magnitude;
  phases = d.phase;
  d.capturePhaseAdvances[size_t(slot)] = d.phaseAdvance;
  // A golden-angle spread per slot, so that slots played together do not start in phase.
  if (slot > 0)
    for (int k = 1; k < kBins; ++k)
      phases[size_t(k)] += float(slot) * 2.3999631f * (1.0f + 0.0011f * float(k));
  PeakNormalise(magnitudes.data());
  const float level = SpectrumRms(magnitudes.data());
  if (level > 1e-8f)
  {
    if (mCaptureReferenceLevel <= 1e-8f)
      mCaptureReferenceLevel = std::max(std::min(level, 0.08f), 0.002f);
    const float gain = std::min(std::max(std::pow(mCaptureReferenceLevel / level, 0.65f), 0.25f), 4.0f);
    for (int k = 1; k < kBins; ++k)
      magnitudes[size_t(k)] *= gain;
  }
  d.slotFundamentals[size_t(slot)] = mTrackingConfidence > 0.08f ? mTrackedFundamental : 0.0f;
  mSlotFilled[size_t(slot)].store(true, std::memory_order_relaxed);
  return true;
}

void SpectralProcessor::ClearCaptures()
{
  Data& d = *mData;
  for (int s = 0; s < kCaptureSlots; ++s)
  {
    d.captureMagnitudes[size_t(s)].fill(0.0f);
    d.capturePhases[size_t(s)].fill(0.0f);
    d.capturePhaseAdvances[size_t(s)].fill(0.0f);
    d.slotFundamentals[size_t(s)] = 0.0f;
    mSlotFilled[size_t(s)].store(false, std::memory_order_relaxed);
  }
  mNextCaptureSlot = 0;
  mCaptureReferenceLevel = 0.0f;
}

void SpectralProcessor::NoteOn(int note, float velocity, int rootNote)
{
  ServeStopRequest();
  Data& d = *mData;
  int chosen = -1;
  for (int i = 0; i < kNoteSlots && chosen < 0; ++i)
    if (d.noteSlots[size_t(i)].stage == SpectralNoteSlot::kFree)
      chosen = i;
  // Steal the oldest releasing slot, else the oldest slot; stamps compare unsigned, and the strict comparison
  // keeps the lower index on a tie.
  if (chosen < 0)
  {
    for (int i = 0; i < kNoteSlots; ++i)
    {
      const SpectralNoteSlot& slot = d.noteSlots[size_t(i)];
      if (slot.stage == SpectralNoteSlot::kRelease && (chosen < 0 || slot.stamp < d.noteSlots[size_t(chosen)].stamp))
        chosen = i;
    }
  }
  if (chosen < 0)
  {
    chosen = 0;
    for (int i = 1; i < kNoteSlots; ++i)
      if (d.noteSlots[size_t(i)].stamp < d.noteSlots[size_t(chosen)].stamp)
        chosen = i;
  }

  SpectralNoteSlot& slot = d.noteSlots[size_t(chosen)];
  slot.note = note;
  slot.level = std::isfinite(velocity) ? std::min(std::max(velocity, 0.0f), 1.0f) : 0.0f;
  slot.ratio = std::exp2(float(note - rootNote) / 12.0f);
  slot.envelope = 0.0f;
  slot.stage = SpectralNoteSlot::kAttack;
  std::array<int, kCaptureSlots> filled{};
  const int n = ListFilledSlots(filled);
  if (n == 0)
    slot.phase.fill(0.0f);
  else
  {
    const float scan = mScan.load(std::memory_order_relaxed);
    const int u = std::min(std::max(int(std::floor(float(n - 1) * scan)), 0), n - 1);
    const size_t source = size_t(filled[size_t(u)]);
    StartNotePhases(slot, d.capturePhases[source], NoteRatio(slot, d.slotFundamentals[source]));
  }
  slot.stamp = ++mNoteStampCounter;
}

void SpectralProcessor::NoteOff(int note)
{
  ServeStopRequest();
  for (SpectralNoteSlot& slot : mData->noteSlots)
    if (slot.stage != SpectralNoteSlot::kFree && slot.note == note)
      slot.stage = SpectralNoteSlot::kRelease;
}

void SpectralProcessor::StopVoices()
{
  for (SpectralNoteSlot& slot : mData->noteSlots)
  {
    slot.stage = SpectralNoteSlot::kFree;
    slot.envelope = 0.0f;
    slot.note = -1;
  }
}

void SpectralProcessor::CapturePlaybackStep()
{
  Data& d = *mData;
  const float step = float(kHop) / mSampleRate;
  for (SpectralNoteSlot& slot : d.noteSlots)
  {
    if (slot.stage == SpectralNoteSlot::kAttack)
    {
      slot.envelope += slot.level * step / 0.005f;
      if (slot.envelope >= slot.level)
      {
        slot.envelope = slot.level;
        slot.stage = SpectralNoteSlot::kHeld;
      }
    }
    else if (slot.stage == SpectralNoteSlot::kRelease)
    {
      slot.envelope -= slot.level * step / 0.2f;
      if (slot.envelope <= 0.0f)
      {
        slot.envelope = 0.0f;
        slot.stage = SpectralNoteSlot::kFree;
        slot.note = -1;
      }
    }
  }

  std::array<int, kCaptureSlots> filled{};
  const int n = ListFilledSlots(filled);
  const auto silence = [&d]
  {
    d.magnitude.fill(0.0f);
    d.phase.fill(0.0f);
    d.phaseAdvance.fill(0.0f);
  };
  if (n == 0)
  {
    silence();
    return;
  }
  const float x = float(n - 1) * mSettings.scan;
  const int i0 = std::min(std::max(int(std::floor(x)), 0), n - 1);
  const int i1 = std::min(i0 + 1, n - 1);
  const float f = x - float(i0);
  const size_t s0 = size_t(filled[size_t(i0)]), s1 = size_t(filled[size_t(i1)]);
  for (int k = 0; k < kBins; ++k)
  {
    d.magnitude[size_t(k)] = (1.0f - f) * d.captureMagnitudes[s0][size_t(k)] + f * d.captureMagnitudes[s1][size_t(k)];
    d.phaseAdvance[size_t(k)] =
      (1.0f - f) * d.capturePhaseAdvances[s0][size_t(k)] + f * d.capturePhaseAdvances[s1][size_t(k)];
  }
  const float f0 = d.slotFundamentals[s0], f1 = d.slotFundamentals[s1];
  if (f0 > 0.0f && f1 > 0.0f)
    mPlaybackFundamental = (1.0f - f) * f0 + f * f1;
  else
    mPlaybackFundamental = f0 > 0.0f ? f0 : f1;

  if (!mSettings.noteFollow)
  {
    for (int k = 0; k < kBins; ++k)
    {
      float& running = d.runningPhase[size_t(k)];
      running = WrapPhase(running + d.phaseAdvance[size_t(k)]);
      d.phase[size_t(k)] = running;
    }
    return;
  }
  for (const SpectralNoteSlot& slot : d.noteSlots)
    if (slot.stage != SpectralNoteSlot::kFree)
      return;
  silence();
}

float SpectralProcessor::NoteRatio(const SpectralNoteSlot& slot, float playbackFundamental)
{
  if (!(playbackFundamental > 1.0f))
    return slot.ratio;
  const float noteHz = 440.0f * std::exp2(float(slot.note - 69) / 12.0f);
  return std::min(std::max(noteHz / playbackFundamental, 0.0625f), 16.0f);
}

// Output bin k replays source position k / r, so its starting phase comes from there. Taking the source bin's
// phase relative to the frame centre (phase - j pi) and re-centring it on bin k keeps each transposed partial's
// bins in step; taking bin k's own phase instead starts the lobe centred on the frame edges, where the synthesis
// window removes it (up to 30 dB quieter a fifth or an octave up). At ratio 1 both are the same.
void SpectralProcessor::StartNotePhases(SpectralNoteSlot& slot, const Row& capturePhases, float ratio)
{
  slot.phase[0] = 0.0f;
  for (int k = 1; k < kBins; ++k)
  {
    const int j = std::min(int(std::lround(float(k) / ratio)), kBins - 1);
    const float centred = WrapPhase(capturePhases[size_t(j)]) - float(j % 2) * kPi + float(k % 2) * kPi;
    slot.phase[size_t(k)] = WrapPhase(centred);
  }
}

void SpectralProcessor::PhaseVocoderShift()
{
  Data& d = *mData;
  const float* magnitude = d.magnitude.data();
  const float* advance = d.phaseAdvance.data();
  for (SpectralNoteSlot& slot : d.noteSlots)
  {
    if (slot.stage == SpectralNoteSlot::kFree)
      continue;
    const float r = NoteRatio(slot, mPlaybackFundamental);
    for (int k = 1; k < kBins; ++k)
    {
      const float s = float(k) / r;
      if (!(s >= 1.0f && s < float(kBins - 1)))
      {
        d.real[size_t(k)] = d.imaginary[size_t(k)] = 0.0f;
        continue;
      }
      const int i = int(s);
      const float f = s - float(i);
      const float m = (1.0f - f) * magnitude[i] + f * magnitude[i + 1];
      const float deviation = WrapPhase((1.0f - f) * advance[i] + f * advance[i + 1] - s * kBinAdvance);
      float& phase = slot.phase[size_t(k)];
      phase = WrapPhase(float(k) * kBinAdvance + r * deviation + phase);
      d.real[size_t(k)] = std::cos(phase) * m;
      d.imaginary[size_t(k)] = std::sin(phase) * m;
    }
    d.real[0] = d.imaginary[0] = 0.0f;
    InverseFft(d.frame.data());
    AddToOverlapRing(d.frame.data(), slot.envelope * kNoteGain);
  }
}

bool SpectralProcessor::GetCaptureSlot(int slot, CaptureSlot& out) const
{
  if (slot < 0 || slot >= kCaptureSlots)
    return false;
  const Data& d = *mData;
  out.filled = mSlotFilled[size_t(slot)].load(std::memory_order_relaxed);
  out.magnitudes = d.captureMagnitudes[size_t(slot)];
  out.phases = d.capturePhases[size_t(slot)];
  out.phaseAdvances = d.capturePhaseAdvances[size_t(slot)];
  out.fundamentalHz = d.slotFundamentals[size_t(slot)];
  return true;
}

void SpectralProcessor::SetCaptureSlot(int slot, const CaptureSlot& in)
{
  if (slot < 0 || slot >= kCaptureSlots)
    return;
  Data& d = *mData;
  for (int k = 0; k < kBins; ++k)
  {
    d.captureMagnitudes[size_t(slot)][size_t(k)] = SafeMagnitude(in.magnitudes[size_t(k)]);
    d.capturePhases[size_t(slot)][size_t(k)] = FinitePhase(in.phases[size_t(k)]);
    d.capturePhaseAdvances[size_t(slot)][size_t(k)] = FinitePhase(in.phaseAdvances[size_t(k)]);
  }
  // Kept bit for bit: every use tests it (above 0, above 1 Hz) and limits the ratio it gives.
  d.slotFundamentals[size_t(slot)] = in.fundamentalHz;
  mSlotFilled[size_t(slot)].store(in.filled, std::memory_order_relaxed);
}
