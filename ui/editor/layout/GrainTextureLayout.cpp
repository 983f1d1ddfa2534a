// Layout of the GRAIN and TEXTURE pages: the two layer cards of the GRAIN page, the OUTPUT column's place, the
// popups anchored to the grain cards, and where the two TEXTURE cards go.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/cards/CompressorCard.h"
#include "ui/editor/cards/LayerCard.h"
#include "ui/editor/cards/MasterStripCard.h"
#include "ui/editor/cards/MorphKnobsCard.h"
#include "ui/editor/cards/TextureCard.h"

#include "params/EParams.h"
#include "ui/controls/Button.h"
#include "ui/editor/cards/LayerSlots.h"
#include "ui/panels/HeadsPopup.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PitchModePopup.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
// Places the cards of the GRAIN and TEXTURE pages, and empties them when neither page is current
// or the height is zero. GRAIN goes to layoutGrainPage, which puts two layer cards and a master
// strip side by side and then anchors the popups; TEXTURE splits the width between two cards here.
// Popups take their position from cards already laid out, so a card must be placed before its
// popups.
void TessaloomEditor::layoutGrainTexturePage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                             float pageLeft)
{
  // Height 0 is the collapse pass, and every page but GRAIN and TEXTURE leaves these cards empty.
  if (pageHeight <= 0.0f || (pageIndex_ != kPageGrain && pageIndex_ != kPageTexture))
  {
    for (LayerCard* card : layerCards_)
      card->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    for (TextureCard* texture : textureCards_)
      texture->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  if (pageIndex_ == kPageGrain)
  {
    layoutGrainPage(s, pageTop, pageWidth, pageHeight, g, pageLeft);
    return;
  }

  for (LayerCard* card : layerCards_)
    card->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  collapse(filterPanel_);

  // Three gaps come off the width: left, middle and right. With a width of 1000 and a gap of 10,
  // each card is 485 wide, and they start 10 and 505 from the page's left edge.
  const float cw = (pageWidth - 2.0f * g - g) / 2.0f;
  const float x0 = pageLeft;
  const float y0 = pageTop;
  textureCards_[0]->layoutIn(s, x0 + g, y0 + g, cw, pageHeight - 2.0f * g);
  textureCards_[1]->layoutIn(s, x0 + g + cw + g, y0 + g, cw, pageHeight - 2.0f * g);
}

void TessaloomEditor::layoutGrainPage(float s, float pageTop, float pageWidth, float pageHeight, float g,
                                      float pageLeft)
{
  const float x0 = pageLeft + g;
  const float y0 = pageTop + g;
  const float c = pageWidth - 2.0f * g;
  const float h = pageHeight - 2.0f * g;
  // The master strip takes 14% of the inner width and the layer cards share the rest. With an
  // inner width of 980 and a gap of 10, l is 832.8, each layer card is 411.4 wide and the strip
  // gets the remaining 137.2.
  const float l = c - 0.14f * c - g;
  const float lw = (l - g) / 2.0f;

  layerCards_[0]->layoutIn(s, x0, y0, lw, h);
  // Has to follow the card's own layout, because it reads the card's new height and popup places.
  placeGrainCardPopups(0, s);
  layerCards_[1]->layoutIn(s, x0 + lw + g, y0, lw, h);
  placeGrainCardPopups(1, s);
  masterStripCard_->layoutIn(s, x0 + l + g, y0, c - l - g, h);

  collapse(filterPanel_);
  compressorCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);
  morphKnobsCard_->layoutIn(s, 0.0f, 0.0f, 0.0f, 0.0f);

  if (morphSettingsPopup_ != nullptr)
  {
    // A hidden popup is given empty bounds, so it keeps no area from an earlier layout.
    if (!morphSettingsPopup_->isVisible())
      collapse(morphSettingsPopup_);
    else
    {
      const int layer = std::clamp(static_cast<int>(morphSettingsPopup_->layer), 0, 1);
      const float pw = 220.0f * s;
      const float ph = 260.0f * s;
      float x = x0;
      float y = y0;
      // Under its layer's "Edit" button, kept inside the two layer cards and above the editor's bottom edge.
      if (LayerCard* card = layerCards_[static_cast<std::size_t>(layer)])
      {
        const visage::Bounds b = card->morphTargetsButton().bounds();
        // The button's bounds are relative to its card, so the card's origin is added to bring
        // them into the editor's coordinates.
        const visage::Bounds a = {card->x() + b.x, card->y() + b.y, b.width, b.height};
        const float right = x0 + l - pw;
        const float candidate = a.x + a.width - pw;
        // Lines the popup's right edge up with the button's, then limits it to the layer cards.
        // With x0 20, l 800 and pw 220 the left edge stays between 20 and 600: a button ending at
        // 780 gives 560, one ending at 200 gives 20 and one ending at 850 gives 600.
        x = right < candidate ? right : std::max(candidate, x0);
        y = std::min(height() - ph - g, a.y + a.height);
      }
      place(morphSettingsPopup_, x, y, pw, ph);
    }
  }
}

void TessaloomEditor::placeGrainCardPopups(int layer, float s)
{
  const LayerCard& card = *layerCards_[slot(layer)];
  // A collapsed card offers no usable anchor, so its popups are left as they are.
  if (card.height() < 1.0f)
    return;
  const LayerCard::PopupPlaces places = card.popupPlaces();
  const float ix = places.innerLeft, iw = places.innerWidth;
  // The layer is clamped before the comparison, so an out-of-range value still belongs to one of
  // the two cards and the popup is placed by exactly one of the two calls.
  if (headsPopup_ != nullptr && headsPopup_->isVisible() &&
      std::clamp(static_cast<int>(headsPopup_->layer), 0, 1) == layer)
  {
    const int heads = static_cast<int>(param(layer == 0 ? kV1HeadCount : kV2HeadCount));
    const float content = heads <= 1 ? 124.0f : (heads == 2 ? 246.0f : 368.0f);
    // The height grows with the head count: one head gives 124 + 98 = 222, two give 246 + 40 + 98
    // = 384, and three or more give 368 + 40 + 98 = 506.
    const float ph = content + (heads >= 2 ? 40.0f : 0.0f) + 76.0f + 10.0f + 12.0f;
    const float pw = std::min(270.0f * s, iw);
    place(headsPopup_, ix + iw - pw, std::min(height() - ph - 8.0f, places.top + 36.0f * s), std::max(pw, 0.0f),
          std::max(ph, 0.0f));
  }
  // Tested separately from the heads popup, so both can be placed in one pass. This one is aligned
  // to the card's inner right edge and starts slightly above the cloud's bottom.
  if (pitchModePopup_ != nullptr && pitchModePopup_->isVisible() &&
      std::clamp(static_cast<int>(pitchModePopup_->layer), 0, 1) == layer)
    place(pitchModePopup_, ix + iw - 224.0f * s, places.cloudBottom - 8.0f * s, 224.0f * s, 182.0f * s);
}
}  // namespace TessaloomUI
