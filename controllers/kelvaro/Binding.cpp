// Binding source comparison and the per-device binding registry.
#include "controllers/kelvaro/Binding.h"

#include <algorithm>

namespace kelvaro
{
bool BindingSourceEquals(const BindingSource& a, const BindingSource& b)
{
  // Once the kinds are known to match, the std::get calls on b below cannot throw.
  if (a.index() != b.index())
    return false;
  if (const auto* arc = std::get_if<ArcRingSource>(&a))
    return arc->ring == std::get<ArcRingSource>(b).ring;
  if (const auto* cc = std::get_if<CCSource>(&a))
  {
    const auto& other = std::get<CCSource>(b);
    return cc->channel == other.channel && cc->cc == other.cc;
  }
  // Encoder is the only alternative left. A new kind of source needs its own branch above, or this
  // std::get would throw for it.
  const auto& enc = std::get<EncoderSource>(a);
  const auto& other = std::get<EncoderSource>(b);
  return enc.bank == other.bank && enc.index == other.index;
}

// Ranges are compared exactly, without a tolerance.
bool operator==(const Binding& a, const Binding& b)
{
  return BindingSourceEquals(a.source, b.source) && a.param == b.param && a.curve == b.curve &&
         a.rangeMin == b.rangeMin && a.rangeMax == b.rangeMax && a.valueMode == b.valueMode &&
         a.resolution == b.resolution && a.msbCC == b.msbCC && a.lsbCC == b.lsbCC;
}

void BindingRegistry::add(const std::string& device, const Binding& binding)
{
  // Creates the device's entry if there is none.
  List& list = mDevices[device];
  for (Binding& existing : list)
  {
    if (BindingSourceEquals(existing.source, binding.source))
    {
      // Overwriting in place keeps the list order, which decides what findByParam returns first.
      existing = binding;
      return;
    }
  }
  list.push_back(binding);
}

const BindingRegistry::List& BindingRegistry::bindingsFor(const std::string& device) const
{
  // Gives the returned reference something lasting to refer to when the device is unknown.
  static const List kEmpty;
  const auto found = mDevices.find(device);
  return found == mDevices.end() ? kEmpty : found->second;
}

const Binding* BindingRegistry::findBySource(const std::string& device, const BindingSource& source) const
{
  for (const Binding& b : bindingsFor(device))
    if (BindingSourceEquals(b.source, source))
      return &b;
  return nullptr;
}

const Binding* BindingRegistry::findByParam(const std::string& device, const std::string& param) const
{
  // Several sources may drive one parameter; the earliest in the list wins.
  for (const Binding& b : bindingsFor(device))
    if (b.param == param)
      return &b;
  return nullptr;
}

const Binding* BindingRegistry::findByLsb(const std::string& device, int channel, int cc) const
{
  for (const Binding& b : bindingsFor(device))
  {
    const auto* src = std::get_if<CCSource>(&b.source);
    // With source channel 1, cc 1 and lsbCC 33, a 14-bit binding is found by channel 1, cc 33. The
    // check for 0 or more keeps an unset lsbCC of -1 from matching a cc of -1.
    if (src != nullptr && b.resolution == Resolution::Bits14 && src->channel == channel && b.lsbCC >= 0 &&
        b.lsbCC == cc)
      return &b;
  }
  return nullptr;
}

void BindingRegistry::removeBySource(const std::string& device, const BindingSource& source)
{
  const auto found = mDevices.find(device);
  if (found == mDevices.end())
    return;
  std::erase_if(found->second, [&](const Binding& b) { return BindingSourceEquals(b.source, source); });
}

// Indexing creates a missing entry, which ReadBindingRegistryJson relies on to keep devices that
// have no bindings.
void BindingRegistry::clearDevice(const std::string& device) { mDevices[device].clear(); }
}  // namespace kelvaro
