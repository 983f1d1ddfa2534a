// The built VST3 modules. Tests and benchmarks that drive them define QUILLFEN_MODULE and QUILLFENFX_MODULE as the
// paths of their libraries.
#pragma once

#include <array>
#include <cstdint>

namespace vst3test
{
// A built module and the class id of its one plug-in class.
struct BuiltModule
{
  const char* path;
  std::array<uint8_t, 16> classId;
};
// On Linux the SDK lays all four words out big-endian: two fixed words, "Tslo", then the edition's code.
inline const BuiltModule kQuillfenModule{
  QUILLFEN_MODULE, {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'l', '2'}};
inline const BuiltModule kQuillfenFXModule{
  QUILLFENFX_MODULE, {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'T', 's', 'l', 'o', 'T', 's', 'F', '2'}};
}  // namespace vst3test
