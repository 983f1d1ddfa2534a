// The factory and class information of both plug-in modules.
#include "vst3/ModuleInfo.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

#include <cstring>

const EditionInfo& GetEditionInfo(iplug::EEdition edition)
{
  return edition == iplug::EEdition::Effect ? kEditions[1] : kEditions[0];
}

iplug::VST3ClassDescription MakeClassDescription(iplug::EEdition edition)
{
  const EditionInfo& info = GetEditionInfo(edition);
  iplug::VST3ClassDescription d;
  d.vendor = "Kelvaro";
  d.url = "https://www.kelvaro.com";
  d.email = "support@kelvaro.com";
  d.factoryFlags = Steinberg::PFactoryInfo::kUnicode;

  // The SDK's own macro lays the words out in the byte order hosts on this platform expect.
  const Steinberg::TUID cid = INLINE_UID(kClassIdWord1, kClassIdWord2, kMakerCode, info.pluginCode);
  std::memcpy(d.cid, cid, sizeof(Steinberg::TUID));
  d.cardinality = Steinberg::PClassInfo::kManyInstances;
  d.category = "Audio Module Class";
  d.name = info.name;
  d.classFlags = Steinberg::Vst::kSimpleModeSupported;
  d.subCategories = info.subCategories;
  d.classVendor = "";
  d.version = "1.1.15";
  d.sdkVersion = "VST 3.8.1";
  return d;
}
