// A binding of a MIDI control change to a parameter, as the kelvaro tests build them.
#pragma once

#include "controllers/kelvaro/Binding.h"

#include <string>

inline kelvaro::Binding CC(int channel, int cc, const std::string& param)
{
  kelvaro::Binding b;
  b.source = kelvaro::CCSource{channel, cc};
  b.param = param;
  return b;
}
