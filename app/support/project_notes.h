#pragma once
// A short free text kept with each project (what the job is, what is left to
// do): "notes.txt" in a project folder, "<archive>.notes.txt" beside a project
// archive. UTF-8 with CR LF on disk, at most 8000 bytes; line feeds in memory.
#include <cstddef>
#include <filesystem>
#include <string>

std::filesystem::path ProjectNotesPath(const std::filesystem::path& project);

// The notes (byte-order mark and carriage returns dropped, cut to 8000 bytes
// on a character boundary); empty when there is no readable file.
std::string ReadProjectNotes(const std::filesystem::path& project);

// Stores the text (blank text removes the file) through a temporary file that
// replaces the old one only when complete; false with *error on failure, the
// previous notes then left as they were.
bool WriteProjectNotes(const std::filesystem::path& project, const std::string& text, std::string* error = nullptr);

// The first line with content, at most maxChars characters, with "..." when
// the line was longer or more text follows; empty for blank notes.
std::string NotesSummary(const std::string& text, size_t maxChars);

// The first bytes of the UTF-8 text, at most `limit`, never ending inside a
// character.
size_t Utf8CutPosition(const std::string& text, size_t limit);
