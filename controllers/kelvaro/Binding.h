// One controller binding (a physical control tied to a parameter id and its value law) and the per-device registry.
#pragma once

#include "controllers/kelvaro/BindingSource.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvaro
{
enum class Curve : int32_t
{
  Linear = 0,
  Log = 1,
  Exp = 2,
};

enum class ValueMode : int32_t
{
  Absolute = 0,
  RelativeTwos = 1,
  RelativeOffset = 2,
};

enum class Resolution : int32_t
{
  Bits7 = 0,
  Bits14 = 1,
};

struct Binding
{
  BindingSource source{ArcRingSource{0}};
  std::string param;
  Curve curve = Curve::Linear;
  // rangeMin above rangeMax works the parameter in reverse; the result is clamped where it is applied.
  float rangeMin = 0.f;
  float rangeMax = 1.f;
  ValueMode valueMode = ValueMode::Absolute;
  Resolution resolution = Resolution::Bits7;
  // As the user gave it; dispatch takes the MSB from the source. -1: none given.
  int32_t msbCC = -1;
  // -1: the MSB number + 32.
  int32_t lsbCC = -1;
};

bool BindingSourceEquals(const BindingSource& a, const BindingSource& b);
// Every field equal; sources by BindingSourceEquals.
bool operator==(const Binding& a, const Binding& b);

// Bindings of every device, one ordered list per device id. No lock: the owner guards it. Returned pointers and
// references point into the registry and are valid only until it changes.
class BindingRegistry
{
public:
  using List = std::vector<Binding>;

  // Rebinds the first binding with an equal source in place, else appends.
  void add(const std::string& device, const Binding& binding);
  // A shared empty list for a device without an entry; never creates one.
  const List& bindingsFor(const std::string& device) const;
  const Binding* findBySource(const std::string& device, const BindingSource& source) const;
  const Binding* findByParam(const std::string& device, const std::string& param) const;
  // Only an explicit lsbCC matches; the implicit MSB + 32 partner is the dispatcher's.
  const Binding* findByLsb(const std::string& device, int channel, int cc) const;
  // Removes every binding with an equal source, keeping the others in order.
  void removeBySource(const std::string& device, const BindingSource& source);

  // Erases the device's list (the entry stays, so the device is still written out, with no bindings).
  void clearDevice(const std::string& device);
  void clear() { mDevices.clear(); }
  const std::unordered_map<std::string, List>& devices() const { return mDevices; }
  friend bool operator==(const BindingRegistry& a, const BindingRegistry& b) { return a.mDevices == b.mDevices; }

private:
  std::unordered_map<std::string, List> mDevices;
};
}  // namespace kelvaro
