// One sound layer: four grain voices with their note slots and sub oscillators, the grain/stretch crossfade, the
// spectral stage, the gate follower, the voice-interaction taps and the trim.
#pragma once

#include "engine/dsp/LevelSmoother.h"
#include "engine/grain/GrainVoice.h"
#include "engine/layer/EngineCrossfade.h"
#include "engine/spectral/SpectralProcessor.h"
#include "engine/stretch/StretchPath.h"
#include "engine/sub/SubOscillator.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class RingBuffer;
class SampleBuffer;

// The note a voice plays in Instrument mode; slot i belongs to voice i.
struct NoteSlot
{
  int32_t note = -1;  // -1 = free
  float velocity = 0.0f;
  uint32_t stamp = 0;  // the layer's note counter at note-on
  bool held = false;  // the key is down
};

// Threads: Prepare runs during sample-rate preparation while no block renders. Process, NoteOn, NoteOff, SetBuffer
// and the interaction setters run on the audio thread. The parameter-side operations (SetPolyMode, ReleaseVoices,
// SetPosition, SetEngine, SetTrim) may run on any thread: they only record the change, and the audio thread
// applies it at the start of its next block or note event.
class Layer
{
public:
  static constexpr int kVoices = 4;

  enum PlaybackEngine
  {
    kGrain = 0,
    kStretch = 1,
  };

  Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  void Prepare(float sampleRate);

  // Audio thread: renders min(frames, kMaxBlockFrames) frames into arrays that the caller has zeroed.
  void Process(float* left, float* right, size_t frames);

  // Any thread. Instrument mode gives every voice a pool of 16 grains; leaving it releases voices 1 to 3, gives
  // voice 0 its pool of 64 and its resting level back and frees every note slot.
  void SetPolyMode(bool instrument);
  // Any thread: releases every voice that holds a note (Enable off, voices off); slots free once the voices fall
  // silent.
  void ReleaseVoices();
  // Any thread: the play position 0..1 of voice 0, sounding or not, and of every sounding note voice.
  void SetPosition(float position);
  // Any thread: "Grain" (0) or "Stretch" (any other value).
  void SetEngine(int engine);
  // Any thread, Free mode with the Stretch engine: the stretch path jumps to this position (0..1) at its next block
  // and its key corrections start afresh there.
  void SetStretchPosition(float position);
  // Audio thread, when the contents of the layer's buffer were replaced: the stretch engine starts over.
  void ResetStretchEngine();
  // Any thread: the layer trim in dB, limited to a gain of 0..4.
  void SetTrim(float decibels);

  // Audio thread, once per block: where the host's beat grid stands at the block start, for every voice (each note
  // voice keeps density sync on the same grid).
  void SetBlockClock(double beat, double beatsPerSample);

  // Audio thread: picks a slot for the note (its own, a free one, the oldest released one, else the oldest held
  // one) and starts its voice; in the clocked trigger modes the note is that voice's trigger, and in the Euclidean
  // mode one step of the layer's pattern, whichever voice plays it. Nothing outside Instrument mode.
  void NoteOn(int note, float velocity, float rootNote);
  // Audio thread: releases the voice that holds the note.
  void NoteOff(int note);
  // Audio thread: at least one slot's key is down.
  bool AnyNoteHeld() const;

  // Audio thread: applies what the parameter side has recorded (mode switch, release, position) now rather than at
  // the next block, for a caller that is about to look at the voices.
  void ServeRequests();

  // Audio thread (or preparation): the buffer every voice reads.
  void SetBuffer(SampleBuffer* buffer);

  // Voice interaction, audio thread: the rings are sized and wired by the sample-rate preparation; the amounts are
  // set once per block before the layers render.
  void SetInteractionRings(RingBuffer* write, RingBuffer* read);
  void SetFollow(float amount, float lagSeconds, float spanSeconds);
  void SetDuckGain(float gain);
  float FollowAmount() const { return mFollowAmount; }
  float FollowLag() const { return mFollowLag; }
  float FollowSpan() const { return mFollowSpan; }
  float DuckGain() const { return mDuckGain; }

