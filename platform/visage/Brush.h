// Colours (32-bit ARGB words) and the brushes that fill shapes: solid, vertical gradient, radial gradient.
#pragma once

#include <cstdint>

namespace visage
{
// Colours are ARGB words: alpha in bits 24-31, then red, green, blue.
namespace colour
{
constexpr uint32_t alpha(uint32_t argb) { return argb >> 24; }
constexpr uint32_t red(uint32_t argb) { return (argb >> 16) & 0xFF; }
constexpr uint32_t green(uint32_t argb) { return (argb >> 8) & 0xFF; }
constexpr uint32_t blue(uint32_t argb) { return argb & 0xFF; }
constexpr uint32_t withAlpha(uint32_t argb, uint32_t a) { return (argb & 0x00FFFFFFu) | ((a & 0xFF) << 24); }
}  // namespace colour

class Brush
{
public:
  enum class Kind
  {
    Solid,
    Vertical,  // top colour at the top of the filled shape's box, bottom colour at its bottom
    Radial,  // inner colour at the centre, outer colour at the radius and beyond (frame coordinates)
  };

  Brush() = default;
  static Brush solid(uint32_t argb);
  static Brush vertical(uint32_t top, uint32_t bottom);
  static Brush radial(float centreX, float centreY, float radius, uint32_t inner, uint32_t outer);

  Kind kind() const { return kind_; }
  uint32_t colour() const { return from_; }  // the solid colour, or the first gradient colour
  uint32_t from() const { return from_; }
  uint32_t to() const { return to_; }
  float centreX() const { return cx_; }
  float centreY() const { return cy_; }
  float radius() const { return radius_; }
  bool operator==(const Brush&) const = default;

private:
  Kind kind_ = Kind::Solid;
  uint32_t from_ = 0xFF000000u;
  uint32_t to_ = 0xFF000000u;
  float cx_ = 0.0f, cy_ = 0.0f, radius_ = 0.0f;
};
}  // namespace visage
