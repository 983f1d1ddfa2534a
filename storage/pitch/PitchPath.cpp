// The note path through the hops, notes and their stable parts, and the key estimate.
#include "storage/pitch/PitchPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

namespace
{
// Turns each hop's pitch candidates into notes, stable ranges and a key. TrackPitchPath picks one
// state per hop; SmoothPitchRuns groups equal states into notes and rewrites pitch and confidence
// in place; FindStableSegments then reads those note ranges together with the samples, while
// EstimateKey needs the pitches alone. The output vectors hold one entry per hop, ranges are
// half-open hop indices, and -1 stands for no state or range.
constexpr int kUnvoicedState = kPathNoteStates;

float NoteDistance(float frequency, int note)
{
  return std::fabs(12.0f * std::log2(frequency / 440.0f) + 69.0f - float(note));
}

bool Usable(const PitchCandidate& c) { return std::isfinite(c.frequency) && c.frequency > 0.0f; }

// Log-domain score of a step. A leap of six semitones costs 4.2, more than the 4.0 of leaving to
// unvoiced and coming back, so wide leaps tend to pass through an unvoiced hop when its emission
// allows.
float Transition(int from, int to)
{
  const bool fromNote = from != kUnvoicedState, toNote = to != kUnvoicedState;
  if (fromNote && toNote)
    return -0.7f * float(std::abs(from - to));
  return fromNote != toNote ? -2.0f : 0.0f;
}

void Emissions(const HopCandidates& hop, float* out)
{
  float cmax = 0.0f;
  for (uint32_t k = 0; k < hop.count; ++k)
    cmax = std::max(cmax, hop.candidates[k].confidence);
  for (int s = 0; s < kPathNoteStates; ++s)
  {
    const int note = s + kLowestPathNote;
    // The floor keeps the logarithm finite, so a note without a matching candidate costs about
    // -4.6 and the path can still hold it across a gap.
    float e = 0.01f;
    for (uint32_t k = 0; k < hop.count; ++k)
    {
      const PitchCandidate& c = hop.candidates[k];
      // The 0.6 reach lets a pitch between two notes support both. Weight 0 leaves the confidence
      // as it is; with weight 7, a 0.4 candidate beside a best of 0.8 shrinks to 0.4 / 128, which
      // is under the floor.
      if (Usable(c) && NoteDistance(c.frequency, note) <= 0.6f)
        e = std::max(e, c.confidence * std::pow(c.confidence / std::max(cmax, 0.01f), hop.weight));
    }
    out[s] = std::log(e);
  }
  // Without candidates this is log 1 = 0, the best possible; a fully confident candidate leaves
  // log 0.05, about -3.
  out[kUnvoicedState] = std::log(std::max(1.0f - cmax, 0.05f));
}
}  // namespace

void TrackPitchPath(const std::vector<HopCandidates>& hops, std::vector<float>& pitch, std::vector<float>& confidence,
                    std::vector<int32_t>& states)
{
  const size_t n = hops.size();
  pitch.assign(n, 0.0f);
  confidence.assign(n, 0.0f);
  states.assign(n, -1);
  if (n == 0)
    return;

  // The transitions are the same for every hop: one table, so the inner loop is a plain sum and compare.
  static const auto transitions = []
  {
    std::array<std::array<float, kPathStates>, kPathStates> table{};
    for (int s = 0; s < kPathStates; ++s)
      for (int k = 0; k < kPathStates; ++k)
        table[size_t(s)][size_t(k)] = Transition(k, s);
    return table;
  }();
  // One byte is enough for a predecessor because there are only 74 states. Row 0 stays zero: the
  // backward walk reads it, but its result is not used.
  std::vector<uint8_t> back(n * kPathStates, 0);
  float previous[kPathStates], current[kPathStates], emission[kPathStates];
  Emissions(hops[0], previous);
  for (size_t i = 1; i < n; ++i)
  {
    Emissions(hops[i], emission);
    for (int s = 0; s < kPathStates; ++s)
    {
      const float* into = transitions[size_t(s)].data();
      float best = -1e30f;
      int from = 0;
      for (int k = 0; k < kPathStates; ++k)
      {
        const float score = previous[k] + into[k];
        if (score > best)
        {
          best = score;
          from = k;
        }
      }
      current[s] = best + emission[s];
      back[i * kPathStates + size_t(s)] = uint8_t(from);
    }
    // Copied only after the whole hop, since each destination state reads all the previous scores.
    std::copy_n(current, kPathStates, previous);
  }

  int state = 0;
  for (int s = 1; s < kPathStates; ++s)
    if (previous[s] > previous[state])
      state = s;
  std::vector<int> path(n);
  for (size_t i = n; i-- > 0;)
  {
    // The state is stored before the lookup because row i names the best state at hop i - 1.
    path[i] = state;
    state = back[i * kPathStates + size_t(state)];
  }

  for (size_t i = 0; i < n; ++i)
  {
    const int s = path[i];
    if (s == kUnvoicedState)
      continue;
    states[i] = s;
    const int note = s + kLowestPathNote;
    const HopCandidates& hop = hops[i];
    int chosen = -1;
    float nearest = 0.0f;
    for (uint32_t k = 0; k < hop.count; ++k)
    {
      if (!Usable(hop.candidates[k]))
        continue;
      const float d = NoteDistance(hop.candidates[k].frequency, note);
      if (chosen < 0 || d < nearest)
      {
        chosen = int(k);
        nearest = d;
      }
    }
    // The path may cross a hop on a note that no candidate supports. The note's own frequency then
    // stands in, for example 440 Hz for state 45, with a low fixed confidence.
    if (chosen < 0 || nearest > 1.0f)
    {
      pitch[i] = 440.0f * std::exp2(float(note - 69) / 12.0f);
      confidence[i] = 0.2f;
    }
    else
    {
      pitch[i] = hop.candidates[size_t(chosen)].frequency;
      confidence[i] = hop.candidates[size_t(chosen)].confidence;
    }
  }
}

