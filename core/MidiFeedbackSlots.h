// The channel-5 controller map: per controller number, the parameter it is bound to and how its value is sent
// back to the device. The controller subsystem fills it; the audio block reads it.
#pragma once

#include <array>
#include <cstdint>

struct MidiFeedbackSlots
{
  static constexpr int kSlots = 128;
  enum ECurve : int8_t
  {
    kLinear = 0,
    kLogarithmic = 1,
    kSCurve = 2,
  };

  // Audio thread only (the controller subsystem rebuilds the map through its own hand-over).
  std::array<int16_t, kSlots> lastSent;
  std::array<int16_t, kSlots> param;
  std::array<int16_t, kSlots> lsbController;  // -1: 7-bit feedback
  std::array<int8_t, kSlots> curve{};
  std::array<float, kSlots> curveLo{};
  std::array<float, kSlots> curveHi{};
  std::array<float, kSlots> rangeMin{};
  std::array<float, kSlots> rangeMax;

  MidiFeedbackSlots()
  {
    lastSent.fill(-1);
    param.fill(-1);
    lsbController.fill(-1);
    rangeMax.fill(1.0f);
  }
};
