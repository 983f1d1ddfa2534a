// The audio block: the sample hand-overs, the spectral stages' restores and copies, the pending parameter targets,
// the engine block's tempo, clock and requests, controller feedback, then the engine block's slices of at most
// kMaxBlockFrames and the grain display.
#include "core/TessaloomV2.h"
#include "params/ParamTable.h"

#include "controllers/PluginControllers.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{
// Flush-to-zero and denormals-are-zero for the block, so decaying filters and reverb tails cost no denormal
// arithmetic; the caller's floating-point mode comes back at the end.
class FlushDenormalsScope
{
public:
#if defined(__x86_64__) || defined(__i386__)
  FlushDenormalsScope() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | 0x8040u); }
  ~FlushDenormalsScope() { _mm_setcsr(mSaved); }

private:
  unsigned mSaved;
#endif
};

}  // namespace

void TessaloomV2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
  if (nFrames <= 0 || outputs == nullptr)
    return;
  // Let go of when the block ends, also when it ends by an exception.
  const AudioSide::Hold block(mAudioSide, AudioSide::Hold::Kind::Block);
  if (!block.Held())
  {
    for (int c = 0; c < 2; ++c)
      std::fill_n(outputs[c], nFrames, iplug::sample(0));
    return;
  }
  FlushDenormalsScope denormals;
  // MIDI that came while another thread stood in for the block, before anything of this block.
  PlayHeldBackMidi();

  // Sample-buffer hand-over: only when no reader holds the lock; otherwise the next block tries again.
  mSamples.SwapPendingAudio();
  // A state restored while blocks run reaches the spectral stages here, on their own thread, and a save's copy of
  // them is made here.
  for (int layer = 0; layer < LayerEngine::kLayers; ++layer)
  {
    mEngine.GetLayer(layer).Spectral().ServeRestoreRequest();
    mEngine.GetLayer(layer).Spectral().ServeCopyRequest();
  }
  mLive.TakeRecordStopRequests();
  // Before anything writes a buffer in this block, so a copy chunk never meets a half-written frame.
  mSamples.Pitch().StepCopies();
  mRouter.ApplyPendingVoiceParams();
  {
    // Controller and pedal changes from other threads, and what Delay Sync's switch implies, take effect here; the
    // host hears of them through this block's output.
    ProcessorParamWriter writer(*this);
    ServeParamHandOvers(writer, double(nFrames) / std::max(GetSampleRate(), 1.));
  }
  mBlock.SettleTempo();
  mBlock.RunTransport();
  mBlock.ServeRequests();
  mHost.SendFeedback(mEngine);

  const bool stereoIn = NChannelsConnected(iplug::kInput) >= 2;
  const iplug::sample* inL = inputs != nullptr ? inputs[0] : nullptr;
  const iplug::sample* inR = inputs != nullptr && stereoIn ? inputs[1] : inL;
  for (int start = 0; start < nFrames; start += kMaxBlockFrames)
  {
    const int n = std::min(kMaxBlockFrames, nFrames - start);
    mBlock.RunSlice(inL != nullptr ? inL + start : nullptr, inR != nullptr ? inR + start : nullptr, outputs[0] + start,
                    outputs[1] + start, n);
  }
  mPublisher.PublishGrains();
}
