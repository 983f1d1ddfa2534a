// Segment overlap-add, segment starts with their pitch and window steps, and the sign-bit packing of a search.
#include "engine/stretch/StretchHead.h"

#include "engine/dsp/SaturatingCast.h"
#include "engine/stretch/SemitoneRatio.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kHalfPi = 1.57079632679f;

int64_t Wrap(int64_t index, int64_t frames)
{
  index %= frames;
  return index < 0 ? index + frames : index;
}

// The reader's cubic read, taken straight from the array where no seam or start fade can touch the four taps.
float ReadCubic(const SampleReader& reader, int64_t index, int32_t fraction16)
{
  if (!reader.seamWeight && reader.data && index >= reader.startFadeLength && index >= 0 && index + 3 < reader.length)
  {
    const float* d = reader.data + index;
    const float t = static_cast<float>(fraction16 & 0xFFFF) * (1.0f / 65536.0f);
    return CatmullRom(d[0], d[1], d[2], d[3], t);
  }
  return reader.ReadInterpolated(index, fraction16);
}

// Linear read with the same seam blend and start fade as the cubic one; the search only needs the sign.
float ReadLinear(const SampleReader& reader, int64_t index, float fraction)
{
  float a = 0.0f;
  float b = 0.0f;
  if (!reader.seamWeight && reader.data && index >= reader.startFadeLength && index >= 0 && index + 1 < reader.length)
  {
    a = reader.data[index];
    b = reader.data[index + 1];
  }
  else
  {
    bool blend = false;
    float s = 1.0f;
    float c = 0.0f;
    if (reader.seamWeight && reader.length > 0)
    {
      const float w = reader.seamWeight(reader.context, Wrap(index, reader.length));
      if (w >= 0.0f)
      {
        blend = true;
        s = std::sin(w * kHalfPi);
        c = std::cos(w * kHalfPi);
      }
    }
    a = reader.ReadWrapped(index, blend, s, c);
    b = reader.ReadWrapped(index + 1, blend, s, c);
  }
  return a + (b - a) * fraction;
}
}  // namespace

void StretchHead::Reset(BitCorrelation* searchState, const uint32_t* sourceWords, const uint32_t* destinationWords)
{
  correlation = searchState;
  correlation->Attach(sourceWords, destinationWords);
  for (StretchSegment& segment : segments)
  {
    segment.finished = true;
    segment.successorStarted = false;
    segment.pastHalf = false;
  }
  speedRatio = 1.0f;
  searchArmed = true;
  alignedCentre = 0;
  window = kResetWindow;
  targetPitch = 0.0f;
  currentPitch = 0.0f;
  searchWeight = 0.0f;
  fade = 0.0f;
  fadeIncrement = 0.5f;
  stride = 0;
}

void StretchHead::RenderSegmentFrame(const StretchSource& source, StretchSegment& segment, float& left,
                                     float& right) const
{
  const int32_t frame = segment.phase >> 16;
  const float g = static_cast<float>(frame) * segment.windowScale;
  segment.finished = g >= 2.0f;
  segment.pastHalf = g >= 1.0f;
  // A large increment can step past the window's end; the last frame then gets no weight rather than a negative one.
  const float weight = g < 1.0f ? g : std::max(2.0f - g, 0.0f);
  const int64_t index = static_cast<int64_t>(segment.start) + frame;
  const int32_t fraction = segment.phase & 0xFFFF;
  left += weight * ReadCubic(source.left, index, fraction);
  right += weight * ReadCubic(source.right, index, fraction);
  segment.phase += segment.increment;
}

void StretchHead::Render(const StretchSource& source, float x, float code, float pitch, float* outLeft, float* outRight,
                         int32_t count)
{
  fade = std::min(fade + fadeIncrement, 1.0f);
  searchWeight = (1.0f - fade) * (1.0f - x) + x;
  targetPitch = pitch;
  windowCode = code;

  if (segments[0].finished && segments[1].finished)
  {
    segments[1].successorStarted = true;
    StartSegment(source, segments[0]);
  }

  for (int32_t i = 0; i < count; ++i)
  {
    float left = 0.0f;
    float right = 0.0f;
    for (StretchSegment& segment : segments)
      if (!segment.finished)
        RenderSegmentFrame(source, segment, left, right);
    for (int s = 0; s < 2; ++s)
    {
      StretchSegment& segment = segments[s];
      StretchSegment& other = segments[1 - s];
      // The successor waits for the other segment to finish its fade-out: after a pitch rise a segment reaches its
      // half before the older one has ended, and restarting that one mid-window would click.
      if (segment.pastHalf && !segment.successorStarted && other.finished)
      {
        segment.successorStarted = true;
        // The successor is aligned to this segment's centre, but this segment has already read past it (by up to
        // an increment, more after a wait); starting the successor that much further on keeps every splice from
        // slipping back, which would flatten the pitch by up to a frame per half window.
        const int32_t overshoot = (segment.phase - segment.increment) - segment.halfWindow * 65536;
        StartSegment(source, other, std::max(overshoot, 0));
        if (!other.finished)
          RenderSegmentFrame(source, other, left, right);
      }
    }
    outLeft[i] = left;
    outRight[i] = right;
  }
}

