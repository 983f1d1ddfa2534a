// The font files compiled into the program: Lato Regular and Bold, JetBrains Mono Regular.
#pragma once

#include <cstddef>

namespace visage
{
struct EmbeddedFile
{
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  const char* name = "";
};

namespace fonts
{
extern const EmbeddedFile Lato_Regular_ttf;
extern const EmbeddedFile Lato_Bold_ttf;
extern const EmbeddedFile JetBrainsMono_Regular_ttf;
}  // namespace fonts
}  // namespace visage
