// The top-level layout: one scale from the window size, the header row, the dark band with the waveform display,
// the modulation page, the popups and the current page's area; and the OUTPUT column of the GRAIN page.
#include "ui/editor/TessaloomEditor.h"

#include "ui/controls/Button.h"
#include "ui/controls/ControlLook.h"
#include "ui/controls/Knob.h"
#include "ui/controls/MomentaryButton.h"
#include "ui/controls/NumericField.h"
#include "ui/controls/SegmentedControl.h"
#include "ui/controls/Slider.h"
#include "ui/controls/Toggle.h"
#include "ui/controls/VUMeter.h"
#include "ui/controls/WaveformDisplay.h"
#include "ui/editor/EditorFrames.h"
#include "ui/editor/StatusBanner.h"
#include "ui/panels/AboutDialog.h"
#include "ui/panels/ControllersPanel.h"
#include "ui/panels/LivePopups.h"
#include "ui/panels/MidiSettingsPopup.h"
#include "ui/panels/ModulationPanel.h"
#include "ui/panels/Panel.h"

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

  place(background, 0.0f, 0.0f, W, H);
  layoutLoadStatusBanner();
  layoutLiveCautionBanner();
  if (aboutDialog != nullptr && aboutDialog->isVisible())
  {
    const int w = std::max(std::min(Wi - 16, 500), 0);
    const int h = std::max(std::min(Hi - 16, 480), 0);
    aboutDialog->setBounds(static_cast<float>((Wi - w) / 2), static_cast<float>((Hi - h) / 2), static_cast<float>(w),
                           static_cast<float>(h));
  }
  place(popupBackdrop, 0.0f, 0.0f, W, H);

  const float s = std::min(H / 750.0f, (W - 32.0f) / 1200.0f);
  // Text follows the layout; frames of a fixed size keep their designed text sizes.
  setTextScale(s / kDefaultLayoutScale);
  for (visage::Frame* fixed : std::initializer_list<visage::Frame*>{loadStatusBanner, liveCautionBanner, aboutDialog,
                                                                    midiSettingsPopup, controllersPanel})
    if (fixed != nullptr)
      fixed->setTextScale(1.0f);
  const float hh = 60.0f * s;
  place(headerBar, 16.0f, 0.0f, W - 32.0f, hh);
  layoutHeader(s, hh, W - 32.0f, 16.0f);

  const float g = 14.0f * s;
  const float left = 16.0f + g;
  const float cw = (W - 32.0f) - (g + g);
  const float bt = hh + g / 2.0f;
  place(topPanel, left - 12.0f * s, bt - 10.0f * s, 12.0f * s + 12.0f * s + cw,
        10.0f * s + 10.0f * s + std::max(H - bt - g / 2.0f, 0.0f));

  const float band = 140.0f * s * 1.1f + 20.0f * s;
  const float wt = bt + 6.0f * s;
  const float wh = band - (6.0f * s + 6.0f * s);
  place(waveform, left + 6.0f * s, wt, cw - (6.0f * s + 6.0f * s), wh);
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
  if (liveLengthPopup != nullptr)
    placeLivePopup(liveLengthPopup, liveLengthPopup->layer, 156.0f * s);
  if (liveFeedbackPopup != nullptr)
    placeLivePopup(liveFeedbackPopup, liveFeedbackPopup->layer, 92.0f * s);

  collapse(layerSelector);
  collapse(powerToggles[0]);
  collapse(powerToggles[1]);

  const float pt = hh + (g / 2.0f + band);
  // The modulation page's rows and headings sit at fixed pixel positions, so its text never grows past them. Set
  // before its bounds: its columns are laid out for its text.
  if (modulationPanel != nullptr)
    modulationPanel->setTextScale(std::min(s / kDefaultLayoutScale, 1.0f));
  place(modulationPanel, left, pt + g, cw, std::max(H - (pt + g) - g, 0.0f));
  if (pageSelector != nullptr)
    pageSelector->setVisible(true);

  layoutGrainTexturePage(s, 0.0f, W - 32.0f, 0.0f, g, 0.0f);
  layoutAltFxPage(s, 0.0f, W - 32.0f, 0.0f, g, 0.0f);
  const float pageHeight = std::max(H - pt, 0.0f);
  if (pageIndex == kPageGrain || pageIndex == kPageTexture)
    layoutGrainTexturePage(s, pt, W - 32.0f, pageHeight, g, 16.0f);
  else if (pageIndex == kPageSynth || pageIndex == kPageFx)
    layoutSynthFxPage(s, pt, W - 32.0f, pageHeight, g, 16.0f);

  // The Controllers button sits in the window's bottom right corner at its designed size from the default size
  // up. Below it, its margins shrink with the layout, so that it stays below the pages' controls, while its text
  // keeps the readable floor of the labels around it and the button keeps room around its text: it is the only way
  // into the controllers panel.
  if (controllersButton != nullptr)
  {
    const float k = std::min(s / kDefaultLayoutScale, 1.0f);
    controllersButton->setTextScale(k);
    const float w = widthForText(90.0f * k, {"Controllers"}, 9.0f, true, 8.0f);
    const float h = std::max(18.0f * k, std::ceil(scaledTextSize(k, 9.0f)) + 6.0f);
    place(controllersButton, static_cast<float>(Wi) - 8.0f * k - w, static_cast<float>(Hi) - 8.0f * k - h, w, h);
  }
  const auto* midiPopup = dynamic_cast<const MidiSettingsPopup*>(midiSettingsPopup);
  placeCentredCard(midiSettingsPopup, midiPopup != nullptr && midiPopup->isOpen(), Wi, 220, 340);
  placeCentredCard(controllersPanel, controllersPanel != nullptr && controllersPanel->isOpen(), Wi, 660, 420);
}

