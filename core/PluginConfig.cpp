// Settings of the instrument and effect editions.
#include "core/PluginConfig.h"

// Fills one settings record for either edition; only the names, the unique ID and MIDI input
// depend on which it is.
PluginConfig MakeConfig(int nParams, int nPresets, iplug::EEdition edition)
{
  const bool effect = edition == iplug::EEdition::Effect;
  PluginConfig config;
  config.nParams = nParams;
  config.nPresets = nPresets;
  config.channelIOStr = "1-2 2-2";
  config.pluginName = effect ? "Quillfen FX" : "Quillfen";
  config.productName = config.pluginName;
  config.mfrName = "Kelvaro";
  // The low two bytes are minor and patch, 0x0F being 15, so a patch above 255 would carry into
  // the minor.
  config.vendorVersion = 0x1010F;  // 1.1.15
  // Hosts recognise a plug-in in saved projects by this ID, so the editions need different ones
  // and neither may change.
  config.uniqueID = effect ? iplug::FourCC("TsF2") : iplug::FourCC("Tsl2");
  config.mfrID = iplug::FourCC("Tslo");
  config.latency = 0;  // the real latency is reported at reset
  config.plugDoesMidiIn = !effect;
  config.plugDoesMidiOut = true;
  config.plugDoesMPE = false;
  config.plugDoesChunks = true;
  config.plugType = 0;
  config.plugHasUI = true;
  // The opening size has to stay within the limits below.
  config.plugWidth = 1280;
  config.plugHeight = 752;
  config.plugMinWidth = 680;
  config.plugMaxWidth = 2400;
  config.plugMinHeight = 660;
  config.plugMaxHeight = 1500;
  config.plugHostResize = true;
  config.bundleID = "";
  config.appGroupID = "";
  return config;
}
