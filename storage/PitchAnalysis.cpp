// Lookups of the pitch analysis that grains and the stretch engine make while they read a buffer.
#include "storage/PitchAnalysis.h"

#include <cmath>

float NoteOfFrequency(float hz) { return 69.0f + 12.0f * std::log2(hz / 440.0f); }

float FrequencyOfNote(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

bool PitchAnalysis::IsFrameVoiced(uint64_t frame) const
{
  if (frame >= pitch.size() || !std::isfinite(pitch[frame]) || !(pitch[frame] > 0.0f))
    return false;
  if (confidence.empty())
    return true;
  return frame < confidence.size() && confidence[frame] >= 0.75f;
}

bool PitchAnalysis::HasPitchAt(uint64_t frame) const
{
  return IsFrameVoiced(frame) && frame < rawPitch.size() && std::isfinite(rawPitch[frame]) && rawPitch[frame] > 0.0f;
}

float PitchAnalysis::NoteAt(uint64_t index) const
{
  const uint64_t frame = hopSize == 0 ? index : index / hopSize;
  if (frame >= pitch.size() || !std::isfinite(pitch[frame]) || !(pitch[frame] > 0.0f))
    return -1.0f;
  return NoteOfFrequency(pitch[frame]);
}

bool PitchAnalysis::PitchAt(float position, float& note) const
{
  if (!std::isfinite(position) || position < 0.0f || hopSize == 0)
    return false;
  const double hops = static_cast<double>(position) / static_cast<double>(hopSize);
  if (hops >= static_cast<double>(pitch.size()))
    return false;
  const auto frame = static_cast<uint64_t>(hops);
  if (!IsFrameVoiced(frame))
    return false;
  if (rawPitch.empty())
  {
    note = NoteOfFrequency(pitch[frame]);
    return true;
  }
  // The raw track is centred on each hop, so the fine pitch is interpolated between hop centres.
  const double centred = hops - 0.5;
  if (centred < 0.0)
    return false;
  const auto i = static_cast<uint64_t>(centred);
  if (!HasPitchAt(i))
    return false;
  const double fraction = centred - static_cast<double>(i);
  if (fraction == 0.0)
  {
    note = NoteOfFrequency(rawPitch[i]);
    return true;
  }
  // Never interpolate across a note boundary: the glide would be a pitch nobody played.
  if (!HasPitchAt(i + 1) || i + 1 >= noteStart.size() || noteStart[i] < 0 || noteStart[i] != noteStart[i + 1])
    return false;
  const float a = NoteOfFrequency(rawPitch[i]);
  const float b = NoteOfFrequency(rawPitch[i + 1]);
  note = a + static_cast<float>(fraction) * (b - a);
  return true;
}
