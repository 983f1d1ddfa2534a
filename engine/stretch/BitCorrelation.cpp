// Candidate scoring by population count of agreeing sign bits, 32 at a time.
#include "engine/stretch/BitCorrelation.h"

#include <algorithm>
#include <bit>

namespace
{
using CountFunction = uint32_t (*)(const uint32_t*, const uint32_t*, int32_t, int);

// Agreeing bits of the source words and the destination words read `shift` bits (0..31) past their start.
inline __attribute__((always_inline)) uint32_t CountAgreementsBody(const uint32_t* source, const uint32_t* destination,
                                                                   int32_t words, int shift)
{
  uint32_t score = 0;
  if (shift == 0)
  {
    for (int32_t j = 0; j < words; ++j)
      score += static_cast<uint32_t>(std::popcount(~(source[j] ^ destination[j])));
    return score;
  }
  for (int32_t j = 0; j < words; ++j)
  {
    const uint32_t bits = (destination[j] << shift) | (destination[j + 1] >> (32 - shift));
    score += static_cast<uint32_t>(std::popcount(~(source[j] ^ bits)));
  }
  return score;
}

uint32_t CountAgreements(const uint32_t* source, const uint32_t* destination, int32_t words, int shift)
{
  return CountAgreementsBody(source, destination, words, shift);
}

// The baseline x86-64 target calls a library routine for every population count; where the processor has the
// instruction, a copy built for it is picked once at load time (a plain pointer, not an ifunc, which the
// sanitizers cannot run before they start).
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("popcnt"))) uint32_t CountAgreementsPopcnt(const uint32_t* source, const uint32_t* destination,
                                                                 int32_t words, int shift)
{
  return CountAgreementsBody(source, destination, words, shift);
}

CountFunction ChooseCount()
{
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? CountAgreementsPopcnt : CountAgreements;
}
#else
CountFunction ChooseCount() { return CountAgreements; }
#endif

const CountFunction kCountAgreements = ChooseCount();
}  // namespace

void BitCorrelation::Attach(const uint32_t* sourceWords, const uint32_t* destinationWords)
{
  source = sourceWords;
  destination = destinationWords;
  offset = 0;
  increment = 0;
  size = 0;
  candidate = 0;
  bestScore = 0;
  bestCandidate = 0;
  done = true;
}

void BitCorrelation::SetWindow(int32_t bits, int32_t centreOffset, int32_t bitIncrement)
{
  size = std::clamp(bits, 0, kMaxSize);
  offset = centreOffset;
  increment = bitIncrement;
  candidate = 0;
  bestScore = 0;
  bestCandidate = 0;
  done = size == 0 || !source || !destination;
}

void BitCorrelation::Compute()
{
  if (done)
    return;
  const uint32_t score = kCountAgreements(source, destination + (candidate >> 5), size / 32, candidate & 31);
  if (score > bestScore)
  {
    bestScore = score;
    bestCandidate = candidate;
  }
  ++candidate;
  done = size <= candidate;
}
