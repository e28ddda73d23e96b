#pragma once
// Reference drawings of the project drawings panel: a DWG, DXF, native or GIS
// file picked by the operator is converted on a worker thread into a native
// drawing under "<project>/cad/xrefs", and on a later frame becomes a new top
// level in the Reference state (shown and snappable under the operator's
// drawing, never changed). One import at a time, for the whole process.
#include <filesystem>
#include <functional>
#include <string>

#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadio/cad_io_types.h"

struct GLFWwindow;

namespace lumetra::project {
class ProjectSession;
}

namespace lumetra {

// Converts the file into "<project>/cad/xrefs/<stem>_<seconds>.vec" (through
// "_xref_temp.vec" in that folder); false with the reason, the temporary gone.
// Runs on the caller's thread; log receives the converter's log lines and
// progress its progress texts (either may be empty). GIS data is placed in the
// options' coordinate system, with their heights.
bool PrepareXrefDrawing(const std::filesystem::path& projectFolder, const std::filesystem::path& file,
                        std::filesystem::path* result, std::string* error,
                        const std::function<void(const std::string&)>& log,
                        const std::function<void(const std::string&)>& progress,
                        const qv3d::cad::CadGisCrs& options = {});

// The file relative to the folder ("/" separators, UTF-8); the file unchanged
// when either path cannot be made canonical.
std::string RelativeProjectPath(const std::filesystem::path& folder, const std::filesystem::path& file);

// File > Add reference drawing: false when no project with its drawing is open
// or an import runs (the panel is opened in that case); else queues the file
// dialog of the panel's import button.
bool RequestDrawingLevelImport(project::ProjectSession& session, GLFWwindow* window);
// Starts an import of the file without dialog (default GIS options), when a
// project with its drawing is open and no import runs.
void StartDrawingLevelImport(project::ProjectSession& session, const std::filesystem::path& file);
bool IsDrawingLevelImportRunning();
// The latest progress text of the running import.
std::string DrawingLevelImportProgress();

// Every frame with a project and its drawing open: starts the import of a file
// the panel's dialog chose (with the options importOptions gives, default ones
// when it is empty), and takes a finished import's result into the levels (or
// says why it failed).
void DrawingLevelImportStep(project::ProjectSession& session, const DrawingLevelsHost& host,
                            const LevelsStatusFn& setStatus,
                            const std::function<qv3d::cad::CadGisCrs()>& importOptions = {});

}  // namespace lumetra
