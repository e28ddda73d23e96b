#pragma once
// The program's two base folders and the conversions between UTF-8 text, wide
// text and paths. Text inside the program is UTF-8; conversions towards paths
// are strict, conversions towards wide text lenient. All are thread-safe.
#include <filesystem>
#include <string>

// The folder holding the running executable; the current working directory
// when the system cannot tell (may then throw std::filesystem::filesystem_error).
std::filesystem::path ExecutableFolder();

// The per-user settings folder, created when missing (creation failures are
// ignored): $XDG_CONFIG_HOME/Lumetra, else ~/.config/Lumetra, else <temp>/Lumetra.
// Throws std::filesystem::filesystem_error only when no base folder is known.
std::filesystem::path AppDataFolder();

// The path's text as UTF-8; throws std::system_error when it is not valid UTF-8.
std::string PathToUtf8(const std::filesystem::path& path);

// The path as UTF-8 for logs and messages; its native bytes when they are not
// UTF-8. Never throws.
std::string PathText(const std::filesystem::path& path);

// The path named by UTF-8 text; throws std::system_error on invalid UTF-8 or on
// text longer than 2,147,483,647 bytes.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// Lenient: each invalid UTF-8 sequence becomes U+FFFD. The string form converts
// every byte (embedded zeros included); the C-string form stops at the first
// zero, and a null pointer gives an empty result.
std::wstring WideFromUtf8(const std::string& utf8);
std::wstring WideFromUtf8(const char* utf8);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(const char* data, size_t size);
