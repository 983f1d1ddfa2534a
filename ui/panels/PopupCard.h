// The card the popups and popovers draw behind their controls, and the few helpers they share.
#pragma once

#include "platform/visage/Canvas.h"
#include "platform/visage/Frame.h"

#include <cstdint>

namespace TessaloomUI
{
constexpr uint32_t kCardFace = 0xFFE5D9BF;
constexpr uint32_t kCardOutline = 0x30000000;
constexpr uint32_t kCardBodyText = 0xFF30281F;
constexpr uint32_t kCardSecondaryText = 0xFF6B5E48;
constexpr uint32_t kLayer1Accent = 0xFFB65E45;
constexpr uint32_t kLayer2Accent = 0xFF527F65;

inline uint32_t layerAccent(int layer) { return layer != 0 ? kLayer2Accent : kLayer1Accent; }

// A card that leaves a 12 px strip at its right and bottom for a soft shadow (heads and pitch popups).
void drawShadowedCard(visage::Canvas& canvas, float width, float height);
// A card that fills its frame over a thin hard edge (morph, live length, live feedback popups).
void drawEdgedCard(visage::Canvas& canvas, float width, float height);

// Bounds truncated to whole pixels, as every popup layout sets them.
void setTruncatedBounds(visage::Frame& frame, float x, float y, float width, float height);
}  // namespace TessaloomUI
