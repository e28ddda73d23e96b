#include "project/session.h"

#include <algorithm>
#include <system_error>

namespace lumetra::project {

namespace fs = std::filesystem;

namespace {

void Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

void ProjectSession::Log(const std::string& line) const {
  if (log_) log_(line);
}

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
  for (SessionListener* l : listeners) l->ProjectOpened(*project_);
}

bool ProjectSession::Create(const fs::path& parent, const std::string& name, std::string* error) {
  Close();
  if (name.empty()) {
    Fail(error, "project name is empty");
    return false;
  }
  const fs::path folder = parent / fs::path(std::u8string(name.begin(), name.end()));
  std::error_code ec;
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
  if (!made->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(folder));
    return false;
  }
  Log("[project] created " + Utf8(made->folder) + " (cad " + made->manifest.cad.path + ")");
  project_ = std::move(made);
  if (!OpenDrawing(error)) {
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
  if (folder.filename() == "manifest.json") folder = folder.parent_path();
  std::error_code ec;
  if (conversion_ && fs::is_directory(folder, ec)) {
    std::vector<std::string> lines;
    std::string reason;
    const bool converted = conversion_(folder, &lines, &reason);
    for (const std::string& line : lines) Log("[project] " + line);
    if (!converted) {
      Fail(error, "the project could not be converted to the new folders: " + reason);
      return false;
    }
    if (!lines.empty()) conversionNotice = lines.back();
  }
  std::string reason;
  std::optional<Qv3dProject> opened;
  try {
    opened = OpenProjectPackage(folder, &reason, options, info);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!opened) {
    Fail(error, reason.empty() ? "not a Lumetra project: " + Utf8(folder) : reason);
    return false;
  }
  project_ = std::move(opened);
  if (!OpenDrawing(error)) {
    ResetProject();
    return false;
  }
  Log("[project] opened " + Utf8(project_->folder));
  Opened();
  return true;
}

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

bool ProjectSession::Save(std::string* error) {
  if (!DrawingReady()) {
    Fail(error, "no project open");
    return false;
  }
  if (drawing_) {
    std::string reason;
    if (!drawing_->Save(&reason)) {
      Fail(error, "cannot save the drawing: " + reason);
      return false;
    }
  }
  if (!project_->Save()) {
    Fail(error, "cannot save the project manifest in " + Utf8(project_->folder));
    return false;
  }
  Log("[project] saved " + Utf8(project_->folder));
  return true;
}

void ProjectSession::Close() {
  if (drawing_ && drawing_->IsOpen()) drawing_->Close();
  if (!project_) return;
  const fs::path folder = project_->folder;
  Log("[project] closed " + Utf8(folder));
  project_.reset();
  const std::vector<SessionListener*> listeners = listeners_;
  for (SessionListener* l : listeners) l->ProjectClosed(folder);
}

bool ProjectSession::SuspendDrawing(std::string* error) {
  if (!project_) {
    Fail(error, "no project open");
    return false;
  }
  if (!drawing_ || !drawing_->IsOpen()) return true;
  if (drawing_->Modified()) {
    std::string reason;
    if (!drawing_->Save(&reason)) {
      Fail(error, "cannot save the drawing: " + reason);
      return false;
    }
  }
  drawing_->Close();
  Log("[project] drawing suspended");
  return true;
}

bool ProjectSession::ResumeDrawing(std::string* error) {
  if (!OpenDrawing(error)) return false;
  Log("[project] drawing resumed");
  return true;
}

void ProjectSession::ResetProject() { project_.reset(); }

std::string ProjectSession::Name() const { return project_ ? project_->manifest.name : std::string(); }

bool ProjectSession::DrawingReady() const { return project_ && (!drawing_ || drawing_->IsOpen()); }

bool ProjectSession::HasUnsavedChanges() const {
  return project_ && drawing_ && drawing_->IsOpen() && drawing_->Modified();
}

fs::path ProjectSession::FolderIfOpen() const { return project_ ? project_->folder : fs::path(); }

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
