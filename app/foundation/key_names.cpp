/*
 * Turns key codes into names by range arithmetic and a table, and turns names back by searching
 * through KeyName itself, so the two directions cannot drift apart. BindingText builds on KeyName
 * too, while IsReservedKey depends on the numeric order of the codes.
 */
#include "app/foundation/key_names.h"

#include <array>
#include <utility>

namespace {

// The order is free, but a repeated name would parse to its lowest code. The size must equal the
// number of entries: a spare one would be {0, null}, and KeyName(0) would build a string from a
// null pointer.
constexpr std::array<std::pair<int32_t, const char*>, 35> kNamedKeys = {{
    {kKeyHome, "Home"},
    {kKeyEnd, "End"},
    {kKeyMinus, "-"},
    {kKeyEqual, "="},
    {kKeyComma, ","},
    {kKeyPeriod, "."},
    {kKeySlash, "/"},
    {kKeySemicolon, ";"},
    {kKeyApostrophe, "'"},
    {kKeyLeftBracket, "["},
    {kKeyRightBracket, "]"},
    {kKeyBackslash, "\\"},
    {kKeyGraveAccent, "`"},
    {kKeyKeypadAdd, "Num+"},
    {kKeyKeypadSubtract, "Num-"},
    {kKeyKeypadMultiply, "Num*"},
    {kKeyKeypadDivide, "Num/"},
    {kKeyKeypadDecimal, "Num."},
    {kKeyPause, "Pause"},
    {kKeyScrollLock, "ScrollLock"},
    {kKeyPrintScreen, "PrintScreen"},
    {kKeyEnter, "Enter"},
    {kKeyKeypadEnter, "NumEnter"},
    {kKeyEscape, "Esc"},
    {kKeyBackspace, "Backspace"},
    {kKeyDelete, "Del"},
    {kKeyInsert, "Ins"},
    {kKeyTab, "Tab"},
    {kKeySpace, "Space"},
    {kKeyLeftArrow, "Left"},
    {kKeyRightArrow, "Right"},
    {kKeyUpArrow, "Up"},
    {kKeyDownArrow, "Down"},
    {kKeyPageUp, "PgUp"},
    {kKeyPageDown, "PgDn"},
}};

}  // namespace

std::string KeyName(int32_t key) {
  if (key >= kKeyA && key < kKeyA + 26) return std::string(1, static_cast<char>('A' + (key - kKeyA)));
  if (key >= kKey0 && key < kKey0 + 10) return std::string(1, static_cast<char>('0' + (key - kKey0)));
  // The offset starts at 0 and the names at 1: code 578 is 6 past kKeyF1 and gives "F7".
  if (key >= kKeyF1 && key < kKeyF1 + 24) return "F" + std::to_string(key - kKeyF1 + 1);
  if (key >= kKeyKeypad0 && key < kKeyKeypad0 + 10) return "Num" + std::to_string(key - kKeyKeypad0);
  for (const auto& [code, name] : kNamedKeys)
    if (code == key) return name;
  return {};
}

int32_t ParseKeyName(const std::string& name) {
  if (name.empty()) return kKeyNone;
  for (int32_t key = kKeyNamedFirst; key <= kKeyNamedLast; ++key)
    if (KeyName(key) == name) return key;
  return kKeyNone;
}

bool IsReservedKey(const KeyBinding& binding) {
  const int32_t k = binding.key;
  // Two ranges, because Home (519) and End (520) lie between PgDn (518) and Ins (521) and stay
  // bindable.
  return (k >= kKeyTab && k <= kKeyPageDown) || (k >= kKeyInsert && k <= kKeyRightSuper) ||
         k == kKeyKeypadEnter;
}

std::string BindingText(const KeyBinding& binding) {
  if (binding.key == kKeyNone) return {};
  std::string text;
  if (binding.ctrl) text += "Ctrl+";
  if (binding.shift) text += "Shift+";
  if (binding.alt) text += "Alt+";
  const std::string name = KeyName(binding.key);
  // A "#607" text is for display; ParseKeyName does not read it back and returns kKeyNone.
  text += name.empty() ? "#" + std::to_string(binding.key) : name;
  return text;
}
