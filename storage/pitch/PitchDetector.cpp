// The per-hop detector, its FFT correlation, the refinement of voiced hops and the analysis entry points.
#include "storage/pitch/PitchDetector.h"

#include "platform/pffft/pffft.h"
#include "storage/pitch/PitchPath.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

void FftCorrelator::Init(size_t n)
{
  Release();
  mSetup = pffft_new_setup(int(n), PFFFT_REAL);
  mA = static_cast<float*>(pffft_aligned_malloc(n * sizeof(float)));
  mB = static_cast<float*>(pffft_aligned_malloc(n * sizeof(float)));
  mWork = static_cast<float*>(pffft_aligned_malloc(n * sizeof(float)));
  if (mSetup == nullptr || mA == nullptr || mB == nullptr || mWork == nullptr)
  {
    Release();
    throw std::bad_alloc();
  }
  mSize = n;
}

void FftCorrelator::Release()
{
  pffft_destroy_setup(mSetup);
  pffft_aligned_free(mA);
  pffft_aligned_free(mB);
  pffft_aligned_free(mWork);
  mSetup = nullptr;
  mA = mB = mWork = nullptr;
  mSize = 0;
}

void FftCorrelator::CrossCorrelate(const float* a, size_t aLength, const float* b, size_t bLength, float* out,
                                   size_t outLength)
{
  const size_t n = mSize;
  std::fill_n(mA, n, 0.0f);
  std::fill_n(mB, n, 0.0f);
  std::copy_n(a, std::min(n, aLength), mA);
  std::copy_n(b, std::min(n, bLength), mB);
  pffft_transform_ordered(mSetup, mA, mA, mWork, PFFFT_FORWARD);
  pffft_transform_ordered(mSetup, mB, mB, mWork, PFFFT_FORWARD);
  // B times the conjugate of A; DC and Nyquist are packed as two reals.
  mB[0] *= mA[0];
  mB[1] *= mA[1];
  for (size_t k = 2; k < n; k += 2)
  {
    const float ar = mA[k], ai = mA[k + 1], br = mB[k], bi = mB[k + 1];
    mB[k] = ar * br + ai * bi;
    mB[k + 1] = ar * bi - ai * br;
  }
  InverseInto(out, outLength);
}

void FftCorrelator::Transform(const float* x, size_t length, float* spectrum)
{
  std::fill_n(mA, mSize, 0.0f);
  std::copy_n(x, std::min(mSize, length), mA);
  pffft_transform_ordered(mSetup, mA, spectrum, mWork, PFFFT_FORWARD);
}

void FftCorrelator::CorrelateWithFollowing(const float* a, const float* c, float* out, size_t outLength)
{
  const size_t n = mSize;
  // c shifted by N/2 has the spectrum (-1)^k C[k]; DC and Nyquist (k = N/2, even) keep their sign. The product is
  // conj(A) times (A + (-1)^k C), as in CrossCorrelate.
  mB[0] = a[0] * (a[0] + c[0]);
  mB[1] = a[1] * (a[1] + c[1]);
  for (size_t k = 2; k < n; k += 2)
  {
    const float sign = (k / 2) % 2 == 0 ? 1.0f : -1.0f;
    const float ar = a[k], ai = a[k + 1];
    const float br = ar + sign * c[k], bi = ai + sign * c[k + 1];
    mB[k] = ar * br + ai * bi;
    mB[k + 1] = ar * bi - ai * br;
  }
  InverseInto(out, outLength);
}

void FftCorrelator::InverseInto(float* out, size_t outLength)
{
  // The transforms are unnormalised: the round trip scales by N.
  pffft_transform_ordered(mSetup, mB, mB, mWork, PFFFT_BACKWARD);
  const float scale = 1.0f / float(mSize);
  const size_t count = std::min(mSize, outLength);
  for (size_t t = 0; t < count; ++t)
    out[t] = mB[t] * scale;
}

void PitchFrameAnalyzer::Init(float rate, uint64_t w)
{
  halfLength = w;
  sampleRate = rate;
  // Lags reach W and the first half's samples end at W, so no sum runs past 2·W: a transform of 2·W points holds
  // the linear correlation without wrapping round.
  size_t n = 16;
  while (n < 2 * w)
    n *= 2;
  correlator.Init(n);
  correlation.assign(size_t(w + 1), 0.0f);
  normalizedDifference.assign(size_t(w + 1), 0.0f);
  energyPrefix.assign(size_t(2 * w + 1), 0.0f);
  blockHops = n == 2 * w && w % PitchAnalysis::kHopSize == 0 ? w / PitchAnalysis::kHopSize : 0;
  blockSpectra.assign(blockHops > 0 ? size_t(blockHops + 1) * n : 0, 0.0f);
  blockOwners.assign(blockHops > 0 ? size_t(blockHops + 1) : 0, -1);
}

