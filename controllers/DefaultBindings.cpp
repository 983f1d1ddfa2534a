// Default binding tables and their merges into a device's live bindings.
#include "controllers/DefaultBindings.h"

#include <array>
#include <string_view>

using kelvaro::Binding;
using kelvaro::BindingRegistry;
using kelvaro::CCSource;

namespace
{
// Holds the shipped controller layouts as tables, expands them into binding lists and merges those
// lists into a registry. In this table the index is the controller number, and three sets read it:
// generic MIDI takes entries 0 to 15, the UC4 encoders 0 to 22, and the 7-bit OXI layout all 51.
// Inserting or reordering an entry therefore shifts controllers in each of them, and also changes
// which stored bindings IsDefaultOxiBinding recognises. The Apply functions look up each default
// source in the registry and add, replace or remove only where the binding found there passes
// their tests.
constexpr std::array<std::string_view, 51> kDefaultCCBindings7Bit = {
  "V1Position",
  "V1Size",
  "V1Speed",
  "V1Pitch",
  "V1Density",
  "V1Jitter",
  "V1Spread",
  "V1GrainLevel",
  "V2Position",
  "V2Size",
  "V2Speed",
  "V2Pitch",
  "V2Density",
  "V2Jitter",
  "V2Spread",
  "V2GrainLevel",
  "V1FilterCutoff",
  "V1FilterResonance",
  "V1FilterDrive",
  "V1MorphAmount",
  "V1MorphLfoRate",
  "V1PitchRandom",
  "V1ReverseProb",
  "V2FilterCutoff",
  "V2FilterResonance",
  "V2FilterDrive",
  "V2MorphAmount",
  "V2MorphLfoRate",
  "V2PitchRandom",
  "V2ReverseProb",
  "V1FormantShift",
  "V1SpectralTilt",
  "V2FormantShift",
  "V2SpectralTilt",
  "V1SubLevel",
  "V2SubLevel",
  "DelayTimeL",
  "DelayTimeR",
  "DelayFeedback",
  "DelayTone",
  "DelayMix",
  "ReverbSize",
  "ReverbDamping",
  "ReverbTone",
  "ReverbShimmer",
  "ReverbMix",
  "MasterFilterCutoff",
  "MasterFilterResonance",
  "MasterFilterDrive",
  "OutputGain",
  "DryWet",
};

// 14-bit on 0..31 (LSB on +32), 7-bit on 64..82.
constexpr std::array<std::string_view, 32> k14BitHighRes = {
  "V1Position",
  "V1Size",
  "V1Speed",
  "V1Pitch",
  "V1Density",
  "V1Spread",
  "V1GrainLevel",
  "V2Position",
  "V2Size",
  "V2Speed",
  "V2Pitch",
  "V2Density",
  "V2Spread",
  "V2GrainLevel",
  "V1FilterCutoff",
  "V1FilterResonance",
  "V2FilterCutoff",
  "V2FilterResonance",
  "V1FormantShift",
  "V1SpectralTilt",
  "V2FormantShift",
  "V2SpectralTilt",
  "DelayTimeL",
  "DelayTimeR",
  "DelayFeedback",
  "ReverbSize",
  "ReverbDamping",
  "ReverbTone",
  "MasterFilterCutoff",
  "MasterFilterResonance",
  "OutputGain",
  "DryWet",
};
// The index plus 64 is the controller number, because 0 to 31 carry the MSBs and 32 to 63 their
// LSBs. DelayMix at index 15 lands on CC 79. No id may appear in both 14-bit tables, or one
// parameter would get two controllers.
constexpr std::array<std::string_view, 19> k14BitLowRes = {
  "V1Jitter",      "V2Jitter",      "V1FilterDrive", "V1MorphAmount",     "V1MorphLfoRate",
  "V1PitchRandom", "V1ReverseProb", "V2FilterDrive", "V2MorphAmount",     "V2MorphLfoRate",
  "V2PitchRandom", "V2ReverseProb", "V1SubLevel",    "V2SubLevel",        "DelayTone",
  "DelayMix",      "ReverbShimmer", "ReverbMix",     "MasterFilterDrive",
};

struct LayerTarget
{
  std::string_view id;
  int channel;
  int cc;
};

// Builds the encoder rows of the UC4 once, on first use; C++ makes that initialisation
// thread-safe. The string views point at literals, so they stay valid as long as the program runs.
const std::vector<LayerTarget>& LayerTargetParams()
{
  static const std::vector<LayerTarget> rows = []
  {
    std::vector<LayerTarget> r;
    for (int cc = 0; cc <= 22; ++cc)
      r.push_back({kDefaultCCBindings7Bit[static_cast<size_t>(cc)], 7, cc});
    const std::string_view layer2[] = {"V2FilterCutoff", "V2FilterResonance", "V2FilterDrive", "V2MorphAmount",
                                       "V2MorphLfoRate", "V2PitchRandom",     "V2ReverseProb"};
    // Layer 2 starts at CC 24 and leaves CC 23 free, one above its place in the 7-bit table, where
    // V2FilterCutoff has index 23. That offset is why these ids are listed again instead of being
    // read from the table.
    for (int i = 0; i < 7; ++i)
      r.push_back({layer2[i], 7, 24 + i});
    const std::string_view spectral[] = {"V1FormantShift", "V1SpectralTilt", "V2FormantShift",
                                         "V2SpectralTilt", "V1SubLevel",     "V2SubLevel"};
    for (int i = 0; i < 6; ++i)
      r.push_back({spectral[i], 8, i});
    const std::string_view globals[] = {
      "DelayTimeL",        "DelayTimeR", "DelayFeedback", "DelayTone", "DelayMix",           "ReverbSize",
      "ReverbDamping",     "ReverbTone", "ReverbShimmer", "ReverbMix", "MasterFilterCutoff", "MasterFilterResonance",
      "MasterFilterDrive", "OutputGain", "DryWet"};
    // The globals share channel 8 with the spectral and sub rows on CC 0 to 5, so they start at 8
    // and end at CC 22 with DryWet.
    for (int i = 0; i < 15; ++i)
      r.push_back({globals[i], 8, 8 + i});
    return r;
  }();
  return rows;
}

// The index is the controller number on channel 10. The eight rows fill CC 0 to 7 and LayerBalance
// follows on CC 8, so a ninth row here would collide with it.
const std::vector<std::string>& FaderfoxMixerRows()
{
  static const std::vector<std::string> rows = {"V1LayerTrim",   "V2LayerTrim", "V1Macro",   "V2Macro",
                                                "DelayFeedback", "DelayMix",    "ReverbMix", "OutputGain"};
  return rows;
}

// With logRule set, the curve becomes logarithmic only for the ids IsLogCurveParam accepts;
// otherwise the binding keeps its default curve.
Binding MakeCC(int channel, int cc, std::string_view id, bool logRule)
{
  Binding b;
  b.source = CCSource{channel, cc};
  b.param = std::string(id);
  if (logRule && IsLogCurveParam(b.param))
    b.curve = kelvaro::Curve::Log;
  return b;
}

// Returns the first match in list order, or null. The pointer refers into the list, so the list
// must outlive it and stay unchanged.
const Binding* FindCC(const BindingRegistry::List& list, const CCSource& src)
{
  for (const Binding& b : list)
    if (kelvaro::BindingSourceEquals(b.source, src))
      return &b;
  return nullptr;
}

// Curve, range and value mode are left out, so a default whose range was edited still counts as
// the same default. The LSB controller matters only for 14-bit bindings.
bool SameDefault(const Binding& a, const Binding& b)
{
  return a.param == b.param && a.resolution == b.resolution &&
         (a.resolution != kelvaro::Resolution::Bits14 || a.lsbCC == b.lsbCC);
}
}  // namespace

