/*
 * Takes a project from its folder to an open drawing and back, reporting failure as a false return
 * plus a text. Create and Open first close what was open, then fill project_, open the drawing
 * through OpenFirstDrawing and tell the listeners last, so a project that fails on the way is
 * never announced. Suspension, level changes and carrying save unsaved changes, close the drawing
 * and come back through OpenDrawing, which takes the path from the manifest in memory. Across a
 * suspension or a level change the plan view waits in savedView_, with savedViewValid_ and then
 * viewRestored_ telling how far it has got.
 */
#include "project/session.h"

#include "project/layout.h"
#include "project/path_rules.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace lumetra::project {

namespace fs = std::filesystem;

namespace {

// Callers may pass a null `error` when they do not want the reason.
void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// u8string gives char8_t text, so the bytes are copied one by one into a std::string; messages
// then hold UTF-8 whatever the platform's native path encoding is.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

void ProjectSession::Log(const std::string& line) const {
  if (log_) log_(line);
}

// Null and already registered listeners are ignored, so adding one twice still gives one call per
// event. The session keeps bare pointers and owns none of them: a listener must be removed before
// it is destroyed.
void ProjectSession::AddListener(SessionListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void ProjectSession::RemoveListener(SessionListener* listener) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void ProjectSession::Opened() {
  // A copy: a listener may remove itself while being told.
  const std::vector<SessionListener*> listeners = listeners_;
  // A listener removed by another one during this round is still called from the copy, so it has
  // to stay alive until the round ends.
  for (SessionListener* l : listeners) l->ProjectOpened(*project_);
}

// The open project is closed before the name is even checked, so a failed Create leaves nothing
// open.
bool ProjectSession::Create(const fs::path& parent, const std::string& name, std::string* error) {
  Close();
  if (name.empty()) {
    Fail(error, "project name is empty");
    return false;
  }
  // Going through u8string marks the bytes of `name` as UTF-8; a plain std::string would be read
  // in the platform's narrow encoding.
  const fs::path folder = parent / fs::path(std::u8string(name.begin(), name.end()));
  std::error_code ec;
  // An absent folder gives false with no error and skips this block. A folder that cannot be
  // examined sets `ec` and is refused like a full one; an existing empty folder is accepted.
  if (fs::exists(folder, ec) || ec) {
    const bool empty = !ec && fs::is_empty(folder, ec);
    if (ec || !empty) {
      Fail(error, "folder already exists and is not empty: " + Utf8(folder));
      return false;
    }
  }
  fs::create_directories(folder, ec);
  if (ec) {
    Fail(error, "cannot create folder " + Utf8(folder) + ": " + ec.message());
    return false;
  }
  std::optional<Qv3dProject> made = Qv3dProject::Create(folder, name);
  if (!made) {
    Fail(error, "cannot create the project manifest in " + Utf8(folder));
    return false;
  }
  std::string reason;
  if (drawing_ && !drawing_->Ensure(made->folder, made->manifest.cad.path, &reason)) {
    // The folder and its manifest stay; no project is open.
    if (!DrawingFailed("cannot create the CAD drawing: " + reason, error)) return false;
  }
  if (!made->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(folder));
    return false;
  }
  Log("[project] created " + Utf8(made->folder) + " (cad " + made->manifest.cad.path + ")");
  // project_ has to be set before the drawing opens, because OpenDrawing reads the folder and the
  // drawing path from it.
  project_ = std::move(made);
  if (!OpenFirstDrawing(error)) {
    // ResetProject rather than Close: the listeners were never told of this project, so they must
    // not hear that it closed.
    ResetProject();
    return false;
  }
  Opened();
  return true;
}

bool ProjectSession::Open(const fs::path& path, std::string* error, const OpenProjectOptions& options,
                          ProjectOpenInfo* info) {
  Close();
  fs::path folder = path;
  // The manifest stands for the folder that holds it: "Alpha/manifest.json" becomes "Alpha".
  if (folder.filename() == "manifest.json") folder = folder.parent_path();
  std::error_code ec;
  // Runs before the storage reads the folder, so that it finds the converted layout. An archive or
  // a missing path is not a directory and goes straight to the storage.
  if (conversion_ && fs::is_directory(folder, ec)) {
    std::vector<std::string> lines;
    std::string reason;
    const bool converted = conversion_(folder, &lines, &reason);
    // The conversion's lines are logged even when it fails, so the log shows how far it got.
    for (const std::string& line : lines) Log("[project] " + line);
    if (!converted) {
      Fail(error, "the project could not be converted to the new folders: " + reason);
      return false;
    }
    if (!lines.empty()) conversionNotice = lines.back();
  }
  std::string reason;
  std::optional<Qv3dProject> opened;
  // An exception from the storage ends up as the same plain failure as an empty result, with its
  // text as the reason.
  try {
    opened = OpenProjectPackage(folder, &reason, options, info);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!opened) {
    // The storage's own reason says best what is wrong with the folder.
    Fail(error, reason.empty() ? "not a Lumetra project: " + Utf8(folder) : reason);
    return false;
  }
  project_ = std::move(opened);
  // The order matters: the missing file is made first, so that the open after it finds one. A
  // false from the first call skips the second.
  if (!MakeMissingDrawing(error) || !OpenFirstDrawing(error)) {
    ResetProject();
    return false;
  }
  Log("[project] opened " + Utf8(project_->folder));
  Opened();
  return true;
}

// The result means "carry on", not "it worked": true lets the caller go on with a project whose
// drawing is not open.
bool ProjectSession::DrawingFailed(const std::string& text, std::string* error) {
  if (!openWithoutDrawing_) {
    Fail(error, text);
    return false;
  }
  LogError("cad", text + ": the project opens without its drawing");
  return true;
}

// Runs with project_ already set and before the first OpenDrawing. A usable file is left alone;
// otherwise Ensure is asked for an empty one.
bool ProjectSession::MakeMissingDrawing(std::string* error) {
  if (!drawing_) return true;
  std::string reason;
  const fs::path path = project_->CadFilePath(&reason);
  // A drawing path outside the project is refused when the drawing opens.
  if (path.empty() || drawing_->Usable(path)) return true;
  Log("[project] drawing missing or invalid, creating an empty one: " + Utf8(path));
  if (drawing_->Ensure(project_->folder, project_->manifest.cad.path, &reason)) return true;
  return DrawingFailed("the project drawing is missing and cannot be created: " + reason, error);
}

// The reason is gathered in a local first, so that `error` stays untouched when DrawingFailed lets
// the project open anyway.
bool ProjectSession::OpenFirstDrawing(std::string* error) {
  std::string reason;
  if (OpenDrawing(&reason)) return true;
  return DrawingFailed(reason, error);
}

// Opens the file the manifest in memory names at this moment, so callers that change cad.path must
// do so before calling. It leaves the saved view alone; PutViewBack follows where one was kept.
bool ProjectSession::OpenDrawing(std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  if (!drawing_) return true;  // a session without a drawing (no engine in this program)
  std::string reason;
  const fs::path path = project_->CadFilePath(&reason);
  if (path.empty()) {
    Fail(error, "cannot open the CAD drawing: " + reason);
    return false;
  }
  if (!drawing_->Open(*project_, path, &reason)) {
    Fail(error, "cannot open the CAD drawing " + Utf8(path) + ": " + reason);
    return false;
  }
  return true;
}

// Without a drawing attached DrawingReady is still true and the manifest alone is saved. With one
// attached but closed, the save is refused, under the same text as for no project.
bool ProjectSession::Save(std::string* error) {
  if (!DrawingReady()) {
    Fail(error, "no project open");
    return false;
  }
  if (drawing_) {
    std::string reason;
    // The drawing goes first: when it cannot be written, the manifest on disk is not touched.
    if (!drawing_->Save(&reason)) {
      Fail(error, reason.empty() ? std::string("cannot save the drawing") : reason);
      return false;
    }
  }
  // Has to come before the manifest is written, or the new coordinate system would stay in memory
  // until the next save.
  RefreshManifestCrs();
  if (!project_->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(project_->folder));
    return false;
  }
  // Drawing, codes and manifest are on disk together: nothing is left to save.
  if (drawing_) drawing_->SetDocumentModified(false);
  Log("[project] saved " + Utf8(project_->folder));
  return true;
}