const float* PitchFrameAnalyzer::BlockSpectrum(int64_t block, const float* samples)
{
  const size_t row = size_t(block) % blockOwners.size();
  float* spectrum = blockSpectra.data() + row * correlator.Size();
  if (blockOwners[row] != block)
  {
    correlator.Transform(samples, size_t(halfLength), spectrum);
    blockOwners[row] = block;
  }
  return spectrum;
}

namespace
{
// hop < 0: the frame's correlation through its own transforms.
size_t Detect(PitchFrameAnalyzer& analyzer, const float* x, int64_t hop, PitchCandidate* out)
{
  const size_t w = size_t(analyzer.halfLength);
  const float rate = analyzer.sampleRate;
  float* prefix = analyzer.energyPrefix.data();
  float* nd = analyzer.normalizedDifference.data();
  float* corr = analyzer.correlation.data();

  prefix[0] = 0.0f;
  for (size_t j = 0; j < 2 * w; ++j)
    prefix[j + 1] = prefix[j] + x[j] * x[j];
  const float e0 = prefix[w];
  if (e0 < 1e-6f)
    return 0;

  if (hop >= 0 && analyzer.blockHops > 0)
  {
    // The first block's spectrum was kept from the frame q hops back; the row it sits in is not the one the
    // second block takes.
    const float* first = analyzer.BlockSpectrum(hop, x);
    const float* second = analyzer.BlockSpectrum(hop + int64_t(analyzer.blockHops), x + w);
    analyzer.correlator.CorrelateWithFollowing(first, second, corr, w + 1);
  }
  else
    analyzer.correlator.CrossCorrelate(x, w, x, 2 * w, corr, w + 1);
  // Three passes with the same arithmetic as one: only the running sum is a chain, and the differences and the
  // divisions around it run free of it.
  float* d = corr;
  for (size_t t = 1; t <= w; ++t)
    d[t] = std::max(0.0f, prefix[w + t] - prefix[t] + e0 - 2.0f * corr[t]);
  nd[0] = 1.0f;
  float sum = 0.0f;
  for (size_t t = 1; t <= w; ++t)
  {
    sum += d[t];
    nd[t] = sum;
  }
  for (size_t t = 1; t <= w; ++t)
    nd[t] = nd[t] > 0.0f ? float(t) * d[t] / nd[t] : 1.0f;

  const size_t minLag = std::max<size_t>(2, size_t(std::floor(rate / 2000.0f)));
  const size_t maxLag = std::min<size_t>(size_t(std::ceil(rate / 30.0f)), w - 1);

  struct Found
  {
    float lag, value, score;
  };
  Found found[16];
  size_t count = 0;
  for (size_t t = minLag; t <= maxLag && count < 16; ++t)
  {
    const float a = nd[t - 1], b = nd[t], c = nd[t + 1];
    if (!(a > b && c >= b && b < 0.3f))
      continue;
    const float den = a - 2.0f * b + c;
    float delta = 0.0f;
    float value = b;
    if (std::fabs(den) > 1e-9f)
    {
      delta = std::clamp((a - c) * 0.5f / den, -0.5f, 0.5f);
      value = b - (a - c) * 0.25f * delta;
    }
    found[count++] = {float(t) + delta, value, 0.0f};
  }

  for (size_t i = 0; i < count; ++i)
  {
    Found& f = found[i];
    float s = std::clamp(1.0f - f.value, 0.0f, 1.0f);
    for (size_t k = 0; k < i; ++k)
      if (std::fabs(found[k].value - f.value) <= 0.05f)
      {
        s -= 0.1f * float(i);
        break;
      }
    // A much deeper dip at twice the lag than at three times means this lag is an octave too high.
    float depth[2];
    bool have[2] = {false, false};
    for (int m = 2; m <= 3; ++m)
    {
      const long p = std::lround(float(m) * f.lag);
      const long h = std::max(2L, p / 100);
      if (p - h >= 1 && p + h <= long(w))
      {
        depth[m - 2] = *std::min_element(nd + (p - h), nd + (p + h) + 1);
        have[m - 2] = true;
      }
    }
    if (have[0] && have[1] && f.value > depth[0] && depth[0] < 0.5f * depth[1])
      s -= 0.25f;
    f.score = std::clamp(s, 0.0f, 1.0f);
  }
  std::stable_sort(found, found + count, [](const Found& l, const Found& r) { return l.score > r.score; });
  const size_t kept = std::min<size_t>(count, 4);
  for (size_t i = 0; i < kept; ++i)
    out[i] = {rate / found[i].lag, found[i].score};
  return kept;
}
}  // namespace

