// The FX page's section look.
#include "ui/editor/cards/FxLook.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/attachments/ParamAttachment.h"
#include "ui/panels/Panel.h"

namespace TessaloomUI
{
// Sets the shared appearance of panels, toggles and bound controls by writing their look fields,
// returning the panel or toggle so that calls can be nested around its creation.
Panel* styleFxPanel(Panel* panel, uint32_t accent)
{
  panel->setAccentColor(accent);
  panel->setRaised(true);
  return panel;
}

Toggle* accentToggle(Toggle* toggle)
{
  toggle->lookVariant = Toggle::kIndicatorLight;
  toggle->onColour = kColourAccent;
  return toggle;
}

void applySectionLook(ParamAttachment& attachment)
{
  visage::Frame& control = attachment.control();
  if (Knob* knob = attachment.knob())
  {
    knob->sectionStyle = true;
    const int id = attachment.parameter();
    // Picked by parameter; for other knobs lightFace is left as it was.
    if (id == kDelayMix || id == kReverbMix || id == kCompMix)
      knob->lightFace = true;
  }
  else if (auto* dropdown = dynamic_cast<Dropdown*>(&control))
    dropdown->raisedLook = true;
  else if (auto* segmented = dynamic_cast<SegmentedControl*>(&control))
  {
    segmented->bevelLook = true;
    segmented->accent = kColourAccent;
  }
  else if (auto* toggle = dynamic_cast<Toggle*>(&control))
  {
    toggle->onColour = kColourAccent;
    // Overwrites any earlier choice, so a card wanting another look, like DelayCard's sync switch,
    // must set it after this call.
    toggle->checkboxLook = true;
  }
  control.redraw();
}
}  // namespace TessaloomUI