bool IsLogCurveParam(const std::string& id)
{
  return id == "V1Size" || id == "V1Density" || id == "V2Size" || id == "V2Density" || id == "V1FilterCutoff" ||
         id == "V2FilterCutoff" || id == "MasterFilterCutoff";
}

BindingRegistry::List DefaultGenericMidiBindings()
{
  BindingRegistry::List list;
  for (int cc = 0; cc < 16; ++cc)
  {
    Binding b = MakeCC(1, cc, kDefaultCCBindings7Bit[static_cast<size_t>(cc)], false);
    // Within the first 16 table entries these are CC 1, 4, 9 and 12.
    if (b.param == "V1Size" || b.param == "V1Density" || b.param == "V2Size" || b.param == "V2Density")
      b.curve = kelvaro::Curve::Log;
    list.push_back(std::move(b));
  }
  return list;
}

BindingRegistry::List DefaultCCBindings7Bit()
{
  BindingRegistry::List list;
  for (size_t cc = 0; cc < kDefaultCCBindings7Bit.size(); ++cc)
    list.push_back(MakeCC(5, static_cast<int>(cc), kDefaultCCBindings7Bit[cc], true));
  return list;
}

BindingRegistry::List DefaultCCBindings14Bit()
{
  BindingRegistry::List list;
  for (size_t cc = 0; cc < k14BitHighRes.size(); ++cc)
  {
    Binding b = MakeCC(5, static_cast<int>(cc), k14BitHighRes[cc], true);
    b.resolution = kelvaro::Resolution::Bits14;
    // The LSB partner is always 32 above: V2Size has its MSB on CC 8 and its LSB on CC 40.
    b.lsbCC = static_cast<int>(cc) + 32;
    list.push_back(std::move(b));
  }
  for (size_t i = 0; i < k14BitLowRes.size(); ++i)
    list.push_back(MakeCC(5, 64 + static_cast<int>(i), k14BitLowRes[i], true));
  return list;
}

