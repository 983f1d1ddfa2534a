// The status banners: the red load-status banner with its 4 s expiry, and the amber live-input caution.
#include "ui/editor/TessaloomEditor.h"

#include "ui/editor/StatusBanner.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
// Builds two hidden banners and later shows, places, expires or dismisses them. A load or save
// error fills the first one and sets its expiry time, which expireLoadStatusBanner compares with
// the clock when called. The live-input caution has no expiry: it stays until dismissed and is
// held back by the cautionShown and cautionDismissed flags. buildBanners must run before either
// can appear.
constexpr const char* kCautionText = "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.";

// Just below the header, which grows with the window.
float bannerTop(float editorHeight)
{
  // The scale is held to 0.5..2: a height of 720 gives a top of 64, 360 or less gives 34, and 1440
  // or more gives 124.
  const float ratio = std::max(std::min(editorHeight / 720.0f, 2.0f), 0.5f);
  return 4.0f + std::floor(60.0f * ratio);
}
}  // namespace

void TessaloomEditor::buildBanners()
{
  // A rebuild takes the old banner out of the tree first, otherwise two would be stacked there.
  if (loadStatusBanner != nullptr)
    removeChild(loadStatusBanner);
  loadStatusBanner = adopt(std::make_unique<StatusBanner>(
    StatusBanner::Look{0xFFE05040, 0x60000000, 0xFFFFFFFF, 0xB0FFFFFF}, [this] { dismissLoadStatusBanner(); }));
  loadStatusBanner->setOnTop(true);
  loadStatusBanner->setVisible(false);
  if (liveCautionBanner != nullptr)
    removeChild(liveCautionBanner);
  liveCautionBanner = adopt(std::make_unique<StatusBanner>(
    StatusBanner::Look{0xFFD4A44A, 0x50000000, 0xFF30281F, 0x9030281F}, [this] { dismissLiveCaution(); }));
  liveCautionBanner->setText(kCautionText);
  liveCautionBanner->setOnTop(true);
  liveCautionBanner->setVisible(false);
}

void TessaloomEditor::showLoadError(const std::string& message, const std::string& prefix)
{
  bannerPrefix = prefix;
  bannerMessage = message;
  // A second error while the banner is up replaces the text and restarts the full display time.
  bannerExpiry = clockMs() + kBannerMilliseconds;
  if (loadStatusBanner != nullptr)
  {
    loadStatusBanner->setText(bannerPrefix + bannerMessage);
    layoutLoadStatusBanner();
    loadStatusBanner->setVisible(true);
    loadStatusBanner->redraw();
  }
}

void TessaloomEditor::showSaveError(const std::string& path)
{
  // Accepts both kinds of path separator and keeps what follows the last: "a/b\\c.wav" shows as
  // "c.wav". A path without one is shown whole.
  const std::size_t separator = path.find_last_of("/\\");
  showLoadError(separator == std::string::npos ? path : path.substr(separator + 1), "Couldn't save: ");
}

void TessaloomEditor::layoutLoadStatusBanner()
{
  if (loadStatusBanner != nullptr)
    loadStatusBanner->setBounds(16.0f, bannerTop(height()), 360.0f, 26.0f);
}

void TessaloomEditor::layoutLiveCautionBanner()
{
  if (liveCautionBanner != nullptr)
    liveCautionBanner->setBounds(16.0f, bannerTop(height()), 460.0f, 26.0f);
}

bool TessaloomEditor::expireLoadStatusBanner()
{
  // The visibility test keeps a banner the user has already closed from causing a redraw; true
  // means this call hid it.
  if (loadStatusBanner == nullptr || !loadStatusBanner->isVisible() || clockMs() < bannerExpiry)
    return false;
  loadStatusBanner->setVisible(false);
  redraw();
  return true;
}

bool TessaloomEditor::showLiveCaution()
{
  // Shows at most once while cautionShown stays set, and not at all outside the standalone or
  // after a dismissal.
  if (!standalone || cautionDismissed || cautionShown || liveCautionBanner == nullptr)
    return false;
  cautionShown = true;
  layoutLiveCautionBanner();
  liveCautionBanner->setVisible(true);
  liveCautionBanner->redraw();
  return true;
}

void TessaloomEditor::dismissLoadStatusBanner()
{
  if (loadStatusBanner != nullptr)
    loadStatusBanner->setVisible(false);
  redraw();
}

void TessaloomEditor::dismissLiveCaution()
{
  if (liveCautionBanner != nullptr)
    liveCautionBanner->setVisible(false);
  // Set before onCautionDismissed runs, so the callback already sees the caution as dismissed.
  cautionDismissed = true;
  redraw();
  if (onCautionDismissed)
    onCautionDismissed();
}

}  // namespace TessaloomUI
