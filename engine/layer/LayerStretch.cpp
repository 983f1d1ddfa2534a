// A layer's stretch path: voice 0's settings and the key corrections into the stretch engine, then the stretch
// filter and the level.
#include "engine/layer/Layer.h"

#include "engine/grain/PitchQuantisation.h"
#include "storage/PitchAnalysis.h"
#include "storage/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Plays voice 0 of a layer through the stretch engine. RenderStretch gathers speed, region, pitch
// and pan from the voice, looks up the note under the engine's play position and pulls the heads
// toward the key when that note is voiced. Engine, filter and smoothed level then work in that
// order on the same two buffers. Position changes and restarts raise positionChanged, which the
// next render consumes to drop the old corrections.
constexpr double kLevelSeconds = 0.02;
constexpr float kMinLoopLength = 0.001f;

// What the buffer's analysis says about the pitch under the play position.
struct DetectedPitch
{
  int32_t key = -1;  // pitch class, -1 = none
  bool voiced = false;
  float detected = 0.0f;  // d: the note the position sounds
  float note = 0.0f;  // m: the note the key snap starts from
};

// Keys outside 0..11 count as no key, so the correction stays off in every mode.
bool CorrectionApplies(int32_t pitchMode, int32_t key)
{
  return pitchMode != kPitchFree && pitchMode != kPitchChromatic && key >= 0 && key <= 11;
}

// The key is resolved even without a buffer or analysis; only the voiced flag and the notes depend
// on them.
DetectedPitch DetectPitch(SampleBuffer* buffer, const GrainVoice& voice, float position)
{
  DetectedPitch result;
  if (!buffer)
  {
    result.key = ResolveKey(voice.key, -1);
    return result;
  }
  // The scope must outlive every use of the analysis pointer, so it lives until the function
  // returns.
  PitchAnalysisReadScope scope(buffer->analysis);
  const PitchAnalysis* analysis = scope.Get();
  result.key = ResolveKey(voice.key, analysis ? analysis->key : -1);
  if (result.key < 0 || !analysis)
    return result;
  const float index = static_cast<float>(buffer->ReadableFrames()) * position;
  float pitchNote = 0.0f;
  if (!analysis->PitchAt(index, pitchNote))
    return result;
  const auto frame = static_cast<uint64_t>(index);  // PitchAt accepted it: finite and not negative
  result.voiced = true;
  // In scale mode both notes come from NoteAt. In the other correcting modes detected keeps the
  // measured pitch, so the correction also removes its distance from the note: measured 60.3
  // against a note of 60 adds -0.3.
  result.detected = voice.pitchMode == kPitchScale ? analysis->NoteAt(frame) : pitchNote;
  result.note = CorrectionApplies(voice.pitchMode, result.key) ? analysis->NoteAt(frame) : result.detected;
  return result;
}
}  // namespace

void StretchPath::Prepare(float sampleRate)
{
  engine.SetSampleRate(sampleRate);
  engine.ResetHeads();
  engine.SetPositionTarget(-1.0f);
  positionChanged.store(false, std::memory_order_relaxed);
  glide.Clear();
  fingerprint = -1;
  filter.Prepare(sampleRate);
  filter.RequestModel(kDefaultFilterModel);
  level.Prepare(sampleRate, kLevelSeconds);
}

void Layer::SetStretchPosition(float position)
{
  // std::clamp would let a NaN through; infinities are clamped to the ends.
  if (std::isnan(position))
    return;
  mStretch.engine.SetPositionTarget(std::clamp(position, 0.0f, 1.0f));
  // The flag is stored after the target, and its release pairs with the exchange in RenderStretch,
  // so a render that sees the flag also sees the target.
  mStretch.positionChanged.store(true, std::memory_order_release);
}

void Layer::ResetStretchEngine() { mStretch.engine.Reset(); }

void Layer::RestartStretchPath()
{
  mStretch.engine.Reset();
  mStretch.positionChanged.store(true, std::memory_order_release);
  mStretch.filter.Reset();
  mStretch.filter.ResetWet();
}

