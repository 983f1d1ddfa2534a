// Reading and writing bindings as controllers.json objects.
#include "controllers/kelvaro/BindingJson.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvaro
{
namespace
{
using nlohmann::json;

// A member as an int within [lo, hi]; absent gives the default, anything else none.
std::optional<int> IntMember(const json& object, const char* key, int fallback, int lo, int hi)
{
  const auto found = object.find(key);
  if (found == object.end())
    return fallback;
  if (found->is_number_integer())
  {
    // Large unsigned values are capped before the cast so they cannot wrap to negative.
    // 18446744073709551615 would otherwise become -1, which is a legal msbCC; capped at 2^40 it
    // fails the range check.
    const int64_t v = found->is_number_unsigned()
                        ? static_cast<int64_t>(std::min<uint64_t>(found->get<uint64_t>(), uint64_t{1} << 40))
                        : found->get<int64_t>();
    if (v >= lo && v <= hi)
      return static_cast<int>(v);
  }
  else if (found->is_number_float())
  {
    // A hand-edited 5.0 is 5; 5.5 or a value out of range is not a controller number.
    const double v = found->get<double>();
    if (std::isfinite(v) && v == std::floor(v) && v >= lo && v <= hi)
      return static_cast<int>(v);
  }
  // Strings, booleans and null end here too, so a member of the wrong type is an error and not a
  // default.
  return std::nullopt;
}

std::optional<float> FloatMember(const json& object, const char* key, float fallback)
{
  const auto found = object.find(key);
  if (found == object.end())
    return fallback;
  if (!found->is_number())
    return std::nullopt;
  const double v = found->get<double>();
  // Infinities, NaN and magnitudes above a million are refused; what passes always fits a float.
  if (!std::isfinite(v) || std::fabs(v) > 1.0e6)
    return std::nullopt;
  return static_cast<float>(v);
}

// A string member, or the fallback when absent or not a string.
std::string StringMember(const json& object, const char* key, const std::string& fallback)
{
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return fallback;
  return found->get<std::string>();
}

void LogDropped(const std::string& param, const char* why)
{
  std::fprintf(stderr, "[Controllers] dropped binding of \"%s\" from controllers.json: %s\n", param.c_str(), why);
}
}  // namespace

// These names must match the ones ReadBindingJson compares against. A value outside the
// enumerators is written as "linear".
const char* CurveName(Curve curve)
{
  switch (curve)
  {
    case Curve::Log: return "log";
    case Curve::Exp: return "exp";
    case Curve::Linear: break;
  }
  return "linear";
}

std::optional<BindingSource> ReadBindingSourceJson(const json& source)
{
  if (!source.is_object())
    return std::nullopt;
  // A missing type means "cc", and any type other than "arc" or "encoder" also falls through to
  // the controller branch. An empty object thus reads as channel 1, cc 0.
  const std::string type = StringMember(source, "type", "cc");
  if (type == "arc")
  {
    const auto ring = IntMember(source, "ring", 0, 0, kMaxArcRing);
    if (!ring)
      return std::nullopt;
    return ArcRingSource{*ring};
  }
  if (type == "encoder")
  {
    const auto bank = IntMember(source, "bank", 0, 0, kMaxEncoderBank);
    const auto index = IntMember(source, "index", 0, 0, kMaxEncoderIndex);
    if (!bank || !index)
      return std::nullopt;
    return EncoderSource{*bank, *index};
  }
  const auto channel = IntMember(source, "channel", 1, 1, 16);
  const auto cc = IntMember(source, "cc", 0, 0, 127);
  if (!channel || !cc)
    return std::nullopt;
  return CCSource{*channel, *cc};
}

std::optional<Binding> ReadBindingJson(const json& element)
{
  // Besides filtering, this check guards element["source"] below: on a const object, operator[]
  // requires the key to exist.
  if (!element.is_object() || !element.contains("source"))
    return std::nullopt;
  const auto paramMember = element.find("param");
  // Tested separately because StringMember would turn a non-string into "", and the binding would
  // then vanish without a log line.
  if (paramMember != element.end() && !paramMember->is_string())
  {
    LogDropped("?", "the parameter id is not a string");
    return std::nullopt;
  }
  Binding b;
  b.param = StringMember(element, "param", "");
  if (b.param.empty())
    return std::nullopt;
  const auto source = ReadBindingSourceJson(element["source"]);
  if (!source)
  {
    LogDropped(b.param, "its source is malformed or out of range");
    return std::nullopt;
  }
  b.source = *source;
  const std::string curve = StringMember(element, "curve", "linear");
  // Unknown names for curve, value mode or resolution fall back to the default instead of dropping
  // the binding, unlike numbers out of range.
  b.curve = curve == "log" ? Curve::Log : curve == "exp" ? Curve::Exp : Curve::Linear;
  const auto rangeMin = FloatMember(element, "rangeMin", 0.f);
  const auto rangeMax = FloatMember(element, "rangeMax", 1.f);
  if (!rangeMin || !rangeMax)
  {
    LogDropped(b.param, "its range is not a finite number");
    return std::nullopt;
  }
  b.rangeMin = *rangeMin;
  b.rangeMax = *rangeMax;
  const std::string mode = StringMember(element, "valueMode", "absolute");
  b.valueMode = mode == "relative-twos"     ? ValueMode::RelativeTwos
                : mode == "relative-offset" ? ValueMode::RelativeOffset
                                            : ValueMode::Absolute;
  b.resolution = StringMember(element, "resolution", "7bit") == "14bit" ? Resolution::Bits14 : Resolution::Bits7;
  // An explicit -1 is accepted and means the same as leaving the member out.
  const auto msb = IntMember(element, "msbCC", -1, -1, 127);
  const auto lsb = IntMember(element, "lsbCC", -1, -1, 127);
  if (!msb || !lsb)
  {
    LogDropped(b.param, "its controller numbers are out of range");
    return std::nullopt;
  }
  b.msbCC = *msb;
  b.lsbCC = *lsb;
  return b;
}

BindingRegistry::List ReadBindingListJson(const json& array)
{
  BindingRegistry::List list;
  if (!array.is_array())
    return list;
  // Appends directly rather than through BindingRegistry::add, so nothing is merged here.
  for (const json& element : array)
    if (auto b = ReadBindingJson(element))
      list.push_back(std::move(*b));
  return list;
}

json ParseJsonText(const std::string& text)
{
  // A cheap bracket count outside strings first: the parser would build every level of a deeply nested text
  // (millions of "[" cost seconds and hundreds of megabytes) before finding anything wrong with it.
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text)
  {
    if (inString)
    {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    }
    else if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
    {
      // 32 open levels pass and the 33rd is refused.
      if (++depth > kMaxJsonNesting)
        return json(json::value_t::discarded);
    }
    else if ((c == ']' || c == '}') && depth > 0)
      --depth;
  }
  // The false turns exceptions off, so a syntax error comes back as a discarded value. Mismatched
  // bracket kinds, which the count above does not notice, are caught here.
  return json::parse(text, nullptr, false);
}

