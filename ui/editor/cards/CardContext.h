// What every editor card is handed by the editor root: the plug-in link, the layer the editor focuses on, the
// popup host and the knob face. A card reaches nothing else of the root.
#pragma once

#include "ui/editor/PluginLink.h"

#include <algorithm>
#include <functional>
#include <string>

namespace visage
{
class Frame;
}

namespace TessaloomUI
{
struct FrameStrip;

// The layer the editor shows the layer-scoped controls of (the layer selector's). Every spectral control belongs to
// one layer's strip, so no other layer needs following. The root moves it and then tells each card; cards
// only read it. UI thread.
class LayerFocus
{
public:
  int layer() const { return layer_; }
  void setLayer(int layer) { layer_ = std::clamp(layer, 0, 1); }

private:
  int layer_ = 0;
};

// The floating layer the root composes: popups a card's control opens, anchored at that control, and the
// backdrop that closes them. UI thread.
class PopupHost
{
public:
  enum class Popup
  {
    kHeads,
    kMorphSettings,
    kLiveLength,
    kLiveFeedback,
    kPitchMode,
    // The interaction card's advanced popover (the card holds it) opened or closed: the backdrop and the
    // layout follow.
    kInteractionAdvanced,
  };
  virtual ~PopupHost() = default;
  // Opens (or, for a toggling popup that is open, closes) the popup for a layer.
  virtual void openPopup(Popup popup, int layer) = 0;
  virtual void closeAllPopups() = 0;
  // Takes a popover a card owns into the top layer, above every card, so that it may reach past the
  // card's bounds; the card keeps owning it and places it in the coordinates of its own parent.
  virtual void hostPopover(visage::Frame& popover) = 0;
};

// UI thread. The referenced objects belong to the root and outlive every card.
struct CardContext
{
  PluginLink& link;
  const LayerFocus& focus;
  PopupHost& popups;
  // The knob face every parameter knob takes once it is complete (a knob without it draws its vector face).
  const FrameStrip& puckFrames;
  // Run after every edit a card's control sends, with the edited parameter: the root lets every card show
  // what follows from it (previews, dimming, other controls reading the same parameter).
  std::function<void(int parameter)> edited;
  // A MIDI learn the user started on a knob, with the learned parameter's string id.
  std::function<void(const std::string& paramId)> learn;
  // The user picked a layer on a card (a click on a layer's GRAIN or TEXTURE card): the root selects it as the layer
  // selector would, then tells every card of the new focus.
  std::function<void(int layer)> cardChoseLayer;
};
}  // namespace TessaloomUI
