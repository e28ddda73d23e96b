#pragma once
// printf-style formatting into a string for the import's log lines and notes;
// a text longer than 1023 bytes is cut.
#include <string>

namespace lumetra::photoimport {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumetra::photoimport
