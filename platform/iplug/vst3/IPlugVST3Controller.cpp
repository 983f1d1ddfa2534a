// Controller side of the instance: parameter list, value texts and conversions through the plug-in's IParam
// rules, the bypass parameter, and the hidden parameters that carry MIDI controllers.
#include "platform/iplug/vst3/IPlugVST3.h"

#include "platform/iplug/vst3/VST3Guard.h"
#include "platform/iplug/vst3/VST3Strings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace iplug
{
namespace
{
// Counts the steps between values, not the values themselves: an enum with 4 texts gives 3. A
// result of 0 stands for a continuous parameter, which is also what the default branch returns
// when no usable step is set.
int32 StepCount(const IParam& param)
{
  switch (param.Type())
  {
    case IParam::kTypeBool: return 1;
    // An enum without texts would come out as -1, so the floor turns it into 0.
    case IParam::kTypeEnum: return std::max(param.NDisplayTexts() - 1, 0);
    case IParam::kTypeInt: return static_cast<int32>(std::lround(param.GetRange()));
    default:
      // A step of 0 would divide by zero below. With a range of 10 and a step of 0.5 the result is
      // 20, and rounding absorbs a quotient that lands just under a whole number.
      if (param.GetStepped() && param.GetStep() > 0.)
        return static_cast<int32>(std::lround(param.GetRange() / param.GetStep()));
      return 0;
  }
}

std::string Trim(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t");
  // Empty or all-blank text has to leave here, since substr would throw when asked to start at
  // npos.
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
  // The sizes are compared first because std::equal takes its length from a alone and would read
  // past the end of a shorter b.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) {
                      // std::tolower is undefined for negative values, which a plain char holding
                      // a UTF-8 byte can have, hence the casts.
                      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                    });
}

// The leading number of a text such as "-6.0 dB"; false when there is none.
bool ParseLeadingNumber(const std::string& text, double& value)
{
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // An end pointer that has not moved means no digits were read. strtod also accepts "inf" and
  // "nan" and overflows to infinity, so those are turned down too. Text after the number is
  // ignored, and value is overwritten even when the result is false.
  return end != begin && std::isfinite(value);
}
}  // namespace

// Rebuilds the list in a fixed order: plug-in parameters, bypass, then MIDI controllers channel by
// channel. A plug-in parameter's id is its index, which is why the methods below recognise one by
// comparing the id with NPlugParams(). The other ids differ from their position in the list.
void IPlugVST3::BuildParamRecords()
{
  mParamRecords.clear();
  mParamRecords.reserve(static_cast<size_t>(NPlugParams() + 1 + NMidiParams()));
  for (int i = 0; i < NPlugParams(); ++i)
  {
    const IParam& param = *mPlug->GetParam(i);
    int32 flags = param.GetCanAutomate() ? ParameterInfo::kCanAutomate : 0;
    if (param.Type() == IParam::kTypeEnum)
      flags |= ParameterInfo::kIsList;
    mParamRecords.push_back({static_cast<ParamID>(i), Utf8ToUtf16(param.GetNameForHost()),
                             Utf8ToUtf16(param.GetLabel()), StepCount(param), param.GetDefaultNormalized(), flags});
  }
  mParamRecords.push_back(
    {kBypassParamId, u"Bypass", u"", 1, 0., ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass});
  // Pitch bend defaults to 0.5 because AddMidiFromParam maps a value to value * 2 - 1, which makes
  // 0.5 a centred wheel. The other controllers rest at 0.
  for (int midiIndex = 0; midiIndex < NMidiParams(); ++midiIndex)
  {
    // Undoes the packing in getMidiControllerAssignment, so both must use the same layout.
    // Channels count from 0 here and from 1 in the title: index kMidiParamsPerChannel + 7 is
    // channel 1, controller 7, titled "MIDI Ch2 CC7".
    const int channel = midiIndex / kMidiParamsPerChannel;
    const int controller = midiIndex % kMidiParamsPerChannel;
    std::string title = "MIDI Ch" + std::to_string(channel + 1) + " ";
    title += controller == kAfterTouch  ? std::string("Pressure")
             : controller == kPitchBend ? std::string("Pitch Bend")
                                        : "CC" + std::to_string(controller);
    // Hosts write these from MIDI through IMidiMapping; they are not for automation lanes or generic editors.
    mParamRecords.push_back({kMidiParamFirstId + static_cast<ParamID>(midiIndex), Utf8ToUtf16(title), u"", 0,
                             controller == kPitchBend ? 0.5 : 0.,
                             ParameterInfo::kCanAutomate | ParameterInfo::kIsHidden});
  }
}

