// Real-time check: the modulation lanes, the layer macro, the voice-interaction set-up and the output chain run
// their per-block work without a heap call.
#include "engine/delay/StereoDelay.h"
#include "engine/filter/FilterStage.h"
#include "engine/interaction/VoiceInteraction.h"
#include "engine/layer/Layer.h"
#include "engine/modulation/LayerMacro.h"
#include "engine/modulation/ModDestinationRules.h"
#include "engine/modulation/ModulationEngine.h"
#include "engine/output/Compressor.h"
#include "engine/output/OutputChain.h"
#include "engine/reverb/ReverbSection.h"
#include "tests/HeapCalls.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Prepares modulation lanes, a layer macro, two interacting layers and an output chain, then runs
// fifty blocks of their combined work under a heap-call count. In each block the lane results are
// gathered into one array, which feeds the activity tracker and the interaction before the
// interaction is applied to the layers. The output chain runs last, on constant input rather than
// on audio from the layers. Only a build that counts allocations runs the body.
TEST(ModulationOutputRealtime, PerBlockWorkNeverTouchesTheHeap)
{
#ifndef TESSALOOM_COUNT_ALLOCATIONS
  GTEST_SKIP() << "allocation counting needs a build without sanitizers";
#else
  constexpr float kRate = 48000.0f;
  constexpr int kFrames = 256;
  ModulationEngine modulation;
  modulation.Reset(kRate, 120.0f);
  for (int lane = 0; lane < ModulationEngine::kLanes; ++lane)
  {
    ModLaneConfig c;
    // The remainder rotates three consecutive source values across the lanes: lanes 0, 1 and 2
    // take offsets 0, 1 and 2, and lane 3 starts again at 0.
    c.source = kModSourceLfo + lane % 3;
    c.destination = lane * 7;
    c.amount = 0.5f;
    modulation.SetLane(lane, c);
  }
  LayerMacro macro;
  macro.Reset(kRate);
  macro.SetMacro(0.6f);
  macro.SetMorphRate(0.3f);
  macro.SetMorphShape(kMorphRandom);
  auto layer1 = std::make_unique<Layer>();
  auto layer2 = std::make_unique<Layer>();
  VoiceInteraction interaction;
  interaction.Prepare(kRate, *layer1, *layer2);
  interaction.SetEnabled(true);
  interaction.SetFollow(0.5f);
  interaction.SetVocodeAmount(0.5f);
  interaction.SetDuck(0.5f);
  FilterStage master{FilterStageKind::Master};
  Compressor compressor;
  StereoDelay delay;
  auto reverb = std::make_unique<ReverbSection>();
  master.Prepare(kRate);
  master.SetCutoff(3000.0f);
  compressor.Prepare(kRate);
  delay.Prepare(kRate, 3.0);
  reverb->Prepare(kRate);
  reverb->SetWetMix(1.0f);
  // The chain is given the four stages prepared above, and the reverb stays owned by its
  // unique_ptr, so they are declared before the chain and outlive it.
  OutputChain chain(master, compressor, delay, *reverb);
  chain.SetDelayMix(0.3);
  chain.SetReverbMix(0.3);
  chain.Prepare(kRate);
  std::vector<float> left(kFrames, 0.1f), right(kFrames, -0.1f), input(kFrames, 0.05f);
  std::vector<double> outLeft(kFrames), outRight(kFrames);
  const std::array<float, kMacroDestinationCount> bases{0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.1f, 1.0f, 0.1f, 20.0f};
  MacroOutput macroOut;
  ModActivity activity;
  float sums[kModDestinationCount] = {};

  StartCountingHeapCalls();
  // Fifty blocks of 256 are 12800 frames, about 267 ms at kRate. The note is started again in
  // every block, so its trigger path is counted each time.
  for (int block = 0; block < 50; ++block)
  {
    modulation.NoteOn(60, 1.0f);
    modulation.ProcessBlock(kFrames, block * 0.1, 1e-4, block * 0.05, 1.0 / double(kRate));
    // Read after ProcessBlock so that the sums belong to this block; every destination is
    // overwritten, so nothing carries over from the previous one.
    for (int d = 0; d < kModDestinationCount; ++d)
      sums[d] = modulation.GetModulation(d, 0);
    activity.Update(sums, ModScope::Layer);
    macro.Apply(kFrames, block * 0.1, bases, macroOut);
    // Set before the three Apply calls so that they work with this block's follow, vocode and duck
    // sums.
    interaction.SetModulation(sums[kModFollow], sums[kModVocode], sums[kModDuck]);
    interaction.ApplyVocodeSettings(*layer1, *layer2);
    interaction.ApplyCrossFeed(*layer1, *layer2);
    interaction.ApplyFollowAndDuck(*layer1, *layer2, kFrames);
    chain.Process(left.data(), right.data(), input.data(), input.data(), outLeft.data(), outRight.data(), kFrames);
  }
  // The count stops while the macro's argument is evaluated, before gtest could build a failure
  // message, so the message's own allocations are not included.
  EXPECT_EQ(StopCountingHeapCalls(), 0);
#endif
}
