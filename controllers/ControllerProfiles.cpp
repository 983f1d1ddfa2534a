// Contents of the built-in controller profiles.
#include "controllers/ControllerProfiles.h"

namespace
{
// Builds the arc and Twister default profiles as plain data, fresh on each call. Both carry the
// same product id but their own profile id. The Twister profile calls the bank builder twice, so
// its two banks differ only in label and colour.
constexpr const char* kProductId = "tessaloom-v2";
constexpr uint32_t kWhite15 = 0x0FFFFFFF;
}  // namespace

kelvaro::ControllerProfile DefaultArcProfile()
{
  kelvaro::ControllerProfile p;
  p.id = "tessaloom-arc4";
  p.productId = kProductId;
  p.arcRings = {
    {0, "V1Position", "Position", false, kWhite15},
    {1, "V1Size", "Size", false, kWhite15},
    {2, "V1Speed", "Speed", true, kWhite15},
    {3, "V1Macro", "Morph", false, kWhite15},
  };
  return p;
}

kelvaro::EncoderBank DefaultTwisterBank(const std::string& label, uint32_t colour)
{
  struct Row
  {
    const char* id;
    const char* label;
    int style;
  };
  static constexpr Row kRows[16] = {
    {"V1Position", "Position", 1},    {"V1Size", "Size", 1},         {"V1Speed", "Speed", 3},
    {"V1Pitch", "Pitch", 3},          {"V1Density", "Density", 1},   {"V1Jitter", "Jitter", 1},
    {"V1Spread", "Spread", 1},        {"V1Pan", "Pan", 3},           {"V1FilterCutoff", "Cutoff", 1},
    {"V1FilterResonance", "Reso", 1}, {"V1FilterDrive", "Drive", 1}, {"V1FilterEnvDepth", "EnvDepth", 3},
    {"MacroKnob", "Morph", 1},        {"MorphLfoRate", "Rate", 1},   {"DelayMix", "DelayMix", 1},
    {"ReverbMix", "ReverbMix", 1},
  };
  kelvaro::EncoderBank bank;
  bank.label = label;
  // The row index doubles as the encoder number, so reordering kRows moves parameters to other
  // encoders: row 12 puts Morph on encoder 12. Each mapping spans the full range 0 to 1.
  for (int i = 0; i < 16; ++i)
    bank.mappings.push_back({i, kRows[i].id, kRows[i].label, 0.f, 1.f, colour, kRows[i].style});
  return bank;
}

kelvaro::ControllerProfile DefaultTwisterProfile()
{
  kelvaro::ControllerProfile p;
  p.id = "tessaloom-twister";
  p.productId = kProductId;
  // The colour number sits in the top byte: 0x47 is 71 and 0x2A is 42.
  p.encoderBanks = {DefaultTwisterBank("Layer 1", 0x47000000), DefaultTwisterBank("Layer 2", 0x2A000000)};
  return p;
}