// Replaces the manifest's coordinate system only when the reader returns one; with no reader, no
// active block file or an empty answer, the earlier value stays.
void ProjectSession::RefreshManifestCrs() {
  if (!project_ || !blockCrs_) return;
  std::error_code ec;
  const fs::path block = ProjectLayout::ActiveBlockJsonPath(project_->folder);
  if (block.empty() || !fs::is_regular_file(block, ec)) return;
  if (std::optional<CrsInfo> crs = blockCrs_(block)) project_->manifest.crs = std::move(*crs);
}

void ProjectSession::Close() {
  if (drawing_ && drawing_->IsOpen()) drawing_->Close();
  viewRestored_ = false;
  suspended_ = false;
  // A second Close stops here, so the listeners hear of a closing once.
  if (!project_) return;
  // Copied because the listeners are told after the project is gone; by then Project() returns
  // null.
  const fs::path folder = project_->folder;
  Log("[project] closed " + Utf8(folder));
  project_.reset();
  const std::vector<SessionListener*> listeners = listeners_;
  for (SessionListener* l : listeners) l->ProjectClosed(folder);
}

// The slashes are turned first so that a leading ".\" is recognised too: ".\cad\drawing.vec"
// becomes "./cad/drawing.vec" and then "cad/drawing.vec". Inner "./" pieces, ".." and letter case
// are not changed.
std::string NormalizeDrawingRef(const std::string& path) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '\\', '/');
  while (text.rfind("./", 0) == 0) text.erase(0, 2);
  return text;
}

