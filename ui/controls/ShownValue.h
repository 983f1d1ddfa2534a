// Writes a value a control shows and tells whether it changed, so that callers redraw only what did. A
// not-a-number equals itself here: a reading that stays missing is no change.
#pragma once

#include <cmath>
#include <type_traits>

namespace TessaloomUI
{
template <typename T> bool setShown(T& shown, const T& value)
{
  if constexpr (std::is_floating_point_v<T>)
  {
    if (shown == value || (std::isnan(shown) && std::isnan(value)))
      return false;
  }
  else if (shown == value)
    return false;
  shown = value;
  return true;
}
}  // namespace TessaloomUI
