// Internal: translation of X11 input (modifier state, buttons, keysyms, key text) into the frame tree's terms.
#pragma once

#include "platform/visage/Events.h"

#include <X11/Xlib.h>

#include <string>

namespace visage::x11
{
int modifiersFromState(unsigned int state);
int buttonFromX(unsigned int button);  // none for the wheel buttons
KeyCode keyCodeFromKeysym(KeySym sym);
// Text of a Latin-1 key string as UTF-8 (the fallback when no input method is available).
std::string latin1ToUtf8(const char* text, int length);
char32_t firstCodepoint(const std::string& utf8);
}  // namespace visage::x11