// Without an error sink the topic goes into the line itself, as in "[cad] text".
void ProjectSession::LogError(const std::string& topic, const std::string& line) const {
  if (errorLog_) {
    errorLog_(topic, line);
  } else {
    Log("[" + topic + "] " + line);
  }
}

// The view is read before the drawing closes. A rectangle without positive width and height is not
// kept: 0 0 .. 0 10 has no width, so savedViewValid_ becomes false and no view is put back later.
void ProjectSession::KeepView() {
  PlanRect rect;
  savedViewValid_ = drawing_ && drawing_->GetViewRect(&rect) && rect.xmax > rect.xmin && rect.ymax > rect.ymin;
  if (savedViewValid_) savedView_ = rect;
  if (drawing_) drawing_->Close();
  Log("[project] drawing suspended for import");
}

// Call it only once the drawing is open again. The flags hand over here: savedViewValid_ goes off
// and viewRestored_ on, while savedView_ keeps its values for TakeRestoredView.
void ProjectSession::PutViewBack() {
  if (!savedViewValid_) return;
  if (drawing_) drawing_->SetViewRect(savedView_);
  char line[200];
  // snprintf cuts the text at the buffer's size, so extreme coordinates shorten the log line
  // instead of running past it.
  std::snprintf(line, sizeof line, "[project] drawing back with the view it had: %.3f %.3f .. %.3f %.3f",
                savedView_.xmin, savedView_.ymin, savedView_.xmax, savedView_.ymax);
  Log(line);
  savedViewValid_ = false;
  viewRestored_ = true;
}

bool ProjectSession::SuspendDrawingForImport(std::string* error) {
  if (!project_ || !drawing_ || !drawing_->IsOpen()) {
    Fail(error, "no drawing open");
    return false;
  }
  // A failed save returns before KeepView, so the drawing is still open and the caller must not
  // start its import.
  if (HasUnsavedChanges() && !Save(error)) return false;
  KeepView();
  suspended_ = true;
  return true;
}

bool ProjectSession::ResumeDrawing(std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  // Cleared even if the reopening below fails. savedViewValid_ stays set in that case, so a later
  // successful call can still put the view back.
  suspended_ = false;
  if (!drawing_ || drawing_->IsOpen()) return true;
  if (!OpenDrawing(error)) return false;
  PutViewBack();
  return true;
}

bool ProjectSession::TakeRestoredView(PlanRect* rect) {
  if (!viewRestored_) return false;
  // Taken once: the flag goes off even when `rect` is null.
  viewRestored_ = false;
  if (rect) *rect = savedView_;
  return true;
}

