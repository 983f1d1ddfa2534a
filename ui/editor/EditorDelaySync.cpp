// The delay time knobs' two presentations: note divisions while the delay follows the tempo, milliseconds
// otherwise. The plug-in converts the times itself; the editor only shows them.
#include "ui/editor/TessaloomEditor.h"

#include "params/EParams.h"
#include "ui/controls/Knob.h"
#include "ui/controls/ValueFormatters.h"

namespace TessaloomUI
{
namespace
{
// The 5..2730 ms range in 16 equal steps, one per division.
constexpr float kDivisionStepMs = 2725.0f / 15.0f;
}  // namespace

void TessaloomEditor::updateDelayTimeMode()
{
  const bool synced = param(kDelaySync) > 0.5;
  if (synced == delaySyncState)
    return;
  delaySyncState = synced;
  for (int parameter : {kDelayTimeL, kDelayTimeR})
  {
    Knob* knob = knobOf(parameter);
    if (knob == nullptr)
      continue;
    if (synced)
    {
      knob->logScale = false;
      knob->step = kDivisionStepMs;
      knob->setValueFormatter(DelayDivisionLabel);
      // Snaps the knob to its division and shows the name; the parameter keeps its value.
      knob->setValue(knob->value(), false);
    }
    else
    {
      knob->step = 0.0f;
      knob->logScale = true;
      knob->setValueFormatter({});
      // When sync turns off the plug-in keeps the delay's time by writing the division's milliseconds into the
      // parameter (with or without an editor); the knob shows whatever the parameter holds now.
      const auto v = static_cast<float>(param(parameter));
      knob->setValue(v, false);
      updateKnobValueText(knob, parameter, v);
    }
  }
}
}  // namespace TessaloomUI
