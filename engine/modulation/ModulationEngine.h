// The five modulation lanes: LFO, envelope, euclidean LFO and step sequencer on the transport clock, shaped by a
// curve and summed per destination.
#pragma once

#include "engine/dsp/AtomicRecord.h"

#include <array>
#include <atomic>
#include <cstdint>

enum EModSource : int32_t
{
  kModSourceOff = 0,
  kModSourceLfo = 1,
  kModSourceEnvelope = 2,
  // Macro, Velocity and Pressure exist as parameter values only; a lane set to one of them produces nothing.
  kModSourceMacro = 3,
  kModSourceVelocity = 4,
  kModSourcePressure = 5,
  kModSourceEuclidLfo = 6,
  kModSourceStepSeq = 7,
};

enum EModCurve : int32_t
{
  kModCurveLinear = 0,
  kModCurveExponential,
  kModCurveLogarithmic,
  kModCurveSCurve,
  kModCurveStepped,
  kModCurveRandomSmooth,
  kModCurveThreshold,
  kModCurveInverted,
  kModCurveBipolar,
};

enum EModLfoShape : int32_t
{
  kLfoSine = 0,
  kLfoTriangle,
  kLfoSaw,
  kLfoSquare,
  kLfoRandom,
  kLfoSampleAndHold,
};

enum EModEnvelopeStage : int32_t
{
  kEnvIdle = 0,
  kEnvAttack,
  kEnvDecay,
  kEnvSustain,
  kEnvRelease,
};

// One lane's settings as its parameters give them (defaults are the parameters' defaults). The LFO rate and the
// retrigger switch are kept for the lane's parameters but move nothing: a free LFO runs at freeRate and its phase
// always follows the clock.
struct ModLaneConfig
{
  int32_t source = kModSourceOff;
  int32_t destination = -1;
  float amount = 0.0f;
  int32_t curve = kModCurveLinear;
  float lfoRate = 1.0f;
  int32_t lfoShape = kLfoSine;
  float lfoDepth = 1.0f;
  bool lfoRetrigger = false;
  float envAttack = 0.01f;
  float envDecay = 0.3f;
  float envSustain = 0.6f;
  float envRelease = 0.25f;
  int32_t voiceTarget = 0;  // 0 Both, 1 layer 1, 2 layer 2
  bool enabled = true;
  bool sync = false;
  int32_t syncDivision = 7;  // index into kDelaySyncDivisions
  float freeRate = 1.0f;
  int32_t euclidHits = 3;
  int32_t euclidSteps = 8;
  int32_t euclidRotation = 0;
  float euclidShape = 0.5f;
  std::array<float, 8> steps{};
  int32_t sequenceLength = 8;
  float glide = 0.0f;
};

// The nine curves, for a lane value x in -1..1; `lane` seeds RandomSmooth. Pure, any thread (the panel previews use it).
float ApplyModCurve(float x, int32_t curve, int32_t lane);

// Hits of a euclidean rhythm: steps clamped to at most 16 (nothing when below 1), hits to 0..steps, rotation taken
// modulo steps; step (rotation + i) mod steps is a hit when (i * hits) mod steps < hits.
void ComputeLaneEuclidPattern(int32_t hits, int32_t steps, int32_t rotation, std::array<uint8_t, 16>& pattern);

// The integer hash behind the per-cycle random values of the lanes and the synced Morph LFO: -1..1.
float ModHash(uint32_t u);
// The random value of an LFO lane for cycle k.
float LaneCycleRandom(uint32_t cycle);
// Cycle k of a clock position, wrapped into 32 bits the way the hashes need it; NaN and infinities give cycle 0.
uint32_t WrappedCycle(double cyclePosition);

// Threads: SetLane may run on any thread (it records the lane; the audio thread takes it at its next block). Reset
// runs during sample-rate preparation; everything else on the audio thread.
class ModulationEngine
{
public:
  static constexpr int kLanes = 5;

  ModulationEngine();

  // Sample-rate preparation: clears every lane's generators; the lanes' settings are taken again at the next block.
  // The tempo is kept for the lanes' display of synced rates (at least 20 BPM).
  void Reset(float sampleRate, float bpm);

  // Any thread; lanes outside 0..4 are ignored.
  void SetLane(int lane, const ModLaneConfig& config);

