#pragma once
// The desktop's file dialogs for one FileDialogRequest, shown through the
// platform's file chooser and waited for on the calling thread. ownerWindow is
// the native id of the window the dialog stays above (0: none). A cancelled or
// failed dialog gives no path; a chooser that cannot be started is logged as
// "[file-dialog] ERROR step=<step> reason=<text>".
#include <filesystem>
#include <optional>
#include <vector>

#include "app/foundation/file_dialog.h"

// One existing folder.
std::optional<std::filesystem::path> ShowFolderPicker(const FileDialogRequest& request, unsigned long ownerWindow);

// One existing file, or a folder that holds a regular "manifest.json" (then the
// folder, logged as "[file-dialog] project folder entered: <folder>"); another
// folder is shown in the dialog again.
std::optional<std::filesystem::path> ShowOpenProjectDialog(const FileDialogRequest& request,
                                                           unsigned long ownerWindow);

// One existing file.
std::optional<std::filesystem::path> ShowOpenFileDialog(const FileDialogRequest& request, unsigned long ownerWindow);

// A file name to write. A name without extension gets "." + defaultExtension,
// or ".qv3d" when that is empty. When the completed name exists, the dialog is
// shown again with it, so the operator confirms the replacement.
std::optional<std::filesystem::path> ShowSaveFileDialog(const FileDialogRequest& request, unsigned long ownerWindow);

// One or more existing files, full paths in the dialog's order; empty when none.
std::vector<std::filesystem::path> ShowOpenMultipleFilesDialog(const FileDialogRequest& request,
                                                               unsigned long ownerWindow);

// The save dialog's completion rule: the path unchanged when its file name has
// an extension (from its last dot; "." and ".." have none), else with
// "." + extension appended ("qv3d" when extension is empty).
std::filesystem::path WithSaveExtension(const std::filesystem::path& path, const std::string& extension);

// True when folder/"manifest.json" is a regular file (links followed).
bool IsProjectFolder(const std::filesystem::path& folder);
