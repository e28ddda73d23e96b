// Private-profile settings files (INI): sections and keys compared without case,
// the first match wins, values of at most 255 characters. Files are written
// through a temporary file that is renamed into place.
#pragma once
#include <string>

// The value of section/key, or def when absent (at most 255 characters).
std::string vdProfileGetString(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& def);
// The integer value (leading decimal digits with an optional sign), def when absent.
int vdProfileGetInt(const std::string& file, const std::string& section, const std::string& key, int def);
// Sets (or with a null value removes) a key; creates the section and the file. 1 on success.
int vdProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                         const char* value);
// Writes the value unless the file holds exactly that already (no file is
// rewritten for a value it keeps). 1 when it holds the value afterwards.
int vdProfileKeepString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);

// The value parsers of the settings keys; each leaves *out alone and answers
// false for a text it refuses. A switch is exactly "0" or "1"; an integer an
// optional sign and decimal digits only; a real, its blanks trimmed, digits
// with at most one "." and one exponent letter (not last), a sign only first or
// right after the exponent.
bool vdParseProfileSwitch(const std::string& text, int* out);
bool vdParseProfileInt(const std::string& text, int* out);
bool vdParseProfileReal(const std::string& text, double* out);
