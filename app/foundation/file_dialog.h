#pragma once
// File dialog requests. A panel never opens a dialog itself: it queues a
// request with a callback, and the main loop runs every queued request at the
// start of its next pass (RunDeferredFileDialogs), right after the interface
// frame has begun and before the application draws. Requests are made, run and
// answered on the user-interface thread only.
//
// Texts are UTF-8. Filter texts keep the shape label, NUL, pattern, NUL, ...,
// closed by one more NUL; a pattern is "*.ext" or several joined by ';',
// matched without regard to case; "*.*" matches every file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct GLFWwindow;

enum class FileDialogKind : int32_t { OpenFile = 0, SaveFile = 1, PickFolder = 2 };

std::string ProjectFileFilters();

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::OpenFile;
  std::string title;                     // empty: the dialog's own title
  std::string defaultExtension = "qv3d";  // no dot; given to a saved name typed without one
  std::string filters = ProjectFileFilters();
  std::filesystem::path initialFolder;    // empty: the dialog chooses
  std::filesystem::path defaultFileName;  // only its file-name part is offered
  bool openProject = false;  // OpenFile: a folder holding "manifest.json" is accepted as the answer
};

// The argument of every callback.
struct Win32FileDialogDeferredResult {
  int32_t kind = 0;  // 0 nothing chosen (cancelled or failed), 1 one path, 2 several paths
  std::optional<std::filesystem::path> path;  // present exactly when kind is 1
  std::vector<std::filesystem::path> paths;   // non-empty exactly when kind is 2
};

using FileDialogCallback = std::function<void(const Win32FileDialogDeferredResult&)>;

// The one path chosen, as the UTF-8 text the program keeps paths in; empty
// when none was chosen or when its name is not UTF-8 text (logged: nothing can
// hold it, so it counts as no choice).
std::string ChosenPathUtf8(const Win32FileDialogDeferredResult& result);

// label, NUL, pattern, NUL for each pair, then one more NUL ("\0" for none).
std::string FileDialogFilterText(const std::vector<std::pair<std::string, std::string>>& entries);

// The (label, pattern) pairs of a filter text, up to its first empty string; a
// last label without a pattern is ignored.
std::vector<std::pair<std::string, std::string>> ParseFileDialogFilterText(const std::string& text);

// Queues the request; nothing is queued when the callback is empty. The
// multi-file form always asks for one or more existing files (kind is ignored).
void RequestFileDialog(FileDialogRequest request, GLFWwindow* owner, FileDialogCallback callback);
void RequestMultiFileDialog(FileDialogRequest request, GLFWwindow* owner, FileDialogCallback callback);

// The window every dialog belongs to while set; the owner passed with a
// request counts only while this is null.
void SetFileDialogOwner(GLFWwindow* window);

// Runs the queued requests in order, each callback right after its dialog;
// requests queued by a callback run in the same call. True when any ran.
bool RunDeferredFileDialogs();

// One dialog now, with the owner brought forward and the log lines
// "[file-dialog] main thread waiting for the operator" / "... resumed" and
// "[file-dialog] single open_ms=..." ("multi" for the second form) around it.
std::optional<std::filesystem::path> ShowFileDialog(const FileDialogRequest& request, GLFWwindow* owner);
std::vector<std::filesystem::path> ShowOpenFilesDialog(const FileDialogRequest& request, GLFWwindow* owner);
