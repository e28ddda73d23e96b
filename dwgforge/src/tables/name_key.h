// Name comparison rules of the document model. Symbol-table keys are names
// upper-cased with the full Unicode mapping ("straße" -> "STRASSE") and compared
// byte for byte; dictionary entry names compare ASCII case-insensitively.
#pragma once
#include <string>
#include <string_view>

namespace dwgforge {

// The full Unicode upper case of a UTF-8 name (locale-independent). Malformed
// UTF-8 bytes are kept as they are.
std::string upper_key(std::string_view name);

// Letters a..z become A..Z; every other byte stays.
std::string ascii_upper(std::string_view text);

// Same length and equal bytes after folding A..Z onto a..z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace dwgforge
