#pragma once
// The CAD engine library the program would use, described in one line for the
// start-up log, without loading it. The library is looked for as the drawing
// code will look for it: the file named by the environment variable
// "QV3D_DRAFCORE", then "libdrafcore.so" beside the executable, then the bare
// name in the current folder.
#include <filesystem>
#include <string>

// "engine=<.engine side file> stamp=<.stamp side file> dll=<library path>", or
// "engine=? libdrafcore.so non trovata" when no candidate is a regular file.
std::string CadEngineDescription();

// The text of a side file beside the library, cut at 255 bytes and without
// trailing line ends and blanks; "? (manca <name>)" when it cannot be read,
// "? (<name> vuoto)" when nothing is left.
std::string ReadEngineSideFile(const std::filesystem::path& path);
