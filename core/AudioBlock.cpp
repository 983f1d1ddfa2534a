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

// Leaves the entered gate when the block ends, also when it ends by an exception.
class BlockGateHold
{
public:
  explicit BlockGateHold(BlockGate& gate) : mGate(gate) {}
  ~BlockGateHold() { mGate.LeaveBlock(SteadyNowNs()); }
  BlockGateHold(const BlockGateHold&) = delete;
  BlockGateHold& operator=(const BlockGateHold&) = delete;

private:
  BlockGate& mGate;
};

}  // namespace

void TessaloomV2::ProcessBlock(iplug::sample** inputs, iplug::sample** outputs, int nFrames)
{
  if (nFrames <= 0 || outputs == nullptr)
    return;
  if (!mSamples.Gate().EnterBlock())
  {
    for (int c = 0; c < 2; ++c)
      std::fill_n(outputs[c], nFrames, iplug::sample(0));
    return;
  }
  BlockGateHold gateHold(mSamples.Gate());
  EngineOwnerScope owner(*this);
  FlushDenormalsScope denormals;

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
  mBlock.SettleTempo();
  mBlock.RunTransport();
  mBlock.ServeRequests();
  SendControllerFeedback();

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

void TessaloomV2::SendControllerFeedback()
{
  const MidiControllerSlots& slots = mControllers->controllerTable().acquire();
  for (int s = 0; s < int(slots.size()); ++s)
  {
    const size_t i = size_t(s);
    const MidiFeedbackSlot& slot = slots[i];
    const int param = slot.param;
    if (param < 0 || param >= kNumParams)
      continue;

    float v = 0.f;
    bool synced = false;
    if (param == kV1Position || param == kV2Position)
      v = mEngine.GetLayer(param == kV1Position ? 0 : 1).Voice(0).Position();
    else
    {
      int target = param;
      for (const auto& twin : kTempoSyncTwins)
        if (twin[0] == param)
        {
          if (GetParam(twin[1])->Value() >= 0.5)
          {
            target = twin[2];
            synced = true;
          }
          break;
        }
      v = static_cast<float>(GetParam(target)->GetNormalized());
    }

    const float lo = slot.rangeMin;
    const float hi = slot.rangeMax;
    float k = std::fabs(hi - lo) < 1e-6f ? 0.5f : std::clamp((v - lo) / (hi - lo), 0.f, 1.f);
    if (!synced)
    {
      const float cLo = slot.logMin;
      const float cHi = slot.logMax;
      if (slot.curve == MidiFeedbackSlot::kLog && cLo > 0.f && cHi > cLo)
      {
        // A range that is not positive and rising has no logarithm: such a slot stays linear.
        const float p = cLo + k * (cHi - cLo);
        k = std::clamp(std::log(std::max(p, cLo) / cLo) / std::log(cHi / cLo), 0.f, 1.f);
      }
      else if (slot.curve == MidiFeedbackSlot::kSCurve)
      {
        const float u = 2.f * k - 1.f;
        k = std::clamp((u < 0.f ? -1.f : 1.f) * std::sqrt(std::fabs(u)) * 0.5f + 0.5f, 0.f, 1.f);
      }
    }

    const uint8_t status = 0xB4;
    int16_t& lastSent = mFeedbackLastSent[i];
    if (slot.lsbCC < 0)
    {
      const int n = std::clamp(static_cast<int>(0.5f + 127.f * k), 0, 127);
      if (n != lastSent)
      {
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t(n)));
        lastSent = int16_t(n);
      }
    }
    else
    {
      const int n = std::clamp(static_cast<int>(0.5f + 16383.f * k), 0, 16383);
      if (n != lastSent)
      {
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(s), uint8_t((n >> 7) & 0x7F)));
        SendMidiMsg(iplug::IMidiMsg(0, status, uint8_t(slot.lsbCC & 0x7F), uint8_t(n & 0x7F)));
        lastSent = int16_t(n);
      }
    }
  }
}
