// Checks the parameter table, the stable string ids and the tempo-sync twins against the product's definition.
#include "params/ParamTable.h"
#include "params/ParamIds.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Holds the parameter table against a second, independently written description of it, the
// constant rows below. EnumTexts and KindNamed turn a row's plain text into the types that
// GetParamInfo reports, while ExpectedPlainValue and InfoPlainValue work out the same curve from
// each side, so shapes are compared by the values they give. The remaining tests check relations
// inside the table: the second layer's offset, the two editions, the string id map and the
// tempo-sync twins. Indices are written as literal numbers in many places, so moving a parameter
// has to show up here as a failure.
struct ExpectedRow
{
  int index;
  int constant;
  const char* name;
  const char* kind;
  double defaultValue, minValue, maxValue, step;
  const char* label;
  const char* shape;  // "" linear, "exp", or "pow <exponent>"
  // Slots a row leaves out are null by aggregate initialisation, which is how EnumTexts tells them
  // from texts. A row with more than 16 texts does not compile.
  std::array<const char*, 16> enumTexts;  // the value texts, then null
  const char* stringId;
};

// Plain constant data: a table of std::string rows takes the compiler minutes to optimise.
constexpr ExpectedRow kExpectedRows[] = {
#include "tests/params/ExpectedParamRows.inc"
};

// Nulls are skipped, so a row without texts gives an empty vector, and its parameter must then
// have no enum texts either.
std::vector<std::string> EnumTexts(const ExpectedRow& row)
{
  std::vector<std::string> texts;
  for (const char* text : row.enumTexts)
    if (text != nullptr)
      texts.emplace_back(text);
  return texts;
}

// The comparison goes through std::string, so it is by content and not by pointer.
EParamKind KindNamed(const std::string& kind)
{
  if (kind == "double")
    return EParamKind::Double;
  if (kind == "enum")
    return EParamKind::Enum;
  if (kind == "int")
    return EParamKind::Int;
  if (kind == "bool")
    return EParamKind::Bool;
  if (kind == "gain")
    return EParamKind::Gain;
  if (kind == "frequency")
    return EParamKind::Frequency;
  // This records a failure without stopping the test. The Double returned afterwards only lets the
  // remaining checks of the row run; the row has already failed, even if its parameter is a
  // Double.
  ADD_FAILURE() << "unknown kind " << kind;
  return EParamKind::Double;
}

// The framework's shapes: linear, power curve min + (max - min) n^e, exponential min (max / min)^n.
double ExpectedPlainValue(const ExpectedRow& row, double n)
{
  const std::string shape = row.shape;
  // The ratio needs a minimum above zero. With 20 to 20000 and n = 0.5 the result is 20 *
  // sqrt(1000), about 632.5.
  if (shape == "exp")
    return row.minValue * std::pow(row.maxValue / row.minValue, n);
  // The prefix is four characters long, space included, so "pow 4" leaves "4" as the exponent.
  // With a range of 0 to 10 and n = 0.5 that gives 10 * 0.0625 = 0.625.
  if (shape.rfind("pow ", 0) == 0)
    return row.minValue + (row.maxValue - row.minValue) * std::pow(n, std::stod(shape.substr(4)));
  // Only an empty shape means linear. A misspelt one also ends up here and is reported instead of
  // passing as a straight line.
  EXPECT_EQ(shape, "");
  return row.minValue + (row.maxValue - row.minValue) * n;
}

// How the registration reads a paramInfo's shape.
double InfoPlainValue(const ParamInfo& paramInfo, double n)
{
  // The kind alone selects the exponential curve, before the exponent is looked at, so a Frequency
  // parameter's shapeExponent has no effect here.
  if (paramInfo.kind == EParamKind::Frequency)
    return paramInfo.minValue * std::pow(paramInfo.maxValue / paramInfo.minValue, n);
  // An exponent of zero or less stands for linear.
  if (paramInfo.shapeExponent > 0)
    return paramInfo.minValue + (paramInfo.maxValue - paramInfo.minValue) * std::pow(n, paramInfo.shapeExponent);
  return paramInfo.minValue + (paramInfo.maxValue - paramInfo.minValue) * n;
}

