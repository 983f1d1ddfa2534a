// Per-hop pitch detection: a YIN-style detector on two frame lengths whose difference function comes from an FFT
// cross-correlation, the refinement of each voiced hop, and the entry points that fill a PitchAnalysis.
#pragma once

#include "storage/PitchAnalysis.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct PFFFT_Setup;

struct PitchCandidate
{
  float frequency = 0.0f;  // Hz
  float confidence = 0.0f;  // 0..1
};

// Linear cross-correlation through real FFTs of one fixed power-of-two size.
class FftCorrelator
{
public:
  FftCorrelator() = default;
  ~FftCorrelator() { Release(); }
  FftCorrelator(const FftCorrelator&) = delete;
  FftCorrelator& operator=(const FftCorrelator&) = delete;

  // N must be a power of two of at least 16; throws std::bad_alloc when the memory or the setup cannot be had.
  void Init(size_t n);
  void Release();
  size_t Size() const { return mSize; }

  // out[t] = sum over j of a[j] * b[j + t], for t below outLength; inputs longer than N are cut to N. Lags whose
  // sum would wrap around N are not meaningful: callers keep aLength + outLength within N.
  void CrossCorrelate(const float* a, size_t aLength, const float* b, size_t bLength, float* out, size_t outLength);
  // The ordered spectrum of the samples (cut to N, zero-padded to N).
  void Transform(const float* x, size_t length, float* spectrum);
  // The correlation of a block a of N/2 samples with the 2·(N/2) samples of a followed by the block c, from the
  // spectra of a and c: out[t] = sum over j < N/2 of a[j] * (a then c)[j + t], for t below outLength (at most N/2 + 1).
  void CorrelateWithFollowing(const float* spectrumA, const float* spectrumC, float* out, size_t outLength);

private:
  // The inverse transform of the product in mB, scaled, into out (at most N values).
  void InverseInto(float* out, size_t outLength);

  size_t mSize = 0;
  PFFFT_Setup* mSetup = nullptr;
  float* mA = nullptr;
  float* mB = nullptr;
  float* mWork = nullptr;
};

// The working state for one frame length (2·W samples, lags up to W), built once per analysis: it serves one
// signal, since the block spectra it keeps belong to that signal.
struct PitchFrameAnalyzer
{
  void Init(float sampleRate, uint64_t halfLength);
  // The spectrum of block b (the W samples from hop b's centre − W), from its samples when not held yet.
  const float* BlockSpectrum(int64_t block, const float* samples);

  uint64_t halfLength = 0;
  float sampleRate = 0.0f;
  FftCorrelator correlator;
  std::vector<float> correlation;
  std::vector<float> normalizedDifference;
  std::vector<float> energyPrefix;
  // When W is a whole number q of hops and the transform has 2·W points, a frame's second half is the first half of
  // the frame q hops later: each block is transformed once and kept for q + 1 hops. 0 otherwise.
  uint64_t blockHops = 0;
  std::vector<float> blockSpectra;  // (q + 1) rows of N
  std::vector<int64_t> blockOwners;  // the block each row holds, -1 for none
};

// The per-frame detector over a frame of 2·W samples: up to four candidates, best first.
size_t CumulativeMeanDifference(PitchFrameAnalyzer& analyzer, const float* frame, PitchCandidate* out);
// The same for hop i's frame, its correlation taken from the kept block spectra where the analyzer keeps them.
size_t CumulativeMeanDifferenceAtHop(PitchFrameAnalyzer& analyzer, const float* frame, uint64_t hop,
                                     PitchCandidate* out);
// Fills the frame buffer (2·W samples) around hop i's centre, zeros outside the samples, and runs the detector.
size_t AnalyzeHop(const float* samples, uint64_t frames, uint64_t hop, PitchFrameAnalyzer& analyzer,
                  std::vector<float>& frame, PitchCandidate* out);
// The direct difference of a window of `window` samples around `centre` against itself `lag` samples later,
// normalised by the energies; 1 when the two halves differ too much in energy to compare, or when the windows do
// not lie inside the frames.
double NormalizedLagDifference(const float* samples, uint64_t frames, uint64_t centre, uint64_t window, uint64_t lag);

// Any worker thread. Resets `out` and fills it for the samples; null samples, no frames or a rate that is not
// finite and positive leave the empty analysis. Allocation failure throws. When stop (if given) returns true at
// one of its checks (every few dozen hops), the analysis ends there and `out` is left empty.
void AnalyzePitch(const float* samples, uint64_t frames, float sampleRate, PitchAnalysis& out,
                  const std::function<bool()>& stop = nullptr);
// Analyses the mono mix, or the louder channel when the channels largely cancel. A null right channel analyses
// the left one alone.
void AnalyzeStereoPitch(const float* left, const float* right, uint64_t frames, float sampleRate, PitchAnalysis& out);
// What AnalyzeStereoPitch analyses, in frames samples of its own (AnalyzePitch of it gives the same analysis), so
// the channels may go elsewhere before the analysis runs. Left must not be null. Allocation failure throws.
std::vector<float> StereoPitchSignal(const float* left, const float* right, uint64_t frames);
