// The status banners: the red load-status banner with its 4 s expiry, and the amber live-input caution.
#include "ui/editor/TessaloomEditor.h"

#include "ui/controls/ControlLook.h"

#include <algorithm>
#include <cmath>

namespace TessaloomUI
{
namespace
{
constexpr const char* kCautionText = "Live Mode uses your audio input \xE2\x80\x94 use headphones to avoid feedback.";
constexpr const char* kCloseSign = "\xC3\x97";

// Just below the header, which grows with the window.
float bannerTop(float editorHeight)
{
  const float ratio = std::max(std::min(editorHeight / 720.0f, 2.0f), 0.5f);
  return 4.0f + std::floor(60.0f * ratio);
}
}  // namespace

void TessaloomEditor::showLoadError(const std::string& message)
{
  bannerPrefix = "Couldn't load: ";
  bannerMessage = message;
  bannerExpiry = clockMs() + kBannerMilliseconds;
  if (loadStatusBanner != nullptr)
  {
    layoutLoadStatusBanner();
    loadStatusBanner->setVisible(true);
    loadStatusBanner->redraw();
  }
}

void TessaloomEditor::showSaveError(const std::string& path)
{
  const std::size_t separator = path.find_last_of("/\\");
  showLoadError(separator == std::string::npos ? path : path.substr(separator + 1));
  bannerPrefix = "Couldn't save: ";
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
  if (loadStatusBanner == nullptr || !loadStatusBanner->isVisible() || clockMs() < bannerExpiry)
    return false;
  loadStatusBanner->setVisible(false);
  redraw();
  return true;
}

bool TessaloomEditor::showLiveCaution()
{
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
  cautionDismissed = true;
  redraw();
  if (onCautionDismissed)
    onCautionDismissed();
}

void TessaloomEditor::drawLoadStatusBanner(visage::Canvas& canvas, float w, float h) const
{
  canvas.setColour(0xFFE05040);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(0x60000000);
  canvas.roundedRectangleBorder(0, 0, w, h, 4.0f, 1.0f);
  const visage::Font font = labelFont(canvas, 10.0f);
  if (!bannerPrefix.empty() || !bannerMessage.empty())
  {
    canvas.setColour(0xFFFFFFFF);
    canvas.text(bannerPrefix + bannerMessage, font, visage::Justification::Left, 10.0f, 0, w - 28.0f, h);
  }
  canvas.setColour(0xB0FFFFFF);
  canvas.text(kCloseSign, font, visage::Justification::Centre, w - 22.0f, 0, 14.0f, h);
}

void TessaloomEditor::drawLiveCautionBanner(visage::Canvas& canvas, float w, float h) const
{
  canvas.setColour(0xFFD4A44A);
  canvas.roundedRectangle(0, 0, w, h, 4.0f);
  canvas.setColour(0x50000000);
  canvas.roundedRectangleBorder(0, 0, w, h, 4.0f, 1.0f);
  const visage::Font font = labelFont(canvas, 10.0f);
  canvas.setColour(0xFF30281F);
  canvas.text(kCautionText, font, visage::Justification::Left, 10.0f, 0, w - 28.0f, h);
  canvas.setColour(0x9030281F);
  canvas.text(kCloseSign, font, visage::Justification::Centre, w - 22.0f, 0, 14.0f, h);
}

void TessaloomEditor::LoadStatusBannerFrame::draw(visage::Canvas& canvas)
{
  if (editor != nullptr)
    editor->drawLoadStatusBanner(canvas, width(), height());
}

void TessaloomEditor::LoadStatusBannerFrame::mouseDown(const visage::MouseEvent&)
{
  if (editor != nullptr)
    editor->dismissLoadStatusBanner();
}

void TessaloomEditor::LiveCautionBannerFrame::draw(visage::Canvas& canvas)
{
  if (editor != nullptr)
    editor->drawLiveCautionBanner(canvas, width(), height());
}

void TessaloomEditor::LiveCautionBannerFrame::mouseDown(const visage::MouseEvent&)
{
  if (editor != nullptr)
    editor->dismissLiveCaution();
}
}  // namespace TessaloomUI
