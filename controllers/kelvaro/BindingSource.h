// The physical control a controller binding listens to. Only the standard library is included here: the editor's
// controllers panel shows and edits these sources too.
#pragma once

#include <cstdint>
#include <variant>

namespace kelvaro
{
// Rings 0..3 are the arc's first page; 4..7 are the same rings on its second page, which a turn reaches while the
// arc's key is held.
struct ArcRingSource
{
  int32_t ring = 0;
};

// Channel 1..16 as users count, controller number 0..127.
struct CCSource
{
  int32_t channel = 1;
  int32_t cc = 0;
};

struct EncoderSource
{
  int32_t bank = 0;
  int32_t index = 0;
};

// The alternatives' order is their tag: 0 arc, 1 controller, 2 encoder.
using BindingSource = std::variant<ArcRingSource, CCSource, EncoderSource>;
}  // namespace kelvaro
