// The header bar across the top of the editor, with the product title.
#pragma once

#include "platform/visage/Frame.h"

namespace TessaloomUI
{
class HeaderBar : public visage::Frame
{
public:
  void draw(visage::Canvas& canvas) override;
};
}  // namespace TessaloomUI
