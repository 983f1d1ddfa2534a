// The about box: a dark card with the product's name, version and build, its links and notice on one tab and the
// open-source credits on the other. It reaches the outside world only through its two callbacks.
#pragma once

#include "platform/visage/Font.h"
#include "platform/visage/Frame.h"

#include <functional>
#include <string>

namespace KV
{
struct ProductInfo
{
  const char* productName = nullptr;
  const char* version = nullptr;
  const char* notice = nullptr;
  const char* website = nullptr;
  const char* supportAddress = nullptr;  // without the mailto: scheme
  const char* tagline = nullptr;
  const char* creditsText = nullptr;  // null: the built-in credits
  const char* buildId = nullptr;
};

// The program's own product record; its build id is the source revision of this build.
const ProductInfo& productInfo();

class AboutDialog : public visage::Frame
{
public:
  struct Callbacks
  {
    std::function<void(const std::string&)> openUrl;
    std::function<void()> close;
  };
  enum class Tab
  {
    About,
    OpenSource,
  };

  AboutDialog(const ProductInfo& info, Callbacks callbacks);
  ~AboutDialog() override;

  // Where the editor shows the dialog: centred, at most 500 × 480, 8 px from each edge (0 wide or high when the
  // editor is no larger than 16 in that direction).
  static visage::Bounds placementIn(float editorWidth, float editorHeight);
  // "Version 1.1.15 (build abc1234)", without the build part when there is no build id.
  std::string versionLine() const;

  Tab currentTab() const { return currentTab_; }
  const visage::Bounds& closeBox() const { return closeBox_; }
  const visage::Bounds& aboutTabRect() const { return aboutTabRect_; }
  const visage::Bounds& openSourceTabRect() const { return openSourceTabRect_; }
  const visage::Bounds& websiteLink() const { return websiteLink_; }
  const visage::Bounds& supportLink() const { return supportLink_; }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  void drawAboutTab(visage::Canvas& canvas, float x, float y, float bw);
  void drawCredits(visage::Canvas& canvas, float x, float y, float bw, float bottom);

  ProductInfo info_;
  Callbacks callbacks_;
  Tab currentTab_ = Tab::About;
  visage::Bounds closeBox_;
  visage::Bounds aboutTabRect_;
  visage::Bounds openSourceTabRect_;
  visage::Bounds websiteLink_;
  visage::Bounds supportLink_;
  float cachedScale_ = 0.0f;
  visage::Font titleFont_;
  visage::Font tabFont_;
  visage::Font bodyFont_;
};
}  // namespace KV
