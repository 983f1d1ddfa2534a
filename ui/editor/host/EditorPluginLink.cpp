// The editor's view of the plug-in.
#include "ui/editor/host/EditorPluginLink.h"

#include "engine/grain/PitchQuantisation.h"
#include "params/ParamTable.h"

// Answers the editor's parameter questions and passes its edits to the plug-in, with parameters
// addressed by index. Reads go through Param, which gives null for an invalid index, so they fall
// back to zero or an empty string; writes check hasParam and do nothing instead. An edit is meant
// to run as begin, any number of sends, then end, so that the host sees one gesture.
double EditorPluginLink::paramValue(int index) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->Value() : 0.;
}

double EditorPluginLink::paramDefault(int index) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetDefault() : 0.;
}

double EditorPluginLink::paramMin(int index) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetMin() : 0.;
}

double EditorPluginLink::paramMax(int index) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetMax() : 0.;
}

// Takes a value in the parameter's own units and returns its place in the 0 to 1 range, the form
// sendParamValue expects.
double EditorPluginLink::toNormalized(int index, double plainValue) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->ToNormalized(plainValue) : 0.;
}

std::string EditorPluginLink::displayText(int index, double plainValue) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetDisplayTextWithLabel(plainValue) : std::string();
}

// The same text as displayText but without the unit, which unitLabel supplies separately.
std::string EditorPluginLink::displayValue(int index, double plainValue) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetDisplayText(plainValue) : std::string();
}

std::string EditorPluginLink::unitLabel(int index) const
{
  const iplug::IParam* p = Param(index);
  return p != nullptr ? p->GetLabel() : std::string();
}

void EditorPluginLink::beginParamChange(int index)
{
  if (hasParam(index))
    plug_.BeginInformHostOfParamChangeFromUI(index);
}

void EditorPluginLink::sendParamValue(int index, double normalizedValue)
{
  if (!hasParam(index))
    return;
  plug_.SendParameterValueFromUI(index, normalizedValue);
  // Runs after the value has been sent, and only for a valid index.
  plug_.ParamShownByEditor(index);
}

void EditorPluginLink::endParamChange(int index)
{
  if (hasParam(index))
    plug_.EndInformHostOfParamChangeFromUI(index);
}

bool EditorPluginLink::sendMessage(int msgTag, int ctrlTag, int dataSize, const void* data)
{
  return plug_.SendArbitraryMsgFromUI(msgTag, ctrlTag, dataSize, data);
}

std::string EditorPluginLink::paramStringId(int index) const
{
  // The index is checked before the table lookup, and the lookup also depends on the edition, so
  // the same index must be read with the flag of the running plug-in.
  return hasParam(index) ? GetParamInfo(index, !plug_.IsInstrumentEdition()).stringId : std::string();
}

float EditorPluginLink::quantizePitchToScale(float semitones, int mode, int scale) const
{
  return QuantizePitchToScale(semitones, mode, scale);
}