void SmoothPitchRuns(std::vector<float>& pitch, std::vector<float>& confidence, const std::vector<int32_t>& states,
                     std::vector<int32_t>& noteStart, std::vector<int32_t>& noteEnd)
{
  const size_t n = pitch.size();
  noteStart.assign(n, -1);
  noteEnd.assign(n, -1);
  std::vector<float> run;
  size_t i = 0;
  while (i < n)
  {
    size_t j = i + 1;
    while (j < n && states[j] == states[i])
      ++j;
    // A lone voiced hop is treated like an unvoiced run and loses its pitch and confidence.
    if (states[i] >= 0 && j - i >= 2)
    {
      run.assign(pitch.begin() + long(i), pitch.begin() + long(j));
      std::sort(run.begin(), run.end());
      // The middle element is a pitch from the run, not an average: 220, 221, 222, 440 gives 222,
      // so one octave error does not shift the note.
      const float median = run[(j - i) / 2];
      for (size_t k = i; k < j; ++k)
      {
        pitch[k] = median;
        noteStart[k] = int32_t(i);
        noteEnd[k] = int32_t(j);
      }
    }
    else
    {
      for (size_t k = i; k < j; ++k)
      {
        pitch[k] = 0.0f;
        confidence[k] = 0.0f;
      }
    }
    i = j;
  }
}

