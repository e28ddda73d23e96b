#pragma once
// Keyboard key codes, bindings and the key names used in settings.json and on
// screen. The codes are the user-interface library's named-key numbers (Tab is
// 512); they are fixed here because stored settings depend on them.
#include <cstdint>
#include <string>

enum Key : int32_t {
  kKeyNone = 0,
  kKeyTab = 512,
  kKeyLeftArrow,
  kKeyRightArrow,
  kKeyUpArrow,
  kKeyDownArrow,
  kKeyPageUp,
  kKeyPageDown,
  kKeyHome,
  kKeyEnd,
  kKeyInsert,
  kKeyDelete,
  kKeyBackspace,
  kKeySpace,
  kKeyEnter,
  kKeyEscape,
  kKeyLeftCtrl,
  kKeyLeftShift,
  kKeyLeftAlt,
  kKeyLeftSuper,
  kKeyRightCtrl,
  kKeyRightShift,
  kKeyRightAlt,
  kKeyRightSuper,
  kKeyMenu,
  kKey0,  // 536; kKey0 + n for the digit n
  kKeyA = kKey0 + 10,  // 546; kKeyA + n for the n-th letter
  kKeyF1 = kKeyA + 26,  // 572; kKeyF1 + n - 1 for Fn, up to F24
  kKeyApostrophe = kKeyF1 + 24,  // 596
  kKeyComma,
  kKeyMinus,
  kKeyPeriod,
  kKeySlash,
  kKeySemicolon,
  kKeyEqual,
  kKeyLeftBracket,
  kKeyBackslash,
  kKeyRightBracket,
  kKeyGraveAccent,
  kKeyCapsLock,
  kKeyScrollLock,
  kKeyNumLock,
  kKeyPrintScreen,
  kKeyPause,
  kKeyKeypad0,  // 612; kKeyKeypad0 + n for keypad digit n
  kKeyKeypadDecimal = kKeyKeypad0 + 10,  // 622
  kKeyKeypadDivide,
  kKeyKeypadMultiply,
  kKeyKeypadSubtract,
  kKeyKeypadAdd,
  kKeyKeypadEnter,  // 627
  kKeyKeypadEqual,
  kKeyNamedFirst = kKeyTab,
  kKeyNamedLast = 666,  // the end of the named-key range, gamepad keys included
};

// A keyboard shortcut: a key code (0 = no key) and the modifiers that must be held.
struct KeyBinding {
  int32_t key = kKeyNone;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const KeyBinding&) const = default;
};

// "A".."Z", "0".."9", "F1".."F24", "Num0".."Num9", "Home", "PgUp", "Num+", ";"...;
// "" for codes without a name (0 included).
std::string KeyName(int32_t key);

// The lowest code from 512 to 666 whose KeyName is exactly the text (case
// matters); 0 for "" or an unknown name.
int32_t ParseKeyName(const std::string& name);
inline int32_t KeyFromName(const std::string& name) { return ParseKeyName(name); }

// Keys that belong to the drawing's input and cannot be bound: Tab, the arrows,
// PgUp, PgDn, Ins, Del, Backspace, Space, Enter, Esc, the modifier keys and
// keypad Enter, whatever the modifiers.
bool IsReservedKey(const KeyBinding& binding);

// "Ctrl+Shift+S", "F7", "Num+"; "" without a key; "#<code>" for unnamed codes.
std::string BindingText(const KeyBinding& binding);
