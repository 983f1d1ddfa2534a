// Translation of X11 input into modifier flags, buttons, key codes and text.
#include "platform/visage/X11Input.h"

#include <X11/keysym.h>

namespace visage::x11
{
// Builds the flags from four X state bits and ignores the rest, so Caps Lock or a held mouse
// button never changes the result. Mod1 is taken as Alt and Mod4 as Meta; ShiftMask | Mod1Mask
// gives kModifierShift | kModifierAlt.
int modifiersFromState(unsigned int state)
{
  int m = 0;
  if (state & ShiftMask)
    m |= kModifierShift;
  if (state & ControlMask)
    m |= kModifierCtrl;
  if (state & Mod1Mask)
    m |= kModifierAlt;
  if (state & Mod4Mask)
    m |= kModifierMeta;
  return m;
}

int buttonFromX(unsigned int button)
{
  switch (button)
  {
    case Button1: return kMouseButtonLeft;
    case Button2: return kMouseButtonMiddle;
    case Button3: return kMouseButtonRight;
    default: return kMouseButtonNone;
  }
}

// Keypad navigation keys share the codes of the main block, but keypad Enter keeps a code of its
// own. A keysym not listed here gives Unknown.
KeyCode keyCodeFromKeysym(KeySym sym)
{
  switch (sym)
  {
    case XK_BackSpace: return KeyCode::Backspace;
    case XK_Delete:
    case XK_KP_Delete: return KeyCode::Delete;
    case XK_Return: return KeyCode::Enter;
    case XK_KP_Enter: return KeyCode::KeypadEnter;
    case XK_Escape: return KeyCode::Escape;
    case XK_Tab:
    // X commonly reports Shift+Tab as this keysym; the Shift itself reaches callers through
    // modifiersFromState.
    case XK_ISO_Left_Tab: return KeyCode::Tab;
    case XK_space: return KeyCode::Space;
    case XK_Left:
    case XK_KP_Left: return KeyCode::Left;
    case XK_Right:
    case XK_KP_Right: return KeyCode::Right;
    case XK_Up:
    case XK_KP_Up: return KeyCode::Up;
    case XK_Down:
    case XK_KP_Down: return KeyCode::Down;
    case XK_Home:
    case XK_KP_Home: return KeyCode::Home;
    case XK_End:
    case XK_KP_End: return KeyCode::End;
    case XK_Page_Up:
    case XK_KP_Page_Up: return KeyCode::PageUp;
    case XK_Page_Down:
    case XK_KP_Page_Down: return KeyCode::PageDown;
    default: return KeyCode::Unknown;
  }
}

std::string latin1ToUtf8(const char* text, int length)
{
  std::string out;
  for (int i = 0; i < length; ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
      out += static_cast<char>(c);
    else
    {
      // Latin-1 values equal their code points, so two bytes suffice for 0x80 to 0xFF: 0xE9
      // becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte's high bits give the sequence length, and the payload bits are joined: E2 82 AC
// gives 0x20AC. Empty text, a stray continuation byte or a truncated sequence gives 0.
char32_t firstCodepoint(const std::string& utf8)
{
  if (utf8.empty())
    return 0;
  const unsigned char c = static_cast<unsigned char>(utf8[0]);
  if (c < 0x80)
    return c;
  if ((c >> 5) == 0x6 && utf8.size() >= 2)
    return ((c & 0x1F) << 6) | (utf8[1] & 0x3F);
  if ((c >> 4) == 0xE && utf8.size() >= 3)
    return ((c & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) | (utf8[2] & 0x3F);
  if ((c >> 3) == 0x1E && utf8.size() >= 4)
    return ((c & 0x07) << 18) | ((utf8[1] & 0x3F) << 12) | ((utf8[2] & 0x3F) << 6) | (utf8[3] & 0x3F);
  return 0;
}
}  // namespace visage::x11
