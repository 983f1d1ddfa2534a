// A canvas that draws nothing and logs every call in logical units, for tests of what a frame draws.
#pragma once

#include "platform/visage/Canvas.h"

#include <string>
#include <vector>

namespace visage
{
class RecordingCanvas : public Canvas
{
public:
  struct Call
  {
    std::string op;  // the canvas operation's name, e.g. "roundedRectangle", "text", "beginLayer"
    std::vector<float> args;  // its numeric arguments as passed (frame coordinates)
    Point origin;  // the canvas origin at the time (frame position when drawing a tree)
    Brush brush;  // the brush in force
    std::string text;  // text drawn, or the font file name for text calls in `fontName`
    std::string fontName;
    float fontSize = 0.0f;
    float textScale = 1.0f;  // the canvas's text scale in force
    Justification justification = Justification::Centre;
    Bounds clip;  // the clip in force, in root coordinates
    // Text calls: the line as laid out, root coordinates: its advance width, from the capital height above the
    // baseline to the descent below it.
    Bounds laidOut;
  };

  const std::vector<Call>& calls() const { return calls_; }
  void clear() { calls_.clear(); }
  std::vector<const Call*> callsNamed(const std::string& op) const;

  void rectangle(float x, float y, float width, float height) override;
  void roundedRectangle(float x, float y, float width, float height, float radius) override;
  void roundedRectangleBorder(float x, float y, float width, float height, float radius, float thickness) override;
  void roundedRectangleShadow(float x, float y, float width, float height, float radius, float blur) override;
  void circle(float centreX, float centreY, float radius) override;
  void ring(float centreX, float centreY, float radius, float thickness) override;
  void arc(float centreX, float centreY, float radius, float thickness, float centreAngle, float sweep,
           bool roundEnds) override;
  void segment(float x1, float y1, float x2, float y2, float thickness, bool roundEnds) override;
  void triangle(float x1, float y1, float x2, float y2, float x3, float y3) override;
  void fill(const Path& path) override;
  void stroke(const Path& path, const StrokeStyle& style) override;
  void text(std::string_view utf8, const Font& font, Justification justification, float x, float y, float width,
            float height) override;
  void image(const Image& image, float x, float y, float width, float height) override;
  using Canvas::image;

protected:
  void pushLayer(float opacity) override;
  void popLayer() override;

private:
  Call& log(const char* op, std::initializer_list<float> args);
  std::vector<Call> calls_;
};
}  // namespace visage