void StretchHead::StartSegment(const StretchSource& source, StretchSegment& segment, int32_t lead)
{
  const BitCorrelation& bc = *correlation;
  const int64_t centre =
    static_cast<int64_t>(bc.offset) + ((static_cast<int64_t>(bc.increment >> 4) * bc.bestCandidate) >> 12);
  searchArmed = false;

  const int64_t frames = std::max(source.frames, 1);
  // Whole frames of the lead move the start, so the window still opens from silence; the fraction stays in the phase.
  segment.start = static_cast<int32_t>(Wrap(centre - (window >> 1) + (lead >> 16), frames));
  segment.increment = TruncToInt32(static_cast<double>(speedRatio) * 65536.0, 65536);
  segment.phase = lead & 0xFFFF;
  segment.halfWindow = (window >> 1) - (lead >> 16);
  segment.finished = false;
  segment.pastHalf = false;
  segment.successorStarted = false;
  segment.windowScale = 2.0f / static_cast<float>(window);

  const float step = std::min(std::fabs(targetPitch - currentPitch), static_cast<float>(kMaxPitchStep));
  currentPitch += targetPitch > currentPitch ? step : -step;
  speedRatio = SemitoneRatio(currentPitch);
  const float downRatio = SemitoneRatio(-currentPitch);

  const int32_t targetWindow =
    TruncToInt32(4096.0 * static_cast<double>(SemitoneRatio(60.0f * (windowCode - 1.0f))), kResetWindow);
  if (std::abs(targetWindow - window) > 64)
  {
    window += (targetWindow - window) >> 5;
    window -= window % 4;
  }

  const int64_t twoWindows = 2 * static_cast<int64_t>(window);
  const int64_t free =
    frames - twoWindows - TruncToInt32(static_cast<double>(twoWindows) * static_cast<double>(downRatio), 0);
  stride = static_cast<int32_t>(std::clamp<int64_t>(free, 0, frames));
  alignedCentre = static_cast<int32_t>(Wrap(centre, frames));
  searchTarget =
    source.recordPosition - TruncToInt32(static_cast<double>(stride) * static_cast<double>(searchWeight), 0) - window;
}

void StretchHead::StartSearch(const StretchSource& source, uint32_t* sourceWords, uint32_t* destinationWords)
{
  const float stepScale = std::clamp(static_cast<float>(window) / 2048.0f, 1.0f, 2.0f);
  const int32_t step = TruncToInt32(std::max(1.25f, speedRatio) * stepScale * 65536.0f, 81920);
  const int32_t bits =
    PackSignBitsStereo(source, step, alignedCentre, window, sourceWords, BitCorrelation::kSourceWords);
  PackSignBitsStereo(source, step, static_cast<int64_t>(searchTarget) - window, 2 * window, destinationWords,
                     BitCorrelation::kDestinationWords);
  correlation->SetWindow(bits, (window >> 1) + searchTarget - window, step);
  searchArmed = true;
}

int32_t StretchHead::PackSignBitsStereo(const StretchSource& source, int32_t step, int64_t start, int32_t length,
                                        uint32_t* words, int32_t capacityWords)
{
  if (source.frames > 0 && start < 0)
    start = Wrap(start, source.frames);
  step = std::max(step, 1);
  int32_t written = 0;
  uint32_t word = 0;
  int bitsInWord = 0;
  for (int64_t phase = 0; (phase >> 16) < length; phase += step)
  {
    const int64_t index = start + (phase >> 16);
    const float fraction = static_cast<float>(phase & 0xFFFF) * (1.0f / 65536.0f);
    const float sum = ReadLinear(source.left, index, fraction) + ReadLinear(source.right, index, fraction);
    word = (word << 1) | (sum > 0.0f ? 1u : 0u);
    if (++bitsInWord == 32)
    {
      if (written == capacityWords)
        return written * 32;
      words[written++] = word;
      word = 0;
      bitsInWord = 0;
    }
  }
  if (bitsInWord > 0 && written < capacityWords)
    words[written++] = word << (32 - bitsInWord);
  return written * 32;
}
