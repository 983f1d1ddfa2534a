// The instance's state: the plug-in's state chunk followed by the 32-bit bypass word, through the host's stream.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/HostStream.h"
#include "platform/iplug/vst3/VST3Guard.h"

#include "pluginterfaces/base/ibstream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
constexpr uint64_t kBypassWordBytes = 4;

uint32_t GetLittleEndian32(const uint8_t* in)
{
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) | (static_cast<uint32_t>(in[2]) << 16) |
         (static_cast<uint32_t>(in[3]) << 24);
}
}  // namespace

tresult IPlugVST3::GetComponentState(IBStream* state)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (state == nullptr)
                     return kInvalidArgument;
                   PumpIfNoRunLoop();
                   // Written straight to the host's stream: the state is never gathered in memory of ours.
                   HostStreamSink sink(state);
                   const uint8_t bypassWord[kBypassWordBytes] = {static_cast<uint8_t>(mBypass.load() ? 1 : 0), 0, 0, 0};
                   return mPlug->SaveStateTo(sink) && sink.Write(bypassWord, kBypassWordBytes) ? kResultOk
                                                                                               : kResultFalse;
                 });
}

tresult IPlugVST3::SetComponentState(IBStream* state)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (state == nullptr)
                     return kInvalidArgument;
                   // The plug-in's state chunk followed by the bypass word; the word must be 0 or 1.
                   uint8_t word[kBypassWordBytes];
                   HostStreamSource source(state, kBypassWordBytes, kMaxStateChunkBytes);
                   const auto bypassOk = [&] { return GetLittleEndian32(word) <= 1; };
                   // Either way the chunk may be as large as the plug-in writes one.
                   if (source.Remaining() <= kMaxStateChunkBytes && source.PeekEnd(word))
                   {
                     // The stream tells its length and seeks: the plug-in reads the chunk straight from it.
                     if (!bypassOk() || mPlug->LoadStateFrom(source) < 0)
                       return kResultFalse;
                   }
                   else
                   {
                     // Elsewhere the stream is read whole first, once, and the plug-in reads the chunk from that.
                     HostStreamCopy copy(kBypassWordBytes);
                     if (!copy.ReadAll(state, static_cast<int64_t>(kMaxStateChunkBytes + kBypassWordBytes)))
                       return kResultFalse;
                     copy.End(word);
                     if (!bypassOk() || mPlug->LoadStateFrom(copy) < 0)
                       return kResultFalse;
                   }
                   mBypass = GetLittleEndian32(word) == 1;
                   KeepRestoredMidiValues();
                   mRestoreFlushPending.store(true, std::memory_order_release);
                   // Hosts read every parameter back after this.
                   InformHostOfAllParamsChanged();
                   PumpIfNoRunLoop();
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* state)
{
  return Guarded(kInternalError, [&] { return TakeControllerState(state); });
}

tresult IPlugVST3::TakeControllerState(IBStream* stream)
{
  // The controller takes the parameter values and the bypass: the rest of the state, its audio above all, is checked
  // on the way but neither kept nor, where the stream can seek, even read. A chunk is as large as setState takes.
  if (stream == nullptr)
    return kInvalidArgument;
  HostStreamSource source(stream, kBypassWordBytes, kMaxStateChunkBytes);
  std::vector<double> values;
  uint8_t word[kBypassWordBytes];
  if (!mPlug->LoadStateParamValues(source, values) || values.size() != static_cast<size_t>(NPlugParams()) ||
      !source.TakeEnd(word))
    return kResultFalse;
  const uint32_t bypassWord = GetLittleEndian32(word);
  if (bypassWord > 1)
    return kResultFalse;
  KeepRestoredMidiValues();
  mRestoreFlushPending.store(true, std::memory_order_release);
  // Controller and component are one object here: only values that differ from the plug-in's are set, so that
  // after the component took this very state nothing changes.
  bool changed = mBypass.exchange(bypassWord == 1) != (bypassWord == 1);
  for (int i = 0; i < NPlugParams(); ++i)
  {
    IParam& param = *mPlug->GetParam(i);
    const double value = param.Constrain(values[static_cast<size_t>(i)]);
    if (param.Value() != value)
    {
      param.Set(value);
      mPlug->OnParamChange(i, kHost, -1);
      changed = true;
    }
  }
  if (changed)
    InformHostOfAllParamsChanged();
  PumpIfNoRunLoop();
  return kResultOk;
}
void IPlugVST3::KeepRestoredMidiValues()
{
  for (int i = 0; i < kMidiChannels * kMidiParamsPerChannel; ++i)
    mMidiRestoredValues[i].store(mMidiParamValues[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
}
}  // namespace iplug
