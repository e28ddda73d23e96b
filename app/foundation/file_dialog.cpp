#include "app/foundation/file_dialog.h"

#include <chrono>
#include <deque>
#include <system_error>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/foundation/desktop_file_dialogs.h"
#include "app/foundation/log.h"
#include "app/platform/interface_frame.h"
#include "app/platform/native_window.h"
#include "base/path_text.h"

namespace fs = std::filesystem;

namespace {

struct PendingFileDialog {
  FileDialogRequest request;
  GLFWwindow* owner = nullptr;
  bool multiple = false;
  FileDialogCallback callback;
};

std::deque<PendingFileDialog>& Queue() {
  static std::deque<PendingFileDialog> queue;
  return queue;
}

GLFWwindow*& DefaultOwner() {
  static GLFWwindow* owner = nullptr;
  return owner;
}

GLFWwindow* EffectiveOwner(GLFWwindow* owner) { return DefaultOwner() ? DefaultOwner() : owner; }

// Frees a captured cursor, restores a minimised owner and raises it, so the
// dialog that follows gets the operator's attention; gives the owner's native
// id for the dialog.
unsigned long BringOwnerForward(GLFWwindow* owner) {
  GLFWwindow* window = EffectiveOwner(owner);
  if (!window) return 0;
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  // A dialog attached to a minimised owner would stay out of sight with it,
  // while the interface waits for the operator's answer.
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  // An always-on-top owner would cover its own dialog.
  if (glfwGetWindowAttrib(window, GLFW_FLOATING)) glfwSetWindowAttrib(window, GLFW_FLOATING, GLFW_FALSE);
  glfwFocusWindow(window);
  glfwPollEvents();
  lumetra::platform::TakeWindowKeyState(window);
  return NativeWindowId(window);
}

// The waiting / resumed lines and the timing line around one dialog, written
// also when the dialog throws.
class DialogWaitLog {
 public:
  explicit DialogWaitLog(const char* kind) : kind_(kind), start_(std::chrono::steady_clock::now()) {
    LogFileDialogWait(true);
  }
  ~DialogWaitLog() {
    LogFileDialogWait(false);
    LogFileDialogOpenTime(kind_, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
  }
  DialogWaitLog(const DialogWaitLog&) = delete;
  DialogWaitLog& operator=(const DialogWaitLog&) = delete;

 private:
  const char* kind_;
  std::chrono::steady_clock::time_point start_;
};

// The owner takes no input while its dialog is up: when the dialog has closed
// (also by an exception), what was clicked or typed on the owner meanwhile is
// thrown away instead of acting in the next frame.
class OwnerInputHold {
 public:
  explicit OwnerInputHold(GLFWwindow* owner) : owner_(EffectiveOwner(owner)) {}
  ~OwnerInputHold() {
    if (!owner_) return;
    DiscardQueuedInput(owner_);
    lumetra::platform::TakeWindowKeyState(owner_);
  }
  OwnerInputHold(const OwnerInputHold&) = delete;
  OwnerInputHold& operator=(const OwnerInputHold&) = delete;

 private:
  GLFWwindow* owner_;
};

void Enqueue(FileDialogRequest&& request, GLFWwindow* owner, FileDialogCallback&& callback, bool multiple) {
  if (!callback) return;
  Queue().push_back(PendingFileDialog{std::move(request), owner, multiple, std::move(callback)});
}

}  // namespace

std::string FileDialogFilterText(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string text;
  for (const auto& [label, pattern] : entries) {
    text += label;
    text += '\0';
    text += pattern;
    text += '\0';
  }
  text += '\0';
  return text;
}

std::vector<std::pair<std::string, std::string>> ParseFileDialogFilterText(const std::string& text) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    if (end == start) break;
    strings.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
  return pairs;
}

std::string ProjectFileFilters() {
  return FileDialogFilterText({{"Nuvora3D project archive (*.qv3d)", "*.qv3d"},
                               {"Project manifest (manifest.json)", "manifest.json"},
                               {"All files (*.*)", "*.*"}});
}

void RequestFileDialog(FileDialogRequest request, GLFWwindow* owner, FileDialogCallback callback) {
  Enqueue(std::move(request), owner, std::move(callback), false);
}

void RequestMultiFileDialog(FileDialogRequest request, GLFWwindow* owner, FileDialogCallback callback) {
  Enqueue(std::move(request), owner, std::move(callback), true);
}

void SetFileDialogOwner(GLFWwindow* window) { DefaultOwner() = window; }

std::string ChosenPathUtf8(const Win32FileDialogDeferredResult& result) {
  if (result.kind != 1 || !result.path || result.path->empty()) return {};
  try {
    return lumetra::base::PathToUtf8(*result.path);
  } catch (const std::system_error&) {
    LogError("file-dialog", "chosen path is not UTF-8 text, left alone: %s",
             lumetra::base::PathText(*result.path).c_str());
    return {};
  }
}

bool RunDeferredFileDialogs() {
  bool ran = false;
  while (!Queue().empty()) {
    PendingFileDialog entry = std::move(Queue().front());
    Queue().pop_front();
    ran = true;
    Win32FileDialogDeferredResult result;
    if (entry.multiple) {
      result.paths = ShowOpenFilesDialog(entry.request, entry.owner);
      result.kind = result.paths.empty() ? 0 : 2;
    } else {
      result.path = ShowFileDialog(entry.request, entry.owner);
      result.kind = result.path ? 1 : 0;
    }
    entry.callback(result);
    if (GLFWwindow* window = EffectiveOwner(entry.owner)) {
      glfwFocusWindow(window);
      // The keys pressed and let go while the dialog was up come in now, in
      // the middle of the frame.
      glfwPollEvents();
      lumetra::platform::TakeWindowKeyState(window);
    }
  }
  return ran;
}

std::optional<fs::path> ShowFileDialog(const FileDialogRequest& request, GLFWwindow* owner) {
  DialogWaitLog wait("single");
  const unsigned long native = BringOwnerForward(owner);
  const OwnerInputHold hold(owner);
  switch (request.kind) {
    case FileDialogKind::OpenFile:
      return request.openProject ? ShowOpenProjectDialog(request, native) : ShowOpenFileDialog(request, native);
    case FileDialogKind::SaveFile:
      return ShowSaveFileDialog(request, native);
    case FileDialogKind::PickFolder:
      return ShowFolderPicker(request, native);
  }
  return std::nullopt;
}

std::vector<fs::path> ShowOpenFilesDialog(const FileDialogRequest& request, GLFWwindow* owner) {
  DialogWaitLog wait("multi");
  const unsigned long native = BringOwnerForward(owner);
  const OwnerInputHold hold(owner);
  return ShowOpenMultipleFilesDialog(request, native);
}
