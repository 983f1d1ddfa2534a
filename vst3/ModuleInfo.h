// What each plug-in module tells a VST3 host about itself: the factory and the one class of its edition.
#pragma once

#include "platform/iplug/IPlugConstants.h"
#include "platform/iplug/vst3/VST3Factory.h"

#include <cstdint>

// The four words of a class id: two fixed words, the maker code and the edition's plug-in code.
inline constexpr uint32_t kClassIdWord1 = 0xF2AEE70D;
inline constexpr uint32_t kClassIdWord2 = 0x00DE4F4E;
inline constexpr uint32_t kMakerCode = static_cast<uint32_t>(iplug::FourCC("Tslo"));

struct EditionInfo
{
  iplug::EEdition edition;
  const char* name;
  const char* subCategories;
  uint32_t pluginCode;
};

inline constexpr EditionInfo kEditions[] = {
  {iplug::EEdition::Instrument, "Quillfen", "Fx|Instrument", static_cast<uint32_t>(iplug::FourCC("Tsl2"))},
  {iplug::EEdition::Effect, "Quillfen FX", "Fx", static_cast<uint32_t>(iplug::FourCC("TsF2"))},
};

const EditionInfo& GetEditionInfo(iplug::EEdition edition);

// The factory and class records of one edition, texts as the host will read them.
iplug::VST3ClassDescription MakeClassDescription(iplug::EEdition edition);
