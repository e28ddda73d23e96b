// File, folder and text helpers of the engine. Paths stored in drawings may be
// Windows paths ("C:\dir\name"): both separators are understood, and a file that
// is not where the path says is looked for by name in the search folders.
#pragma once
#include <string>

// Number formatting: decimals 0 rounds half away from zero; trim drops trailing
// zeros (keep_point_zero keeps one after the point); every '.' and ',' becomes sep.
std::string vdNumToStr(double value, unsigned decimals, bool trim, int keep_point_zero, char sep,
                       char format = 'f');
std::string vdIntToStr(int value);
// The folder of the engine library (no trailing separator).
std::string vdGetModulePath();
// The folder part (with its separator when keep_sep), the lower-cased extension
// (at most 7 characters, empty when none) and the file name of a path.
std::string vdGetFilePath(const std::string& path, bool keep_sep);
std::string vdGetFileExt(const std::string& path);
std::string vdGetFileName(const std::string& path, bool keep_ext);
// Adds the folder of a path to the process-wide search folders (no duplicates, case ignored).
void vdAddSearchFolder(const std::string& path);
// Finds a file: 0 as given, 1 current folder, 2 library folder, 3 search folders,
// 5 library subfolders, 6 PATH; -1 when not found. found receives the path.
int vdFindFile(const std::string& path, std::string* found);
// A usable local path for a stored path (separators converted; found by name when missing).
std::string vdResolvePath(const std::string& path);
// The definition of name in a definition file (hatch pattern layout): the lines
// after the header whose name (up to its comma) is the name asked for up to its
// comma; "" when absent.
std::string vdReadFileSection(const std::string& file, const std::string& name);
