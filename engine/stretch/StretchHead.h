// One read head of the stretch engine: two half-overlapping segments whose starts follow a sign-bit alignment search.
#pragma once

#include "engine/sample/SampleReading.h"
#include "engine/stretch/BitCorrelation.h"

#include <cstdint>

// What the heads read for one block: both channels of the buffer and where its record head is.
struct StretchSource
{
  SampleReader left;
  SampleReader right;
  int32_t frames = 0;  // F, at least 1 whenever a head runs
  int32_t recordPosition = 0;  // the buffer's write index, within 0..F-1
};

// One windowed pass over the material; phases are 16.16 fixed point.
struct StretchSegment
{
  int32_t start = 0;  // frames
  int32_t phase = 0;  // frames read since the start
  int32_t increment = 0;
  float windowScale = 0.0f;  // 2 / window
  int32_t halfWindow = 0;  // frames from the start to the centre its successor is aligned to (may be negative)
  bool finished = true;
  bool pastHalf = false;
  bool successorStarted = false;
};

struct StretchHead
{
  static constexpr int32_t kResetWindow = 2048;
  static constexpr int32_t kMaxPitchStep = 12;  // semitones per segment

  BitCorrelation* correlation = nullptr;
  StretchSegment segments[2];
  int32_t window = kResetWindow;  // samples
  float targetPitch = 0.0f;  // semitones
  float currentPitch = 0.0f;  // semitones
  float searchWeight = 0.0f;
  float windowCode = 1.0f;  // log2(target window / 4096) / 5 + 1
  float speedRatio = 1.0f;
  bool searchArmed = true;
  int32_t alignedCentre = 0;  // samples
  int32_t searchTarget = 0;  // samples
  float fade = 0.0f;
  float fadeIncrement = 0.5f;
  int32_t stride = 0;  // samples

  // Back to the state after construction: no segment playing, the search considered armed, pitch 0.
  void Reset(BitCorrelation* searchState, const uint32_t* sourceWords, const uint32_t* destinationWords);

  // Overwrites count frames of out with this head's output (the engine calls it per sub-block of 32 frames). x is
  // the distance of the play position behind the record head in strides (0..2); code is the target window code.
  void Render(const StretchSource& source, float x, float code, float pitch, float* outLeft, float* outRight,
              int32_t count);
  // lead (16.16, not negative) moves the material the new segment starts from that far past the aligned start.
  void StartSegment(const StretchSource& source, StretchSegment& segment, int32_t lead = 0);
  // Packs the sign of the two-channel sum of the material from the aligned centre (source words) and around the
  // search target (destination words), and starts the correlation over them.
  void StartSearch(const StretchSource& source, uint32_t* sourceWords, uint32_t* destinationWords);

  // Sign bits of left + right at steps of `step` (16.16) over `length` frames from `start`, most significant bit
  // first; writes at most capacityWords words. Returns the bits written, rounded up to a multiple of 32.
  static int32_t PackSignBitsStereo(const StretchSource& source, int32_t step, int64_t start, int32_t length,
                                    uint32_t* words, int32_t capacityWords);

private:
  void RenderSegmentFrame(const StretchSource& source, StretchSegment& segment, float& left, float& right) const;
};
