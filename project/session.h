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

// A rectangle of the plan, world units.
struct PlanRect {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// The project's drawing as the program keeps it (the engine's document, the
// feature codes beside it).
class SessionDrawing {
 public:
  virtual ~SessionDrawing() = default;
  // Opens the drawing file of the project (created empty first when missing
  // or unusable).
  virtual bool Open(const Qv3dProject& project, const std::filesystem::path& drawing, std::string* error) = 0;
  virtual void Close() = 0;
  // Closes the engine's document alone: what the program keeps beside it in
  // memory (the codes and attributes, the levels) stays for the document
  // opened next in its place.
  virtual void CloseDocument() { Close(); }
  virtual bool IsOpen() const = 0;
  // Writes the drawing and what belongs to it. On failure the error is the
  // whole line for the operator, which names the part that was not written
  // ("cannot save the drawing: " + the engine's reason, "cannot save the
  // drawing " + a drawing level's name, "cannot save the codes and
  // attributes: " + the reason).
  virtual bool Save(std::string* error) = 0;
  // The drawing or its codes changed since the last open or save.
  virtual bool Modified() const = 0;

  // The plan rectangle the view asks for; false when there is none.
  virtual bool GetViewRect(PlanRect* /*rect*/) const { return false; }
  virtual void SetViewRect(const PlanRect& /*rect*/) {}
  // The engine's document alone (not its codes) is modified.
  virtual bool DocumentModified() const { return false; }
  virtual void SetDocumentModified(bool /*modified*/) {}
  // Writes a copy of the open document to another file; the document keeps
  // its own file. False with the reason, "the engine cannot save the drawing"
  // when the engine has no way to.
  virtual bool SaveCopy(const std::filesystem::path& /*path*/, std::string* error) {
    if (error) *error = "the engine cannot save the drawing";
    return false;
  }
  // Opens `snapshot` in place of the drawing (closed with CloseDocument);
  // later saves go to `saveInto`.
  virtual bool OpenSnapshot(const Qv3dProject& /*project*/, const std::filesystem::path& /*snapshot*/,
                            const std::filesystem::path& /*saveInto*/, std::string* error) {
    if (error) *error = "the engine cannot open a snapshot";
    return false;
  }
  // Makes sure <folder>/<relativePath> is a drawing file the engine can open.
  virtual bool Ensure(const std::filesystem::path& /*folder*/, const std::string& /*relativePath*/,
                      std::string* /*error*/) {
    return true;
  }
  // The file can be opened as a drawing as it is (a missing or near-empty one
  // is made again by Ensure).
  virtual bool Usable(const std::filesystem::path& /*drawing*/) const { return true; }
};

// A new drawing-levels tree as the session stores it: `write` puts the tree
// into the project (its report lines come back for the log) and
// `activeDrawing` is the drawing path of the tree's active level, when the
// tree has one, as the level writes it.
struct DrawingLevelsChange {
  std::function<void(std::vector<std::string>* report)> write;
  std::optional<std::string> activeDrawing;
};

// Backslashes become slashes and leading "./" pieces go.
std::string NormalizeDrawingRef(const std::string& path);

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

// The coordinate system of a block.json, when it names one (read errors give none).
using BlockCrsReader = std::function<std::optional<CrsInfo>(const std::filesystem::path& blockJson)>;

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
  // Closes the drawing for a while so that its file can be replaced (an
  // import writes into it): a modified drawing is saved first, and stays open
  // when that fails. The plan view is kept.
  bool SuspendDrawingForImport(std::string* error);
  // Opens the drawing again after a suspension, with the plan view it had.
  bool ResumeDrawing(std::string* error);
  // The plan view put back by the latest reopen, handed out once.
  bool TakeRestoredView(PlanRect* rect);
  // The plan view kept by a suspension for an import is not yet back in the
  // plan: the drawing is still closed, or the view put back is not taken yet.
  bool ViewBeforeImportPending() const { return savedViewValid_ || viewRestored_; }
  // The drawing is closed by an import that will open it again: the project
  // is still at work on it, not without a drawing.
  bool DrawingSuspendedForImport() const { return project_ && suspended_; }
  // Stores a new drawing-levels tree and reopens the drawing on its active
  // level (which may become the manifest's drawing).
  bool ApplyDrawingLevels(const DrawingLevelsChange& change, std::string* error);
  // Writes a copy of the drawing to `path`; the document keeps its modified state.
  bool SaveDrawingSnapshot(const std::filesystem::path& path, bool* modified, std::string* error);
  // Opens a snapshot in the view; saves still go to the project's drawing.
  bool ReopenDrawingFromSnapshot(const std::filesystem::path& snapshot, bool modified, std::string* error);
  // Makes `newPath` (relative to the project folder) the project's drawing,
  // carrying (copy) or moving the old drawing's folder there when the new
  // place is free.
  bool CarryDrawing(const std::string& newPath, bool copy, std::string* error);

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
  // Saving copies the active block's coordinate system into the manifest through it.
  void SetBlockCrsReader(BlockCrsReader reader) { blockCrs_ = std::move(reader); }
  void RefreshManifestCrs();
  // Off (the default): a project whose drawing cannot be opened is not opened.
  // On: it opens without its drawing (DrawingReady stays false), the drawing's
  // failure logged under "cad", so that the operator can still relink, look at
  // the block or save the manifest.
  void SetOpenWithoutDrawing(bool on) { openWithoutDrawing_ = on; }
  // Info lines ("[project] ...") go here; none without a sink.
  void SetLogSink(std::function<void(const std::string&)> sink) { log_ = std::move(sink); }
  // Error lines (topic, text); without a sink they go to the info sink.
  void SetErrorSink(std::function<void(const std::string&, const std::string&)> sink) {
    errorLog_ = std::move(sink);
  }
  void AddListener(SessionListener* listener);
  void RemoveListener(SessionListener* listener);

  // The last line of the latest open's folder conversion; the shell takes it.
  std::string conversionNotice;

 private:
  bool OpenDrawing(std::string* error);
  // The first open of a project's drawing (Create, Open): false drops the project.
  bool OpenFirstDrawing(std::string* error);
  // A missing or unusable drawing of an opened project made empty.
  bool MakeMissingDrawing(std::string* error);
  // The project's drawing cannot be made or opened: false with `text` unless
  // the project may open without its drawing (then `text` is logged).
  bool DrawingFailed(const std::string& text, std::string* error);
  void KeepView();
  void PutViewBack();
  void LogError(const std::string& topic, const std::string& line) const;
  void Log(const std::string& line) const;
  void Opened();

  std::optional<Qv3dProject> project_;
  SessionDrawing* drawing_ = nullptr;
  FolderConversion conversion_;
  BlockCrsReader blockCrs_;
  std::function<void(const std::string&)> log_;
  std::function<void(const std::string&, const std::string&)> errorLog_;
  bool savedViewValid_ = false;
  PlanRect savedView_;
  bool viewRestored_ = false;
  bool suspended_ = false;
  bool openWithoutDrawing_ = false;
  std::vector<SessionListener*> listeners_;
};

}  // namespace lumetra::project