bool ReadBindingRegistryJson(BindingRegistry& bindings, const json& root, std::string* problem)
{
  const auto note = [&](const std::string& why)
  {
    // Only the first problem is kept, so the caller should pass an empty string; one that already
    // holds text stays unchanged.
    if (problem && problem->empty())
      *problem = why;
  };
  // Cleared before any check, so the old bindings are gone even when this returns false.
  bindings.clear();
  if (!root.is_object())
    return false;
  const auto devices = root.find("devices");
  if (devices == root.end())
  {
    note("\"devices\" is missing");
    return true;
  }
  if (!devices->is_object())
  {
    note("\"devices\" is not an object");
    return true;
  }
  for (const auto& [device, array] : devices->items())
  {
    if (!array.is_array())
    {
      note("the bindings of \"" + device + "\" are not a list");
      continue;
    }
    // Creates the entry before any element is read, so a device whose list is empty or wholly
    // unreadable still exists and is saved again.
    bindings.clearDevice(device);
    for (const json& element : array)
      if (auto b = ReadBindingJson(element))
        bindings.add(device, *b);
  }
  return true;
}

json WriteBindingSourceJson(const BindingSource& source)
{
  json out = json::object();
  if (const auto* arc = std::get_if<ArcRingSource>(&source))
  {
    out["type"] = "arc";
    out["ring"] = arc->ring;
  }
  else if (const auto* cc = std::get_if<CCSource>(&source))
  {
    out["type"] = "cc";
    out["channel"] = cc->channel;
    out["cc"] = cc->cc;
  }
  else
  {
    const auto& enc = std::get<EncoderSource>(source);
    out["type"] = "encoder";
    out["bank"] = enc.bank;
    out["index"] = enc.index;
  }
  return out;
}

// Members left out are those holding the defaults that ReadBindingJson fills in, so the two sets
// of defaults must stay the same or saved bindings would change meaning.
json WriteBindingJson(const Binding& b)
{
  json out = json::object();
  out["source"] = WriteBindingSourceJson(b.source);
  out["param"] = b.param;
  out["curve"] = CurveName(b.curve);
  // The float is widened exactly: 0.1f is written as 0.10000000149011612 and reads back as the
  // same float.
  out["rangeMin"] = static_cast<double>(b.rangeMin);
  out["rangeMax"] = static_cast<double>(b.rangeMax);
  if (b.valueMode == ValueMode::RelativeTwos)
    out["valueMode"] = "relative-twos";
  else if (b.valueMode == ValueMode::RelativeOffset)
    out["valueMode"] = "relative-offset";
  if (b.resolution == Resolution::Bits14)
    out["resolution"] = "14bit";
  if (b.msbCC != -1)
    out["msbCC"] = b.msbCC;
  if (b.lsbCC != -1)
    out["lsbCC"] = b.lsbCC;
  return out;
}

json WriteBindingListJson(const BindingRegistry::List& list)
{
  // Starts as an array, not null, so an empty list is written as [] and passes the reader's
  // is_array check.
  json out = json::array();
  for (const Binding& b : list)
    out.push_back(WriteBindingJson(b));
  return out;
}

std::string WriteBindingRegistryJson(const BindingRegistry& bindings)
{
  json root = json::object();
  // Likewise an object from the start: an empty registry gives {} and reads back without a problem
  // being noted.
  json devices = json::object();
  // The registry's map has no fixed order, but nlohmann::json sorts object keys by default, so
  // equal registries give the same text.
  for (const auto& [device, list] : bindings.devices())
    devices[device] = WriteBindingListJson(list);
  root["devices"] = std::move(devices);
  root["version"] = 1;
  return root.dump(2, ' ', false, json::error_handler_t::replace);
}
}  // namespace kelvaro
