// Keeps exceptions from crossing a VST3 entry point: the host receives the given failure value instead.
#pragma once

#include <type_traits>
#include <utility>

namespace iplug
{
template <class F> std::invoke_result_t<F> Guarded(std::invoke_result_t<F> failValue, F&& body) noexcept
{
  try
  {
    return std::forward<F>(body)();
  }
  catch (...)
  {
    return failValue;
  }
}
}  // namespace iplug
