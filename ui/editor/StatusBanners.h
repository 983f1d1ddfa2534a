// The editor's two status banners: the red load-status banner, which a failed load or save shows for a few
// seconds, and the amber caution about feedback when live input starts in the standalone program.
#pragma once

#include "core/DisplaySnapshot.h"

#include <cstdint>
#include <functional>
#include <string>

namespace visage
{
class Frame;
}

namespace TessaloomUI
{
class StatusBanner;

// UI thread. The banners are children of the editor frame, which owns them and outlives this.
class StatusBanners
{
public:
  static constexpr int64_t kLoadStatusMilliseconds = 4000;
  // Milliseconds of a steady clock.
  using Clock = std::function<int64_t()>;

  // Adds both banners to the editor, hidden and on top.
  StatusBanners(visage::Frame& editor, Clock clock);

  // Shows prefix + message on the load-status banner until kLoadStatusMilliseconds have passed, followed by the
  // reason in brackets when there is one; where the line is too long the message is shortened, not the reason.
  void showLoadError(const std::string& message,
                     const std::string& prefix = "Couldn't load: ", const std::string& reason = {},
                     BannerKind kind = BannerKind::kOther);
  // A failed preset save names the file without its folder, and why it failed.
  void showSaveError(const std::string& path, const std::string& reason = {});
  // A success of this kind: the load-status banner goes at once when it shows a failure of the kind, which the
  // success has made out of date. True when it hid it.
  bool settle(BannerKind kind);
  // Idle tick: hides the load-status banner once its time is up. True when it hid it.
  bool expire();

  // An opening of the editor: whether it runs in the standalone program, and whether the caution counts as
  // dismissed already; either way it may show at most once per opening.
  void open(bool standalone, bool cautionDismissed);
  // Live mode started: shows the caution when the editor runs standalone and the caution was neither dismissed
  // nor shown yet in this opening. True when it showed it.
  bool showLiveCaution();

  // Just below the header, which grows with the editor's height.
  void layout(float editorHeight);
  StatusBanner& loadStatus() { return *loadStatus_; }
  StatusBanner& liveCaution() { return *liveCaution_; }

private:
  void dismissLoadStatus();
  void dismissLiveCaution();

  visage::Frame& editor_;
  Clock clock_;
  StatusBanner* loadStatus_;
  StatusBanner* liveCaution_;
  int64_t loadStatusExpiry_ = 0;
  BannerKind loadStatusKind_ = BannerKind::kOther;
  bool standalone_ = false;
  bool cautionDismissed_ = false;
  bool cautionShown_ = false;
};
}  // namespace TessaloomUI