void AddFaderfoxMapping(BindingRegistry::List& list, int cc, const std::string& id)
{
  list.push_back(MakeCC(10, cc, id, false));
}

const std::vector<std::pair<int, std::string>>& ToggleTargetParams()
{
  static const std::vector<std::pair<int, std::string>> rows = {
    {16, "GlobalPlay"}, {17, "V1Freeze"},          {18, "V2Freeze"},     {19, "V1Mute"},
    {20, "V2Mute"},     {21, "DelayInfiniteLoop"}, {22, "ReverbFreeze"},
  };
  return rows;
}

BindingRegistry::List DefaultFaderfoxBindings()
{
  BindingRegistry::List list;
  for (const LayerTarget& row : LayerTargetParams())
  {
    Binding b = MakeCC(row.channel, row.cc, row.id, true);
    // Only the encoder rows on channels 7 and 8 send relative steps. The channel 10 bindings added
    // below keep the default value mode.
    b.valueMode = kelvaro::ValueMode::RelativeTwos;
    list.push_back(std::move(b));
  }
  const auto& mixer = FaderfoxMixerRows();
  for (size_t i = 0; i < mixer.size(); ++i)
    list.push_back(MakeCC(10, static_cast<int>(i), mixer[i], false));
  AddFaderfoxMapping(list, 8, "LayerBalance");
  for (const auto& [cc, id] : ToggleTargetParams())
    list.push_back(MakeCC(10, cc, id, false));
  return list;
}

// A "faderfox-uc4" device gets the empty list here; its set reaches a registry through
// ApplyFaderfoxDefaults.
BindingRegistry::List DefaultBindingsForDevice(const std::string& device)
{
  if (device == "generic-midi")
    return DefaultGenericMidiBindings();
  if (device == "oxi-e16")
    return DefaultCCBindings7Bit();
  return {};
}

