// Value texts of bound knobs and sliders: units chosen per parameter for musicians (ms and s, Hz and kHz, signed
// semitones, note names, percentages, decibels with "-inf").
#include "ui/editor/attachments/ParamAttachment.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/panels/ValueFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace TessaloomUI
{
namespace
{
// Half away from zero, kept inside int range (a value outside every parameter's range must not overflow).
int roundedInt(double v)
{
  // Converting NaN or an infinity to int is undefined, so both become 0.
  if (!std::isfinite(v))
    return 0;
  // Clamped before the cast because 1e9 fits a 32-bit int: 3e12 becomes 1000000000 instead of
  // overflowing.
  return static_cast<int>(std::clamp(std::round(v), -1.0e9, 1.0e9));
}

std::string printed(const char* format, double v)
{
  // Holds 31 characters and the terminator; snprintf cuts anything longer. The format must consume
  // exactly one double.
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// "+12", "0", "-7" followed by suffix.
std::string signedInt(int n, const char* suffix) { return (n >= 1 ? "+" : "") + std::to_string(n) + suffix; }

bool isOneOf(int r, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), r) != list.end(); }

// Digits after the first '.' beyond two are cut, not rounded.
std::string cutDecimals(std::string text)
{
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos)
    return text;
  std::size_t end = dot + 1;
  // Stops after at most two decimals. For "3.14159 kHz" the dot is at 1 and end stops at 4; extra
  // then runs on to 7, and erasing those three digits leaves "3.14 kHz" with its unit intact.
  while (end < text.size() && end - dot <= 2 && std::isdigit(static_cast<unsigned char>(text[end])))
    ++end;
  std::size_t extra = end;
  while (extra < text.size() && std::isdigit(static_cast<unsigned char>(text[extra])))
    ++extra;
  return text.erase(end, extra - end);
}

const char* pitchModeLabel(double mode)
{
  static constexpr const char* kLabels[5] = {"OCTAVES", "OCT + 5", "SCALE", "FREE", "CHROMATIC"};
  // The mode is truncated before roundedInt(), so 3.9 is still "FREE" and not "CHROMATIC". The
  // clamp keeps the index inside the table, and a non-finite mode reads as the first label.
  return kLabels[std::clamp(roundedInt(std::trunc(std::isfinite(mode) ? mode : 0.0)), 0, 4)];
}
}  // namespace

