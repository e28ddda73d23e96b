#pragma once
// The program's two base folders and the conversions between UTF-8 text, wide
// text and paths. Text inside the program is UTF-8; conversions towards paths
// are strict, conversions towards wide text lenient. All are thread-safe.
#include <filesystem>
#include <string>

#include "base/path_text.h"

// The folder holding the running executable; the current working directory
// when the system cannot tell (may then throw std::filesystem::filesystem_error).
std::filesystem::path ExecutableFolder();

// The per-user settings folder, created when missing (creation failures are
// ignored): $XDG_CONFIG_HOME/Lumetra, else ~/.config/Lumetra, else Lumetra in
// this user's private temporary folder (base::PrivateTempFolder).
// Throws std::filesystem::filesystem_error only when no base folder is known.
std::filesystem::path AppDataFolder();

// The strict and the lenient conversions between paths and UTF-8 text.
using lumetra::base::PathFromUtf8;
using lumetra::base::PathText;
using lumetra::base::PathToUtf8;
using lumetra::base::WithoutTrailingSeparators;

// Lenient: each invalid UTF-8 sequence becomes U+FFFD. The string form converts
// every byte (embedded zeros included); the C-string form stops at the first
// zero, and a null pointer gives an empty result.
std::wstring WideFromUtf8(const std::string& utf8);
std::wstring WideFromUtf8(const char* utf8);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool IsValidUtf8(const char* data, size_t size);
