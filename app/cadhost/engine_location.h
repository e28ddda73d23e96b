#pragma once
// Where the program looks for the CAD engine library, the one-line description
// of the library for the start-up log, and the file checks the drawing code runs
// before it opens or creates a drawing file. Nothing here loads the library,
// logs or throws.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The engine library's file name, and the capitalised spelling some builds
// of the engine ship under (a different file on a case-sensitive file system).
inline constexpr const char* kCadEngineLibraryName = "libdrafcore.so";
inline constexpr const char* kCadEngineLibraryCapitalised = "libDrafcore.so";

// The places to look, in order and without duplicates (paths equal component by
// component, letter case significant): the file named by "QV3D_DRAFCORE", the
// library in the program folder, then the bare name (relative to the current
// folder). Built afresh at each call.
std::vector<std::filesystem::path> FindCadEngineCandidates();

// The first candidate that is a regular file (links followed); empty when none is.
std::optional<std::filesystem::path> FindCadEngineLibrary();

// "engine=<.engine side file> stamp=<.stamp side file> dll=<library path>", or
// "engine=? libdrafcore.so non trovata" when no candidate is a regular file.
std::string DescribeCadEngine();

// The text of a side file, cut at 255 bytes and without trailing carriage
// returns, line feeds and blanks; "? (manca <name>)" when it cannot be opened,
// "? (<name> vuoto)" when nothing is left.
std::string ReadEngineSideFile(const std::filesystem::path& path);

// 0 when the path is not a regular file; all ones when it is one whose size
// cannot be read.
uint64_t RegularFileSize(const std::filesystem::path& path);

// A drawing file with content: a regular file of at least 64 bytes (or one
// whose size cannot be read).
bool IsUsableDrawingFile(const std::filesystem::path& path);
