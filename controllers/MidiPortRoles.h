// What the plug-in's own MIDI port watch does with a port, decided by the port's name.
#pragma once

#include <cstdint>
#include <string>

enum class MidiPortRole : uint8_t
{
  Generic = 0,
  Pedal = 1,  // FS-1-WL foot pedal
  OxiE16 = 2,
  Twister = 3,  // MIDI Fighter Twister: its driver in the controller runtime handles it
  Faderfox = 4,  // Faderfox UC4
};

// The first test that holds, in this order: "FS-1-WL", "OXI E16", "Twister" (each case-sensitive), then the
// Faderfox UC4 test; otherwise generic. Only a name that identifies the OXI E16 gets its role, because that role
// sends the E16's vendor set-up messages to the port.
MidiPortRole ClassifyMidiPort(const std::string& name);
