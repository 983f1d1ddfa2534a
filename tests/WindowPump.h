// Runs a shown window's side (its pending events, then a frame tick) until a condition holds or the time is up, for
// tests that drive a real window.
#pragma once

#include "platform/visage/Window.h"

#include <chrono>
#include <unistd.h>

template <typename Condition> bool PumpWindowUntil(visage::Window& window, Condition condition,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(3))
{
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline)
  {
    window.processPendingEvents();
    window.tick();
    if (condition())
      return true;
    usleep(2000);
  }
  return false;
}
