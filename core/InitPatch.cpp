// The built-in presets, the return to the initial patch, and the re-application of every parameter.
#include "core/TessaloomV2.h"

#include <cmath>

void TessaloomV2::MakeBuiltInPresets()
{
  // "Init" holds the whole state of the fresh instance; the named sounds hold parameter values only.
  MakeDefaultPreset("Init", 1);
  MakePresetFromNamedParams(
    "Cloud",
    {{kV1Density, 100.}, {kV1Size, 0.2}, {kV1Spread, 0.8}, {kV1Jitter, 0.1}, {kReverbMix, 0.5}, {kReverbSize, 0.8}});
  MakePresetFromNamedParams(
    "Glitch",
    {{kV1Size, 0.01}, {kV1Density, 50.}, {kV1Jitter, 0.3}, {kV1TrigMode, 2}, {kV1ESteps, 16}, {kV1EFills, 5}});
  MakePresetFromNamedParams(
    "Frozen", {{kV1SpecOn, 1}, {kV1SpecFreeze, 1}, {kV1FrzBlend, 0.8}, {kV1Size, 0.15}, {kV1Density, 20.}});
  MakePresetFromNamedParams(
    "Tape Loop", {{kV1Size, 0.4}, {kV1Density, 5.}, {kDelayMix, 0.5}, {kDelayFeedback, 0.7}, {kDelayTimeL, 375.}});
  MakePresetFromNamedParams(
    "Shimmer", {{kV1VarMode, 1}, {kV1VarRange, 1}, {kV1VarDir, 1}, {kV1PitchRandom, 50.}, {kReverbMix, 0.6}});
  MakePresetFromNamedParams(
    "Dark Texture",
    {{kV1FilterCutoff, 800.}, {kV1FilterResonance, 0.6}, {kV1Size, 0.15}, {kV1Density, 15.}, {kV1Speed, -1.}});
  MakePresetFromNamedParams(
    "Stutter", {{kV1TrigMode, 2}, {kV1ESteps, 8}, {kV1EFills, 3}, {kV1Size, 0.02}, {kDelayMode, 1}, {kDelayMix, 0.4}});
}

void TessaloomV2::ResetToInitPatch()
{
  // A preset still being read would land over the reset the user asked for after it.
  mPresetFiles.CancelLoad();
  mPresetFiles.StartNewPreset();
  mSamples.ClearAllSamples();
  for (int i = 0; i < kNumParams; ++i)
    GetParam(i)->Set(GetParam(i)->GetDefault());
  for (LayerMacro& macro : mMacros)
    for (int d = 0; d < kMacroDestinationCount; ++d)
      macro.SetTarget(d, d != kMacroDensity);
  mSamples.Selections().ResetAll();
  ReapplyAllParams(true);
  for (int i = 0; i < kNumParams; ++i)
    OnParamChange(i, iplug::kPresetRecall, -1);
  if (IsStandalone() && !mInitialVoiceSelected)
  {
    GetParam(kVoiceSel)->Set(0.);
    mEngine.SetEditedLayer(0);
  }
  mInitialVoiceSelected = true;
  // With an open editor every control is refreshed and the selections are pushed to the waveforms here.
}
