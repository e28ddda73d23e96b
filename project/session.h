#pragma once
// The open project of the main program: one session for the whole run, which
// opens a project folder once, parses its manifest once and tells whoever
// listens (the drawing, the stereo panel, the overview, the progress window)
// that a project opened or closed. Nobody needs to compare folders each frame
// to find out.
//
// The session holds no window and no CAD engine: the program lends it the
// drawing (SessionDrawing) and, where wanted, the conversion of an old folder
// layout. Operations return a success flag and one English line in `error`
// (left alone on success). User-interface thread only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "project/storage.h"

namespace lumetra::project {

// The project's drawing as the program keeps it (the engine's document, the
// feature codes beside it).
class SessionDrawing {
 public:
  virtual ~SessionDrawing() = default;
  // Opens the drawing file of the project (created empty first when missing
  // or unusable).
  virtual bool Open(const Qv3dProject& project, const std::filesystem::path& drawing, std::string* error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Writes the drawing and what belongs to it.
  virtual bool Save(std::string* error) = 0;
  // The drawing or its codes changed since the last open or save.
  virtual bool Modified() const = 0;
};

// Told once per event; a listener must not open or close projects from inside.
class SessionListener {
 public:
  virtual ~SessionListener() = default;
  virtual void ProjectOpened(const Qv3dProject& /*project*/) {}
  virtual void ProjectClosed(const std::filesystem::path& /*folder*/) {}
};

// Converts an old folder layout in place; lines for the log, a reason on failure.
using FolderConversion =
    std::function<bool(const std::filesystem::path& folder, std::vector<std::string>* lines, std::string* reason)>;

class ProjectSession {
 public:
  ProjectSession() = default;
  ProjectSession(const ProjectSession&) = delete;
  ProjectSession& operator=(const ProjectSession&) = delete;

  // Makes <parent>/<name> (absent or empty) a new project and opens it.
  bool Create(const std::filesystem::path& parent, const std::string& name, std::string* error);
  // Opens a project folder, a ".qv3d" archive or a folder given by its
  // manifest.json; `options` carries the password of a protected project.
  bool Open(const std::filesystem::path& path, std::string* error, const OpenProjectOptions& options = {},
            ProjectOpenInfo* info = nullptr);
  // The drawing, then the manifest with a new `modified` time.
  bool Save(std::string* error);
  // Closes the drawing and drops the project; saves nothing.
  void Close();
  // Closes the drawing for a while so that its file can be replaced: a
  // modified drawing is saved first, and stays open when that fails.
  bool SuspendDrawing(std::string* error);
  // Opens the drawing of the open project again after SuspendDrawing.
  bool ResumeDrawing(std::string* error);

  std::string Name() const;
  // A drawing is open and it (or its codes) changed; manifest edits alone do not count.
  bool HasUnsavedChanges() const;
  bool SetOperator(const std::string& name, std::string* error);
  bool SetDescription(const std::string& text, std::string* error);
  bool DrawingReady() const;
  std::filesystem::path FolderIfOpen() const;
  // Drops the project record without telling anyone (after a failed drawing open).
  void ResetProject();

  Qv3dProject* Project() { return project_ ? &*project_ : nullptr; }
  const Qv3dProject* Project() const { return project_ ? &*project_ : nullptr; }

  void SetDrawing(SessionDrawing* drawing) { drawing_ = drawing; }
  void SetFolderConversion(FolderConversion conversion) { conversion_ = std::move(conversion); }
  // Info lines ("[project] ...") go here; none without a sink.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }
  void AddListener(SessionListener* listener);
  void RemoveListener(SessionListener* listener);

  // The last line of the latest open's folder conversion; the shell takes it.
  std::string conversionNotice;

 private:
  bool OpenDrawing(std::string* error);
  void Log(const std::string& line) const;
  void Opened();

  std::optional<Qv3dProject> project_;
  SessionDrawing* drawing_ = nullptr;
  FolderConversion conversion_;
  std::function<void(const std::string&)> log_;
  std::vector<SessionListener*> listeners_;
};

}  // namespace lumetra::project
