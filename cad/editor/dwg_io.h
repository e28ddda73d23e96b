// File plumbing of the editor's drawing files.
#pragma once
#include <functional>
#include <string>

class CVecStream;

// Writes a file through a temporary file (mkstemp) in the target folder and renames
// it into place when the writer succeeded; the target is untouched on failure.
int vdWriteFileAtomically(const std::string& path, const std::function<int(CVecStream*)>& writer);
// Copies a file the same way (used for the backup copy).
int vdCopyFileAtomically(const std::string& from, const std::string& to);
// The local path to read a stored path from (Windows separators understood).
std::string vdResolvePathForRead(const std::string& path);
