// The controller code's parameter access: absolute writes as moves of the plug-in's own, relative moves into the ring.
#include "core/ParamAccessBridge.h"

#include "controllers/RelativeMoves.h"
#include "core/DisplayPublisher.h"
#include "params/EParams.h"

float ParamAccessBridge::getNormalized(int index) const
{
  const iplug::IParam* param = mPlug.GetParam(index);
  return param ? static_cast<float>(param->GetNormalized()) : 0.f;
}

void ParamAccessBridge::setNormalized(int index, float value)
{
  // A controller's move: the audio block tells the host where the moves end once they settle.
  mPlug.MoveParameterValue(index, static_cast<double>(value), iplug::kUI, -1);
}

bool ParamAccessBridge::isBipolar(int index) const
{
  const iplug::IParam* param = mPlug.GetParam(index);
  return param && param->GetMin() < 0. && param->GetMax() > 0.;
}

int ParamAccessBridge::currentLayer() const
{
  // The parameter itself: every path that changes the edited layer stores it there first.
  return mPlug.GetParam(kVoiceSel)->Value() >= 0.5 ? 1 : 0;
}

void ParamAccessBridge::selectLayer(int layer)
{
  mPlug.BeginInformHostOfParamChangeFromUI(kVoiceSel);
  mPlug.SendParameterValueFromUI(kVoiceSel, static_cast<double>(layer));
  mPlug.EndInformHostOfParamChangeFromUI(kVoiceSel);
}

float ParamAccessBridge::playheadPosition(int layer) const
{
  // The voice keeps head 0's own position to itself: the published one is what other threads may read.
  return mPublished.PlayheadPosition(layer == 1 ? 1 : 0);
}

void ParamAccessBridge::nudgeRelative(int index, int delta) { NudgeRelativeMove(*this, mChanges, index, delta); }
