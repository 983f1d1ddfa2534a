// Brush constructors.
#include "platform/visage/Brush.h"

#include <algorithm>

namespace visage
{
Brush Brush::solid(uint32_t argb)
{
  Brush b;
  // Both ends take the colour, so the defaulted comparison finds two solid brushes of one colour
  // equal.
  b.from_ = b.to_ = argb;
  return b;
}

Brush Brush::vertical(uint32_t top, uint32_t bottom)
{
  Brush b;
  b.kind_ = Kind::Vertical;
  b.from_ = top;
  b.to_ = bottom;
  return b;
}

Brush Brush::radial(float centreX, float centreY, float radius, uint32_t inner, uint32_t outer)
{
  Brush b;
  b.kind_ = Kind::Radial;
  b.from_ = inner;
  b.to_ = outer;
  b.cx_ = centreX;
  b.cy_ = centreY;
  // A negative radius is stored as 0, so radius() never returns one below zero.
  b.radius_ = std::max(radius, 0.0f);
  return b;
}
}  // namespace visage