// The steps depend on their order: save, keep the view and close, write the tree while the drawing
// is closed, switch the manifest's path, then reopen on that path.
bool ProjectSession::ApplyDrawingLevels(const DrawingLevelsChange& change, std::string* error) {
  if (!DrawingReady()) {
    Fail(error, "no project open");
    return false;
  }
  if (HasUnsavedChanges() && !Save(error)) return false;
  KeepView();
  if (change.write) {
    std::vector<std::string> report;
    change.write(&report);
    for (const std::string& line : report) Log(line);
  }
  if (change.activeDrawing &&
      NormalizeDrawingRef(*change.activeDrawing) != NormalizeDrawingRef(project_->manifest.cad.path)) {
    // Reached only for a really different file: "./cad\drawing.vec" and "cad/drawing.vec" compare
    // equal and leave the manifest alone. The new path is stored as the level wrote it, not
    // normalised.
    Log("[levels] disegno attivo: " + project_->manifest.cad.path + " -> " + *change.activeDrawing);
    project_->manifest.cad.path = *change.activeDrawing;
    // A manifest that cannot be saved is logged without stopping: the drawing still reopens on the
    // path in memory.
    if (!project_->Save()) LogError("levels", "manifest not saved in " + Utf8(project_->folder));
  }
  if (!OpenDrawing(error)) return false;
  PutViewBack();
  return true;
}

bool ProjectSession::SaveDrawingSnapshot(const fs::path& path, bool* modified, std::string* error) {
  if (!DrawingReady()) {
    Fail(error, "no project open");
    return false;
  }
  if (!drawing_) {
    Fail(error, "the engine cannot save the drawing");
    return false;
  }
  // Read before SaveCopy, which may clear the flag; the value is needed afterwards to restore it.
  const bool dirty = drawing_->DocumentModified();
  if (modified) *modified = dirty;
  std::string reason;
  if (!drawing_->SaveCopy(path, &reason)) {
    Fail(error, reason.empty() ? "CadFileSaveAs failed: " + Utf8(path) : reason);
    return false;
  }
  // Saving under another name leaves the document marked saved.
  if (dirty) drawing_->SetDocumentModified(true);
  Log("[tutorial] drawing snapshot " + Utf8(path) + " dirty=" + (dirty ? "1" : "0"));
  return true;
}

// False means the snapshot is not in the view, even when the project's own drawing was opened in
// its place.
bool ProjectSession::ReopenDrawingFromSnapshot(const fs::path& snapshot, bool modified, std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  if (!drawing_) {
    Fail(error, "the engine cannot open a snapshot");
    return false;
  }
  std::string ignored;
  const fs::path own = project_->CadFilePath(&ignored);
  // The codes and levels in memory stay: the snapshot takes the document's place.
  drawing_->CloseDocument();
  std::string reason;
  // `own` is where later saves go, so the snapshot file only supplies the content.
  if (drawing_->OpenSnapshot(*project_, snapshot, own, &reason)) {
    drawing_->SetDocumentModified(modified);
    Log("[tutorial] drawing reopened from " + Utf8(snapshot) + ", saved into " + Utf8(own) +
        ", dirty=" + (modified ? "1" : "0"));
    return true;
  }
  LogError("tutorial", "snapshot " + Utf8(snapshot) + " cannot be opened (" + reason +
                           "): the project's drawing is opened");
  std::string second;
  // With the project's drawing back, the snapshot's reason is enough; if that fails as well, both
  // reasons are joined with "; ".
  if (OpenDrawing(&second)) {
    Fail(error, reason);
  } else {
    Fail(error, reason + "; " + second);
  }
  return false;
}

