// Whole-semitone and 1/256-semitone tables of 2^(s/12).
#include "engine/stretch/SemitoneRatio.h"

#include <array>
#include <cmath>

namespace
{
constexpr int kTableSize = 256;
constexpr float kTableCentre = 128.0f;

struct SemitoneTables
{
  std::array<float, kTableSize> whole;
  std::array<float, kTableSize> fine;
};

SemitoneTables BuildTables()
{
  SemitoneTables t;
  for (int i = 0; i < kTableSize; ++i)
  {
    t.whole[static_cast<size_t>(i)] = static_cast<float>(std::exp2((i - 128) / 12.0));
    t.fine[static_cast<size_t>(i)] = static_cast<float>(std::exp2(i / 3072.0));
  }
  return t;
}

// Built at load time so the audio thread never meets a first-use guard.
const SemitoneTables kTables = BuildTables();
}  // namespace

float SemitoneRatio(float semitones)
{
  float s = semitones + kTableCentre;
  if (!(s >= 0.0f))
    s = std::isnan(semitones) ? kTableCentre : 0.0f;
  // The largest float below 256 keeps both indices inside their tables.
  s = std::fmin(s, 255.99998f);
  const auto whole = static_cast<int>(s);
  const auto fine = static_cast<int>((s - static_cast<float>(whole)) * 256.0f);
  return kTables.whole[static_cast<size_t>(whole)] * kTables.fine[static_cast<size_t>(fine)];
}