TEST(ParamTable, EveryParameterMatchesItsDefinition)
{
  const auto& rows = kExpectedRows;
  // This has to be fatal: the loop indexes the rows up to kNumParams and would read past the array
  // if there were fewer.
  ASSERT_EQ(std::size(rows), size_t(kNumParams));
  for (int i = 0; i < kNumParams; ++i)
  {
    const ExpectedRow& row = rows[i];
    const ParamInfo& paramInfo = GetParamInfo(i);
    SCOPED_TRACE(testing::Message() << "index " << i << " (" << row.name << ")");
    // Fatal as well, because after one misplaced row the later ones would all be compared with the
    // wrong parameter.
    ASSERT_EQ(row.index, i) << "expected rows out of order";
    EXPECT_EQ(row.constant, i);
    EXPECT_EQ(paramInfo.name, row.name);
    EXPECT_EQ(paramInfo.kind, KindNamed(row.kind));
    EXPECT_DOUBLE_EQ(paramInfo.defaultValue, row.defaultValue);
    EXPECT_DOUBLE_EQ(paramInfo.minValue, row.minValue);
    EXPECT_DOUBLE_EQ(paramInfo.maxValue, row.maxValue);
    EXPECT_DOUBLE_EQ(paramInfo.step, row.step);
    EXPECT_EQ(paramInfo.label, row.label);
    // Both ends of the range come out alike for each shape, so 0.5 is the sample that tells curves
    // apart: on a range of 0 to 1, linear gives 0.5 and a square curve 0.25.
    for (double n : {0.0, 0.5, 1.0})
      EXPECT_NEAR(InfoPlainValue(paramInfo, n), ExpectedPlainValue(row, n), 1e-9) << n;
    EXPECT_EQ(paramInfo.enumTexts, EnumTexts(row));
    EXPECT_EQ(paramInfo.stringId, row.stringId);
    EXPECT_EQ(paramInfo.meta, i == kInputMode);
    // The two layer trims must carry the decibel flag whatever their kind is; otherwise the flag
    // follows the Gain kind exactly.
    const bool decibel = paramInfo.kind == EParamKind::Gain || i == kV1LayerTrim || i == kV2LayerTrim;
    EXPECT_EQ(paramInfo.decibelUnit, decibel);
  }
}

// Pairs index k with k + 86 for k from 0 to 85, so layer two fills 86 to 171. String ids are not
// compared, since they do not mirror: V1Play has one and V2Play has none.
TEST(ParamTable, LayerTwoRepeatsLayerOneEightySixHigher)
{
  // 123 - 86 = 37, so this parameter lies inside the mirrored block.
  EXPECT_EQ(kV2FiltModel, 123);
  EXPECT_EQ(GetParamInfo(kV2FiltModel).defaultValue, 9);
  // The default is an index into the texts, and at() throws if there are fewer than ten of them.
  EXPECT_EQ(GetParamInfo(kV2FiltModel).enumTexts.at(9), "CytomicSVF");
  for (int k = 0; k < 86; ++k)
  {
    const ParamInfo& v1 = GetParamInfo(k);
    const ParamInfo& v2 = GetParamInfo(k + 86);
    SCOPED_TRACE(v1.name);
    // The name comparison below cuts off three characters, which is only meaningful once this
    // prefix is certain.
    ASSERT_EQ(v1.name.substr(0, 3), "V1 ");
    EXPECT_EQ(v2.name, "V2 " + v1.name.substr(3));
    EXPECT_EQ(v2.kind, v1.kind);
    EXPECT_EQ(v2.defaultValue, v1.defaultValue);
    EXPECT_EQ(v2.minValue, v1.minValue);
    EXPECT_EQ(v2.maxValue, v1.maxValue);
    EXPECT_EQ(v2.enumTexts, v1.enumTexts);
  }
}

TEST(ParamTable, NamedEdgeCases)
{
  const std::vector<std::string> liveLenDivs = {"1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars"};
  for (int index : {int(kV1LiveLenDiv), int(kV2LiveLenDiv)})
  {
    EXPECT_EQ(GetParamInfo(index).enumTexts, liveLenDivs);
    // Index 2 of the list above, which is "1 bar".
    EXPECT_EQ(GetParamInfo(index).defaultValue, 2);
  }
  EXPECT_EQ(GetParamInfo(kV1LiveLenDiv).name, "L1 Live Len Div");
  EXPECT_EQ(GetParamInfo(kV2LiveLenDiv).name, "L2 Live Len Div");
  // Constants and string ids count lanes from 0, while displayed names count from 1: kLane0Source
  // is shown as "Mod1 Source".
  EXPECT_EQ(kLane0Source, 219);
  EXPECT_EQ(GetParamInfo(kLane0Source).name, "Mod1 Source");
  EXPECT_EQ(kLane4Reserved, 379);
  EXPECT_EQ(GetParamInfo(kLane4Reserved).name, "Mod5 Reserved");
  EXPECT_EQ(GetParamInfo(kLane0Step0).name, "Mod1 Step 0");
  EXPECT_EQ(GetParamInfo(kLane4Step7).name, "Mod5 Step 7");
  EXPECT_EQ(GetParamInfo(kLane0Rate).stringId, "Lane0Rate");
  EXPECT_EQ(GetParamInfo(kLane0Rate).name, "Mod1 LFO Rate");
}

