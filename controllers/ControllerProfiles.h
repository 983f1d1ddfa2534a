// The product's built-in controller profiles: the arc's first page and the Twister's two layer banks.
#pragma once

#include "controllers/kelvaro/ControllerEvents.h"

#include <cstdint>
#include <string>

// "tessaloom-arc4": Position, Size, Speed and Morph of layer 1 on rings 0..3.
kelvaro::ControllerProfile DefaultArcProfile();
// "tessaloom-twister": "Layer 1" (colour 71) and "Layer 2" (colour 42), both naming layer 1's ids.
kelvaro::ControllerProfile DefaultTwisterProfile();
// The 16 encoders of one bank, all in the given colour.
kelvaro::EncoderBank DefaultTwisterBank(const std::string& label, uint32_t colour);
