// Candidate scoring by population count of agreeing sign bits, 32 at a time.
#include "engine/BitCorrelation.h"

#include <algorithm>
#include <bit>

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
  const int32_t words = size / 32;
  const uint32_t* d = destination + (candidate >> 5);
  const int shift = candidate & 31;
  uint32_t score = 0;
  if (shift == 0)
  {
    for (int32_t j = 0; j < words; ++j)
      score += static_cast<uint32_t>(std::popcount(~(source[j] ^ d[j])));
  }
  else
  {
    for (int32_t j = 0; j < words; ++j)
    {
      const uint32_t bits = (d[j] << shift) | (d[j + 1] >> (32 - shift));
      score += static_cast<uint32_t>(std::popcount(~(source[j] ^ bits)));
    }
  }
  if (score > bestScore)
  {
    bestScore = score;
    bestCandidate = candidate;
  }
  ++candidate;
  done = size <= candidate;
}