// Compares only the parameter id, not the resolution: a 14-bit V1Position on CC 0 passes too, so a
// caller that needs the 7-bit default must check the resolution itself. The range test on the
// controller number has to come before the table lookup.
bool IsDefaultOxiBinding(const std::string& device, const Binding& binding)
{
  if (device != "oxi-e16")
    return false;
  const auto* src = std::get_if<CCSource>(&binding.source);
  if (src == nullptr || src->channel != 5 || src->cc < 0 || src->cc >= static_cast<int>(kDefaultCCBindings7Bit.size()))
    return false;
  return binding.param == kDefaultCCBindings7Bit[static_cast<size_t>(src->cc)];
}

// Appends to `out` and skips sources already in it, so calling it once per layout yields their
// union. The stored pointers refer into `chosen`, which must outlive `out`.
void CollectPairedBindings(std::vector<PairedBinding>& out, const BindingRegistry::List& chosen,
                           const BindingRegistry::List& list)
{
  for (const Binding& b : list)
  {
    const auto* src = std::get_if<CCSource>(&b.source);
    if (src == nullptr)
      continue;
    bool seen = false;
    for (const PairedBinding& p : out)
      seen = seen || (p.source.channel == src->channel && p.source.cc == src->cc);
    if (!seen)
      out.push_back({*src, FindCC(chosen, *src)});
  }
}

// Walks the sources of both layouts, because switching must also clear defaults that exist only in
// the other one. Going to 14-bit, the 7-bit DelayMix on CC 40 has no chosen partner and is
// removed, which frees CC 40 as the LSB of CC 8; DelayMix is added on CC 79 if that is free. Going
// back reverses this. A binding to a parameter that is neither layout's default for its source
// stays.
void ApplyOxiDefaults(BindingRegistry& registry, bool use14Bit)
{
  const BindingRegistry::List l7 = DefaultCCBindings7Bit();
  const BindingRegistry::List l14 = DefaultCCBindings14Bit();
  const BindingRegistry::List& chosen = use14Bit ? l14 : l7;
  std::vector<PairedBinding> sources;
  CollectPairedBindings(sources, chosen, l7);
  CollectPairedBindings(sources, chosen, l14);
  for (const PairedBinding& pair : sources)
  {
    const Binding* existing = registry.findBySource("oxi-e16", pair.source);
    const Binding* in14 = FindCC(l14, pair.source);
    // A free source may always be filled. An occupied one is replaceable only when it holds the
    // other layout's default.
    bool replaceable = existing == nullptr;
    bool current = false;
    if (existing != nullptr)
    {
      const bool existing7 = existing->resolution == kelvaro::Resolution::Bits7;
      if (use14Bit)
      {
        replaceable = replaceable || (existing7 && IsDefaultOxiBinding("oxi-e16", *existing));
        current = in14 != nullptr && SameDefault(*in14, *existing);
      }
      else
      {
        replaceable = replaceable || (in14 != nullptr && SameDefault(*in14, *existing));
        current = existing7 && IsDefaultOxiBinding("oxi-e16", *existing);
      }
    }
    // A null `chosen` means the target layout does not use this source, so a leftover default
    // there is removed and not replaced.
    if (pair.chosen != nullptr)
    {
      if (replaceable && !current)
        registry.add("oxi-e16", *pair.chosen);
    }
    else if (existing != nullptr && replaceable)
      registry.removeBySource("oxi-e16", pair.source);
  }
}

void ApplyFaderfoxDefaults(BindingRegistry& registry)
{
  for (const Binding& d : DefaultFaderfoxBindings())
  {
    const Binding* existing = registry.findBySource("faderfox-uc4", d.source);
    // A source bound to another parameter is left alone. With the same parameter, only a differing
    // value mode or resolution brings the default back, so a changed curve or range alone
    // survives.
    if (existing == nullptr ||
        (existing->param == d.param && (existing->valueMode != d.valueMode || existing->resolution != d.resolution)))
      registry.add("faderfox-uc4", d);
  }
}
