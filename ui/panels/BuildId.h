// The short source revision the program was built from ("unknown" when built outside a checkout).
#pragma once

namespace KV
{
extern const char* const kBuildId;
}
