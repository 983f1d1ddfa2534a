// The editor's view of the plug-in: parameters by index, the host-gesture triple, editor messages and the
// plug-in's display snapshot.
#pragma once

#include "core/TessaloomV2.h"
#include "ui/editor/PluginLink.h"

// UI thread. Holds the plug-in by reference; the plug-in owns it (and the editor) and outlives both.
class EditorPluginLink final : public TessaloomUI::PluginLink
{
public:
  explicit EditorPluginLink(TessaloomV2& plug) : plug_(plug) {}

  bool hasParam(int index) const override { return plug_.IsValidParamIdx(index); }
  double paramValue(int index) const override;
  double paramDefault(int index) const override;
  double paramMin(int index) const override;
  double paramMax(int index) const override;
  double toNormalized(int index, double plainValue) const override;
  std::string displayText(int index, double plainValue) const override;
  std::string displayValue(int index, double plainValue) const override;
  std::string unitLabel(int index) const override;
  std::string paramStringId(int index) const override;
  float quantizePitchToScale(float semitones, int mode, int scale) const override;
  void beginParamChange(int index) override;
  void sendParamValue(int index, double normalizedValue) override;
  void endParamChange(int index) override;
  bool sendMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
  const DisplaySnapshot& display() const override { return plug_.Display(); }

private:
  const iplug::IParam* Param(int index) const { return hasParam(index) ? plug_.GetParam(index) : nullptr; }

  TessaloomV2& plug_;
};
