// An alignment search over packed sign bits: which shift of the destination agrees best with the source.
#pragma once

#include <cstdint>

// Runs a candidate at a time so the search can be spread over many small audio blocks. Both bit strings fill
// their words from the most significant bit down.
struct BitCorrelation
{
  static constexpr int32_t kSourceWords = 130;
  static constexpr int32_t kDestinationWords = 260;
  // Every candidate of a search this long reads only inside the destination words.
  static constexpr int32_t kMaxSize = (kDestinationWords - 1) / 2 * 32;

  const uint32_t* source = nullptr;
  const uint32_t* destination = nullptr;
  int32_t offset = 0;  // samples: where candidate 0 places the centre
  int32_t increment = 0;  // 16.16 samples per bit
  int32_t size = 0;  // bits of the source, a multiple of 32
  int32_t candidate = 0;
  uint32_t bestScore = 0;
  int32_t bestCandidate = 0;
  bool done = true;

  void Attach(const uint32_t* sourceWords, const uint32_t* destinationWords);
  // Starts a new search; sizes beyond kMaxSize are cut to it.
  void SetWindow(int32_t bits, int32_t centreOffset, int32_t bitIncrement);
  // Scores one candidate shift (the count of agreeing bits); a strictly better score takes its place.
  void Compute();
};