TEST(ParamTable, EffectEditionDiffersOnlyInDryWetDefault)
{
  // Passing true asks for the effect edition; leaving the argument out gives the instrument.
  EXPECT_EQ(GetParamInfo(kDryWet).defaultValue, 1);
  EXPECT_EQ(GetParamInfo(kDryWet, true).defaultValue, 0.5);
  EXPECT_EQ(GetParamInfo(kDryWet, true).name, "Dry/Wet");
  for (int i = 0; i < kNumParams; ++i)
  {
    // Both results are held together, so the second call must not overwrite what the first one
    // returned, or the checks would compare an entry with itself.
    const ParamInfo& instrument = GetParamInfo(i);
    const ParamInfo& effect = GetParamInfo(i, true);
    SCOPED_TRACE(instrument.name);
    EXPECT_EQ(effect.name, instrument.name);
    EXPECT_EQ(effect.kind, instrument.kind);
    // The one permitted difference, whose two values are pinned above.
    if (i != kDryWet)
    {
      EXPECT_EQ(effect.defaultValue, instrument.defaultValue);
    }
    EXPECT_EQ(effect.minValue, instrument.minValue);
    EXPECT_EQ(effect.maxValue, instrument.maxValue);
    EXPECT_EQ(effect.step, instrument.step);
    EXPECT_EQ(effect.label, instrument.label);
    EXPECT_EQ(effect.shapeExponent, instrument.shapeExponent);
    EXPECT_EQ(effect.enumTexts, instrument.enumTexts);
    EXPECT_EQ(effect.meta, instrument.meta);
    EXPECT_EQ(effect.decibelUnit, instrument.decibelUnit);
    EXPECT_EQ(effect.stringId, instrument.stringId);
  }
}