// Checks the target, saves and closes the drawing, carries the folder's entries, and only then
// points the manifest at the new path and reopens. `newPath` is compared and stored exactly as
// given.
bool ProjectSession::CarryDrawing(const std::string& newPath, bool copy, std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  if (project_->manifest.cad.path == newPath) return true;
  std::string ignored;
  const fs::path oldFile = project_->CadFilePath(&ignored);
  // The drawing stays inside the project folder, as the manifest requires.
  std::string outside;
  const std::optional<fs::path> inside = ResolveInside(project_->folder, newPath, &outside);
  if (!inside) {
    Fail(error, "cannot carry the drawing to " + newPath + ": drawing " + outside);
    return false;
  }
  const fs::path newFile = *inside;
  if (drawing_ && drawing_->IsOpen()) {
    // The files are taken from disk, so unsaved changes have to be written before the folder is
    // carried.
    if (HasUnsavedChanges() && !Save(error)) return false;
    drawing_->Close();
  }
  std::error_code ec;
  const fs::path oldFolder = oldFile.parent_path();
  const fs::path newFolder = newFile.parent_path();
  // A file already at the new path turns carrying off: that file becomes the drawing and the old
  // folder stays as it is.
  const bool free = !fs::exists(newFile, ec) || ec;
  ec.clear();
  bool carry = free && !oldFile.empty() && fs::is_directory(oldFolder, ec) && !ec;
  // The drawing's folder is already where the new file goes: nothing to carry.
  if (carry && fs::equivalent(oldFolder, newFolder, ec) && !ec) carry = false;
  if (carry) {
    fs::create_directories(newFolder, ec);
    const auto failed = [&](const std::error_code& why) {
      std::string reopen;
      // The manifest still names the old path here, so this tries to bring the old drawing back.
      // Its own failure is dropped in favour of the reason for the carry.
      OpenDrawing(&reopen);
      Fail(error, "cannot carry the drawing to " + Utf8(newFile) + ": " + why.message());
      return false;
    };
    fs::directory_iterator it(oldFolder, ec);
    if (ec) return failed(ec);
    // increment(ec) reports an error where a range-for would throw.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return failed(ec);
      // Entries keep their own names: "cad/tiles" goes to "blocks/b1/tiles" when the new path is
      // "blocks/b1/drawing.vec".
      const fs::path target = newFolder / it->path().filename();
      if (copy) {
        fs::copy(it->path(), target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
      } else {
        fs::rename(it->path(), target, ec);
      }
      if (ec) return failed(ec);
    }
    // A failed increment turns the iterator into the end one, which leaves the loop without
    // passing the check inside it.
    if (ec) return failed(ec);
    // remove deletes no folder that still has entries, and its error is ignored: a leftover old
    // folder does not undo the move.
    if (!copy) fs::remove(oldFolder, ec);  // only when empty
  }
  project_->manifest.cad.path = newPath;
  if (!project_->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(project_->folder));
    return false;
  }
  std::string reason;
  // Covers the cases where no file was carried, such as an old folder that does not exist.
  if (drawing_ && !drawing_->Ensure(project_->folder, newPath, &reason)) {
    Fail(error, "cannot create the drawing " + newPath + ": " + reason);
    return false;
  }
  Log(std::string("[project] drawing ") + (copy ? "copied" : "moved") + " " + Utf8(oldFile) + " -> " +
      Utf8(newFile));
  return OpenDrawing(error);
}

void ProjectSession::ResetProject() { project_.reset(); }

std::string ProjectSession::Name() const { return project_ ? project_->manifest.name : std::string(); }

// A session without a drawing attached counts as ready, so saving and level changes work without
// an engine.
bool ProjectSession::DrawingReady() const { return project_ && (!drawing_ || drawing_->IsOpen()); }

bool ProjectSession::HasUnsavedChanges() const {
  return project_ && drawing_ && drawing_->IsOpen() && drawing_->Modified();
}

fs::path ProjectSession::FolderIfOpen() const { return project_ ? project_->folder : fs::path(); }

// Writes the manifest at once and leaves the drawing alone, so the name survives a Close without
// Save. If the write fails, the new name stays in memory.
bool ProjectSession::SetOperator(const std::string& name, std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  project_->manifest.job.operatorName = name;
  if (!project_->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(project_->folder));
    return false;
  }
  Log("[project] operator: " + name);
  return true;
}

bool ProjectSession::SetDescription(const std::string& text, std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  project_->manifest.description = text;
  if (!project_->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(project_->folder));
    return false;
  }
  return true;
}

}  // namespace lumetra::project
