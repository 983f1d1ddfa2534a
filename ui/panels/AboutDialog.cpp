// About dialog: product record, credits, tabs, links.
#include "ui/panels/AboutDialog.h"

#include "platform/visage/Canvas.h"
#include "ui/panels/BuildId.h"

#include <algorithm>
#include <string_view>

namespace KV
{
namespace
{
// Shows the product record and the open-source credits as two tabs of one dialog. draw computes
// the layout and stores the rectangles of the close box, tabs and links; mouseDown tests clicks
// against those stored rectangles, so a click can only hit what an earlier draw has placed. The
// current tab is the state they share: a click on a tab changes it and asks for a redraw. This
// text is the fallback for a record without credits of its own.
constexpr const char* kCredits = "This product is built on the shoulders of giants.\n"
                                 "\n"
                                 "iPlug2 \xE2\x80\x94 https://github.com/iPlug2/iPlug2\n"
                                 "  Audio plug-in framework (WDL-OL)\n"
                                 "\n"
                                 "Visage \xE2\x80\x94 https://github.com/VitalAudio/visage\n"
                                 "  GPU-accelerated UI framework (GPL v3)\n"
                                 "\n"
                                 "Mutable Instruments Rings \xE2\x80\x94 https://github.com/pichenettes/eurorack\n"
                                 "  Reverb DSP by \xC3\x89milie Gillet (MIT License)\n"
                                 "\n"
                                 "stmlib \xE2\x80\x94 https://github.com/pichenettes/stmlib\n"
                                 "  DSP utilities by \xC3\x89milie Gillet (MIT License)\n"
                                 "\n"
                                 "Lato \xE2\x80\x94 https://www.latofonts.com\n"
                                 "  Typeface (SIL Open Font License)\n"
                                 "\n"
                                 "JetBrains Mono \xE2\x80\x94 https://www.jetbrains.com/lp/mono\n"
                                 "  Monospaced typeface (SIL OFL)\n"
                                 "\n"
                                 "Lucide Icons \xE2\x80\x94 https://lucide.dev\n"
                                 "  Icon set (ISC License)\n";

// Null and empty count alike as no text, so a caller may read the string once this returns true.
bool hasText(const char* s) { return s != nullptr && *s != '\0'; }
}  // namespace

const ProductInfo& productInfo()
{
  // The record is created on the first call and lives until the program ends, so the reference can
  // be kept. Values are matched to fields by position and must follow the order in ProductInfo;
  // the nullptr is creditsText, which selects the built-in credits.
  static const ProductInfo info{"Quillfen",
                                "1.1.15",
                                "\xC2\xA9 Kelvaro. All rights reserved.",
                                "https://www.kelvaro.com",
                                "support@kelvaro.com",
                                "Granular synthesis for reimagining sound.",
                                nullptr,
                                kBuildId};
  return info;
}

// The record is copied, but its fields are plain pointers, so the strings behind them must outlive
// the dialog.
AboutDialog::AboutDialog(const ProductInfo& info, Callbacks callbacks) : info_(info), callbacks_(std::move(callbacks))
{
}

AboutDialog::~AboutDialog() = default;

visage::Bounds AboutDialog::placementIn(float editorWidth, float editorHeight)
{
  // An 800 wide editor gives a width of 500 at x 150, and a 300 wide one gives 284 at x 8. At 16
  // or less the width becomes 0 instead of negative.
  const float w = editorWidth > 16 ? std::min(editorWidth - 16, 500.0f) : 0.0f;
  const float h = editorHeight > 16 ? std::min(editorHeight - 16, 480.0f) : 0.0f;
  return {(editorWidth - w) / 2, (editorHeight - h) / 2, w, h};
}

std::string AboutDialog::versionLine() const
{
  std::string line = "Version ";
  // Appending a null pointer to a std::string is undefined, so a missing version is replaced by an
  // empty string.
  line += info_.version != nullptr ? info_.version : "";
  if (hasText(info_.buildId))
  {
    line += " (build ";
    line += info_.buildId;
    line += ")";
  }
  return line;
}

void AboutDialog::draw(visage::Canvas& canvas)
{
  // Fonts depend on the display scale and are rebuilt only when it changes. The cached scale
  // starts at 0, so the first draw creates them.
  if (canvas.dpiScale() != cachedScale_)
  {
    cachedScale_ = canvas.dpiScale();
    titleFont_ = visage::Font(18, visage::fonts::Lato_Regular_ttf, cachedScale_);
    tabFont_ = visage::Font(13, visage::fonts::Lato_Regular_ttf, cachedScale_);
    bodyFont_ = visage::Font(12, visage::fonts::Lato_Regular_ttf, cachedScale_);
  }
  const float w = width(), h = height();
  // The border comes from two filled shapes: a lighter one at full size and the dark face on top,
  // inset by 1 on each side.
  canvas.setColour(0xFF333355);
  canvas.roundedRectangle(0, 0, w, h, 8);
  canvas.setColour(0xFF1A1A2E);
  canvas.roundedRectangle(1, 1, w - 2, h - 2, 7.5f);

  std::string title = "About";
  if (info_.productName != nullptr)
    title = std::string("About ") + info_.productName;
  canvas.setColour(0xFFF0F0FF);
  // The title ends at w - 52, which leaves 20 free before the close box at w - 32.
  canvas.text(title, titleFont_, visage::Justification::Left, 20, 16, w - 72, 26);

  closeBox_ = {w - 32, 12, 24, 24};
  canvas.setColour(0xFF555577);
  canvas.roundedRectangle(closeBox_.x, closeBox_.y, 24, 24, 4);
  canvas.setColour(0xFFDDDDEE);
  canvas.text("x", bodyFont_, visage::Justification::Centre, closeBox_.x, closeBox_.y, 24, 24);

  // The row between the 20 wide margins is split into thirds, and the two tabs take the first and
  // the last. At a width of 500 a tab is about 153 wide and the second starts at about 327.
  const float tw = (w - 40) / 3;
  const struct
  {
    Tab tab;
    const char* label;
    float x;
    // Each entry points at the member that receives its rectangle, so the loop both draws the tab
    // and records where a click will hit it.
    visage::Bounds* rect;
  } tabs[2] = {{Tab::About, "About", 20, &aboutTabRect_},
               {Tab::OpenSource, "Open Source", 20 + 2 * tw, &openSourceTabRect_}};
  for (const auto& t : tabs)
  {
    const bool current = t.tab == currentTab_;
    canvas.setColour(current ? 0xFF2A2A42 : 0xFF1A1A2E);
    canvas.roundedRectangle(t.x, 54, tw, 30, 4);
    if (current)
    {
      canvas.setColour(0xFF4466AA);
      canvas.rectangle(t.x, 82, tw, 2);
    }
    canvas.setColour(current ? 0xFFF0F0FF : 0xFFAABBCC);
    canvas.text(t.label, tabFont_, visage::Justification::Centre, t.x, 54, tw, 30);
    *t.rect = {t.x, 54, tw, 30};
  }

  const float bx = 20, by = 100, bw = w - 40, bh = h - 120;
  if (currentTab_ == Tab::About)
    drawAboutTab(canvas, bx, by, bw);
  else
  {
    // Link areas from an earlier drawing of the About tab are cleared, so the accessors do not
    // report links that are no longer shown.
    websiteLink_ = {};
    supportLink_ = {};
    drawCredits(canvas, bx, by, bw, by + bh);
  }
}

void AboutDialog::drawAboutTab(visage::Canvas& canvas, float x, float y, float bw)
{
  // Both areas start empty because a link's rectangle is set below only when its text is drawn.
  websiteLink_ = {};
  supportLink_ = {};
  // y moves on only for lines that are drawn, so a missing field leaves no gap. Starting at 100
  // with name, version and tagline present, the website is at 192, the support address at 214 and
  // the notice at 250.
  if (info_.productName != nullptr)
  {
    canvas.setColour(0xFFF0F0FF);
    canvas.text(info_.productName, titleFont_, visage::Justification::Left, x, y, bw, 28);
    y += 34;
  }
  if (info_.version != nullptr)
  {
    canvas.setColour(0xFFCCCCEE);
    canvas.text(versionLine(), bodyFont_, visage::Justification::Left, x, y, bw, 22);
    y += 22;
  }
  if (hasText(info_.tagline))
  {
    canvas.setColour(0xFFAABBCC);
    canvas.text(info_.tagline, bodyFont_, visage::Justification::Left, x, y, bw, 22);
    y += 22;
  }
  y += 14;
  canvas.setColour(0xFF66AAFF);
  if (hasText(info_.website))
  {
    canvas.text(info_.website, bodyFont_, visage::Justification::Left, x, y, bw, 22);
    websiteLink_ = {x, y, bw, 22};
    y += 22;
  }
  if (hasText(info_.supportAddress))
  {
    canvas.text(info_.supportAddress, bodyFont_, visage::Justification::Left, x, y, bw, 22);
    supportLink_ = {x, y, bw, 22};
    y += 22;
  }
  y += 14;
  if (info_.notice != nullptr)
  {
    canvas.setColour(0xFF9AA8BC);
    canvas.text(info_.notice, bodyFont_, visage::Justification::Left, x, y, bw, 22);
  }
}

void AboutDialog::drawCredits(visage::Canvas& canvas, float x, float y, float bw, float bottom)
{
  std::string_view text = hasText(info_.creditsText) ? info_.creditsText : kCredits;
  canvas.setColour(0xFFCCCCEE);
  const float limit = bottom - 4;
  while (!text.empty())
  {
    // Without a further newline find returns npos, and substr then takes all that is left, so a
    // last line with no newline is still drawn.
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    if (y + 18 > limit)
      return;
    // An empty line draws nothing but still takes its 18 of height, which separates the entries.
    if (!line.empty())
      canvas.text(line, bodyFont_, visage::Justification::Left, x, y, bw, 18);
    y += 18;
    // npos + 1 wraps to 0 and would remove nothing, so without this return the last line would be
    // drawn again and again down to the limit.
    if (newline == std::string_view::npos)
      return;
    text.remove_prefix(newline + 1);
  }
}

void AboutDialog::mouseDown(const visage::MouseEvent& e)
{
  const visage::Point p = e.position;
  if (closeBox_.contains(p))
  {
    // Callbacks are optional, and calling an empty std::function throws, hence the test here and
    // before openUrl below.
    if (callbacks_.close)
      callbacks_.close();
    return;
  }
  if (aboutTabRect_.contains(p))
  {
    currentTab_ = Tab::About;
    redraw();
    return;
  }
  if (openSourceTabRect_.contains(p))
  {
    currentTab_ = Tab::OpenSource;
    redraw();
    return;
  }
  // Links react only on the About tab, and only when there is a callback to open them.
  if (currentTab_ != Tab::About || !callbacks_.openUrl)
    return;
  if (websiteLink_.contains(p) && info_.website != nullptr)
    callbacks_.openUrl(info_.website);
  else if (supportLink_.contains(p) && hasText(info_.supportAddress))
    callbacks_.openUrl(std::string("mailto:") + info_.supportAddress);
}
}  // namespace KV
