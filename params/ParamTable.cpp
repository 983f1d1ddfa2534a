// Builds the parameter tables once from per-block rows: one layer block for both layers, one lane block for all five.
#include "params/ParamTable.h"

#include "params/ModDestinationIds.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <span>

namespace
{

// The position of a text in these tables is the parameter's value: 0 is "Hanning" and 7
// "ExpDecay". Enm takes the range from the table's size, so a new entry widens the range of each
// row that uses the table, and an entry put in the middle changes what the later values and the
// rows' defaults mean.
constexpr const char* kWindowTexts[] = {"Hanning", "Gaussian", "Trapezoid", "Triangle",
                                        "Tukey",   "Pluck",    "PluckSoft", "ExpDecay"};
// Shared by the layers' VarMode rows, which start at 0 ("Octaves"), and the two Pitch Mode
// globals, which start at 4 ("Chromatic"); an edit here reaches both.
constexpr const char* kPitchModeTexts[] = {"Octaves", "Oct+5ths", "Scale", "Free", "Chromatic"};
constexpr const char* kVarRangeTexts[] = {"1 Oct", "2 Oct", "3 Oct"};
constexpr const char* kVarDirTexts[] = {"Both", "Up", "Down"};
constexpr const char* kTrigModeTexts[] = {"Free", "Clock", "Euclidean"};
constexpr const char* kRatioTexts[] = {"Free", "DensitySize", "ConstOverlap"};
// Serves the layer filters and the master filter. Both default to 9, "CytomicSVF", so an entry
// inserted ahead of it would give them another default model.
constexpr const char* kFiltModelTexts[] = {"Stilson",  "Microtracker", "Krajeski", "Legacy",      "Oberheim",
                                           "Improved", "RKSimulation", "Hyperion", "DaisyLadder", "CytomicSVF"};
// The value is one less than the number shown: 0 reads "1" and 3 reads "4".
constexpr const char* kResPolyTexts[] = {"1", "2", "3", "4"};
constexpr const char* kSubWaveTexts[] = {"Sine", "Triangle", "Saw", "Square"};
// The value is an index, not the octave itself: 0 reads "-2", and the row's default of 1 reads
// "-1".
constexpr const char* kSubOctTexts[] = {"-2", "-1", "0"};
constexpr const char* kDelayModModeTexts[] = {"Tape", "Fade"};
constexpr const char* kDelayModeTexts[] = {"Dual", "PingPong", "Single", "Cascade"};
// The Clock Div row defaults to index 5, which is "1/1".
constexpr const char* kDelayClockDivTexts[] = {"1/4", "1/3", "1/2", "2/3", "3/4", "1/1", "3/2", "2/1", "3/1", "4/1"};
constexpr const char* kReverbModeTexts[] = {"Misty", "Cloudy", "Stormy"};
constexpr const char* kInputModeTexts[] = {"File", "Live", "Live Continuous"};
constexpr const char* kVoiceModeTexts[] = {"Single", "Layer"};
constexpr const char* kVoiceSelTexts[] = {"Voice 1", "Voice 2"};
constexpr const char* kV2BufferTexts[] = {"Shared", "Independent"};
constexpr const char* kPlayModeTexts[] = {"Free", "Instrument"};
constexpr const char* kVIDirectionTexts[] = {"V1→V2", "Both", "V2→V1"};
constexpr const char* kResPolarityTexts[] = {"Saw", "Square"};
constexpr const char* kVIVocodeModeTexts[] = {"Match", "Talkbox", "Peaks"};
constexpr const char* kLiveLenModeTexts[] = {"Auto", "Quantized", "Absolute"};
constexpr const char* kLiveLenDivTexts[] = {"1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars"};
constexpr const char* kPlaybackEngineTexts[] = {"Grain", "Stretch"};
// Notes start at 1 because "Off" takes 0: "E" is value 5 although it lies 4 semitones above C.
// "Auto" follows "B" as 13.
constexpr const char* kKeyTexts[] = {"Off", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "Auto"};
constexpr const char* kNoteModeTexts[] = {"Off", "Hold", "Sustain"};
constexpr const char* kLaneSourceTexts[] = {"Off",      "LFO",      "Envelope",  "Macro",
                                            "Velocity", "Pressure", "EuclidLFO", "StepSeq"};
constexpr const char* kLaneCurveTexts[] = {"Linear",       "Exponential", "Logarithmic", "S-Curve", "Stepped",
                                           "RandomSmooth", "Threshold",   "Inverted",    "Bipolar"};
constexpr const char* kLfoShapeTexts[] = {"Sine", "Triangle", "Saw", "Square", "Random", "S&H"};
constexpr const char* kLaneVoiceTargetTexts[] = {"Both", "Voice 1", "Voice 2"};

// Bool gives each of its rows these two texts, so a switch carries display texts just as an enum
// does.
constexpr const char* kBoolTexts[] = {"off", "on"};

// One row of a block. In the layer, twin and head blocks `text` is the suffix after "V1 "/"V2 " and ids[] holds the
// layer 1 and layer 2 ids; in the lane blocks `text` follows "ModN " and ids[0] is formatted with the lane number
// counted from 0; for globals `text` is the whole name and ids[0] the id. An empty id means the row has none.
struct Row
{
  // Inserted as a plain %s argument or copied whole, except in the "Step %d" row, whose text is
  // itself the format string.
  const char* text;
  EParamKind kind;
  // In the unit of the label, not normalised: a cutoff runs from 20 to 20000. For enum rows these
  // are indices into enumTexts.
  double defaultValue, minValue, maxValue, step;
  const char* label;
  // Handed on unchanged to ParamInfo. Dbl and DbDouble rows state it; the other builders write 0.
  double shapeExponent;
  // A view that owns nothing. The tables it points to have static storage, so it stays valid for
  // as long as the rows do; it is empty for rows that are neither enum nor bool.
  std::span<const char* const> enumTexts;
  // Set by Gain and DbDouble. The "dB" label alone does not set it, so a Dbl row with that label
  // would leave it false.
  bool decibelUnit;
  // Must never be null: BuildTable makes strings from these pointers and reads the first character
  // of a lane row's id.
  std::array<const char*, 2> ids;
};

// The default comes before the range: Speed's 1, -3, 3 means it starts at 1 within -3..3.
constexpr Row Dbl(const char* text, double def, double min, double max, double step, const char* label, double shape,
                  const char* id1 = "", const char* id2 = "")
{
  // Row is filled by position, here and in the builders below, so a field added or moved in Row
  // has to be followed in each of them. The {} is the empty text list and false the decibel flag.
  return {text, EParamKind::Double, def, min, max, step, label, shape, {}, false, {id1, id2}};
}

// A double shown in dB whose range is shaped rather than the framework's linear gain.
constexpr Row DbDouble(const char* text, double def, double min, double max, double step, const char* label,
                       double shape, const char* id1 = "", const char* id2 = "")
{
  // The kind stays Double, which leaves room for a shape exponent; only the decibel flag differs
  // from what Dbl writes.
  return {text, EParamKind::Double, def, min, max, step, label, shape, {}, true, {id1, id2}};
}

// Fixes the "dB" label and takes no shape. A level that needs its own shape exponent, such as the
// layer trims with 0.5, uses DbDouble.
constexpr Row Gain(const char* text, double def, double min, double max, double step, const char* id1 = "",
                   const char* id2 = "")
{
  return {text, EParamKind::Gain, def, min, max, step, "dB", 0, {}, true, {id1, id2}};
}

// The kind, not the "Hz" label, is what sets such a row apart: Fund is also in Hz but is a Dbl row
// with shape 2.
constexpr Row Freq(const char* text, double def, double min, double max, double step, const char* id1 = "",
                   const char* id2 = "")
{
  return {text, EParamKind::Frequency, def, min, max, step, "Hz", 0, {}, false, {id1, id2}};
}

// Derives the range from the texts, so the two cannot drift apart: the ten filter models give
// 0..9. The default is an index and has to lie below the number of texts.
constexpr Row Enm(const char* text, double def, std::span<const char* const> texts, const char* id1 = "",
                  const char* id2 = "")
{
  // texts must hold at least one entry, because size() - 1 is unsigned and would wrap to a huge
  // maximum for an empty table.
  return {text, EParamKind::Enum, def, 0, double(texts.size() - 1), 1, "", 0, texts, false, {id1, id2}};
}

// The step is fixed at 1, and the range may go below zero, as in Sync Offset's -5..5.
constexpr Row Int(const char* text, double def, double min, double max, const char* id1 = "", const char* id2 = "")
{
  return {text, EParamKind::Int, def, min, max, 1, "", 0, {}, false, {id1, id2}};
}

constexpr Row Bool(const char* text, double def, const char* id1 = "", const char* id2 = "")
{
  return {text, EParamKind::Bool, def, 0, 1, 1, "", 0, kBoolTexts, false, {id1, id2}};
}

// Offset k is index k for layer 1 and k + 86 for layer 2.
constexpr Row kLayerRows[] = {
  Dbl("Position", 0, 0, 1, 0.001, "", 0, "V1Position", "V2Position"),  // 0
  Dbl("Speed", 1, -3, 3, 0.01, "%", 0, "V1Speed", "V2Speed"),  // 1
  Dbl("Pitch", 0, -24, 24, 0.1, "st", 0, "V1Pitch", "V2Pitch"),  // 2
  Dbl("Size", 0.05, 0.001, 1.5, 0.001, "s", 0, "V1Size", "V2Size"),  // 3
  Dbl("Density", 10, 1, 512, 0.1, "Hz", 0, "V1Density", "V2Density"),  // 4
  Dbl("Jitter", 0, 0, 0.5, 0.001, "s", 0, "V1Jitter", "V2Jitter"),  // 5
  Dbl("Spread", 0, 0, 1, 0.001, "", 0, "V1Spread", "V2Spread"),  // 6
  Dbl("Pan", 0, -1, 1, 0.01, "", 0, "V1Pan", "V2Pan"),  // 7
  Enm("Window", 0, kWindowTexts),  // 8
  Dbl("Tilt", 0.5, 0, 1, 0.001, "", 0),  // 9
  Dbl("Curve", 0.5, 0, 1, 0.001, "", 0),  // 10
  Dbl("Sides", 0.5, 0, 1, 0.001, "", 0),  // 11
  Enm("WindowB", 0, kWindowTexts),  // 12
  Dbl("Morph", 0, 0, 1, 0.001, "", 0, "V1MorphAmount", "V2MorphAmount"),  // 13
  Dbl("MorphRate", 0, 0, 3, 0.01, "Hz", 4),  // 14
  Dbl("Decay", 1, 1, 10, 0.1, "", 0),  // 15
  Dbl("PitchProb", 0, 0, 100, 1, "%", 0, "V1PitchRandom", "V2PitchRandom"),  // 16
  Dbl("Glide", 0, 0, 2, 0.01, "s", 0),  // 17
  Enm("VarMode", 0, kPitchModeTexts),  // 18
  Enm("VarRange", 0, kVarRangeTexts),  // 19
  Enm("VarDir", 0, kVarDirTexts),  // 20
  Int("VarScale", 0, 0, 11),  // 21
  Enm("TrigMode", 0, kTrigModeTexts),  // 22
  Int("Burst", 1, 1, 16),  // 23
  Int("ESteps", 8, 1, 32),  // 24
  Int("EFills", 4, 1, 32),  // 25
  Int("ERot", 0, 0, 31),  // 26
  Gain("GrainLvl", 0, -70, 12, 0.1, "V1GrainLevel", "V2GrainLevel"),  // 27
  Dbl("DynProb", 0, 0, 100, 1, "%", 0),  // 28
  Dbl("DynRange", 0, 0, 1, 0.001, "", 0),  // 29
  Bool("Loop", 0),  // 30
  Dbl("LoopIn", 0, 0, 1, 0.001, "", 0),  // 31
  Dbl("LoopOut", 1, 0, 1, 0.001, "", 0),  // 32
  Bool("Play", 0, "V1Play", ""),  // 33
  Bool("Freeze", 0, "V1Freeze", "V2Freeze"),  // 34
  Enm("Ratio", 0, kRatioTexts),  // 35
  Dbl("Overlap", 4, 1, 8, 0.1, "", 0),  // 36
  Enm("FiltModel", 9, kFiltModelTexts),  // 37
  Freq("Cutoff", 20000, 20, 20000, 0.1, "V1FilterCutoff", "V2FilterCutoff"),  // 38
  Dbl("Reso", 0, 0, 1, 0.001, "", 0, "V1FilterResonance", "V2FilterResonance"),  // 39
  Dbl("Drive", 0, 0, 1, 0.001, "", 0, "V1FilterDrive", "V2FilterDrive"),  // 40
  Dbl("EnvDepth", 0, -1, 1, 0.01, "", 0, "V1FilterEnvDepth", ""),  // 41
  Dbl("FiltAtk", 0.01, 0.001, 3, 0.001, "s", 4),  // 42
  Dbl("FiltDec", 0.1, 0.001, 5, 0.001, "s", 4),  // 43
  Dbl("FiltSus", 1, 0, 1, 0.001, "", 0),  // 44
  Dbl("FiltRel", 0.1, 0.001, 5, 0.001, "s", 4),  // 45
  Bool("ResOn", 0),  // 46
  Dbl("ResDistort", 0, 0, 1, 0.001, "", 0),  // 47
  Dbl("ResStruct", 0, 0, 1, 0.001, "", 0),  // 48
  Dbl("ResBright", 0, 0, 1, 0.001, "", 0),  // 49
  Dbl("ResDamp", 0, 0, 1, 0.001, "", 0),  // 50
  Dbl("ResPos", 0, 0, 1, 0.001, "", 0),  // 51
  Int("ResNote", 60, 0, 127),  // 52
  Dbl("ResMix", 0, 0, 1, 0.001, "", 0),  // 53
  Enm("ResPoly", 0, kResPolyTexts),  // 54
  Bool("SpecOn", 0),  // 55
  Bool("SpecFreeze", 0),  // 56
  Dbl("Formant", 0, -24, 24, 0.1, "st", 0, "V1FormantShift", "V2FormantShift"),  // 57
  Dbl("SpecTilt", 0, -1, 1, 0.01, "", 0, "V1SpectralTilt", "V2SpectralTilt"),  // 58
  Dbl("FrzBlend", 0.5, 0, 1, 0.001, "", 0),  // 59
  Dbl("SubLvl", 0, 0, 1, 0.001, "", 0, "V1SubLevel", "V2SubLevel"),  // 60
  Enm("SubWave", 0, kSubWaveTexts),  // 61
  Enm("SubOct", 1, kSubOctTexts),  // 62
  Int("SubNote", 60, 0, 127),  // 63
  Dbl("ScanDepth", 0, 0, 0.5, 0.001, "", 0),  // 64
  Dbl("ScanRate", 0, 0, 5, 0.01, "Hz", 4),  // 65
  Dbl("RevProb", 0, 0, 100, 0.1, "%", 0, "V1ReverseProb", "V2ReverseProb"),  // 66
  Dbl("AmpAtk", 0.001, 0.001, 3, 0.001, "s", 4),  // 67
  Dbl("AmpDec", 0.001, 0.001, 5, 0.001, "s", 4),  // 68
  Dbl("AmpSus", 1, 0, 1, 0.001, "", 0),  // 69
  Dbl("AmpRel", 0.3, 0.001, 5, 0.001, "s", 4),  // 70
  Int("RootNote", 60, 0, 127),  // 71
  Dbl("SpecChar", 0.45, 0, 1, 0.001, "", 0),  // 72
  Dbl("SpecFocus", 0, -1, 1, 0.001, "", 0),  // 73
  Dbl("F<->P", 1, 0, 1, 0.001, "", 0),  // 74
  Dbl("Partials", 0, -1, 1, 0.01, "", 0),  // 75
  Dbl("Fund", 110, 20, 2000, 0.1, "Hz", 2),  // 76
  Dbl("PeakLock", 0, 0, 1, 0.01, "", 0),  // 77
  Dbl("XMod", 0, 0, 1, 0.01, "", 0),  // 78
  Bool("SAO", 0),  // 79
  Dbl("Scan", 0, 0, 1, 0.001, "", 1.4),  // 80
  Bool("Capture", 0),  // 81
  Bool("Clear", 0),  // 82
  Bool("FundMan", 0),  // 83
  Dbl("Macro", 0, 0, 1, 0.001, "", 0, "V1Macro", "V2Macro"),  // 84
  Dbl("MorphLFO", 0, 0, 0.5, 0.01, "Hz", 3, "V1MorphLfoRate", "V2MorphLfoRate"),  // 85
};
// BuildTable puts layer 2 exactly kLayer2ParamOffset after layer 1. With one row too many, layer
// 1's last row would land on layer 2's Position; with one too few, an index would stay unfilled.
static_assert(std::size(kLayerRows) == kLayer2ParamOffset);

// Unlike the block rows, a global carries its own index, since its place in the list says nothing
// about its place in the table.
struct GlobalRow
{
  EParams index;
  Row row;
};

// The rows may stand in any order, but each index outside the layer, twin, head and lane blocks
// needs exactly one. A parameter that exists once per layer appears here as two separate rows,
// each with its full name and its id in ids[0].
constexpr GlobalRow kGlobalRows[] = {
  {kDelayTimeL, Dbl("Delay L", 500, 5, 2730, 0.1, "ms", 2, "DelayTimeL")},
  {kDelayTimeR, Dbl("Delay R", 500, 5, 2730, 0.1, "ms", 2, "DelayTimeR")},
  {kDelayLinkLR, Bool("Link L/R", 1)},
  {kDelayFeedback, Dbl("Feedback", 0.5, 0, 1.25, 0.001, "", 0, "DelayFeedback")},
  {kDelayModMode, Enm("Mod Mode", 0, kDelayModModeTexts)},
  {kDelayMode, Enm("Delay Mode", 0, kDelayModeTexts)},
  {kDelayTone, Dbl("Delay Tone", 0, -1, 1, 0.01, "", 0, "DelayTone")},
  {kDelaySat, Dbl("Delay Sat", 0, 0, 1, 0.001, "", 0)},
  {kDelaySync, Bool("Delay Sync", 0)},
  {kDelayClockDiv, Enm("Clock Div", 5, kDelayClockDivTexts)},
  {kDelaySyncOffset, Int("Sync Offset", 0, -5, 5)},
  {kDelayInfiniteLoop, Bool("Inf Loop", 0, "DelayInfiniteLoop")},
  {kDelayMix, Dbl("Delay Mix", 0, 0, 1, 0.001, "", 0, "DelayMix")},
  {kReverbSize, Dbl("Reverb Size", 0.5, 0, 1, 0.001, "", 0, "ReverbSize")},
  {kReverbDamping, Dbl("Reverb Damp", 0.5, 0, 1, 0.001, "", 0, "ReverbDamping")},
  {kReverbWidth, Dbl("Reverb Width", 0.8, 0, 1, 0.001, "", 0)},
  {kReverbMod, Dbl("Reverb Mod", 0.35, 0, 1, 0.001, "", 0)},
  {kReverbTone, Dbl("Reverb Tone", 0, -100, 100, 0.1, "", 0, "ReverbTone")},
  {kReverbMix, Dbl("Reverb Mix", 0, 0, 1, 0.001, "", 0, "ReverbMix")},
  {kReverbFreeze, Bool("Reverb Freeze", 0, "ReverbFreeze")},
  {kReverbMode, Enm("Reverb Mode", 1, kReverbModeTexts)},
  {kInputMode, Enm("Input", 0, kInputModeTexts, "InputMode")},
  {kVoiceMode, Enm("Voice Mode", 1, kVoiceModeTexts)},
  {kVoiceSel, Enm("Voice Sel", 0, kVoiceSelTexts)},
  {kOutputGain, Gain("Output", 0, -70, 12, 0.1, "OutputGain")},
  {kDryWet, Dbl("Dry/Wet", 1, 0, 1, 0.001, "", 0, "DryWet")},
  {kV1Mute, Bool("V1 Mute", 0, "V1Mute")},
  {kV2Mute, Bool("V2 Mute", 0, "V2Mute")},
  {kV1Solo, Bool("V1 Solo", 0)},
  {kV2Solo, Bool("V2 Solo", 0)},
  {kMasterFilterModel, Enm("MFilt Model", 9, kFiltModelTexts)},
  {kMasterFilterCutoff, Freq("MFilt Cutoff", 20000, 20, 20000, 0.1, "MasterFilterCutoff")},
  {kMasterFilterResonance, Dbl("MFilt Reso", 0, 0, 1, 0.001, "", 0, "MasterFilterResonance")},
  {kMasterFilterDrive, Dbl("MFilt Drive", 0, 0, 1, 0.001, "", 0, "MasterFilterDrive")},
  {kMacroKnob, Dbl("Macro", 0, 0, 1, 0.001, "", 0, "MacroKnob")},
  {kMorphLfoRate, Dbl("Morph LFO", 0, 0, 0.5, 0.01, "Hz", 3, "MorphLfoRate")},
  {kV2Buffer, Enm("V2 Buffer", 1, kV2BufferTexts)},
  {kGlobalPlay, Bool("Play", 0, "GlobalPlay")},
  {kPlayMode, Enm("PlayMode", 0, kPlayModeTexts)},
  {kHostSync, Bool("HostSync", 0)},
  {kV1Enable, Bool("V1 Enable", 1, "V1Enable")},
  {kV2Enable, Bool("V2 Enable", 1)},
  {kVIFollow, Dbl("VI Follow", 0, 0, 1, 0.01, "", 0)},
  {kVocodeAmount, Dbl("Vocode Amount", 0, 0, 1, 0.01, "", 0)},
  {kVIDuck, Dbl("VI Duck", 0, -1, 1, 0.01, "", 0)},
  {kVIDirection, Enm("VI Direction", 1, kVIDirectionTexts)},
  {kVIEnabled, Bool("VI Enabled", 0)},
  {kReverbShimmer, Dbl("Reverb Shimmer", 0, 0, 1, 0.001, "", 0, "ReverbShimmer")},
  {kCompThreshold, Dbl("Comp Threshold", 0.95, 0, 1, 0.01, "", 0)},
  {kCompRatio, Dbl("Comp Ratio", 0.158, 0, 1, 0.01, "", 0)},
  {kCompAttack, Dbl("Comp Attack", 0.37, 0, 1, 0.01, "", 0)},
  {kCompRelease, Dbl("Comp Release", 0.46, 0, 1, 0.01, "", 0)},
  {kCompMakeup, Dbl("Comp Makeup", 0, 0, 1, 0.01, "", 0)},
  {kCompMix, Dbl("Comp Mix", 1, 0, 1, 0.01, "", 0)},
  {kCompLimiter, Bool("Comp Limiter", 0)},
  {kCompEnabled, Bool("Comp Enabled", 0)},
  {kResPolarity, Enm("ResPolarity", 0, kResPolarityTexts)},
  {kV1MorphShape, Int("V1 MorphShape", 0, 0, 3)},
  {kV2MorphShape, Int("V2 MorphShape", 0, 0, 3)},
  {kVIFollowLag, Dbl("VI Follow Lag", 18, 0.5, 80, 0.1, "ms", 2.5)},
  {kVIFollowSpan, Dbl("VI Follow Span", 180, 40, 600, 0.1, "ms", 2)},
  {kVIVocodeDetail, Dbl("VI Vocode Detail", 0.5, 0, 1, 0.01, "", 0)},
  {kVIVocodeSmooth, Dbl("VI Vocode Smooth", 0.5, 0, 1, 0.01, "", 0)},
  {kVIVocodeRelease, Dbl("VI Vocode Release", 0.5, 0, 1, 0.01, "", 0)},
  {kVIVocodeIdentity, Dbl("VI Vocode Identity", 0, 0, 1, 0.01, "", 0)},
  {kVIVocodeTone, Dbl("VI Vocode Tone", 0.5, 0, 1, 0.01, "", 0)},
  {kVIVocodeMode, Enm("VI Vocode Mode", 0, kVIVocodeModeTexts)},
  {kBPM, Dbl("BPM", 120, 20, 300, 0.1, "BPM", 0)},
  {kV1MorphLfoSync, Bool("V1 Morph LFO Sync", 0)},
  {kV1MorphLfoDiv, Int("V1 Morph LFO Div", 7, 0, 15)},
  {kV2MorphLfoSync, Bool("V2 Morph LFO Sync", 0)},
  {kV2MorphLfoDiv, Int("V2 Morph LFO Div", 7, 0, 15)},
  {kV1LayerTrim, DbDouble("L1 Trim", 0, -70, 12, 0.1, "dB", 0.5, "V1LayerTrim")},
  {kV2LayerTrim, DbDouble("L2 Trim", 0, -70, 12, 0.1, "dB", 0.5, "V2LayerTrim")},
  {kV1LiveLenMode, Enm("L1 Live Len Mode", 0, kLiveLenModeTexts)},
  {kV2LiveLenMode, Enm("L2 Live Len Mode", 0, kLiveLenModeTexts)},
  {kV1LiveLenDiv, Enm("L1 Live Len Div", 2, kLiveLenDivTexts)},
  {kV2LiveLenDiv, Enm("L2 Live Len Div", 2, kLiveLenDivTexts)},
  {kV1LiveLen, Dbl("L1 Live Len", 6, 0.5, 30, 0.1, "s", 0)},
  {kV2LiveLen, Dbl("L2 Live Len", 6, 0.5, 30, 0.1, "s", 0)},
  {kV1LiveFB, Dbl("L1 Live FB", 0.5, 0, 1, 0.001, "", 0)},
  {kV2LiveFB, Dbl("L2 Live FB", 0.5, 0, 1, 0.001, "", 0)},
  {kLayerBalance, Dbl("Layer Balance", 0, -1, 1, 0.001, "", 0, "LayerBalance")},
  {kV1PitchMode, Enm("L1 Pitch Mode", 4, kPitchModeTexts)},
  {kV2PitchMode, Enm("L2 Pitch Mode", 4, kPitchModeTexts)},
  {kV1PlaybackEngine, Enm("L1 Engine", 0, kPlaybackEngineTexts, "V1PlaybackEngine")},
  {kV2PlaybackEngine, Enm("L2 Engine", 0, kPlaybackEngineTexts, "V2PlaybackEngine")},
  {kV1Key, Enm("L1 Key", 0, kKeyTexts)},
  {kV2Key, Enm("L2 Key", 0, kKeyTexts)},
  {kV1NoteMode, Enm("L1 Note Mode", 1, kNoteModeTexts)},
  {kV2NoteMode, Enm("L2 Note Mode", 1, kNoteModeTexts)},
  {kV1StrictKey, Bool("L1 Strict Key", 0)},
  {kV2StrictKey, Bool("L2 Strict Key", 0)},
  {kV1HeadStagger, Dbl("L1 Head Stagger", 0, 0, 1, 0.001, "", 0)},
  {kV2HeadStagger, Dbl("L2 Head Stagger", 0, 0, 1, 0.001, "", 0)},
};

// Offset k is index kV1SizeSync + k for layer 1 and kV2SizeSync + k for layer 2.
constexpr Row kTempoSyncTwinRows[] = {
  Bool("Size Sync", 0),    Int("Size Division", 9, 0, 18),    Int("Size Feel", 0, 0, 2),
  Bool("Density Sync", 0), Int("Density Division", 9, 0, 18), Int("Density Feel", 0, 0, 2),
  Bool("Speed Sync", 0),   Int("Speed Division", 0, -13, 13), Int("Speed Feel", 0, 0, 2),
};
// Three rows each for size, density and speed make nine, the distance between the two layers'
// blocks, so layer 1's block ends right where layer 2's begins.
static_assert(std::size(kTempoSyncTwinRows) == kV2SizeSync - kV1SizeSync);

// Offset k is index kV1HeadCount + k for layer 1 and kV2HeadCount + k for layer 2.
constexpr Row kHeadRows[] = {
  Int("Head Count", 1, 1, 3, "V1HeadCount", "V2HeadCount"),
  Dbl("Head 1 Level", 1, 0, 1, 0.001, "", 0, "V1Head1Level", "V2Head1Level"),
  Dbl("Head 2 Size", 0.05, 0.001, 1.5, 0.001, "s", 0, "V1Head2Size", "V2Head2Size"),
  Dbl("Head 2 Spread", 0, 0, 1, 0.001, "", 0, "V1Head2Spread", "V2Head2Spread"),
  Dbl("Head 2 Speed", 0, -2, 2, 0.01, "x", 0, "V1Head2Speed", "V2Head2Speed"),
  Dbl("Head 2 Pitch", 0, -24, 24, 1, "st", 0, "V1Head2Pitch", "V2Head2Pitch"),
  Dbl("Head 2 Level", 1, 0, 1, 0.001, "", 0, "V1Head2Level", "V2Head2Level"),
  Dbl("Head 3 Size", 0.05, 0.001, 1.5, 0.001, "s", 0, "V1Head3Size", "V2Head3Size"),
  Dbl("Head 3 Spread", 0, 0, 1, 0.001, "", 0, "V1Head3Spread", "V2Head3Spread"),
  Dbl("Head 3 Speed", 0, -2, 2, 0.01, "x", 0, "V1Head3Speed", "V2Head3Speed"),
  Dbl("Head 3 Pitch", 0, -24, 24, 1, "st", 0, "V1Head3Pitch", "V2Head3Pitch"),
  Dbl("Head 3 Level", 1, 0, 1, 0.001, "", 0, "V1Head3Level", "V2Head3Level"),
};
// Head Count, Head 1 Level and five rows each for heads 2 and 3 make twelve, which must match the
// distance between the two layers' blocks.
static_assert(std::size(kHeadRows) == kV2HeadCount - kV1HeadCount);

// Offset k is index kLane0Source + 14n + k for lane n.
constexpr Row kLaneRows[] = {
  Enm("Source", 0, kLaneSourceTexts, "Lane%dSource"),
  Int("Dest", kNoModDestination, kNoModDestination, kModDestinationCount - 1),
  Dbl("Amount", 0, -1, 1, 0.01, "", 0),
  Enm("Curve", 0, kLaneCurveTexts),
  Dbl("LFO Rate", 1, 0.01, 50, 0.01, "Hz", 0, "Lane%dRate"),
  Enm("LFO Shape", 0, kLfoShapeTexts, "Lane%dShape"),
  Dbl("LFO Depth", 1, 0, 1, 0.001, "", 0, "Lane%dDepth"),
  Bool("LFO Retrig", 0),
  Dbl("Env A", 0.01, 0.001, 10, 0.001, "s", 0),
  Dbl("Env D", 0.3, 0.001, 10, 0.001, "s", 0),
  Dbl("Env S", 0.6, 0, 1, 0.001, "", 0),
  Dbl("Env R", 0.25, 0.001, 10, 0.001, "s", 0),
  Enm("Voice Target", 0, kLaneVoiceTargetTexts),
  Bool("Enabled", 1),
};
// A lane's rows must fill its stride exactly; otherwise the last rows of one lane would run into
// the next lane or leave a gap before it.
static_assert(std::size(kLaneRows) == kLaneParamStride);

// Offset k is index kLane0Sync + 18n + k for lane n; the "Step %d" row stands for the eight steps.
constexpr Row kLaneExtRows[] = {
  Bool("Sync", 0),
  Int("SyncDiv", 7, 0, 15),
  Dbl("Free Rate", 1, 0.01, 50, 0.01, "Hz", 0),
  Int("Euc Hits", 3, 0, 16),
  Int("Euc Steps", 8, 1, 16),
  Int("Euc Rot", 0, 0, 15),
  Dbl("Euc Shape", 0.5, 0, 1, 0.001, "", 0),
  Dbl("Step %d", 0, -1, 1, 0.001, "", 0),
  Int("Seq Len", 8, 1, 8),
  Dbl("Glide", 0, 0, 1, 0.001, "", 0),
  Dbl("Reserved", 0, 0, 1, 0.001, "", 0),
};
// Position of the "Step %d" row in kLaneExtRows. It must be changed when a row is added or removed
// above that one.
constexpr int kLaneStepRow = 7;
// The step row is counted once in the table but fills eight indices: 11 rows + 8 - 1 = 18.
static_assert(std::size(kLaneExtRows) + kLaneNumSteps - 1 == kLaneExtStride);
// The rows before the step row take one index each, so its row number must equal the offset of the
// first step in EParams.
static_assert(kLane0Step0 - kLane0Sync == kLaneStepRow);

// The format is a run-time string passed to a C variadic function, so the arguments must match its
// conversions: an int for %d and a const char* for %s, never a std::string.
template <typename... Args> std::string Format(const char* format, Args... args)
{
  // Holds 63 characters and the terminator. snprintf cuts a longer result without an error, so
  // names and ids have to stay within that.
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, args...);
  return buffer;
}

