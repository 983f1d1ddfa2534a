// The status banners' texts, timing and placement.
#include "ui/editor/StatusBanners.h"

#include "platform/visage/Frame.h"
#include "ui/editor/StatusBanner.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace TessaloomUI
{
namespace
{
constexpr const char* kCautionText = "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.";

StatusBanner* addHidden(visage::Frame& editor, std::unique_ptr<StatusBanner> banner)
{
  // The raw pointer is taken before the move empties the unique_ptr; from addChild on, the editor
  // owns the banner and this pointer only refers to it.
  StatusBanner* raw = banner.get();
  editor.addChild(std::unique_ptr<visage::Frame>(std::move(banner)), true);
  raw->setOnTop(true);
  raw->setVisible(false);
  return raw;
}
}  // namespace

// Both click handlers capture this, so the object must stay at its address for as long as the
// banners can be clicked.
StatusBanners::StatusBanners(visage::Frame& editor, Clock clock)
  : editor_(editor),
    clock_(std::move(clock)),
    loadStatus_(addHidden(
      editor, std::make_unique<StatusBanner>(StatusBanner::Look{0xFFE05040, 0x60000000, 0xFFFFFFFF, 0xB0FFFFFF},
                                             [this] { dismissLoadStatus(); }))),
    liveCaution_(addHidden(
      editor, std::make_unique<StatusBanner>(StatusBanner::Look{0xFFD4A44A, 0x50000000, 0xFF30281F, 0x9030281F},
                                             [this] { dismissLiveCaution(); })))
{
  liveCaution_->setText(kCautionText);
}

void StatusBanners::showLoadError(const std::string& message, const std::string& prefix, const std::string& reason,
                                  BannerKind kind)
{
  // Each call restarts the time: shown at 10000 ms, the banner expires at 14000, whatever an
  // earlier message had left.
  loadStatusExpiry_ = clock_() + kLoadStatusMilliseconds;
  loadStatusKind_ = kind;
  // The message goes in as the name, the one part the banner may shorten. An empty reason gives an
  // empty tail, and such a line is drawn unshortened.
  loadStatus_->setText(prefix, message, reason.empty() ? std::string() : " (" + reason + ")");
  layout(editor_.height());
  loadStatus_->setVisible(true);
  loadStatus_->redraw();
}

void StatusBanners::showSaveError(const std::string& path, const std::string& reason)
{
  // Either kind of slash ends the folder part: "/a/b.x" gives "b.x", and a path without one is
  // shown whole.
  const std::size_t separator = path.find_last_of("/\\");
  showLoadError(separator == std::string::npos ? path : path.substr(separator + 1), "Couldn't save: ", reason,
                BannerKind::kPresetSave);
}

bool StatusBanners::settle(BannerKind kind)
{
  // The kind outlives the banner's hiding, so visibility is checked too; kOther never settles and
  // waits for its time or a click.
  if (kind == BannerKind::kOther || kind != loadStatusKind_ || !loadStatus_->isVisible())
    return false;
  dismissLoadStatus();
  return true;
}

bool StatusBanners::expire()
{
  if (!loadStatus_->isVisible() || clock_() < loadStatusExpiry_)
    return false;
  loadStatus_->setVisible(false);
  editor_.redraw();
  return true;
}

void StatusBanners::open(bool standalone, bool cautionDismissed)
{
  standalone_ = standalone;
  cautionDismissed_ = cautionDismissed;
  cautionShown_ = false;
}

bool StatusBanners::showLiveCaution()
{
  if (!standalone_ || cautionDismissed_ || cautionShown_)
    return false;
  cautionShown_ = true;
  layout(editor_.height());
  liveCaution_->setVisible(true);
  liveCaution_->redraw();
  return true;
}

void StatusBanners::layout(float editorHeight)
{
  // The ratio stays within 0.5 to 2: a height of 720 puts the top at 64, 300 at 34 and 2000 at
  // 124.
  const float ratio = std::max(std::min(editorHeight / 720.0f, 2.0f), 0.5f);
  const float top = 4.0f + std::floor(60.0f * ratio);
  loadStatus_->setBounds(16.0f, top, 360.0f, 26.0f);
  liveCaution_->setBounds(16.0f, top, 460.0f, 26.0f);
}

void StatusBanners::dismissLoadStatus()
{
  loadStatus_->setVisible(false);
  editor_.redraw();
}

void StatusBanners::dismissLiveCaution()
{
  liveCaution_->setVisible(false);
  // This holds until the next open() sets the flag anew.
  cautionDismissed_ = true;
  editor_.redraw();
}
}  // namespace TessaloomUI