size_t CumulativeMeanDifference(PitchFrameAnalyzer& analyzer, const float* frame, PitchCandidate* out)
{
  return Detect(analyzer, frame, -1, out);
}

size_t CumulativeMeanDifferenceAtHop(PitchFrameAnalyzer& analyzer, const float* frame, uint64_t hop,
                                     PitchCandidate* out)
{
  return Detect(analyzer, frame, int64_t(hop), out);
}

size_t AnalyzeHop(const float* samples, uint64_t frames, uint64_t hop, PitchFrameAnalyzer& analyzer,
                  std::vector<float>& frame, PitchCandidate* out)
{
  const int64_t w = int64_t(analyzer.halfLength);
  const int64_t centre = int64_t(PitchAnalysis::kHopSize * hop + PitchAnalysis::kHopSize / 2);
  for (int64_t k = 0; k < 2 * w; ++k)
  {
    const int64_t index = centre - w + k;
    frame[size_t(k)] = index >= 0 && index < int64_t(frames) ? samples[index] : 0.0f;
  }
  return CumulativeMeanDifferenceAtHop(analyzer, frame.data(), hop, out);
}

double NormalizedLagDifference(const float* samples, uint64_t frames, uint64_t centre, uint64_t window, uint64_t lag)
{
  const uint64_t back = (lag + window) / 2;
  if (centre < back || centre - back + window + lag > frames)
    return 1.0;
  const uint64_t start = centre - back;
  double e1 = 0.0, e2 = 0.0, d = 0.0;
  for (uint64_t j = 0; j < window; ++j)
  {
    const double p = samples[start + j];
    const double q = samples[start + j + lag];
    e1 += p * p;
    e2 += q * q;
    d += (p - q) * (p - q);
  }
  if (e1 + e2 < 1e-7 || e1 > 4.0 * e2 || e2 > 4.0 * e1)
    return 1.0;
  return d / (e1 + e2);
}

namespace
{
// Measures a voiced hop's period directly and refines its frequency; hops that do not hold up become unvoiced.
void RefineHops(const float* samples, uint64_t frames, float rate, std::vector<float>& pitch,
                std::vector<float>& confidence, std::vector<int32_t>& states)
{
  for (size_t i = 0; i < pitch.size(); ++i)
  {
    auto unvoice = [&]
    {
      pitch[i] = 0.0f;
      confidence[i] = 0.0f;
      states[i] = -1;
    };
    if (confidence[i] < 0.75f || !(pitch[i] > 0.0f))
    {
      unvoice();
      continue;
    }
    const uint64_t centre = PitchAnalysis::kHopSize * i + PitchAnalysis::kHopSize / 2;
    const int64_t x = int64_t(std::round(double(rate) / double(pitch[i])));
    if (x < 2)
    {
      unvoice();
      continue;
    }
    const int64_t y = std::max<int64_t>(32, 2 * x);
    const uint64_t reach = uint64_t(x + y + 4) / 2;
    if (centre < reach || centre + reach >= frames)
    {
      unvoice();
      continue;
    }
    const double a = NormalizedLagDifference(samples, frames, centre, uint64_t(y), uint64_t(x - 1));
    const double b = NormalizedLagDifference(samples, frames, centre, uint64_t(y), uint64_t(x));
    const double c = NormalizedLagDifference(samples, frames, centre, uint64_t(y), uint64_t(x + 1));
    if (b > 0.12)
    {
      unvoice();
      continue;
    }
    const double den = a - 2.0 * b + c;
    const double delta = den > 1e-9 ? std::clamp((a - c) * 0.5 / den, -1.0, 1.0) : 0.0;
    pitch[i] = float(double(rate) / (double(x) + delta));
    confidence[i] = std::min(confidence[i], float(1.0 - b));
  }
}
}  // namespace

