// The ENVELOPES card's controls, previews, inactive state and layout.
#include "ui/editor/cards/EnvelopeCard.h"

#include "params/EParams.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/FilterEnvelopePreview.h"
#include "ui/controls/Knob.h"
#include "ui/controls/Slider.h"
#include "ui/controls/ValueFormatters.h"
#include "ui/editor/layout/Divider.h"
#include "ui/editor/layout/LayoutRules.h"
#include "ui/panels/Panel.h"

#include <algorithm>

namespace TessaloomUI
{
namespace
{
// Presents two four-stage envelopes with sliders and previews, plus a depth knob and a MIDI row.
// Parameter changes arrive through showOwnViews(), which redraws the previews from the parameters,
// not from the sliders, and switches the controls between active and inactive. The two stage
// arrays serve both the test for what a preview depends on and the left-to-right order of the
// sliders in layoutRow(), so a change to them affects both.
constexpr std::array<int, 4> kVcaStages = {kV1AmpAtk, kV1AmpDec, kV1AmpSus, kV1AmpRel};
constexpr std::array<int, 4> kFilterStages = {kV1FiltAtk, kV1FiltDec, kV1FiltSus, kV1FiltRel};

// The depth counts too, as the filter preview draws it; glide and note offset do not affect a
// preview.
bool previewed(int parameter)
{
  return parameter == kV1FilterEnvDepth ||
         std::find(kVcaStages.begin(), kVcaStages.end(), parameter) != kVcaStages.end() ||
         std::find(kFilterStages.begin(), kFilterStages.end(), parameter) != kFilterStages.end();
}
}  // namespace

EnvelopeCard::EnvelopeCard(const CardContext& context) : EditorCard(context)
{
  panel_ = adopt(std::make_unique<Panel>("ENVELOPES", "& MIDI"));
  panel_->setRaised(true);
  panel_->setMutedRowLabels(true);
  panel_->setAccentColor(kColourMutedHeader);

  vcaPreview_ = adopt(std::make_unique<FilterEnvelopePreview>());
  vcaPreview_->compact = true;
  vcaPreview_->colour = kColourAccent;
  filterPreview_ = adopt(std::make_unique<FilterEnvelopePreview>());
  filterPreview_->compact = true;
  filterPreview_->colour = kColourAccent;

  // The envelopes, depth and glide always edit layer 1's parameters; only the note offset follows the focus.
  struct Stage
  {
    const char* label;
    int parameter;
    // Upper end of the slider's range.
    float max;
    // Logarithmic travel, used for the times; it also raises the lower end to 0.001, since a log
    // scale cannot start at 0. Sustain runs linearly from 0 to 1.
    bool log;
  };
  static constexpr Stage kStages[] = {
    {"A", kV1AmpAtk, 3.0f, true},   {"D", kV1AmpDec, 5.0f, true},  {"S", kV1AmpSus, 1.0f, false},
    {"R", kV1AmpRel, 5.0f, true},   {"A", kV1FiltAtk, 3.0f, true}, {"D", kV1FiltDec, 5.0f, true},
    {"S", kV1FiltSus, 1.0f, false}, {"R", kV1FiltRel, 5.0f, true},
  };
  for (const Stage& stage : kStages)
  {
    Slider* slider = addSlider(stage.label, stage.parameter, ParamScope::kFixed, stage.log ? 0.001f : 0.0f, stage.max);
    slider->orientation = 1;
    slider->trackScale = 2.0f;
    slider->valueColour = kColourAccent;
    slider->logScale = stage.log;
  }

  depth_ = addKnob("Depth", kV1FilterEnvDepth, ParamScope::kFixed, -1.0f, 1.0f);
  noteOffset_ = addKnob("Note Offset", kV1RootNote, ParamScope::kFocusedLayer, 36.0f, 84.0f);
  noteOffset_->setValueFormatter(formatNoteOffset);
  // Setting the value again runs it through the formatter.
  noteOffset_->setValue(noteOffset_->value(), false);
  glide_ = addKnob("Glide", kV1Glide, ParamScope::kFixed, 0.0f, 2.0f);
  for (Knob* knob : {glide_, noteOffset_, depth_})
    knob->sectionStyle = true;
  // Needs both previews and all the attachments in place, so it stays last. Called from this
  // constructor's body, it reaches this class's override.
  showOwnViews(-1);
}

// A negative parameter refreshes both the previews and the active state; otherwise each test
// decides on its own.
void EnvelopeCard::showOwnViews(int parameter)
{
  if (parameter < 0 || previewed(parameter))
    showPreviews();
  if (parameter < 0 || parameter == kPlayMode || parameter == kV1PlaybackEngine || parameter == kV2PlaybackEngine)
    showActive();
}

void EnvelopeCard::showPreviews()
{
  // Keeps stage times above zero, matching the lower end of the time sliders.
  auto time = [this](int parameter) { return std::max(static_cast<float>(paramValue(parameter)), 0.001f); };
  auto unit = [this](int parameter) { return std::clamp(static_cast<float>(paramValue(parameter)), 0.0f, 1.0f); };
  filterPreview_->attack = time(kV1FiltAtk);
  filterPreview_->decay = time(kV1FiltDec);
  filterPreview_->sustain = unit(kV1FiltSus);
  filterPreview_->release = time(kV1FiltRel);
  filterPreview_->depth = std::clamp(static_cast<float>(paramValue(kV1FilterEnvDepth)), -1.0f, 1.0f);
  filterPreview_->redraw();
  vcaPreview_->attack = time(kV1AmpAtk);
  vcaPreview_->decay = time(kV1AmpDec);
  vcaPreview_->sustain = unit(kV1AmpSus);
  vcaPreview_->release = time(kV1AmpRel);
  vcaPreview_->redraw();
}

// With both engines at 1 and the play mode at 0, the envelope controls turn inactive; changing
// either engine or setting the play mode to 1 brings them back.
void EnvelopeCard::showActive()
{
  // The envelopes shape grains: while both layers stretch, only Instrument mode plays through them.
  const bool active = static_cast<int>(paramValue(kV1PlaybackEngine)) != 1 ||
                      static_cast<int>(paramValue(kV2PlaybackEngine)) != 1 ||
                      static_cast<int>(paramValue(kPlayMode)) == 1;
  forEachAttachment(
    [active](ParamAttachment& attachment)
    {
      // Compares the role, which stays the layer-1 index while the bound parameter follows the
      // focused layer. The note offset thus never dims with the rest.
      if (attachment.role() == kV1RootNote)
        return;
      if (Knob* knob = attachment.knob())
        knob->setActive(active);
      else if (auto* slider = dynamic_cast<Slider*>(&attachment.control());
               slider != nullptr && slider->active != active)
      {
        slider->active = active;
        // Redraws only when the opacity really changes.
        if (const float alpha = active ? 1.0f : 0.4f; slider->alphaTransparency() != alpha)
        {
          slider->setAlphaTransparency(alpha);
          slider->redraw();
        }
      }
    });
}

void EnvelopeCard::layoutRow(float s, float x, float width, float rowTop, float rowHeight, float previewHeight,
                             const std::array<int, 4>& parameters, visage::Frame* preview)
{
  // Leaves 58 * s for the depth knob and a 6 * s gap. The VCA row has no knob there but keeps the
  // same space, so both previews are equally wide.
  placeAt(preview, x, rowTop + 20.0f * s, std::max(width - 58.0f * s - 6.0f * s, 0.0f), previewHeight);
  // Each slider takes the middle 80% of a quarter: a width of 200 gives 40-wide sliders at offsets
  // 5, 55, 105 and 155.
  const float v = width / 4.0f;
  const float top = rowTop + 20.0f * s + previewHeight + 4.0f * s;
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (ParamAttachment* slider = attachmentOf(parameters[i]))
      placeAt(&slider->control(), x + static_cast<float>(i) * v + 0.1f * v, top, 0.8f * v,
              rowTop + rowHeight - 4.0f * s - top);
}

void EnvelopeCard::layout(float s, float x, float y, float w, float h)
{
  placeAt(panel_, x, y, w, h);
  const float ix = x + 12.0f * s;
  const float iw = w - 24.0f * s;
  // Height of the MIDI section: 132 for h = 600 at s = 1, but 96 for h = 400, where 22% would give
  // only 88.
  const float mb = std::max(0.22f * h, 96.0f * s);
  // The envelope rows share what remains after the 42 * s header, the MIDI section, a 6 * s gap
  // and the 12 * s bottom margin. For h = 600 at s = 1 that is 408, or 204 each.
  const float eh = (h - 12.0f * s - mb - 6.0f * s - 42.0f * s) / 2.0f;
  const float ph = std::clamp(0.26f * eh, 26.0f * s, 48.0f * s);
  const float r1 = y + 42.0f * s;
  const float r2 = r1 + eh;

  layoutRow(s, ix, iw, r1, eh, ph, kVcaStages, vcaPreview_);
  layoutRow(s, ix, iw, r2, eh, ph, kFilterStages, filterPreview_);

  // Fills the space layoutRow() left free beside the filter preview.
  knobCellAt(depth_, s, std::clamp(ph - 3.0f * s, 22.0f * s, 34.0f * s), ix + iw - 58.0f * s, r2 + 2.0f * s, 58.0f * s,
             ph + 20.0f * s);

  // Skips 20 * s for the MIDI label; the cells then end 12 * s above the card's bottom.
  const float mt = y + h - 12.0f * s - mb + 20.0f * s;
  const float mh = mb - 20.0f * s;
  const float mk = std::clamp(mh - 31.0f * s, 32.0f * s, 56.0f * s);
  knobCellAt(noteOffset_, s, mk, ix, mt, iw / 2.0f, mh);
  knobCellAt(glide_, s, mk, ix + iw / 2.0f, mt, iw / 2.0f, mh);

  // Label and divider offsets count from the panel's corner, so they must change together with r1,
  // r2 and mt. The filter label is narrower because the depth knob sits at the right of its row.
  panel_->setRowLabels({{"VCA ENVELOPE", 42.0f * s, 12.0f * s, iw},
                        {"FILTER ENVELOPE", 42.0f * s + eh, 12.0f * s, 0.7f * iw},
                        {"MIDI", h - 12.0f * s - mb, 12.0f * s, iw}});
  // The last divider falls in the gap above the MIDI section: for h = 600 at s = 1 the sliders'
  // row ends at 450, the line is at 452 and the label at 456.
  panel_->setDividers({divider(12.0f * s, 35.0f * s, iw), divider(12.0f * s, 38.0f * s + eh, iw),
                       divider(12.0f * s, h - 16.0f * s - mb, iw)});
}
}  // namespace TessaloomUI
