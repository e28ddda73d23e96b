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