// Turns a row into one parameter's description. The name and id come separately because a single
// row can serve both layers or all the lanes, and only those two differ between the copies.
ParamInfo MakeParamInfo(const Row& row, std::string name, std::string stringId)
{
  ParamInfo paramInfo;
  paramInfo.name = std::move(name);
  paramInfo.kind = row.kind;
  paramInfo.defaultValue = row.defaultValue;
  paramInfo.minValue = row.minValue;
  paramInfo.maxValue = row.maxValue;
  paramInfo.step = row.step;
  paramInfo.label = row.label;
  paramInfo.shapeExponent = row.shapeExponent;
  paramInfo.enumTexts.assign(row.enumTexts.begin(), row.enumTexts.end());
  // False for each row; BuildTable marks the exception after the table is filled.
  paramInfo.meta = false;
  paramInfo.decibelUnit = row.decibelUnit;
  // BuildParamIdMap collects these ids: it skips an empty one and asserts that the others are
  // unique across the whole table.
  paramInfo.stringId = std::move(stringId);
  return paramInfo;
}

using ParamTable = std::array<ParamInfo, kNumParams>;

// Places each row at its computed index, so the order of the loops does not matter, then makes the
// few changes that no row expresses. The edition affects nothing but one default value.
ParamTable BuildTable(bool effectEdition)
{
  ParamTable table;
  // Starts all false and records which indices have a row, so that overlapping blocks and
  // forgotten parameters both show up in the asserts.
  std::array<bool, kNumParams> filled{};
  // Every entry goes through here. The index must lie in 0..kNumParams - 1, as neither array
  // checks it.
  auto put = [&](int index, ParamInfo paramInfo)
  {
    // Where asserts are compiled out, a second row for the same index replaces the first one
    // silently.
    assert(!filled[index] && "two rows claim one index");
    filled[index] = true;
    table[index] = std::move(paramInfo);
  };

  // The trailing space belongs to the prefix, because "%s%s" joins the parts directly: "V1 " and
  // "Speed" give "V1 Speed".
  constexpr const char* kLayerPrefix[2] = {"V1 ", "V2 "};
  for (int layer = 0; layer < 2; ++layer)
  {
    const char* prefix = kLayerPrefix[layer];
    for (int k = 0; k < int(std::size(kLayerRows)); ++k)
    {
      const Row& row = kLayerRows[k];
      // For layer 2 (layer = 1) and k = 38 the index is 86 + 38 = 124, the name "V2 Cutoff" and
      // the id "V2FilterCutoff".
      put(kV1Position + layer * kLayer2ParamOffset + k,
          MakeParamInfo(row, Format("%s%s", prefix, row.text), row.ids[layer]));
    }
    // The tempo-sync and head blocks lie outside the two 86-index layer blocks, so each layer's
    // base is picked by name instead of adding kLayer2ParamOffset.
    const int twinBase = layer == 0 ? kV1SizeSync : kV2SizeSync;
    for (int k = 0; k < int(std::size(kTempoSyncTwinRows)); ++k)
    {
      const Row& row = kTempoSyncTwinRows[k];
      put(twinBase + k, MakeParamInfo(row, Format("%s%s", prefix, row.text), row.ids[layer]));
    }
    const int headBase = layer == 0 ? kV1HeadCount : kV2HeadCount;
    for (int k = 0; k < int(std::size(kHeadRows)); ++k)
    {
      const Row& row = kHeadRows[k];
      // For layer 2 and k = 4 this fills kV2HeadCount + 4 with "V2 Head 2 Speed" and the id
      // "V2Head2Speed".
      put(headBase + k, MakeParamInfo(row, Format("%s%s", prefix, row.text), row.ids[layer]));
    }
  }

  // The text is used as it stands, so a name such as "V1 Mute" has its prefix written in the row;
  // ids[1] is not read for globals.
  for (const GlobalRow& global : kGlobalRows)
    put(global.index, MakeParamInfo(global.row, global.row.text, global.row.ids[0]));

  for (int lane = 0; lane < kNumModLanes; ++lane)
  {
    for (int k = 0; k < int(std::size(kLaneRows)); ++k)
    {
      const Row& row = kLaneRows[k];
      // Ids count lanes from 0 while the names below count from 1: the first lane's rate is
      // "Lane0Rate" but reads "Mod1 LFO Rate". Bindings are stored under these ids, so the two
      // numberings must not be mixed up.
      const std::string id = *row.ids[0] ? Format(row.ids[0], lane) : std::string();
      // For lane = 2 and k = 4 the offset from kLane0Source is 2 * 14 + 4 = 32, named "Mod3 LFO
      // Rate" with the id "Lane2Rate".
      put(kLane0Source + lane * kLaneParamStride + k, MakeParamInfo(row, Format("Mod%d %s", lane + 1, row.text), id));
    }
    // A running index instead of base + k, because the step row takes eight places: steps fill
    // offsets 7 to 14, so Seq Len, row 8, lands at offset 15.
    int index = kLane0Sync + lane * kLaneExtStride;
    for (int k = 0; k < int(std::size(kLaneExtRows)); ++k)
    {
      const Row& row = kLaneExtRows[k];
      const int count = k == kLaneStepRow ? kLaneNumSteps : 1;
      for (int step = 0; step < count; ++step)
      {
        // Steps are numbered from 0, giving "Mod1 Step 0" to "Mod1 Step 7" for the first lane. The
        // other rows' texts are copied without being treated as a format.
        const std::string suffix = k == kLaneStepRow ? Format(row.text, step) : std::string(row.text);
        // These parameters get no string id, so FindParamIdByString cannot reach them.
        put(index++, MakeParamInfo(row, Format("Mod%d %s", lane + 1, suffix.c_str()), ""));
      }
    }
  }

  // Catches what the size checks at compile time cannot, such as a new global index with no row in
  // kGlobalRows.
  assert(std::all_of(filled.begin(), filled.end(), [](bool f) { return f; }) && "an index has no row");
  // Has to follow the filling, since put replaces the whole entry and MakeParamInfo writes false.
  table[kInputMode].meta = true;
  // The effect edition starts at an even dry/wet mix where the row says 1, fully wet; range, name
  // and id stay the same.
  if (effectEdition)
    table[kDryWet].defaultValue = 0.5;
  return table;
}

}  // namespace

// Both tables are built on the first call, whichever edition is asked for. As function-local
// statics they are initialised once even with several threads calling, and are ready when
// ParamIds.cpp calls here during static initialisation. The reference stays valid until the
// program's statics are destroyed, so callers may keep it.
const ParamInfo& GetParamInfo(int index, bool effectEdition)
{
  static const ParamTable instrumentTable = BuildTable(false);
  static const ParamTable effectTable = BuildTable(true);
  // A wrong index stops a build with asserts; elsewhere the clamp below turns it into the nearest
  // parameter, so -1 yields index 0 and kNumParams the last entry.
  assert(index >= 0 && index < kNumParams);
  index = std::clamp(index, 0, kNumParams - 1);
  return effectEdition ? effectTable[index] : instrumentTable[index];
}
