// The frame every editor card derives from: it owns its controls (as children) and their attachments, shows the
// parameters and display parts it concerns, follows the layer focus, and lays itself out inside the bounds the
// root gives it.
#pragma once

#include "core/DisplaySnapshot.h"
#include "platform/visage/Frame.h"
#include "ui/editor/attachments/ParamAttachment.h"
#include "ui/editor/cards/CardContext.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace TessaloomUI
{
class EditorCard : public visage::Frame
{
public:
  // Draws nothing itself and lets clicks through to what lies below its empty parts.
  explicit EditorCard(const CardContext& context);

  // Puts every control at its parameter's value, then the card's own views that read parameters.
  virtual void showParams();
  // A parameter moved without an edit of the editor's (or after one, so that other controls follow): the controls
  // bound to it show its value, then the card's own views that read it.
  virtual void showParam(int parameter);
  // An edit of the editor's sent a new value of the parameter: the card's own views that read it follow (the
  // control that sent it already shows it).
  void showEdited(int parameter) { showOwnViews(parameter); }
  // The layer focus moved: scoped controls take the focused layer's parameters. (The frame's keyboard focus
  // change keeps its own name.)
  using visage::Frame::focusChanged;
  virtual void focusChanged();
  // Shows the parts (DisplayPart bits) of the plug-in's display snapshot this card concerns.
  virtual void showDisplay(const DisplaySnapshot& shown, uint32_t parts)
  {
    (void)shown;
    (void)parts;
  }
  // Takes the rectangle (x, y, w, h) of its parent in whole units and lays its frames out in it at the editor's
  // scale s (against its default size). An empty rectangle leaves every frame of the card with empty bounds.
  void layoutIn(float s, float x, float y, float w, float h);

  // Every bound control of the card, in the order it made them.
  void forEachAttachment(const std::function<void(ParamAttachment&)>& visit);

protected:
  // Lays the frames out by the parent's coordinates (placeAt turns them into the card's own); the rectangle is
  // not empty.
  virtual void layout(float s, float x, float y, float w, float h) = 0;
  // A frame by the parent's coordinates, each truncated toward zero as the root places its own frames.
  void placeAt(visage::Frame* frame, float x, float y, float w, float h) const;
  // A control in a knob cell (layoutKnobCell's rule) by the parent's coordinates.
  void knobCellAt(visage::Frame* control, float s, float k, float x, float y, float w, float h) const;

  // The card's own views that read parameter p (previews, dimming, captions); every parameter when p < 0.
  virtual void showOwnViews(int parameter) { (void)parameter; }

  // Owned by the card (or by parent, one of its frames), valid as long as the card.
  template <class T> T* adopt(std::unique_ptr<T> frame, visage::Frame* parent = nullptr)
  {
    T* raw = frame.get();
    (parent != nullptr ? parent : this)->addChild(std::unique_ptr<visage::Frame>(std::move(frame)), true);
    return raw;
  }
  // Keeps an attachment beside its control.
  template <class A, class... Args> A& attach(Args&&... args)
  {
    auto owned = std::make_unique<A>(context_, std::forward<Args>(args)...);
    A& attachment = *owned;
    attachments_.push_back(std::move(owned));
    return attachment;
  }

  // Controls made, bound and adopted in one step. role is the parameter's layer-1 index for a layer parameter;
  // layer picks a kFixed layer parameter's layer.
  Knob* addKnob(const std::string& label, int role, ParamScope scope, float min, float max, uint32_t colour = 0,
                int layer = 0);
  Slider* addSlider(const std::string& label, int role, ParamScope scope, float min, float max, int layer = 0);
  Toggle* addToggle(const std::string& label, int role, ParamScope scope, int layer = 0);
  Dropdown* addDropdown(int role, ParamScope scope, std::vector<std::string> items, int layer = 0);
  SegmentedControl* addSegmented(int role, ParamScope scope, std::vector<std::string> labels, int layer = 0);
  // The parameter knobs' face: draw style 3, the puck strip when loaded, a value colour unless 0.
  void applyKnobLook(Knob& knob, uint32_t colour) const;
  // The first attachment bound to role (the parameter's layer-1 index); null when none.
  ParamAttachment* attachmentOf(int role);

  const CardContext& context() const { return context_; }
  PluginLink& link() const { return context_.link; }
  double paramValue(int parameter) const { return context_.link.paramValue(parameter); }

private:
  const CardContext& context_;
  std::vector<std::unique_ptr<ParamAttachment>> attachments_;
};
}  // namespace TessaloomUI