  GrainVoice& Voice(int i) { return mVoices[size_t(i) & 3]; }
  const GrainVoice& Voice(int i) const { return mVoices[size_t(i) & 3]; }
  SubOscillator& Sub(int i) { return mSubs[size_t(i) & 3]; }
  SpectralProcessor& Spectral() { return mSpectral; }
  const StretchPath& Stretch() const { return mStretch; }
  const NoteSlot& Slot(int i) const { return mSlots[size_t(i) & 3]; }
  // Audio thread: the mode the last block ran in.
  bool InstrumentMode() const { return mInstrument; }
  int Engine() const { return mEngine.load(std::memory_order_relaxed); }
  // Audio thread: 0 = all grain, 1 = all stretch.
  float EngineMix() const { return mCrossfade.Mix(); }
  float GateValue() const { return mGateValue; }
  double Trim() const { return mTrim.current; }
  float SampleRate() const { return mSampleRate; }

private:
  void ApplyPolyMode(bool instrument);
  void ApplyReleaseVoices();
  void ApplyPosition(float position);
  void FreeSlot(int i);
  // Instrument mode, before the voices render: the notes' triggers in the trigger mode the voices render in.
  void PassNoteTriggers();

  // Renders the sounding note voices; returns how many sound after the block.
  int ProcessInstrument(float* left, float* right, size_t n);
  void ProcessFree(float* left, float* right, size_t n);
  // Whether anything plays: the note voices in Instrument mode, voice 0 otherwise.
  bool AnyVoiceSounding() const;
  void ProcessSpectral(float* left, float* right, size_t n);
  void ProcessInteraction(float* left, float* right, size_t n);
  void ProcessTrim(float* left, float* right, size_t n);

  // The stretch path of Free mode, from voice 0's settings.
  void RestartStretchPath();
  void RenderStretch(float* left, float* right, size_t frames);
  void ApplyStretchFilter(float* left, float* right, size_t frames);

  float mSampleRate = 48000.0f;
  bool mInstrument = false;
  uint32_t mNoteCounter = 0;
  // Instrument mode: the voices of the notes played since the last block, in note order (a flood of more notes
  // than this between two blocks loses the rest of their triggers), and the step of the layer's Euclidean pattern.
  static constexpr size_t kMaxNoteTriggers = 64;
  std::array<uint8_t, kMaxNoteTriggers> mNoteTriggers{};
  size_t mNoteTriggerCount = 0;
  int32_t mEuclidStep = 0;
  std::array<GrainVoice, kVoices> mVoices;
  std::array<NoteSlot, kVoices> mSlots{};
  std::array<SubOscillator, kVoices> mSubs;
  SpectralProcessor mSpectral;

  RingBuffer* mWriteRing = nullptr;
  RingBuffer* mReadRing = nullptr;
  float mFollowAmount = 0.0f;
  float mFollowLag = 0.018f;
  float mFollowSpan = 0.18f;
  float mDuckGain = 1.0f;

  LevelSmoother mTrim;
  std::atomic<double> mTrimTarget{1.0};

  float mGateValue = 0.0f;
  float mGateAttack = 0.0f;
  float mGateRelease = 0.0f;

  std::vector<float> mVoiceLeft;
  std::vector<float> mVoiceRight;
  std::vector<float> mSubBlock;

  std::atomic<int> mEngine{kGrain};
  EngineCrossfade mCrossfade;
  StretchPath mStretch;
  std::atomic<bool> mStretchResetPending{false};
  std::vector<float> mStretchLeft;
  std::vector<float> mStretchRight;

  // Requests from the parameter side: -1 = none, else the value to apply.
  std::atomic<int> mPolyModeRequest{-1};
  std::atomic<bool> mReleaseRequest{false};
  std::atomic<float> mPositionRequest{-1.0f};
};
