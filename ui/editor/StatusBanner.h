// A banner floating over the top left of the editor window: one line of text on a coloured body and a close sign;
// a click anywhere on it dismisses it.
#pragma once

#include "platform/visage/Frame.h"

#include <cstdint>
#include <functional>
#include <string>

namespace TessaloomUI
{
class StatusBanner final : public visage::Frame
{
public:
  struct Look
  {
    uint32_t body;
    uint32_t border;
    uint32_t text;
    uint32_t closeSign;
  };
  // UI thread. onDismiss runs on every click; the owner hides the banner there.
  StatusBanner(const Look& look, std::function<void()> onDismiss);

  // The line shown; an empty one leaves only the close sign.
  void setText(std::string text);
  // The line lead + name + tail, where only the name is shortened (its end replaced by an ellipsis) when the line
  // does not fit the banner with a gap before its close sign: the lead and the tail (a failure's reason) stay whole. Without a tail the line is
  // drawn whole, as setText's.
  void setText(std::string lead, std::string name, std::string tail);
  // The whole line, unshortened.
  const std::string& text() const { return text_; }

  void draw(visage::Canvas& canvas) override;
  void mouseDown(const visage::MouseEvent& e) override;

private:
  Look look_;
  std::function<void()> onDismiss_;
  std::string text_;
  // The parts of text_: only name_ may be shortened.
  std::string lead_;
  std::string name_;
  std::string tail_;
};
}  // namespace TessaloomUI