void Layer::RenderStretch(float* left, float* right, size_t frames)
{
  GrainVoice& voice = mVoices[0];
  StretchPath& path = mStretch;
  const int32_t mode = voice.pitchMode;
  const int32_t scale = voice.varScale;

  StretchParams params;
  params.speed = voice.freeze ? 0.0f : voice.speed.Load();
  // Ratio to semitones: 2 gives 12, and the floor of 0.25 stops at -24. NaN and infinity survive
  // the max and are caught below.
  float base = 12.0f * std::log2(std::max(voice.PitchRatio(), 0.25f));
  if (!std::isfinite(base))
    base = 0.0f;
  params.regionStart = voice.Position();
  params.regionLength = 1.0f;
  if (voice.loopEnabled && voice.loopOut - voice.loopIn > kMinLoopLength)
  {
    params.regionStart = voice.loopIn;
    params.regionLength = voice.loopOut - voice.loopIn;
  }

  const DetectedPitch detected = DetectPitch(voice.Buffer(), voice, path.engine.CurrentPosition());
  const bool applies = CorrectionApplies(mode, detected.key);
  // Packs the settings into one number: key 5, mode 2, scale 1 gives 5 + 64 + 256 + 289 = 614.
  // Distinct settings stay distinct only while keys span fewer than 32 values and modes fewer than
  // 8.
  const int64_t fingerprint = int64_t{voice.key} + 32 * int64_t{mode} + 256 * int64_t{scale} + 289;
  // A jump, a new key or scale, or no correction at all: the corrections start again from the next found note.
  if (path.positionChanged.exchange(false, std::memory_order_acq_rel) || fingerprint != path.fingerprint || !applies)
  {
    path.glide.Clear();
    path.fingerprint = fingerprint;
  }

  const float offsets[PitchCorrectionGlide::kHeads] = {0.0f, voice.headPitch[1], voice.headPitch[2]};
  const float q2 = QuantizePitchToScale(base + offsets[1], mode, scale);
  const float q3 = QuantizePitchToScale(base + offsets[2], mode, scale);
  const bool correct = detected.voiced && applies;
  PitchCorrectionGlide::Corrections corrections{};
  if (correct)
  {
    const float quantised[PitchCorrectionGlide::kHeads] = {base, q2, q3};
    // Each correction is the snapped note minus the detected note minus the shift already planned.
    // Detected 60.5, base 1 and a snapped note of 62 give 0.5, so the final shift is 1.5.
    for (int h = 0; h < PitchCorrectionGlide::kHeads; ++h)
      corrections[h] = QuantizePitchToKey(detected.note, base + offsets[h], mode, scale, detected.key) -
                       detected.detected - quantised[h];
  }
  const PitchCorrectionGlide::Corrections& g = path.glide.Update(correct, corrections, frames, mSampleRate);

  params.pitch = base + g[0];
  params.pitchOffset[0] = 0.0f;
  // The engine takes these relative to params.pitch, so the first head's correction is subtracted
  // again.
  params.pitchOffset[1] = (q2 + g[1]) - params.pitch;
  params.pitchOffset[2] = (q3 + g[2]) - params.pitch;
  params.size = voice.size;
  params.headCount = voice.headCount;
  for (int h = 0; h < kStretchHeads; ++h)
  {
    params.level[h] = voice.headLevel[static_cast<size_t>(h)];
    const float spread = h == 0 ? 0.0f : voice.headSpread[static_cast<size_t>(h)].Load();
    params.pan[h] = std::clamp(voice.pan + spread, -1.0f, 1.0f);
  }
  path.lastParams = params;

  path.engine.Render(left, right, frames, params);
  ApplyStretchFilter(left, right, frames);

  if (std::isfinite(voice.grainLevel))
    path.level.target = voice.grainLevel;
  const float voiceLevel = VoiceOutputLevel(voice.voiceLevel, voice.levelModulation);
  for (size_t i = 0; i < frames; ++i)
  {
    // One step per frame, shared by both channels, keeps their gain equal and the ramp at its set
    // speed.
    const float gain = static_cast<float>(path.level.Step()) * voiceLevel;
    left[i] *= gain;
    right[i] *= gain;
  }
}

void Layer::ApplyStretchFilter(float* left, float* right, size_t frames)
{
  const GrainVoice& voice = mVoices[0];
  FilterStage& filter = mStretch.filter;
  filter.RequestModel(voice.filterModel);
  filter.SetCutoff(voice.cutoff);
  filter.SetResonance(voice.resonance);
  filter.SetDrive(voice.drive);
  filter.BeginBlock();
  filter.ProcessBlock(left, right, static_cast<int>(frames));
}