int32 PLUGIN_API IPlugVST3::getParameterCount() { return static_cast<int32>(mParamRecords.size()); }

// Takes a position in the record list, not a parameter id; the id is part of what it hands back.
tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
  if (paramIndex < 0 || paramIndex >= getParameterCount())
    return kInvalidArgument;
  const ParamRecord& record = mParamRecords[static_cast<size_t>(paramIndex)];
  info.id = record.id;
  CopyToField(info.title, record.title);
  CopyToField(info.shortTitle, record.title);
  CopyToField(info.units, record.units);
  info.stepCount = record.stepCount;
  info.defaultNormalizedValue = record.defaultNormalized;
  info.unitId = kRootUnitId;
  info.flags = record.flags;
  return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (string == nullptr)
                     return kInvalidArgument;
                   // std::clamp lets NaN through, so a non-finite value is replaced by 0 before
                   // any conversion sees it.
                   const double v = std::isfinite(valueNormalized) ? std::clamp(valueNormalized, 0., 1.) : 0.;
                   std::string text;
                   if (id < static_cast<ParamID>(NPlugParams()))
                   {
                     const IParam& param = *mPlug->GetParam(static_cast<int>(id));
                     // The display text is made from the plain value, so the normalized one is
                     // converted first.
                     text = param.GetDisplayText(param.FromNormalized(v));
                   }
                   else if (id == kBypassParamId)
                     text = v >= 0.5 ? "on" : "off";
                   else if (IsMidiParam(id))
                     text = std::to_string(static_cast<int>(std::lround(v * 127.)));
                   else
                     return kInvalidArgument;
                   // The capacity is counted in characters, not bytes, hence the division by the
                   // size of a TChar.
                   CopyToField(string, sizeof(String128) / sizeof(TChar), text);
                   return kResultOk;
                 });
}

// Reverses getParamStringByValue. The result is written only once the text has been understood, so
// a refused text leaves valueNormalized as the caller had it.
tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   if (string == nullptr)
                     return kInvalidArgument;
                   // Blanks around the text would defeat the whole-string comparison with "on" and
                   // "off" below.
                   const std::string text = Trim(Utf16ToUtf8(string, sizeof(String128) / sizeof(TChar)));
                   double number = 0.;
                   if (id < static_cast<ParamID>(NPlugParams()))
                   {
                     const IParam& param = *mPlug->GetParam(static_cast<int>(id));
                     const std::optional<double> plain = param.StringToValue(text);
                     if (!plain)
                       return kResultFalse;
                     valueNormalized = param.ToNormalized(*plain);
                     return kResultOk;
                   }
                   if (id == kBypassParamId)
                   {
                     // Takes the words getParamStringByValue produces, or a number split at 0.5:
                     // "1" switches bypass on and "0.3" switches it off.
                     if (EqualsIgnoringCase(text, "on") || EqualsIgnoringCase(text, "off"))
                       valueNormalized = EqualsIgnoringCase(text, "on") ? 1. : 0.;
                     else if (ParseLeadingNumber(text, number))
                       valueNormalized = number >= 0.5 ? 1. : 0.;
                     else
                       return kResultFalse;
                     return kResultOk;
                   }
                   if (IsMidiParam(id) && ParseLeadingNumber(text, number))
                   {
                     // The text is on the 0 to 127 scale used for display: "64" becomes about
                     // 0.504, and "200" is held at 1.
                     valueNormalized = std::clamp(number / 127., 0., 1.);
                     return kResultOk;
                   }
                   return kResultFalse;
                 });
}

