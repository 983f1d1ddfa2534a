// Numbered PNG frame strips read from the resources folder and handed to knobs as film strips.
#pragma once

#include "ui/controls/Knob.h"

#include <cstddef>
#include <string>
#include <vector>

namespace TessaloomUI
{
// The encoded bytes of each frame, and references into them in the form knobs take; a frame that was not read
// has an empty buffer and a {null, 0} reference.
struct FrameStrip
{
  std::vector<std::vector<unsigned char>> data;
  std::vector<Knob::FilmstripFrame> frames;

  // Every frame read: only then is the strip handed to a knob, so a partial strip never shows gaps.
  bool complete() const;
};

// A frame larger than this is not a knob image; it is skipped rather than read.
inline constexpr std::size_t kMaxFrameFileBytes = 4u << 20;

// The folder holding the strips: beside the module that contains this code (empty when it cannot be found).
std::string getResourcesFolder();

// Fills strip with count frames "<name>/frame_NNN.png" from folder. Missing, unreadable, oversized or short files
// leave their frame empty; the others load. An empty folder leaves every frame empty.
void loadFrameStrip(const std::string& folder, const std::string& name, int count, FrameStrip& strip);
}  // namespace TessaloomUI
