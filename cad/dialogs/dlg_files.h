// Readers of the outside files the dialogs offer: linetype files (.lin) and
// hatch pattern files (.pat), and the chooser that offers them.
// They take any bytes: over-long lines are cut, counts are bounded.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct vdLinFileEntry {
  std::string name;         // after "*" up to the first comma (at most 127 bytes)
  std::string description;  // the rest of the header line (at most 63 bytes)
  std::string definition;   // the line after the header (at most 499 bytes)
};

// The entries of a linetype file in file order, at most 300; sorted by name
// (case ignored) when sort is set. Empty when the file cannot be read.
std::vector<vdLinFileEntry> vdReadLinFile(const std::string& path, bool sort = true);
std::vector<vdLinFileEntry> vdParseLinText(const std::string& text, bool sort = true);

// The pattern headers of a hatch pattern file: the text of each line that begins
// with "*", after the "*" (at most 63 bytes), in file order, at most 5000.
// Lines longer than 255 characters are read as several. Empty when unreadable.
std::vector<std::string> vdReadPatternNames(const std::string& path);
std::vector<std::string> vdParsePatternNames(const std::string& text);

// A path chosen in an open-file dialog with the dialog's default extension:
// a name without an extension that is no file gets ".ext" when that file exists.
std::string vdWithDefaultExt(const std::string& path, const char* ext);

// Asks the host for one of the files the engine ships with: the chooser starts
// in the engine's own folder, filter is the host's text of names and patterns
// separated by vertical bars, and a name without an extension is taken with
// ext (vdWithDefaultExt). False when the user cancelled; the path chosen holds
// less than capacity bytes.
bool vdOpenEngineFile(HWND wnd, const std::string& title, const std::string& filter, const char* ext,
                      size_t capacity, std::string* chosen);