// Bypass and MIDI controllers have no plain range of their own: their plain value is the
// normalized one, held within 0 to 1. The 0 to 127 scale exists only in their texts.
ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
  return Guarded(0.,
                 [&]
                 {
                   if (id < static_cast<ParamID>(NPlugParams()))
                     return mPlug->GetParam(static_cast<int>(id))->FromNormalized(valueNormalized);
                   return std::isfinite(valueNormalized) ? std::clamp(valueNormalized, 0., 1.) : 0.;
                 });
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
  return Guarded(0.,
                 [&]
                 {
                   if (id < static_cast<ParamID>(NPlugParams()))
                     return mPlug->GetParam(static_cast<int>(id))->ToNormalized(plainValue);
                   // A plain 64 for a MIDI controller therefore ends up as 1, not 64 / 127.
                   return std::isfinite(plainValue) ? std::clamp(plainValue, 0., 1.) : 0.;
                 });
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id)
{
  return Guarded(0.,
                 [&]
                 {
                   // What the host was told or set itself: a controller's moves that have not settled, or a glide's
                   // steps, read and passed back later would play them again. A host without a run loop hears what
                   // waits for it first, so it also learns where settled moves end while it only reads.
                   if (id < static_cast<ParamID>(NPlugParams()))
                   {
                     // The pump may call the host's handler before this returns. A host that reads
                     // a parameter from inside such a call starts no second pump, because
                     // PumpUIThread returns at once while one is under way.
                     PumpIfNoRunLoop();
                     return mPlug->HostView(static_cast<int>(id));
                   }
                   if (id == kBypassParamId)
                     return mBypass.load() ? 1. : 0.;
                   // The audio thread stores here as well, from AddMidiFromParam. Relaxed order is
                   // enough for a single value that no other data depends on.
                   if (IsMidiParam(id))
                     return mMidiParamValues[id - kMidiParamFirstId].load(std::memory_order_relaxed);
                   // An unknown id reads as 0, since the return type leaves no room for an error
                   // code.
                   return 0.;
                 });
}

tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
  return Guarded(kInternalError,
                 [&]() -> tresult
                 {
                   // Has to come before the clamp, which would pass NaN on to the parameter or the
                   // controller values.
                   if (!std::isfinite(value))
                     return kInvalidArgument;
                   value = std::clamp(value, 0., 1.);
                   if (id < static_cast<ParamID>(NPlugParams()))
                   {
                     // The controller and the processor share the parameter object: set it only when the host's value is new. A
                     // value the host holds, passed back whenever it comes, changes nothing.
                     const int paramIdx = static_cast<int>(id);
                     if (!mPlug->HostHolds(paramIdx, value))
                       mPlug->SetParameterFromHost(paramIdx, value, -1);
                   }
                   else if (id == kBypassParamId)
                     mBypass = value >= 0.5;
                   else if (IsMidiParam(id))
                   {
                     // No MIDI message is sent from here. The first array holds the current value,
                     // which later points in process calls overwrite. The second keeps what was
                     // set through this method, so that AddMidiFromParam can recognise a restored
                     // value the host sends again during a restore flush and not play it as a
                     // controller move.
                     mMidiParamValues[id - kMidiParamFirstId].store(value, std::memory_order_relaxed);
                     mMidiRestoredValues[id - kMidiParamFirstId].store(value, std::memory_order_relaxed);
                   }
                   else
                     return kInvalidArgument;
                   // Runs after the value is stored, so a host that answers a notification by
                   // reading the parameter back meets the new state.
                   PumpIfNoRunLoop();
                   return kResultOk;
                 });
}

tresult PLUGIN_API IPlugVST3::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                          CtrlNumber midiControllerNumber, ParamID& id)
{
  // Only the first event bus is mapped. On refusal id is left untouched.
  if (!HasMidiInput() || busIndex != 0 || channel < 0 || channel >= kMidiChannels || midiControllerNumber < 0 ||
      midiControllerNumber >= kMidiParamsPerChannel)
    return kResultFalse;
  // Pressure and pitch bend arrive as controller numbers too, so one formula covers them. Changing
  // it means changing the split in BuildParamRecords and AddMidiFromParam as well.
  id = kMidiParamFirstId + static_cast<ParamID>(channel * kMidiParamsPerChannel + midiControllerNumber);
  return kResultOk;
}
}  // namespace iplug
