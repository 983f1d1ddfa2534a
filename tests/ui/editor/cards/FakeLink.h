// A plug-in link without a plug-in: every parameter of the table at its default (the framework's parameters, so
// shapes, ranges and texts are the plug-in's own), values a test sets as the host would, the edits and messages
// the editor sends, and a display snapshot the test fills in and publishes.
#pragma once

#include "core/ParamRegistration.h"
#include "engine/grain/PitchQuantisation.h"
#include "params/ParamTable.h"
#include "platform/iplug/IPluginBase.h"
#include "ui/editor/PluginLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomTest
{
class FakeLink final : public TessaloomUI::PluginLink
{
public:
  explicit FakeLink(bool effectEdition = false) : effect_(effectEdition)
  {
    iplug::Config config;
    config.nParams = kNumParams;
    iplug::InstanceInfo info;
    info.edition = effectEdition ? iplug::EEdition::Effect : iplug::EEdition::Instrument;
    params_ = std::make_unique<iplug::IPluginBase>(info, config);
    RegisterParams(*params_, effectEdition);
  }

  // A value the host or a controller set (plain, constrained as the parameter does); the editor is not told.
  void set(int index, double plainValue) { params_->GetParam(index)->Set(plainValue); }

  // One host-gesture step the editor took: 'b'egin, 'v'alue (normalised), 'e'nd.
  struct Gesture
  {
    char step;
    int parameter;
    double value;
    bool operator==(const Gesture&) const = default;
  };
  std::vector<Gesture> gestures;
  struct Message
  {
    int tag;
    int ctrlTag;
    std::vector<unsigned char> bytes;
  };
  std::vector<Message> messages;
  // What display() gives; tests fill it in and call the card's showDisplay.
  DisplaySnapshot snapshot;

  // The normalised values the editor sent for a parameter, in order.
  std::vector<double> sentValues(int parameter) const
  {
    std::vector<double> values;
    for (const Gesture& g : gestures)
      if (g.step == 'v' && g.parameter == parameter)
        values.push_back(g.value);
    return values;
  }

  bool hasParam(int index) const override { return params_->IsValidParamIdx(index); }
  double paramValue(int index) const override { return hasParam(index) ? params_->GetParam(index)->Value() : 0.0; }
  double paramDefault(int index) const override
  {
    return hasParam(index) ? params_->GetParam(index)->GetDefault() : 0.0;
  }
  double paramMin(int index) const override { return hasParam(index) ? params_->GetParam(index)->GetMin() : 0.0; }
  double paramMax(int index) const override { return hasParam(index) ? params_->GetParam(index)->GetMax() : 0.0; }
  double toNormalized(int index, double plainValue) const override
  {
    return hasParam(index) ? params_->GetParam(index)->ToNormalized(plainValue) : 0.0;
  }
  std::string displayText(int index, double plainValue) const override
  {
    return hasParam(index) ? params_->GetParam(index)->GetDisplayTextWithLabel(plainValue) : std::string();
  }
  std::string displayValue(int index, double plainValue) const override
  {
    return hasParam(index) ? params_->GetParam(index)->GetDisplayText(plainValue) : std::string();
  }
  std::string unitLabel(int index) const override
  {
    return hasParam(index) ? params_->GetParam(index)->GetLabel() : std::string();
  }
  std::string paramStringId(int index) const override
  {
    return hasParam(index) ? GetParamInfo(index, effect_).stringId : std::string();
  }
  float quantizePitchToScale(float semitones, int mode, int scale) const override
  {
    return QuantizePitchToScale(semitones, mode, scale);
  }
  void beginParamChange(int index) override { gestures.push_back({'b', index, 0.0}); }
  // The value lands as it would in the plug-in, so the editor reads back what it sent.
  void sendParamValue(int index, double normalizedValue) override
  {
    gestures.push_back({'v', index, normalizedValue});
    if (hasParam(index))
      params_->GetParam(index)->SetNormalized(normalizedValue);
  }
  void endParamChange(int index) override { gestures.push_back({'e', index, 0.0}); }
  bool sendMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override
  {
    Message m{msgTag, ctrlTag, {}};
    if (data != nullptr && dataSize > 0)
      m.bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + dataSize);
    messages.push_back(std::move(m));
    return true;
  }
  const DisplaySnapshot& display() const override { return snapshot; }

private:
  bool effect_;
  std::unique_ptr<iplug::IPluginBase> params_;
};
}  // namespace TessaloomTest
