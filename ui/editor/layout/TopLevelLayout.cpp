// The top-level layout: one scale from the window size, the header row, the dark band with the waveform display,
// the modulation page, the popups and the current page's area.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/cards/HeaderCard.h"
#include "ui/editor/cards/WaveformCard.h"

#include "ui/controls/Button.h"
#include "ui/controls/ControlLook.h"
#include "ui/editor/StatusBanner.h"
#include "ui/editor/StatusBanners.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"
#include "ui/panels/PresetStrip.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace TessaloomUI
{
namespace
{
// The layout scale at the default size 1280 x 752, where text is drawn at its designed sizes.
constexpr float kDefaultLayoutScale = 752.0f / 750.0f;

// Fixed-size cards, centred across the window 80 pixels below its top.
void placeCentredCard(visage::Frame* card, bool open, int editorWidth, int cardWidth, int cardHeight)
{
  if (card == nullptr)
    return;
  if (open)
    card->setBounds(static_cast<float>((editorWidth - cardWidth) / 2), 80.0f, static_cast<float>(cardWidth),
                    static_cast<float>(cardHeight));
  else
    card->setBounds(0.0f, 0.0f, 0.0f, 0.0f);
}
}  // namespace

void TessaloomEditor::resized()
{
  const float W = width();
  const float H = height();
  if (W < 100.0f || H < 100.0f)
    return;
  const int Wi = static_cast<int>(W);
  const int Hi = static_cast<int>(H);

  place(background_, 0.0f, 0.0f, W, H);
  banners_->layout(H);
  if (aboutDialog_ != nullptr && aboutDialog_->isVisible())
  {
    const int w = std::max(std::min(Wi - 16, 500), 0);
    const int h = std::max(std::min(Hi - 16, 480), 0);
    aboutDialog_->setBounds(static_cast<float>((Wi - w) / 2), static_cast<float>((Hi - h) / 2), static_cast<float>(w),
                            static_cast<float>(h));
  }
  place(popupBackdrop_, 0.0f, 0.0f, W, H);

  const float s = std::min(H / 750.0f, (W - 32.0f) / 1200.0f);
  // Text follows the layout; frames of a fixed size keep their designed text sizes.
  setTextScale(s / kDefaultLayoutScale);
  for (visage::Frame* fixed : std::initializer_list<visage::Frame*>{
         &banners_->loadStatus(), &banners_->liveCaution(), aboutDialog_, midiSettingsPopup_, controllersPanel_})
    if (fixed != nullptr)
      fixed->setTextScale(1.0f);
  const float hh = 60.0f * s;
  headerCard_->layoutIn(s, 16.0f, 0.0f, W - 32.0f, hh);
  const visage::Bounds& presetSlot = headerCard_->presetSlot();
  place(presetStrip_, presetSlot.x, presetSlot.y, presetSlot.width, presetSlot.height);

  const float g = 14.0f * s;
  const float left = 16.0f + g;
  const float cw = (W - 32.0f) - (g + g);
  const float bt = hh + g / 2.0f;
  place(topPanel_, left - 12.0f * s, bt - 10.0f * s, 12.0f * s + 12.0f * s + cw,
        10.0f * s + 10.0f * s + std::max(H - bt - g / 2.0f, 0.0f));

  const float band = 140.0f * s * 1.1f + 20.0f * s;
  const float wt = bt + 6.0f * s;
  const float wh = band - (6.0f * s + 6.0f * s);
  waveformCard_->layoutIn(s, left + 6.0f * s, wt, cw - (6.0f * s + 6.0f * s), wh);
  const float wr = cw + left - 6.0f * s;

  // The live popups hang right-aligned under the top of their layer's lane.
  const auto placeLivePopup = [&](visage::Frame* popup, int layer, float popupHeight)
  {
    if (popup == nullptr)
      return;
    if (!popup->isVisible())
    {
      collapse(popup);
      return;
    }
    const float lo = layer == 1 ? (wh - 4.0f * s) / 2.0f + 4.0f * s : 0.0f;
    place(popup, wr - 240.0f * s, lo + wt + 28.0f * s + 4.0f * s, 240.0f * s, popupHeight);
  };
  if (liveLengthPopup_ != nullptr)
    placeLivePopup(liveLengthPopup_, liveLengthPopup_->layer, 156.0f * s);
  if (liveFeedbackPopup_ != nullptr)
    placeLivePopup(liveFeedbackPopup_, liveFeedbackPopup_->layer, 92.0f * s);

  const float pt = hh + (g / 2.0f + band);
  // The modulation page's rows and headings sit at fixed pixel positions, so its text never grows past them. Set
  // before its bounds: its columns are laid out for its text.
  if (modulationPanel_ != nullptr)
    modulationPanel_->setTextScale(std::min(s / kDefaultLayoutScale, 1.0f));
  place(modulationPanel_, left, pt + g, cw, std::max(H - (pt + g) - g, 0.0f));

  layoutGrainTexturePage(s, 0.0f, W - 32.0f, 0.0f, g, 0.0f);
  layoutAltFxPage(s, 0.0f, W - 32.0f, 0.0f, g, 0.0f);
  const float pageHeight = std::max(H - pt, 0.0f);
  if (pageIndex_ == kPageGrain || pageIndex_ == kPageTexture)
    layoutGrainTexturePage(s, pt, W - 32.0f, pageHeight, g, 16.0f);
  else if (pageIndex_ == kPageSynth || pageIndex_ == kPageFx)
    layoutSynthFxPage(s, pt, W - 32.0f, pageHeight, g, 16.0f);

  // The Controllers button sits in the window's bottom right corner at its designed size from the default size
  // up. Below it, its margins shrink with the layout, so that it stays below the pages' controls, while its text
  // keeps the readable floor of the labels around it and the button keeps room around its text: it is the only way
  // into the controllers panel.
  if (controllersButton_ != nullptr)
  {
    const float k = std::min(s / kDefaultLayoutScale, 1.0f);
    controllersButton_->setTextScale(k);
    const float w = widthForText(90.0f * k, {"Controllers"}, 9.0f, true, 8.0f);
    const float h = std::max(18.0f * k, std::ceil(scaledTextSize(k, 9.0f)) + 6.0f);
    place(controllersButton_, static_cast<float>(Wi) - 8.0f * k - w, static_cast<float>(Hi) - 8.0f * k - h, w, h);
  }
  placeCentredCard(midiSettingsPopup_, midiSettingsPopup_ != nullptr && midiSettingsPopup_->isOpen(), Wi, 220, 340);
  placeCentredCard(controllersPanel_, controllersPanel_ != nullptr && controllersPanel_->isOpen(), Wi, 660, 420);
}

}  // namespace TessaloomUI
