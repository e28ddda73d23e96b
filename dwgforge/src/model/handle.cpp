/*
 * Builds the hexadecimal text of a handle digit by digit, lowest first, then copies it out
 * reversed.
 */
#include "model/handle.h"

namespace dwgforge {

std::string handle_hex(Handle h) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buf[16];
  int n = 0;
  do {
    buf[n++] = kDigits[h & 0xF];
    h >>= 4;
  } while (h != 0);
  std::string out;
  out.reserve(n);
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

}  // namespace dwgforge
