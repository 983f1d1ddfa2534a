// Host notification, editor gestures, editor messages and the guarded idle tick.
#include "platform/iplug/IPlugAPIBase.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace iplug
{
// Bases are constructed before members, so NParams() can already size the move tracker here.
IPlugAPIBase::IPlugAPIBase(const InstanceInfo& info, const Config& config)
  : IPluginBase(info, config), IEditorDelegate(config), mOwnMoves(NParams())
{
}

void IPlugAPIBase::SetParameterValue(int paramIdx, double normalizedValue)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  // The host notices on either side may be kept back by KeepHostNotice; the middle call sets the
  // parameter whether or not the host is told.
  BeginInformHostOfParamChangeFromUI(paramIdx);
  SendParameterValueFromUI(paramIdx, normalizedValue);
  EndInformHostOfParamChangeFromUI(paramIdx);
}

void IPlugAPIBase::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
  // KeepHostNotice is asked last, so it only sees valid indices, and a true answer means a notice
  // really was withheld from an existing host.
  if (IHostCallbacks* host = GetHost(); host && IsValidParamIdx(paramIdx) && !KeepHostNotice(paramIdx))
    host->BeginInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::SendParameterValueFromUI(int paramIdx, double normalizedValue)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  // Ending the plug-in's own moves first makes HostView follow ValueForHost again instead of the
  // value held before those moves.
  mOwnMoves.End(paramIdx);
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  // The host is told before OnParamChange runs, so changes the handler makes in turn reach the
  // host after this one.
  InformHostOfParamChange(paramIdx);
  OnParamChange(paramIdx, kUI, -1);
}

void IPlugAPIBase::SetParameterValueFromProcessor(int paramIdx, double normalizedValue, int sampleOffset)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  mOwnMoves.End(paramIdx);
  IParam* param = GetParam(paramIdx);
  param->SetNormalized(normalizedValue);
  // Here the handler runs before the host is told. GetNormalized() is read afterwards, so the host
  // gets the value left in the parameter even if the handler adjusted it.
  OnParamChange(paramIdx, kHost, sampleOffset);
  if (IHostCallbacks* host = GetHost(); host && !KeepHostNotice(paramIdx))
    host->InformHostOfParamChangeFromProcessor(paramIdx, param->GetNormalized(), sampleOffset);
}

void IPlugAPIBase::MoveParameterValue(int paramIdx, double normalizedValue, EParamSource source, int sampleOffset,
                                      bool onTimeline)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  // This must come before SetNormalized, because the default ValueForHost reads the parameter
  // itself. For a move from 0.2 to 0.7 it records 0.2, which HostView then returns until the moves
  // settle; noted afterwards, it would record 0.7.
  NoteOwnMove(paramIdx, onTimeline);
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, source, sampleOffset);
}

void IPlugAPIBase::NoteOwnMove(int paramIdx, bool onTimeline)
{
  if (IsValidParamIdx(paramIdx))
    mOwnMoves.Move(paramIdx, ValueForHost(paramIdx), onTimeline);
}

void IPlugAPIBase::StepParameterValue(int paramIdx, double normalizedValue, EParamSource source)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  OnParamChange(paramIdx, source, 0);
}

void IPlugAPIBase::InformHostOfParamTargetFromProcessor(int paramIdx)
{
  if (IHostCallbacks* host = GetHost(); host && IsValidParamIdx(paramIdx) && !KeepHostNotice(paramIdx))
    host->InformHostOfParamTargetFromProcessor(paramIdx, HostView(paramIdx), 0);
}

double IPlugAPIBase::HostView(int paramIdx) const
{
  // The index is not checked here; callers in this class test it first.
  return mOwnMoves.Unsettled(paramIdx) ? mOwnMoves.HostHeld(paramIdx) : ValueForHost(paramIdx);
}

bool IPlugAPIBase::HostHolds(int paramIdx, double normalizedValue) const
{
  // Hosts hand values back as floats or doubles; a float's rounding stays well inside this.
  constexpr double kSameValue = 1e-6;
  // A host returning 0.7 as a float gives about 0.69999999, some 1e-8 away, and counts as the held
  // value; 0.70001 is 1e-5 away and counts as the host's own.
  return IsValidParamIdx(paramIdx) && std::abs(HostView(paramIdx) - normalizedValue) <= kSameValue;
}

void IPlugAPIBase::EndInformHostOfParamChangeFromUI(int paramIdx)
{
  if (IHostCallbacks* host = GetHost(); host && IsValidParamIdx(paramIdx) && !KeepHostNotice(paramIdx))
    host->EndInformHostOfParamChange(paramIdx);
}

void IPlugAPIBase::InformHostOfParamChange(int paramIdx)
{
  // The host learns the value the parameter took, never the raw request.
  if (IHostCallbacks* host = GetHost(); host && !KeepHostNotice(paramIdx))
    host->InformHostOfParamChange(paramIdx, GetParam(paramIdx)->GetNormalized());
}

void IPlugAPIBase::InformHostOfParamGesture(int paramIdx)
{
  IHostCallbacks* host = GetHost();
  // KeepHostNotice is asked once for the whole gesture, so the host gets begin, value and end
  // together or none of them.
  if (host == nullptr || !IsValidParamIdx(paramIdx) || KeepHostNotice(paramIdx))
    return;
  host->BeginInformHostOfParamChange(paramIdx);
  host->InformHostOfParamChange(paramIdx, HostView(paramIdx));
  host->EndInformHostOfParamChange(paramIdx);
}

bool IPlugAPIBase::SendArbitraryMsgFromUI(int msgTag, int ctrlTag, int dataSize, const void* pData)
{
  // A message without data may pass a null pointer with size 0; a positive size with a null
  // pointer is refused before OnMessage sees it.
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

void IPlugAPIBase::IdleTick()
{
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

void IPlugAPIBase::SetParameterFromHostInProcess(int paramIdx, double normalizedValue, int sampleOffset)
{
  // Capturing by reference is fine because SetFromHost runs the callable before it returns and
  // does not store it.
  SetFromHost(paramIdx, normalizedValue, [&] { ProcessParamChange(paramIdx, sampleOffset); });
}

void IPlugAPIBase::SetParameterFromHost(int paramIdx, double normalizedValue, int sampleOffset)
{
  SetFromHost(paramIdx, normalizedValue, [&] { OnParamChange(paramIdx, kHost, sampleOffset); });
}

// The template can be defined in this source file because it is private and both callers are here.
template <typename Apply> void IPlugAPIBase::SetFromHost(int paramIdx, double normalizedValue, Apply apply)
{
  if (!IsValidParamIdx(paramIdx))
    return;
  // The host's own value: the plug-in's moves of the parameter are over.
  mOwnMoves.End(paramIdx);
  // This stands outside the try block, so the parameter keeps the new value even when applying the
  // change throws.
  GetParam(paramIdx)->SetNormalized(normalizedValue);
  // This may be the audio thread: no logging, the change is simply not applied further.
  try
  {
    apply();
  }
  catch (...)
  {
  }
}
}  // namespace iplug
