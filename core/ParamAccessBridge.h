// The controller code's view of the plug-in's parameters, in normalised values. Any controller thread; absolute
// writes set the parameter at once as moves of the plug-in's own (the host hears where they end once they settle),
// relative moves queue a change for the audio block, and play positions are the audio block's published ones.
#pragma once

#include "controllers/TessaloomControllerAdapter.h"
#include "params/ParamChangeRing.h"
#include "platform/iplug/IPlug.h"

class DisplayPublisher;

class ParamAccessBridge final : public TessaloomControllerAdapter::PluginParamAccess
{
public:
  ParamAccessBridge(iplug::IPlug& plug, ParamChangeRing& changes, const DisplayPublisher& published)
    : mPlug(plug), mChanges(changes), mPublished(published)
  {
  }
  float getNormalized(int index) const override;
  void setNormalized(int index, float value) override;
  bool isBipolar(int index) const override;
  int currentLayer() const override;
  void selectLayer(int layer) override;
  // Head 0's position as the audio block last published it.
  float playheadPosition(int layer) const override;
  void nudgeRelative(int index, int delta) override;

private:
  iplug::IPlug& mPlug;
  ParamChangeRing& mChanges;
  const DisplayPublisher& mPublished;
};
