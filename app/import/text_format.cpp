/*
 * Formats printf-style arguments into a string of at most 1023 bytes; longer text is cut there.
 */
#include "app/import/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace lumetra::photoimport {

std::string FormatText(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace lumetra::photoimport
