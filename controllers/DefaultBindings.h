// The shipped binding sets of generic MIDI controllers, the OXI E16 (7-bit and 14-bit) and the Faderfox UC4, and
// the merges that bring a device's bindings in line with them without losing the user's own.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <string>
#include <utility>
#include <vector>

// Any thread; every list is built fresh and returned by value.
bool IsLogCurveParam(const std::string& id);
kelvaro::BindingRegistry::List DefaultGenericMidiBindings();
kelvaro::BindingRegistry::List DefaultCCBindings7Bit();
kelvaro::BindingRegistry::List DefaultCCBindings14Bit();
kelvaro::BindingRegistry::List DefaultFaderfoxBindings();
void AddFaderfoxMapping(kelvaro::BindingRegistry::List& list, int cc, const std::string& id);
// The store's defaults: generic MIDI and the 7-bit OXI set; none for other devices.
kelvaro::BindingRegistry::List DefaultBindingsForDevice(const std::string& device);

// The Faderfox toggle buttons on channel 10: controller number and parameter id.
const std::vector<std::pair<int, std::string>>& ToggleTargetParams();

// True only for an "oxi-e16" controller binding whose parameter is the 7-bit default of its source.
bool IsDefaultOxiBinding(const std::string& device, const kelvaro::Binding& binding);

// Each default controller source once, paired with the first binding of `chosen` on it (or none).
struct PairedBinding
{
  kelvaro::CCSource source;
  const kelvaro::Binding* chosen = nullptr;
};
void CollectPairedBindings(std::vector<PairedBinding>& out, const kelvaro::BindingRegistry::List& chosen,
                           const kelvaro::BindingRegistry::List& list);

// The caller holds the lock that guards the registry.
void ApplyOxiDefaults(kelvaro::BindingRegistry& registry, bool use14Bit);
void ApplyFaderfoxDefaults(kelvaro::BindingRegistry& registry);
