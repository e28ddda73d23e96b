// Text conversion of the drawing database. The engine's narrow ("ANSI") code page is
// UTF-8: narrow texts are kept as the host gives them, entity texts as UTF-16, and
// the conversions between the two live in db/text_convert.h.
#pragma once
#include <cstdint>
#include <string>

// Narrow (UTF-8) <-> UTF-16; a narrow text that is not well-formed UTF-8 is taken as
// Windows-1252, the code page of older callers. len < 0 means up to the terminator. The output is
// always terminated within cap units/bytes and never ends inside a character;
// returns the units/bytes written (no terminator).
int vdAnsiToWide(const char* text, int len, char16_t* out, int cap);
int vdWideToAnsi(const char16_t* text, int len, char* out, int cap);
std::u16string vdAnsiToU16(const char* text);
std::string vdU16ToAnsi(const std::u16string& text);
// The narrow form of text cut to at most max bytes, never inside a character.
std::string vdU16ToAnsiCut(const std::u16string& text, size_t max);
// The narrow form of text into a caller's buffer of size bytes: a size below 1
// (or no buffer) answers the bytes the whole text needs with its terminator;
// otherwise the buffer is cleared and filled, the text cut before the character
// that does not fit, and the bytes written (no terminator) are returned.
int vdU16ToAnsiBuffer(const std::u16string& text, char* buf, int size);
size_t vdWideLen(const char16_t* text);

// 8-bit texts of files written in a Windows code page (Windows-1252 when the file
// names none): text that is already well-formed UTF-8 is kept, other text decoded.
std::string vdLegacyToUtf8(const std::string& bytes);

// Case-insensitive comparison of narrow texts (letters of the common scripts folded).
int vdStrICmp(const char* a, const char* b);
// Copies at most max bytes of src into dst (dst holds max + 1), terminated; a
// character that does not fit whole is left out, and text that is not UTF-8 is
// converted from Windows-1252.
void vdStrCopyN(char* dst, const char* src, size_t max);

// Built-in code pages by kind: 1..9 single-byte (1250..1257, 874), 101..104 double-byte
// (932, 936, 949, 950); other kinds of 100 or more use 104. A byte that a single-byte
// page leaves undefined reads as "?".
int vdCodePageChar(int kind, uint8_t lead, uint8_t trail, char16_t* code);
// Converts a terminated text; out needs one unit per byte plus the terminator.
int vdCodePageText(int kind, const char* text, int unused, char16_t* out);
// table <= 0: the ANSI code page; otherwise a kind of vdCodePageText.
int vdCodePageToWide(int table, const char* text, int len, char16_t* out, int cap);
