// The card frame's controls, attachments and the showing of parameters.
#include "ui/editor/cards/EditorCard.h"

#include "ui/controls/Dropdown.h"
#include "ui/controls/Knob.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/editor/FrameStrip.h"
#include "ui/editor/layout/LayoutRules.h"

#include <cmath>

namespace TessaloomUI
{
// Builds, binds, places and refreshes the controls of a card, leaving derived cards to choose them
// and arrange them in layout(). Each add function makes a control, attaches it to a parameter and
// hands it to the frame tree; the attachments are destroyed before the base frame that owns the
// controls they refer to. Parameter changes reach the attachments first and then showOwnViews(),
// while layoutIn() sets the card's bounds before the derived layout runs.
EditorCard::EditorCard(const CardContext& context) : context_(context) { setIgnoresMouseEvents(true, true); }

void EditorCard::layoutIn(float s, float x, float y, float w, float h)
{
  if (w < 1.0f || h < 1.0f)
  {
    // Sizes below one unit would truncate to 0, so they count as empty. Returning early keeps
    // layout()'s promise of a rectangle that is not empty.
    collapse(this);
    for (visage::Frame* child : children())
      collapse(child);
    return;
  }
  // Must come before layout(), because placeAt() subtracts the card's own position.
  place(this, x, y, w, h);
  layout(s, x, y, w, h);
}

void EditorCard::placeAt(visage::Frame* frame, float x, float y, float w, float h) const
{
  // Position and size are truncated separately: with the card at x = 10, a frame at 24.7 and 50.6
  // wide lands at 14 with width 50.
  if (frame != nullptr)
    frame->setBounds(std::trunc(x) - bounds().x, std::trunc(y) - bounds().y, std::trunc(w), std::trunc(h));
}

void EditorCard::knobCellAt(visage::Frame* control, float s, float k, float x, float y, float w, float h) const
{
  const visage::Bounds cell = knobCellBounds(s, k, x, y, w, h);
  placeAt(control, cell.x, cell.y, cell.width, cell.height);
}

void EditorCard::showParams()
{
  for (auto& attachment : attachments_)
    attachment->show();
  // Runs after the controls are updated, since a card's own views may read the controls, as
  // DelayCard's echo preview does.
  showOwnViews(-1);
}

void EditorCard::showParam(int parameter)
{
  // Goes on after a match, because several controls may be bound to one parameter.
  for (auto& attachment : attachments_)
    if (attachment->parameter() == parameter)
      attachment->show();
  showOwnViews(parameter);
}

void EditorCard::focusChanged()
{
  for (auto& attachment : attachments_)
    attachment->followFocus();
}

void EditorCard::forEachAttachment(const std::function<void(ParamAttachment&)>& visit)
{
  for (auto& attachment : attachments_)
    visit(*attachment);
}

ParamAttachment* EditorCard::attachmentOf(int role)
{
  for (auto& attachment : attachments_)
    if (attachment->role() == role)
      return attachment.get();
  return nullptr;
}

void EditorCard::applyKnobLook(Knob& knob, uint32_t colour) const
{
  knob.style = 3;
  if (context_.puckFrames.complete())
    knob.setFilmstrip(context_.puckFrames.frames, 128, 128, 1.7f);
  // 0 stands for the knob's default colour.
  if (colour != 0)
    knob.valueColour = colour;
}

Knob* EditorCard::addKnob(const std::string& label, int role, ParamScope scope, float min, float max, uint32_t colour,
                          int layer)
{
  auto owned = std::make_unique<Knob>();
  owned->label = label;
  // Binds through *owned before the move below empties the pointer; the knob itself does not move
  // in memory, so the reference stays good.
  attach<KnobAttachment>(*owned, role, scope, min, max, layer);
  Knob* knob = adopt(std::move(owned));
  applyKnobLook(*knob, colour);
  return knob;
}

Slider* EditorCard::addSlider(const std::string& label, int role, ParamScope scope, float min, float max, int layer)
{
  auto owned = std::make_unique<Slider>();
  owned->title = label;
  attach<SliderAttachment>(*owned, role, scope, min, max, layer);
  return adopt(std::move(owned));
}

Toggle* EditorCard::addToggle(const std::string& label, int role, ParamScope scope, int layer)
{
  auto owned = std::make_unique<Toggle>();
  owned->setLabel(label);
  attach<ToggleAttachment>(*owned, role, scope, layer);
  return adopt(std::move(owned));
}

Dropdown* EditorCard::addDropdown(int role, ParamScope scope, std::vector<std::string> items, int layer)
{
  auto owned = std::make_unique<Dropdown>();
  owned->setItems(std::move(items));
  attach<DropdownAttachment>(*owned, role, scope, layer);
  return adopt(std::move(owned));
}

SegmentedControl* EditorCard::addSegmented(int role, ParamScope scope, std::vector<std::string> labels, int layer)
{
  auto owned = std::make_unique<SegmentedControl>();
  owned->segments = std::move(labels);
  owned->style = SegmentedControl::kPillTrack;
  attach<DropdownAttachment>(*owned, role, scope, layer);
  return adopt(std::move(owned));
}
}  // namespace TessaloomUI
