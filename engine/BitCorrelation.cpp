// Candidate scoring by population count of agreeing sign bits, 32 at a time.
#include "engine/BitCorrelation.h"

#include <algorithm>
#include <bit>

namespace
{
// Agreeing bits of the source words and the destination words read `shift` bits (1..31 or 0) past their start.
// Built twice where the compiler can: the processor's population-count instruction is picked at load time where it
// exists, as the baseline x86-64 target would otherwise call a library routine for every word. Not under
// ThreadSanitizer: the load-time resolver runs before its runtime is up and crashes every program at start.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
uint32_t CountAgreements(const uint32_t* source, const uint32_t* destination, int32_t words, int shift)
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
  const uint32_t score = CountAgreements(source, destination + (candidate >> 5), size / 32, candidate & 31);
  if (score > bestScore)
  {
    bestScore = score;
    bestCandidate = candidate;
  }
  ++candidate;
  done = size <= candidate;
}
