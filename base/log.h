#pragma once
// The log sink of a run: one text line per event, written to standard error
// and, once a file is open, to that file (flushed after every line). Any thread
// may write; lines never interleave. The sink never reports its own failures.
//
// Line shapes (each ends in a line feed):
//   "HH:MM:SS.mmm INFO  text"            (no tag)
//   "HH:MM:SS.mmm ERROR [tag] text"      (with a tag)
// The time is local; the level is padded to five characters. The text is cut
// to 2,047 bytes, the whole line to 2,199 bytes (a cut line still ends in a
// line feed).
#include <cstdarg>
#include <filesystem>
#include <string_view>

namespace lumetra::base {

// Starts writing lines to a new file at the path as well (truncating one that
// is there), closing the file in use; `firstLine` (without its line feed) is
// written first when not empty. False when the file cannot be created: lines
// then go to standard error only.
bool OpenLogSinkFile(const std::filesystem::path& path, std::string_view firstLine = {});

// Closes the file; later lines still reach standard error.
void CloseLogSinkFile();

// Writes one line. level: "INFO", "WARN", "ERROR"...; a null tag selects the
// shape without a tag.
void WriteLogLine(const char* level, const char* tag, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
void WriteLogLine(const char* level, const char* tag, std::string_view text);

// "HH:MM:SS.mmm" of the current local time.
void FormatLogTime(char (&out)[16]);

}  // namespace lumetra::base
