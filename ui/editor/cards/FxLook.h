// The look the FX page's cards share: raised panels, indicator-light toggles and the section style of their
// bound controls.
#pragma once

#include <cstdint>

namespace TessaloomUI
{
class Panel;
class ParamAttachment;
class Toggle;

// A raised panel with its header in the accent colour.
Panel* styleFxPanel(Panel* panel, uint32_t accent);
// An indicator light in the accent colour.
Toggle* accentToggle(Toggle* toggle);
// The section style of a bound control: knobs drawn in the section style (the mix knobs with a light face), raised
// drop-downs, bevelled segmented controls in the accent colour, check-box toggles.
void applySectionLook(ParamAttachment& attachment);
}  // namespace TessaloomUI