  // Audio thread, at the start of each block: takes the lanes set since the last block (clamps, euclid pattern).
  void ApplyPendingLanes();
  // Audio thread, once per sample: beats since the lane clock's origin and the running time in seconds.
  void Process(double beats, double seconds);
  // Audio thread: ApplyPendingLanes, then Process for each frame with the clocks advanced per frame.
  void ProcessBlock(int frames, double beats, double beatsPerFrame, double seconds, double secondsPerFrame);

  // Audio thread, MIDI input: a note-on starts every Envelope lane's attack from its value; a note-off of the last
  // started note releases them. A note-on with velocity 0 only forgets the note.
  void NoteOn(int note, float velocity);
  void NoteOff(int note);

  // Sum of the lanes aimed at the destination; layer 0 or 1 takes the lanes whose voice target is Both or that
  // layer, -1 every lane. A StepSeq lane on Pitch adds half its step value, without curve and amount.
  float GetModulation(int destination, int layer) const;

  // Audio-thread reads for the lane display and tests.
  const ModLaneConfig& Lane(int lane) const { return mConfigs[Index(lane)]; }
  float LaneOutput(int lane) const { return mOutputs[Index(lane)]; }
  float LfoPhase(int lane) const { return mLfo[Index(lane)].phase; }
  int32_t EuclidStep(int lane) const { return mEuclid[Index(lane)].currentStep; }
  const std::array<uint8_t, 16>& EuclidPattern(int lane) const { return mEuclid[Index(lane)].pattern; }
  int32_t SequencerStep(int lane) const { return mSequencer[Index(lane)].index; }
  int32_t EnvelopeStage(int lane) const { return mEnvelopes[Index(lane)].state; }
  float SampleRate() const { return mSampleRate; }
  float Tempo() const { return mTempo; }

  // What the lane display shows of a lane at the end of the last block: its output and its two step positions.
  struct LaneDisplay
  {
    float output = 0.0f;
    int32_t sequencerStep = 0;
    int32_t euclidStep = 0;
  };
  // Audio thread, at the end of each block: one relaxed store per lane, so the three values of a lane always come
  // from the same block.
  void PublishLaneDisplay();
  // Any thread.
  LaneDisplay PublishedLaneDisplay(int lane) const;

private:
  struct LfoState
  {
    int32_t shape = kLfoSine;
    float depth = 1.0f;
    float phase = 0.0f;
    int64_t lastCycle = -1;  // a wrapped 32-bit cycle, or -1 for none yet
    float randomTarget = 0.0f;
    float smoothedRandom = 0.0f;
  };

  struct EnvelopeState
  {
    int32_t state = kEnvIdle;
    float value = 0.0f;
    float attack = 0.01f;
    float decay = 0.3f;
    float sustain = 0.6f;
    float release = 0.25f;
  };

  struct EuclidState
  {
    float shape = 0.5f;
    int32_t hits = 3;
    int32_t steps = 8;
    int32_t rotation = 0;
    int32_t currentStep = 0;
    std::array<uint8_t, 16> pattern{};
  };

  struct SequencerState
  {
    float glide = 0.0f;
    int32_t length = 8;
    std::array<float, 8> steps{};
    float value = 0.0f;
    int32_t index = 0;
  };

  static size_t Index(int lane) { return static_cast<size_t>(lane < 0 ? 0 : (lane >= kLanes ? kLanes - 1 : lane)); }
  void ApplyLane(size_t lane, const ModLaneConfig& c);
  double CyclePosition(const ModLaneConfig& c, double beats, double seconds) const;
  float RunLfo(size_t lane, double cycle);
  float RunEnvelope(size_t lane);
  float RunEuclid(size_t lane, double cycle);
  float RunSequencer(size_t lane, double cycle);

  float mSampleRate = 48000.0f;
  float mTempo = 120.0f;
  std::array<AtomicRecord<ModLaneConfig>, kLanes> mRequested;
  std::array<uint32_t, kLanes> mSeenRevision{};
  bool mReapplyAll = true;
  std::array<ModLaneConfig, kLanes> mConfigs{};
  std::array<LfoState, kLanes> mLfo{};
  std::array<EnvelopeState, kLanes> mEnvelopes{};
  std::array<EuclidState, kLanes> mEuclid{};
  std::array<SequencerState, kLanes> mSequencer{};
  std::array<float, kLanes> mOutputs{};
  // Output bits in the low word, sequencer step and euclid step in the two 16-bit fields above it.
  std::array<std::atomic<uint64_t>, kLanes> mPublished{};
  int mLastNote = -1;
};
