#pragma once
// The import front end: any drawing the program takes (its own .vec, DXF, DWG
// or a GIS vector source) becomes a native drawing beside the project drawing,
// which then either replaces the project drawing (a first import over an empty
// or placeholder drawing) or is merged into it.
#include <filesystem>
#include <string>

#include "app/cadio/cad_io_types.h"

namespace lumetra::cadio {

// The extension with its dot, lower-cased byte by byte; empty when the name
// has none (".", "..", a name whose only dot is its first character).
std::string LowerExtension(const std::filesystem::path& path);
bool IsGisSource(const std::filesystem::path& path);
bool IsImportableDrawing(const std::filesystem::path& path);
bool IsLegacyZavDrawing(const std::filesystem::path& path);
bool IsImportCandidate(const std::filesystem::path& path);

// Turns the input into the native drawing at output; false with the reason.
bool PrepareImportVec(const std::filesystem::path& input, const std::filesystem::path& output, std::string* error,
                      const LogCallback& log, const StageCallback& stage, const qv3d::cad::CadGisCrs& crs);

// Brings the input into folder / relativeDrawing; true when the project
// drawing now holds the import. The project drawing is replaced only by a
// conversion that holds entities, and merged into only by the engine's merge
// saved in full.
bool ImportDrawingIntoProject(const std::filesystem::path& folder, const std::string& relativeDrawing,
                              const std::filesystem::path& input, std::string* error, const LogCallback& log,
                              const StageCallback& stage, qv3d::cad::CadIoImportedImages* imported,
                              const qv3d::cad::CadGisCrs& crs);

// Converts the input into a drawing of its own under folder/cad/xrefs, to be
// attached as an external reference; *reference is set on success. The
// extended data is cleared in the file, not collected; the images go to
// *imported when given, else only to the log.
bool ImportExternalReference(const std::filesystem::path& folder, const std::filesystem::path& input,
                             std::filesystem::path* reference, std::string* error, const LogCallback& log,
                             const StageCallback& stage, qv3d::cad::CadIoImportedImages* imported,
                             const qv3d::cad::CadGisCrs& crs);

// The translation key that explains the message of a failed import.
const char* ImportFailureReasonKey(const std::string& message);
// What the operator reads of a failed import: the translated reason, and where
// that reason asks for the details to send, the import's own message after it.
std::string ImportFailureText(const std::string& message);

}  // namespace lumetra::cadio
