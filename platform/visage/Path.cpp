// Path building; elliptic arcs become cubic curves (the SVG endpoint-to-centre conversion).
#include "platform/visage/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace visage
{
// Also records the start of the subpath, the point close() returns to.
void Path::moveTo(float x, float y)
{
  commands_.push_back({Verb::Move, {{x, y}}});
  current_ = start_ = {x, y};
  hasCurrent_ = true;
}

void Path::lineTo(float x, float y)
{
  // Without a current point there is nothing to draw from, so the target becomes the start.
  if (!hasCurrent_)
    return moveTo(x, y);
  commands_.push_back({Verb::Line, {{x, y}}});
  current_ = {x, y};
}

void Path::quadraticTo(float cx, float cy, float x, float y)
{
  if (!hasCurrent_)
    moveTo(cx, cy);
  const Point p0 = current_;
  // A quadratic equals the cubic whose controls lie two thirds of the way from each end to its
  // control point: from (0, 0) via (3, 3) to (6, 0) they are (2, 2) and (4, 2).
  const float k = 2.0f / 3.0f;
  cubicTo(p0.x + k * (cx - p0.x), p0.y + k * (cy - p0.y), x + k * (cx - x), y + k * (cy - y), x, y);
}

void Path::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
  if (!hasCurrent_)
    moveTo(c1x, c1y);
  commands_.push_back({Verb::Cubic, {{c1x, c1y}, {c2x, c2y}, {x, y}}});
  current_ = {x, y};
}

// Finds the ellipse's centre from the two endpoints and the flags, then the start angle and the
// signed angle swept, and emits that range as cubicTo pieces. Coincident endpoints add nothing and
// a zero radius gives a straight line.
void Path::arcTo(float rx, float ry, float rotation, bool largeArc, bool sweep, float x, float y)
{
  if (!hasCurrent_)
    return moveTo(x, y);
  const double x1 = current_.x, y1 = current_.y;
  if (x1 == static_cast<double>(x) && y1 == static_cast<double>(y))
    return;
  double rxd = std::fabs(rx), ryd = std::fabs(ry);
  if (rxd == 0.0 || ryd == 0.0)
    return lineTo(x, y);

  // Half the chord, rotated so that the ellipse's axes lie along x and y. The centre is found in
  // this frame and rotated back further down.
  const double cosPhi = std::cos(rotation), sinPhi = std::sin(rotation);
  const double dx = (x1 - static_cast<double>(x)) / 2.0, dy = (y1 - static_cast<double>(y)) / 2.0;
  const double x1p = cosPhi * dx + sinPhi * dy;
  const double y1p = -sinPhi * dx + cosPhi * dy;
  // Radii too small for the chord are scaled up until the arc just fits.
  const double lambda = (x1p * x1p) / (rxd * rxd) + (y1p * y1p) / (ryd * ryd);
  // With both radii 1 and a chord of length 4, lambda is 4, so both radii double to 2 and the
  // chord becomes a diameter.
  if (lambda > 1.0)
  {
    rxd *= std::sqrt(lambda);
    ryd *= std::sqrt(lambda);
  }
  const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1p * y1p - ryd * ryd * x1p * x1p;
  const double den = rxd * rxd * y1p * y1p + ryd * ryd * x1p * x1p;
  // For radii that just fit, rounding can push num slightly below zero; the clamp keeps the square
  // root valid and puts the centre at the chord's middle.
  double coef = den > 0.0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two centres fit, one on each side of the chord; equal flags select the opposite one.
  if (largeArc == sweep)
    coef = -coef;
  const double cxp = coef * rxd * y1p / ryd;
  const double cyp = -coef * ryd * x1p / rxd;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x1 + static_cast<double>(x)) / 2.0;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y1 + static_cast<double>(y)) / 2.0;

  auto angle = [](double ux, double uy, double vx, double vy)
  { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  const double theta1 = angle(1.0, 0.0, (x1p - cxp) / rxd, (y1p - cyp) / ryd);
  // atan2 gives the shorter way round, so a full turn is added or removed when its sign disagrees
  // with sweep: -90 degrees with sweep set becomes 270, drawn as three pieces.
  double delta = angle((x1p - cxp) / rxd, (y1p - cyp) / ryd, (-x1p - cxp) / rxd, (-y1p - cyp) / ryd);
  const double twoPi = 2.0 * std::numbers::pi;
  if (!sweep && delta > 0.0)
    delta -= twoPi;
  else if (sweep && delta < 0.0)
    delta += twoPi;

  // Quarter turns or less per cubic keep the approximation error far below a device pixel.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (twoPi / 4.0) - 1e-9)));
  const double step = delta / pieces;
  // Handle length as a fraction of the derivative, about 0.5523 for a quarter turn. It is negative
  // for a negative step, so the handles still follow the direction of travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto point = [&](double t)
  {
    const double ex = rxd * std::cos(t), ey = ryd * std::sin(t);
    return Point{static_cast<float>(cosPhi * ex - sinPhi * ey + cx),
                 static_cast<float>(sinPhi * ex + cosPhi * ey + cy)};
  };
  auto derivative = [&](double t)
  {
    const double ex = -rxd * std::sin(t), ey = ryd * std::cos(t);
    return Point{static_cast<float>(cosPhi * ex - sinPhi * ey), static_cast<float>(sinPhi * ex + cosPhi * ey)};
  };
  double t = theta1;
  for (int i = 0; i < pieces; ++i)
  {
    const double t2 = t + step;
    // The last piece ends on the exact target, so rounding leaves no gap before the next segment.
    const Point p1 = point(t), p2 = i == pieces - 1 ? Point{x, y} : point(t2);
    const Point d1 = derivative(t), d2 = derivative(t2);
    const float kf = static_cast<float>(k);
    cubicTo(p1.x + kf * d1.x, p1.y + kf * d1.y, p2.x - kf * d2.x, p2.y - kf * d2.y, p2.x, p2.y);
    t = t2;
  }
}

void Path::close()
{
  if (!hasCurrent_)
    return;
  commands_.push_back({Verb::Close, {}});
  // A segment added after closing continues from the subpath's start.
  current_ = start_;
}

Bounds Path::bounds() const
{
  float l = std::numeric_limits<float>::max(), t = l, r = -l, b = -l;
  bool any = false;
  for (const Command& c : commands_)
  {
    // Close has no points of its own; counting its zeroed slots would pull the origin into the
    // bounds.
    const int n = c.verb == Verb::Cubic ? 3 : (c.verb == Verb::Close ? 0 : 1);
    for (int i = 0; i < n; ++i)
    {
      l = std::min(l, c.points[i].x);
      r = std::max(r, c.points[i].x);
      t = std::min(t, c.points[i].y);
      b = std::max(b, c.points[i].y);
      any = true;
    }
  }
  if (!any)
    return {};
  // A purely horizontal or vertical path has zero height or width here, which Bounds::isEmpty
  // reports as empty.
  return {l, t, r - l, b - t};
}
}  // namespace visage
