/*
 * Collects the variable arguments for base::FormatStringV and closes the list before the text is
 * returned.
 */
#include "pg/import/text_format.h"

#include <cstdarg>
#include <cstdio>

#include "base/text.h"

namespace lumetra::photoimport {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = base::FormatStringV(format, args);
  va_end(args);
  return text;
}

}  // namespace lumetra::photoimport
