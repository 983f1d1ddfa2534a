// The period of the idle tick that drives a plug-in's OnIdle (through IPlugAPIBase::IdleTick).
//
// Who drives it: the VST3 wrapper from a timer on the host's run loop (the host's UI thread), the standalone wrapper
// from its main loop (the editor window's timer), the test host by explicit ticks.
#pragma once

#include <chrono>

namespace iplug
{
inline constexpr std::chrono::milliseconds kIdleTimerPeriod{20};
}  // namespace iplug
