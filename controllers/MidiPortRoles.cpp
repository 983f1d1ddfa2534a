// Port roles by name.
#include "controllers/MidiPortRoles.h"

#include "controllers/kelvaro/ControllerRuntime.h"

// Returns at the first match, so a name containing both "OXI E16" and "Twister" gives OxiE16; the
// Faderfox test sees only names the substring searches missed.
MidiPortRole ClassifyMidiPort(const std::string& name)
{
  if (name.find("FS-1-WL") != std::string::npos)
    return MidiPortRole::Pedal;
  if (name.find("OXI E16") != std::string::npos)
    return MidiPortRole::OxiE16;
  if (name.find("Twister") != std::string::npos)
    return MidiPortRole::Twister;
  if (kelvaro::MatchesFaderfoxPort(name))
    return MidiPortRole::Faderfox;
  return MidiPortRole::Generic;
}