void TessaloomEditor::layoutHeader(float s, float headerHeight, float width, float left)
{
  const float hh = headerHeight;
  const float m = 14.0f * s;
  const float rh = 28.0f * s;
  const float ry = (hh - rh) / 2.0f;
  const float f = std::max(hh - 2.0f * m, 20.0f * s);

  collapse(layerSelector);
  collapse(voiceModeSelector);

  float x = left + m + 122.0f * s;
  place(presetStrip, x, ry, 0.19f * width, rh);
  x += 0.19f * width + 6.0f * s;
  place(syncToggle, x, ry, 48.0f * s, rh);
  x += 6.0f * s + 48.0f * s;
  place(instToggle, x, ry, 48.0f * s, rh);
  x += 6.0f * s + 48.0f * s;
  place(tempoField, x, ry, 50.0f * s, rh);
  x += 6.0f * s + 50.0f * s;
  place(resetButton, x, ry, 54.0f * s, rh);
  const float resetX = x;

  const float q = std::max(f, 22.0f * s);
  const float aboutX = left + width - m - q;
  place(aboutButton, aboutX, (hh - q) / 2.0f, q, q);
  const float ph = std::max(4.0f * s + f, 30.0f * s);
  place(pageSelector, aboutX - 6.0f * s - 360.0f * s, (hh - ph) / 2.0f, 360.0f * s, ph);

  // Centred in the header unless that would run into the left group.
  float tx =
    std::max(resetX + 54.0f * s + 3.0f * 6.0f * s, (width - (4.0f * 36.0f * s + 3.0f * 6.0f * s)) / 2.0f + left);
  for (Button* button : {playButton, stopButton, recordButton, openButton})
  {
    place(button, tx, ry, 36.0f * s, rh);
    tx += 36.0f * s + 6.0f * s;
  }
  collapse(actionGroupBg);
}

void TessaloomEditor::layoutOutputSection(float s, float x, float y, float w, float h)
{
  place(masterPanel, x, y, w, h);

  const float m = 8.0f * s;
  const float iw = std::max(w - 3.6f, 0.0f) - 2.0f * m;
  const float ih = std::max(h - 3.6f, 0.0f) - 43.0f * s - 3.0f * m;
  const float mw = 2.0f * 12.0f * s + 2.0f * s;
  const float v = iw - mw - m;
  const float cw = (v - 4.0f * s) / 2.0f;
  const float pk = std::min(cw, 52.0f * s);
  const float slack = std::max((v - (2.0f * cw + 4.0f * s)) / 2.0f, 0.0f);
  const float columns[2] = {x + m + slack, x + m + slack + cw + 4.0f * s};
  const float dy = y + 43.0f * s + ih - 32.0f * s;

  for (Toggle* toggle : {muteToggles[0], muteToggles[1], soloToggles[0], soloToggles[1]})
    collapse(toggle);

  const float ph = pk + 9.0f * s + 9.0f * s + 27.0f * s / 14.0f;
  // Below the default size a trim fader widens about its column's centre until its caption fits; the columns are
  // 4 s apart, which leaves room for the few pixels this takes.
  const float tw = widthForText(std::max(cw, 30.0f * s), {"L1 trim", "L2 trim"}, 9.0f, true, 0.0f);
  const float ty = y + 43.0f * s + ph + m;
  for (int i = 0; i < 2; ++i)
  {
    const float c = columns[i];
    if (Knob* pan = panKnobs[static_cast<std::size_t>(i)])
    {
      pan->sectionStyle = true;
      place(pan, c + (cw - pk) / 2.0f, y + 43.0f * s, pk, ph);
    }
    place(trimSliders[static_cast<std::size_t>(i)], c + (cw - tw) / 2.0f, ty, tw, std::max(dy - ty - m, 20.0f * s));
  }

  if (masterPanel != nullptr)
    masterPanel->setDividers({{8.0f * s, 35.0f * s, iw, 0.65f},
                              {iw - mw + 4.0f * s, 43.0f * s, 0.65f, ih - 32.0f * s},
                              {8.0f * s, 43.0f * s + ih - 35.0f * s, iw, 0.65f}});

  const float meterX = x + iw - mw + 8.0f * s;
  const float meterY = y + 61.0f * s;
  for (int i = 0; i < 2; ++i)
    place(levelMeters[static_cast<std::size_t>(i)], meterX + static_cast<float>(i) * (12.0f * s + 2.0f * s), meterY,
          12.0f * s, dy - meterY - m);
  place(dryWetSlider, x + m, dy, iw, 32.0f * s);
}
}  // namespace TessaloomUI
