// Editor size bookkeeping.
#include "platform/iplug/IEditorDelegate.h"

#include <algorithm>

namespace iplug
{
// Holds the editor size and its limits, and passes every later size change through SetEditorSize.
// Each maximum is raised to at least its minimum, because std::clamp requires ordered bounds.
IEditorDelegate::IEditorDelegate(const Config& config)
  : mWidth(config.plugWidth),
    mHeight(config.plugHeight),
    mMinWidth(config.plugMinWidth),
    mMaxWidth(std::max(config.plugMaxWidth, config.plugMinWidth)),
    mMinHeight(config.plugMinHeight),
    mMaxHeight(std::max(config.plugMaxHeight, config.plugMinHeight))
{
  // A record without limits means "any size".
  if (mMaxWidth <= 0)
    mMaxWidth = 1 << 16;
  if (mMaxHeight <= 0)
    mMaxHeight = 1 << 16;
}

void IEditorDelegate::OnParentWindowResize(int width, int height) { SetEditorSize(width, height); }

bool IEditorDelegate::SetEditorSize(int width, int height)
{
  if (width <= 0 || height <= 0)
    return false;
  const int w = std::clamp(width, mMinWidth, mMaxWidth);
  const int h = std::clamp(height, mMinHeight, mMaxHeight);
  // Compared after limiting: with a maximum of 800 and a width already at 800, asking for 1000 at
  // the same height reports no change.
  if (w == mWidth && h == mHeight)
    return false;
  mWidth = w;
  mHeight = h;
  return true;
}
}  // namespace iplug
