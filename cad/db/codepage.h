// Text conversion of the drawing database. The engine's ANSI code page is
// Windows-1252, fixed, so drawing files stay byte-compatible with files written on
// Windows; UTF-8 is used only at the host boundary.
#pragma once
#include <cstdint>
#include <string>

// ANSI (Windows-1252) <-> UTF-16. len < 0 means up to the terminator. The output is
// always terminated within cap units/bytes; returns the units/bytes written (no terminator).
int vdAnsiToWide(const char* text, int len, char16_t* out, int cap);
int vdWideToAnsi(const char16_t* text, int len, char* out, int cap);
std::u16string vdAnsiToU16(const char* text);
std::string vdU16ToAnsi(const std::u16string& text);
size_t vdWideLen(const char16_t* text);

// Host boundary: ANSI (Windows-1252) <-> UTF-8.
std::string vdAnsiToUtf8(const std::string& ansi);
std::string vdUtf8ToAnsi(const std::string& utf8);

// Case-insensitive comparison of ANSI texts (Windows-1252 letters folded).
int vdStrICmp(const char* a, const char* b);
// Copies at most max bytes of src into dst (dst holds max + 1), terminated.
void vdStrCopyN(char* dst, const char* src, size_t max);

// Built-in code pages by kind: 1..9 single-byte (1250..1257, 874), 101..104 double-byte
// (932, 936, 949, 950); other kinds of 100 or more use 104.
int vdCodePageChar(int kind, uint8_t lead, uint8_t trail, char16_t* code);
// Converts a terminated text; out needs one unit per byte plus the terminator.
int vdCodePageText(int kind, const char* text, int unused, char16_t* out);
// table <= 0: the ANSI code page; otherwise a kind of vdCodePageText.
int vdCodePageToWide(int table, const char* text, int len, char16_t* out, int cap);