void AnalyzePitch(const float* samples, uint64_t frames, float rate, PitchAnalysis& out,
                  const std::function<bool()>& stop)
{
  out = PitchAnalysis{};
  out.hopSize = PitchAnalysis::kHopSize;
  out.sampleRate = rate;
  // The frame lengths grow with the rate; beyond the highest rate a file may have they would ask for absurd memory.
  if (samples == nullptr || frames == 0 || !std::isfinite(rate) || rate <= 0.0f || rate > 768000.0f)
    return;

  const uint64_t hops = (frames + PitchAnalysis::kHopSize - 1) / PitchAnalysis::kHopSize;
  const uint64_t wl = std::max<uint64_t>(2048, uint64_t(std::floor(double(rate) * 2048.0 / 48000.0)));
  const uint64_t ws = std::max<uint64_t>(512, uint64_t(std::floor(double(rate) * 512.0 / 48000.0)));
  PitchFrameAnalyzer longFrame, shortFrame;
  longFrame.Init(rate, wl);
  shortFrame.Init(rate, ws);
  std::vector<float> frame(static_cast<size_t>(2 * wl));

  std::vector<HopCandidates> candidates(static_cast<size_t>(hops));
  const auto stopped = [&]
  {
    if (!stop || !stop())
      return false;
    out = PitchAnalysis{};
    return true;
  };
  for (uint64_t i = 0; i < hops; ++i)
  {
    constexpr uint64_t kHopsPerCheck = 64;
    if (i % kHopsPerCheck == 0 && stopped())
      return;
    PitchCandidate longer[4], shorter[4];
    const size_t r = AnalyzeHop(samples, frames, i, longFrame, frame, longer);
    // The short frame follows fast high notes; it is trusted only when the long frame does not hear a confident
    // low note there, so then it need not run at all.
    const bool lowNote = r >= 1 && longer[0].frequency < 150.0f && longer[0].confidence >= 0.85f;
    const size_t s = lowNote ? 0 : AnalyzeHop(samples, frames, i, shortFrame, frame, shorter);
    const bool useShort = s >= 1 && shorter[0].frequency >= 150.0f && shorter[0].confidence >= 0.85f;
    HopCandidates& hop = candidates[size_t(i)];
    const PitchCandidate* chosen = useShort ? shorter : longer;
    hop.count = uint32_t(useShort ? s : r);
    std::copy_n(chosen, hop.count, hop.candidates.begin());
    hop.weight = useShort ? 7.0f : 0.0f;
  }

  std::vector<int32_t> states;
  TrackPitchPath(candidates, out.pitch, out.confidence, states);
  if (stopped())
    return;
  RefineHops(samples, frames, rate, out.pitch, out.confidence, states);
  if (stopped())
    return;
  out.rawPitch = out.pitch;
  SmoothPitchRuns(out.pitch, out.confidence, states, out.noteStart, out.noteEnd);
  for (size_t i = 0; i < out.pitch.size(); ++i)
    if (!(out.pitch[i] > 0.0f))
      out.rawPitch[i] = 0.0f;
  FindStableSegments(samples, frames, rate, out.pitch, out.confidence, out.noteStart, out.noteEnd, out.stableStart,
                     out.stableEnd);
  EstimateKey(out.pitch, out.key, out.isMinor);
}

namespace
{
// Writes the mono mix of the channels into mono and returns what a stereo analysis reads: the mix, or the louder
// channel when the channels largely cancel.
const float* MixForPitch(const float* left, const float* right, uint64_t frames, float* mono)
{
  double el = 0.0, er = 0.0, em = 0.0;
  for (uint64_t i = 0; i < frames; ++i)
  {
    mono[i] = (left[i] + right[i]) * 0.5f;
    el += double(left[i]) * double(left[i]);
    er += double(right[i]) * double(right[i]);
    em += double(mono[i]) * double(mono[i]);
  }
  const double loudest = std::max(el, er);
  // Channels that largely cancel (one inverted) leave little in the mix: the louder channel tells more.
  if (loudest > 0.0 && em < 0.1 * loudest)
    return el >= er ? left : right;
  return mono;
}
}  // namespace

std::vector<float> StereoPitchSignal(const float* left, const float* right, uint64_t frames)
{
  if (right == nullptr)
    return std::vector<float>(left, left + frames);
  std::vector<float> signal(static_cast<size_t>(frames));
  const float* source = MixForPitch(left, right, frames, signal.data());
  if (source != signal.data())
    std::copy_n(source, size_t(frames), signal.data());
  return signal;
}

void AnalyzeStereoPitch(const float* left, const float* right, uint64_t frames, float rate, PitchAnalysis& out)
{
  if (left == nullptr || right == nullptr)
  {
    AnalyzePitch(left, frames, rate, out);
    return;
  }
  auto mono = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(frames));
  const float* source = MixForPitch(left, right, frames, mono.get());
  if (source != mono.get())
    mono.reset();
  AnalyzePitch(source, frames, rate, out);
}
