// The audio thread's side of a sample install: vector swaps and a few stores.
#include "storage/load/PendingAudioLoad.h"

#include "storage/SampleBuffer.h"

#include <cmath>

namespace Tessaloom
{
bool InstallIntoBuffer(SampleBuffer& target, PendingAudioLoad& r)
{
  const uint64_t capacity = target.capacity;
  // Equal sizes on both sides let the swaps below keep the buffer's channels at exactly its
  // capacity without resizing.
  if (r.left.size() != capacity || r.right.size() != capacity || target.left.size() != capacity ||
      target.right.size() != capacity || !r.overview || r.overview->Capacity() != capacity || r.frames > capacity ||
      !std::isfinite(r.sampleRate) || r.sampleRate < 1.0f ||
      (r.analysis && r.analysis->hopSize != PitchAnalysis::kHopSize) ||
      (r.onlyOverRevision && !target.HoldsRevision(*r.onlyOverRevision)))
    return false;
  // Read before the stores below replace the buffer's state; the record receives both at the end.
  const uint64_t oldLength = target.EffectiveLength();
  const float oldRate = target.sampleRate;
  target.left.swap(r.left);
  target.right.swap(r.right);
  target.overview.swap(r.overview);
  target.sampleRate = r.sampleRate;
  target.recording.store(false);
  target.writeIndex = 0;
  target.length = r.frames;
  if (!r.keepsLoop)
  {
    target.loopMode = 0;
    target.loopLength = 0;
    target.fadeLength = 0;
  }
  target.NoteNewChannels(r.committedFrames);
  // The count described the channels just handed over, not the old ones the record now holds.
  r.committedFrames = 0;
  target.analysis.Exchange(r.analysis);
  target.ResetSeamCrossfade();
  // A buffer of 1000 frames at 44100 Hz that takes 500 at 48000 leaves the record with 1000 and
  // 44100.
  r.frames = oldLength;
  r.sampleRate = oldRate;
  return true;
}
}  // namespace Tessaloom
