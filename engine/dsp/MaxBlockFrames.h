// The most frames any engine work buffer holds; longer host blocks are processed in slices of this size.
#pragma once

inline constexpr int kMaxBlockFrames = 8192;