// Equal sizes plus a successful lookup of each distinct expected id leave no room for an extra
// entry in the map.
TEST(ParamIds, MapHoldsExactlyTheStableIds)
{
  const std::vector<std::pair<std::string, int>> expected = {
    {"V1Position", 0},
    {"V1Speed", 1},
    {"V1Pitch", 2},
    {"V1Size", 3},
    {"V1Density", 4},
    {"V1Jitter", 5},
    {"V1Spread", 6},
    {"V1Pan", 7},
    {"V1MorphAmount", 13},
    {"V1PitchRandom", 16},
    {"V1GrainLevel", 27},
    {"V1Play", 33},
    {"V1Freeze", 34},
    {"V1FilterCutoff", 38},
    {"V1FilterResonance", 39},
    {"V1FilterDrive", 40},
    {"V1FilterEnvDepth", 41},
    {"V1FormantShift", 57},
    {"V1SpectralTilt", 58},
    {"V1SubLevel", 60},
    {"V1ReverseProb", 66},
    {"V1Macro", 84},
    {"V1MorphLfoRate", 85},
    {"V2Position", 86},
    {"V2Speed", 87},
    {"V2Pitch", 88},
    {"V2Size", 89},
    {"V2Density", 90},
    {"V2Jitter", 91},
    {"V2Spread", 92},
    {"V2Pan", 93},
    {"V2MorphAmount", 99},
    {"V2PitchRandom", 102},
    {"V2GrainLevel", 113},
    {"V2Freeze", 120},
    {"V2FilterCutoff", 124},
    {"V2FilterResonance", 125},
    {"V2FilterDrive", 126},
    {"V2FormantShift", 143},
    {"V2SpectralTilt", 144},
    {"V2SubLevel", 146},
    {"V2ReverseProb", 152},
    {"V2Macro", 170},
    {"V2MorphLfoRate", 171},
    {"DelayTimeL", 172},
    {"DelayTimeR", 173},
    {"DelayFeedback", 175},
    {"DelayTone", 178},
    {"DelayInfiniteLoop", 183},
    {"DelayMix", 184},
    {"ReverbSize", 185},
    {"ReverbDamping", 186},
    {"ReverbTone", 189},
    {"ReverbMix", 190},
    {"ReverbFreeze", 191},
    {"InputMode", 193},
    {"OutputGain", 196},
    {"DryWet", 197},
    {"V1Mute", 198},
    {"V2Mute", 199},
    {"MasterFilterCutoff", 203},
    {"MasterFilterResonance", 204},
    {"MasterFilterDrive", 205},
    {"MacroKnob", 206},
    {"MorphLfoRate", 207},
    {"GlobalPlay", 209},
    {"V1Enable", 212},
    {"Lane0Source", 219},
    {"Lane0Rate", 223},
    {"Lane0Shape", 224},
    {"Lane0Depth", 225},
    {"Lane1Source", 233},
    {"Lane1Rate", 237},
    {"Lane1Shape", 238},
    {"Lane1Depth", 239},
    {"Lane2Source", 247},
    {"Lane2Rate", 251},
    {"Lane2Shape", 252},
    {"Lane2Depth", 253},
    {"Lane3Source", 261},
    {"Lane3Rate", 265},
    {"Lane3Shape", 266},
    {"Lane3Depth", 267},
    {"Lane4Source", 275},
    {"Lane4Rate", 279},
    {"Lane4Shape", 280},
    {"Lane4Depth", 281},
    {"ReverbShimmer", 289},
    {"V1LayerTrim", 422},
    {"V2LayerTrim", 423},
    {"LayerBalance", 432},
    {"V1HeadCount", 435},
    {"V1Head1Level", 436},
    {"V1Head2Size", 437},
    {"V1Head2Spread", 438},
    {"V1Head2Speed", 439},
    {"V1Head2Pitch", 440},
    {"V1Head2Level", 441},
    {"V1Head3Size", 442},
    {"V1Head3Spread", 443},
    {"V1Head3Speed", 444},
    {"V1Head3Pitch", 445},
    {"V1Head3Level", 446},
    {"V2HeadCount", 447},
    {"V2Head1Level", 448},
    {"V2Head2Size", 449},
    {"V2Head2Spread", 450},
    {"V2Head2Speed", 451},
    {"V2Head2Pitch", 452},
    {"V2Head2Level", 453},
    {"V2Head3Size", 454},
    {"V2Head3Spread", 455},
    {"V2Head3Speed", 456},
    {"V2Head3Pitch", 457},
    {"V2Head3Level", 458},
    {"V1PlaybackEngine", 459},
    {"V2PlaybackEngine", 460},
  };
  // Guards the list above against a line lost or added by accident.
  ASSERT_EQ(expected.size(), 117u);
  EXPECT_EQ(ParamIdByString().size(), expected.size());
  for (const auto& [id, index] : expected)
  {
    EXPECT_EQ(FindParamIdByString(id), index) << id;
    // The reverse direction: the parameter at that index must carry the same id.
    EXPECT_EQ(GetParamInfo(index).stringId, id);
  }
  // Lookup is exact, so a change of case, a trailing space or an empty text finds nothing. The
  // first three are layer-two names that have no id, although their V1 counterparts do.
  for (const char* absent : {"V2Play", "V2Enable", "V2FilterEnvDepth", "v1position", "V1Position ", ""})
    EXPECT_EQ(FindParamIdByString(absent), -1) << absent;
  // Ties the literal indices of the list to the enum constants.
  EXPECT_EQ(FindParamIdByString("V1Pan"), kV1Pan);
  EXPECT_EQ(FindParamIdByString("V1Play"), kV1Play);
  EXPECT_EQ(FindParamIdByString("V1Enable"), kV1Enable);
}

TEST(ParamTable, TempoSyncTwinRows)
{
  // Each row holds a base parameter, its sync switch and its division. The last three rows are the
  // first three bases moved up by 86, for example 3 and 89, while their twins move up by 9, as
  // from 399 to 408.
  const int expected[6][3] = {{3, 399, 400},  {4, 402, 403},  {1, 405, 406},
                              {89, 408, 409}, {90, 411, 412}, {87, 414, 415}};
  for (int row = 0; row < 6; ++row)
  {
    for (int column = 0; column < 3; ++column)
      EXPECT_EQ(kTempoSyncTwins[row][column], expected[row][column]);
    const std::string base = GetParamInfo(kTempoSyncTwins[row][0]).name;
    EXPECT_EQ(GetParamInfo(kTempoSyncTwins[row][1]).name, base + " Sync");
    EXPECT_EQ(GetParamInfo(kTempoSyncTwins[row][2]).name, base + " Division");
  }
}

}  // namespace
