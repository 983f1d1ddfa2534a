// The parameter each modulation destination moves, checked by destination name against the engine's ids.
#include "params/ModDestinationParams.h"

#include "engine/modulation/ModDestinations.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
static_assert(kModDestinationParamCount == kModDestinationCount);

TEST(ModDestinationParams, EachDestinationMovesItsNamedParameter)
{
  // {destination, layer-1 parameter}; every other destination moves a global one.
  const std::vector<std::pair<int, int>> layer = {
    {kModPosition, kV1Position},
    {kModSpeed, kV1Speed},
    {kModPitch, kV1Pitch},
    {kModSize, kV1Size},
    {kModDensity, kV1Density},
    {kModTilt, kV1Tilt},
    {kModCurve, kV1Curve},
    {kModMorphAmount, kV1MorphAmount},
    {kModMorphRate, kV1MorphRate},
    {kModCutoff, kV1FilterCutoff},
    {kModResonance, kV1FilterResonance},
    {kModResChord, kV1ResStruct},
    {kModResBrightness, kV1ResBright},
    {kModResDamping, kV1ResDamp},
    {kModResScatter, kV1ResPos},
    {kModResMix, kV1ResMix},
    {kModResNote, kV1ResNote},
    {kModLevel, kV1GrainLevel},
    {kModPan, kV1Pan},
    {kModSpread, kV1Spread},
    {kModTranspose, kV1FormantShift},
    {kModSpectralTilt, kV1SpectralTilt},
    {kModFreezeBlend, kV1FrzBlend},
    {kModClarity, kV1SpecChar},
    {kModFocus, kV1SpecFocus},
    {kModFreeze, kV1SpecFreeze},
    {kModFormantMix, kV1FPBlend},
    {kModPartials, kV1Partials},
    {kModPeakLock, kV1PeakLock},
    {kModCrossModLegacy, kV1XMod},
    {kModScan, kV1Scan},
  };
  const std::vector<std::pair<int, int>> global = {
    {kModMasterCutoff, kMasterFilterCutoff},
    {kModMasterResonance, kMasterFilterResonance},
    {kModDelayMix, kDelayMix},
    {kModReverbMix, kReverbMix},
    {kModReverbSize, kReverbSize},
    {kModReverbFreeze, kReverbFreeze},
    {kModFollow, kVIFollow},
    {kModVocode, kVocodeAmount},
    {kModDuck, kVIDuck},
    {kModCompThreshold, kCompThreshold},
    {kModCompRatio, kCompRatio},
    {kModCompAttack, kCompAttack},
    {kModCompRelease, kCompRelease},
    {kModCompMakeup, kCompMakeup},
    {kModCompMix, kCompMix},
  };
  ASSERT_EQ(layer.size() + global.size(), size_t(kModDestinationCount));
  for (const auto& [destination, param] : layer)
  {
    EXPECT_EQ(ModDestinationLayerParam(destination), param) << destination;
    EXPECT_EQ(ModDestinationGlobalParam(destination), -1) << destination;
  }
  for (const auto& [destination, param] : global)
  {
    EXPECT_EQ(ModDestinationGlobalParam(destination), param) << destination;
    EXPECT_EQ(ModDestinationLayerParam(destination), -1) << destination;
  }
}

TEST(ModDestinationParams, EachDestinationMovesExactlyOneParameter)
{
  for (int d = 0; d < kModDestinationCount; ++d)
  {
    const int layer = ModDestinationLayerParam(d);
    const int global = ModDestinationGlobalParam(d);
    EXPECT_NE(layer >= 0, global >= 0) << d;
    if (layer >= 0)
    {
      EXPECT_LT(layer, 86) << d;
    }
    if (global >= 0)
    {
      EXPECT_GE(global, 172) << d;
    }
  }
  EXPECT_EQ(ModDestinationLayerParam(9), kV1FilterCutoff);
  EXPECT_EQ(ModDestinationGlobalParam(45), kCompMix);
  EXPECT_EQ(ModDestinationLayerParam(-1), -1);
  EXPECT_EQ(ModDestinationGlobalParam(46), -1);
}
}  // namespace
