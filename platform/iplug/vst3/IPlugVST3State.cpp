// The instance's state: the plug-in's state chunk followed by the 32-bit bypass word, through the host's stream.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/VST3Guard.h"

#include "pluginterfaces/base/ibstream.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
void PutLittleEndian32(uint8_t* out, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
}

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
                   IByteChunk chunk;
                   if (!mPlug->SaveState(chunk))
                     return kResultFalse;
                   uint8_t bypassWord[4];
                   PutLittleEndian32(bypassWord, mBypass.load() ? 1u : 0u);
                   if (chunk.PutBytes(bypassWord, 4) < 0)
                     return kResultFalse;
                   const uint8_t* data = chunk.GetData();
                   int32 remaining = chunk.Size();
                   while (remaining > 0)
                   {
                     int32 written = 0;
                     if (state->write(const_cast<uint8_t*>(data), remaining, &written) != kResultOk || written <= 0 ||
                         written > remaining)
                       return kResultFalse;
                     data += written;
                     remaining -= written;
                   }
                   return kResultOk;
                 });
}

tresult IPlugVST3::SetComponentState(IBStream* state)
{
  return Guarded(kInternalError, [&] { return LoadStateFromStream(state, false); });
}

tresult IPlugVST3::LoadStateFromStream(IBStream* stream, bool skipIfLastApplied)
{
  if (stream == nullptr)
    return kInvalidArgument;
  std::vector<uint8_t> bytes;
  constexpr int32 kPiece = 1 << 16;
  for (;;)
  {
    const size_t size = bytes.size();
    if (static_cast<int64_t>(size) + kPiece > kMaxStateBytes)
      return kResultFalse;
    bytes.resize(size + kPiece);
    int32 read = 0;
    const tresult result = stream->read(bytes.data() + size, kPiece, &read);
    read = std::clamp(read, 0, kPiece);
    bytes.resize(size + static_cast<size_t>(read));
    if (result != kResultOk || read == 0)
      break;
  }
  // The plug-in's state chunk followed by the bypass word; the word must be 0 or 1.
  if (bytes.size() < 4)
    return kResultFalse;
  const uint32_t bypassWord = GetLittleEndian32(bytes.data() + bytes.size() - 4);
  if (bypassWord > 1)
    return kResultFalse;
  if (skipIfLastApplied && !mLastAppliedState.empty() && bytes == mLastAppliedState)
  {
    mLastAppliedState.clear();
    mRestoreFlushPending.store(true, std::memory_order_release);
    return kResultOk;
  }
  IByteChunk chunk;
  const int chunkSize = static_cast<int>(bytes.size() - 4);
  if (chunk.PutBytes(bytes.data(), chunkSize) != chunkSize)
    return kResultFalse;
  if (mPlug->LoadState(chunk, 0) < 0)
    return kResultFalse;
  mBypass = bypassWord == 1;
  mLastAppliedState = std::move(bytes);
  mRestoreFlushPending.store(true, std::memory_order_release);
  // Hosts read every parameter back after this.
  InformHostOfAllParamsChanged();
  PumpIfNoRunLoop();
  return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentState(IBStream* state)
{
  // The host hands the controller the component's state; here they are one object, so a stream just applied
  // through setState is not applied twice.
  return Guarded(kInternalError, [&] { return LoadStateFromStream(state, true); });
}
}  // namespace iplug
