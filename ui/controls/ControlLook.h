// The look every control shares: the palette, the two text fonts, and the bevel box and value arc helpers.
#pragma once

#include "platform/visage/Canvas.h"

#include <cstdint>
#include <string_view>

namespace TessaloomUI
{
constexpr uint32_t kColourInk = 0xFF6B5E48;
constexpr uint32_t kColourText = 0xFF30281F;
constexpr uint32_t kColourAccent = 0xFFB65E45;
constexpr uint32_t kColourLayer2 = 0xFF527F65;
constexpr uint32_t kColourAmber = 0xFFD4A44A;
constexpr uint32_t kColourIdle = 0xFFC9BDA9;
constexpr uint32_t kColourTrack = 0xFF8A735E;
constexpr uint32_t kColourDisplay = 0xFF39332B;
constexpr uint32_t kColourPaper = 0xFFF1EADB;
constexpr uint32_t kColourField = 0xFFECE8E2;
constexpr uint32_t kColourMuted = 0xFF9A8B70;
constexpr uint32_t kColourPanelFace = 0xFFE5D9BF;
// The muted header colour of the effect, envelope and sub panels.
constexpr uint32_t kColourMutedHeader = 0xFF8A735E;
// Laid over a control that is disabled: the panel face at 60 %.
constexpr uint32_t kColourDisabledVeil = 0x99E5D9BF;

// The knob sweep: 270 degrees from the lower left, clockwise. Written to three decimals on purpose, so that
// every control lands on the same angles.
constexpr float kSweepStart = 2.356f;
constexpr float kSweepAngle = 4.712f;

// Smallest size text shrinks to when the editor is smaller than its default size; text designed smaller keeps
// its own size.
constexpr float kReadableTextSize = 7.0f;

// A designed text size at a text scale (Frame::textScale): larger with it, smaller down to the readable size.
float scaledTextSize(float textScale, float size);
float scaledTextSize(const visage::Canvas& canvas, float size);

// How much a row that holds text of the designed size grows or shrinks with that text.
inline float textRowScale(float textScale, float size) { return scaledTextSize(textScale, size) / size; }

// Lato for labels and titles, JetBrains Mono for numbers; designed sizes in logical pixels, drawn at
// scaledTextSize.
visage::Font labelFont(const visage::Canvas& canvas, float size);
visage::Font numberFont(const visage::Canvas& canvas, float size);

// The same fonts made smaller, down to the readable size, while the text is wider than the room it is drawn in;
// text that fits keeps its scaled size.
visage::Font fittedLabelFont(const visage::Canvas& canvas, float size, std::string_view text, float room);
visage::Font fittedNumberFont(const visage::Canvas& canvas, float size, std::string_view text, float room);

// Each of red, green and blue times 94/100, rounded down; alpha kept.
uint32_t darkenedBevelColour(uint32_t argb);

// The raised box behind buttons, toggles, segmented switches, drop-downs and the knob's mode tag.
void drawBevelBox(visage::Canvas& canvas, float x, float y, float width, float height, uint32_t colour, bool pressed);

// The arc knob's value display: a 64-segment track, the value part from the start of the sweep, a centre dot.
void drawKnobArc(visage::Canvas& canvas, float centreX, float centreY, float radius, float value, uint32_t trackColour,
                 uint32_t valueColour, float thickness);

// Number of value segments drawKnobArc draws for a normalised value (0 hides the value part).
int knobArcValueSegments(float value);
}  // namespace TessaloomUI