void showKnobValueText(const PluginLink& link, Knob& knob, int parameter, float value)
{
  // Returns before the redraw too, so a knob with its own formatter is left entirely untouched.
  if (knob.hasValueFormatter() || !link.hasParam(parameter))
    return;
  // NaN is resolved here, yet v can still be non-finite, from an infinite argument or from the
  // parameter itself; that case is caught first in the chain below.
  const double v = std::isnan(value) ? link.paramValue(parameter) : static_cast<double>(value);
  // Layer 2's parameters follow layer 1's rules; globals keep their own index.
  const int r =
    parameter >= kLayer2ParamOffset && parameter < 2 * kLayer2ParamOffset ? parameter - kLayer2ParamOffset : parameter;
  // Needed only for pitch, whose text depends on the mode of the same layer; the other rules look
  // at r alone.
  const int layer = parameter >= kLayer2ParamOffset && parameter < 2 * kLayer2ParamOffset ? 1 : 0;
  std::string text;
  if (!std::isfinite(v))
    text = kNoValueText;
  else if (isOneOf(r, {kVIFollowLag, kVIFollowSpan}))
    text = printed("%.0f ms", v);
  else if (isOneOf(r, {kV1Size, kV1Jitter}))
  {
    // The value is in seconds: 0.0042 reads "4.2 ms" and 0.25 reads "250 ms".
    const double m = v * 1000.0;
    text = m < 10.0 ? printed("%.1f ms", m) : std::to_string(roundedInt(m)) + " ms";
  }
  else if (isOneOf(r, {kV1FilterCutoff, kMasterFilterCutoff}))
    text = v >= 1000.0 ? printed("%.2f kHz", v / 1000.0) : printed("%.0f Hz", v);
  else if (r == kV1Speed)
    text = printed("%.2fx", v);
  else if (isOneOf(r, {kV1ResNote, kV1SubNote, kV1RootNote}))
    text = FormatMidiNoteName(roundedInt(v));
  else if (isOneOf(r, {kV1Macro,           kV1FilterDrive,     kV1Spread,       kV1Tilt,
                       kV1Curve,           kV1Sides,           kV1ScanDepth,    kV1DynRange,
                       kV1FilterResonance, kV1SpecChar,        kV1Scan,         kDelayFeedback,
                       kDelayMix,          kReverbSize,        kReverbDamping,  kReverbWidth,
                       kReverbMix,         kMasterFilterDrive, kVIFollow,       kVocodeAmount,
                       kReverbShimmer,     kVIVocodeDetail,    kVIVocodeSmooth, kVIVocodeRelease,
                       kVIVocodeIdentity,  kVIVocodeTone,      kCompMix,        kDelayTone,
                       kDelaySat}))
    text = std::to_string(roundedInt(v * 100.0)) + "%";
  else if (isOneOf(r, {kV1SpecFocus, kV1SpectralTilt, kV1Partials, kV1FilterEnvDepth, kVIDuck}))
    text = signedInt(roundedInt(v * 100.0), "%");
  else if (r == kReverbTone)
    text = signedInt(roundedInt(v), "%");
  else if (r == kV1SubLevel)
    text = v <= 0.0001 ? "-inf dB" : printed("%.1f dB", 20.0 * std::log10(v));
  else if (r == kCompThreshold)
    text = printed("%.1f dB", v * 60.0 - 60.0);
  else if (r == kCompRatio)
    text = printed("%.1f:1", v * 19.0 + 1.0);
  else if (r == kCompAttack)
  {
    // Exponential over 0..1: 0 gives 0.1 ms, 0.5 about 3.2 ms and 1 gives 100 ms. The decimal is
    // dropped from 10 ms up.
    const double t = std::pow(1000.0, v) * 0.1;
    text = printed(t < 10.0 ? "%.1f ms" : "%.0f ms", t);
  }
  else if (r == kCompRelease)
  {
    // Also exponential: 0 gives 10 ms, 0.5 gives 100 ms, and 1 gives 1000 ms, which already prints
    // as "1.00 s".
    const double t = std::pow(100.0, v) * 10.0;
    text = t < 1000.0 ? printed("%.0f ms", t) : printed("%.2f s", t / 1000.0);
  }
  else if (r == kCompMakeup)
    text = printed("+%.1f dB", v * 40.0);
  else if (r == kV1Pitch)
  {
    // The pitch text and tag depend on a second parameter, so this must run again when the mode
    // changes, even if the pitch itself has not moved.
    const double mode = link.paramValue(layer == 1 ? kV2PitchMode : kV1PitchMode);
    knob.tagText = pitchModeLabel(mode);
    // Mode 3 is "FREE" and keeps a decimal: 2.5 reads "+2.5 st". In the other modes the same value
    // is rounded to "+3 st".
    text = std::trunc(mode) == 3.0 ? printed("%+.1f st", v) : signedInt(roundedInt(v), " st");
  }
  else if (isOneOf(r, {kV1PitchRandom, kV1DynProb, kV1ReverseProb}))
    text = std::to_string(roundedInt(v)) + " %";
  else
  {
    // From here on the link is asked with the real index and not r, so a layer-2 knob gets its own
    // parameter's text, range and unit.
    text = cutDecimals(link.displayValue(parameter, v));
    // Only a parameter that can go negative gets a plus sign, and the check of the first character
    // avoids doubling one the display text already has.
    if (link.paramMin(parameter) < 0.0 && v > 0.0 && !text.empty() && text.front() != '+')
      text.insert(0, "+");
    if (const std::string label = link.unitLabel(parameter); !label.empty())
      text += " " + label;
  }
  knob.valueText = std::move(text);
  knob.redraw();
}

void showSliderValueText(const PluginLink& link, Slider& slider, int parameter, float value)
{
  if (!link.hasParam(parameter))
    return;
  const double v = std::isnan(value) ? link.paramValue(parameter) : static_cast<double>(value);
  const std::string label = link.unitLabel(parameter);
  std::string text;
  if (!std::isfinite(v))
    text = kNoValueText;
  else if (label == "s")
  {
    const double m = v * 1000.0;
    // Three steps by size: 0.0042 reads "4.2ms", 0.35 reads "350ms" and 2.5 reads "2.5s". Unlike
    // the knob texts these have no space before the unit.
    text = m < 10.0 ? printed("%.1fms", m) : m < 1000.0 ? printed("%.0fms", m) : printed("%.1fs", v);
  }
  else if (isOneOf(parameter, {kV1FiltSus, kV1AmpSus, kV2FiltSus, kV2AmpSus}))
    text = printed("%.0f%%", v * 100.0);
  else
  {
    // The link's text is used as it comes, without the two-decimal cut or the plus sign that knobs
    // get.
    text = link.displayValue(parameter, v);
    if (!label.empty())
      text += " " + label;
  }
  slider.valueText = std::move(text);
  slider.redraw();
}
}  // namespace TessaloomUI