void FindStableSegments(const float* samples, uint64_t frames, float rate, const std::vector<float>& pitch,
                        const std::vector<float>& confidence, const std::vector<int32_t>& noteStart,
                        const std::vector<int32_t>& noteEnd, std::vector<int32_t>& stableStart,
                        std::vector<int32_t>& stableEnd)
{
  const size_t n = pitch.size();
  stableStart.assign(n, -1);
  stableEnd.assign(n, -1);
  if (samples == nullptr || noteStart.size() < n || noteEnd.size() < n)
    return;

  // Zero marks a hop left out for its pitch or confidence; it falls below the threshold later and
  // splits the note there.
  std::vector<double> energy(n, 0.0);
  for (size_t i = 0; i < n; ++i)
  {
    const float p = pitch[i];
    if (!std::isfinite(p) || !(p > 0.0f) || (!confidence.empty() && (i >= confidence.size() || confidence[i] < 0.75f)))
      continue;
    const int64_t centre = int64_t(PitchAnalysis::kHopSize * i + PitchAnalysis::kHopSize / 2);
    // Two periods on each side steady the mean against the waveform's own ripple: 440 Hz at 48000
    // Hz gives 219 samples.
    const int64_t reach = int64_t(std::ceil(2.0 * double(rate) / double(p)));
    const int64_t from = std::max<int64_t>(0, centre - reach);
    const int64_t to = std::min<int64_t>(centre + reach, int64_t(frames));
    if (to <= from)
      continue;
    double sum = 0.0;
    for (int64_t k = from; k < to; ++k)
      sum += double(samples[k]) * double(samples[k]);
    energy[i] = sum / double(to - from);
  }

  std::deque<size_t> highs, lows;  // monotonic queues of hop indices: window maximum and minimum at the front
  size_t i = 0;
  while (i < n)
  {
    const int32_t end = noteEnd[i];
    // Requiring the end to lie past i also guarantees that the outer loop advances.
    if (noteStart[i] < 0 || end <= int32_t(i) || size_t(end) > n)
    {
      ++i;
      continue;
    }
    const size_t b = i, e = size_t(end);
    double peak = 0.0;
    for (size_t j = b; j < e; ++j)
      peak = std::max(peak, energy[j]);
    const double threshold = std::max(0.01 * peak, 1e-9);

    highs.clear();
    lows.clear();
    size_t u = b, bestStart = b, bestLength = 0;
    for (size_t j = b; j < e; ++j)
    {
      if (energy[j] < threshold)
      {
        u = j + 1;
        highs.clear();
        lows.clear();
        continue;
      }
      // An older hop that is no louder can never be the maximum again once this one is in the
      // window. The queue of minima mirrors this, and as a hop enters and leaves each queue at
      // most once, the scan stays linear.
      while (!highs.empty() && energy[highs.back()] <= energy[j])
        highs.pop_back();
      highs.push_back(j);
      while (!lows.empty() && energy[lows.back()] >= energy[j])
        lows.pop_back();
      lows.push_back(j);
      // An energy ratio of 1.44 is an amplitude ratio of 1.2. The window start moves right until
      // the ratio holds, at the latest when only hop j is left, so neither queue runs empty.
      while (energy[highs.front()] > 1.44 * energy[lows.front()])
      {
        ++u;
        while (highs.front() < u)
          highs.pop_front();
        while (lows.front() < u)
          lows.pop_front();
      }
      if (j + 1 - u > bestLength)
      {
        bestLength = j + 1 - u;
        bestStart = u;
      }
    }
    const double p = pitch[b];
    // In samples: at 48000 Hz the 80 ms floor is 3840, and eight periods exceed it only below 100
    // Hz. The first hop's pitch serves the whole note because SmoothPitchRuns gave all its hops
    // the same median.
    const double needed = std::max(8.0 * double(rate) / p, 0.08 * double(rate));
    if (bestLength > 0 && double(bestLength * PitchAnalysis::kHopSize) >= needed)
      for (size_t j = b; j < e; ++j)
      {
        stableStart[j] = int32_t(bestStart);
        stableEnd[j] = int32_t(bestStart + bestLength);
      }
    i = e;
  }
}

float KeyProfileCorrelation(const std::array<float, 12>& h, const std::array<float, 12>& profile, int tonic)
{
  float turned[12];
  float meanH = 0.0f, meanP = 0.0f;
  for (int k = 0; k < 12; ++k)
  {
    // The second modulo handles negative differences: with tonic 9, class 0 reads profile entry 3
    // and class 9 reads entry 0.
    turned[k] = profile[size_t(((k - tonic) % 12 + 12) % 12)];
    meanH += h[size_t(k)];
    meanP += turned[k];
  }
  meanH /= 12.0f;
  meanP /= 12.0f;
  float cov = 0.0f, varH = 0.0f, varP = 0.0f;
  for (int k = 0; k < 12; ++k)
  {
    const float dh = h[size_t(k)] - meanH, dp = turned[k] - meanP;
    cov += dh * dp;
    varH += dh * dh;
    varP += dp * dp;
  }
  if (varH <= 0.0f || varP <= 0.0f)
    return 0.0f;
  return cov / std::sqrt(varH * varP);
}

void EstimateKey(const std::vector<float>& pitch, int32_t& key, bool& isMinor)
{
  key = -1;
  isMinor = false;
  std::array<float, 12> histogram{};
  bool any = false;
  for (const float p : pitch)
  {
    if (!(p > 0.0f) || !std::isfinite(p))
      continue;
    const long note = std::lround(12.0f * std::log2(p / 440.0f) + 69.0f);
    // Each voiced hop adds one, so long notes weigh more; 440 Hz is note 69 and lands in class 9.
    histogram[size_t(((note % 12) + 12) % 12)] += 1.0f;
    any = true;
  }
  if (!any)
    return;
  // Below any correlation, so the first key is taken. Ties keep the earlier one, major before
  // minor: a perfectly even histogram scores 0 throughout and gives key 0 major.
  float best = -2.0f;
  for (int minor = 0; minor < 2; ++minor)
    for (int tonic = 0; tonic < 12; ++tonic)
    {
      const float r = KeyProfileCorrelation(histogram, minor ? kMinorKeyProfile : kMajorKeyProfile, tonic);
      if (r > best)
      {
        best = r;
        key = tonic;
        isMinor = minor == 1;
      }
    }
}
