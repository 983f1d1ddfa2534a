// Host notification, editor gestures, editor messages and the guarded idle tick.
#include "platform/iplug/IPlugAPIBase.h"

#include <cstdio>
#include <exception>

namespace iplug
{
IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const Config& config)
  : IPluginBase(info, config), IEditorDelegate(config),
    mDeferredGestures(std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(NParams())))
{
}

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SendParameterValueFromUI(paramIdx, normalizedValue);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  if (!OnUIThread())
    return; // the idle tick reports the whole gesture
  if (IHostCallbacks* host = GetHost(); host && IsValidParamIdx(paramIdx))
    host->BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  if (OnUIThread())
    InformHostOfParamChange(paramIdx);
  else
  {
    mDeferredGestures[static_cast<size_t>(paramIdx)].store(1, std::memory_order_relaxed);
    mAnyDeferredGesture.store(true, std::memory_order_release);
  }
  OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  if (!OnUIThread())
    return;
  if (IHostCallbacks* host = GetHost(); host && IsValidParamIdx(paramIdx))
    host->EndInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx)
{
  // The host learns the value the parameter took, never the raw request.
  if (IHostCallbacks* host = GetHost())
    host->InformHostOfParamChange(paramIdx, GetParam(paramIdx)->GetNormalized());
}

bool IPlugAPIBase::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* pData)
{
  if (dataSize < 0 || (dataSize > 0 && pData == nullptr))
    return false;
  try
  {
    return OnMessage(msgTag, ctrlTag, dataSize, pData);
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[iplug] OnMessage %d failed: %s\n", msgTag, e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[iplug] OnMessage %d failed\n", msgTag);
  }
  return false;
}

void IPlugAPIBase::ReportDeferredGestures()
{
  if (!mAnyDeferredGesture.exchange(false, std::memory_order_acquire))
    return;
  IHostCallbacks* host = GetHost();
  for (int i = 0; i < NParams(); ++i)
  {
    if (mDeferredGestures[static_cast<size_t>(i)].exchange(0, std::memory_order_relaxed) == 0 || host == nullptr)
      continue;
    host->BeginInformHostOfParamChange(i);
    InformHostOfParamChange(i);
    host->EndInformHostOfParamChange(i);
  }
}

void IPlugAPIBase::IdleTick()
{
  mUIThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ReportDeferredGestures();
  try
  {
    OnIdle();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "[iplug] OnIdle failed: %s\n", e.what());
  }
  catch (...)
  {
    std::fprintf(stderr, "[iplug] OnIdle failed\n");
  }
}

void IPlugAPIBase::SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  // This may be the audio thread: no logging, the change is simply not applied further.
  try
  {
    OnParamChange(paramIdx, kHost, sampleOffset);
  }
  catch (...)
  {
  }
}
} // namespace iplug
