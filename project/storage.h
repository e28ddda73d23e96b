#pragma once
// The project on disk: a folder holding manifest.json (and cad/, cloud/tiles/,
// settings/, preview/, dataset/), or a ".qv3d" archive of such a folder that
// is unpacked beside itself into "<stem>_data" and opened from there.
//
// Operations return a success flag or an optional and, where asked, one
// English line in `error`; their own failures also write one line to standard
// error that begins "[project] ERROR step=". manifest.json is only ever
// replaced whole (temporary file and rename): on disk it is the old or the new.
// All of it runs on the calling thread; a Qv3dProject is not shared.
#include <filesystem>
#include <optional>
#include <string>

#include "project/archive.h"
#include "project/manifest.h"

namespace lumetra::project {

struct Qv3dProject {
  std::filesystem::path folder;  // absolute
  ProjectManifest manifest;
  bool dirty = false;  // unsaved changes; set by the session, cleared by Save

  // A new project in an existing folder: creates the folder set and writes the
  // new-project manifest. Nothing when the manifest cannot be written (the
  // folders made so far stay).
  static std::optional<Qv3dProject> Create(const std::filesystem::path& folder, const std::string& name);

  // Reads and parses folder/manifest.json (no validation); false when it is
  // missing or does not parse (the latter writes a parse_manifest line).
  bool LoadFromFolder(const std::filesystem::path& folder);

  // Renews `modified` and writes the manifest; clears dirty on success.
  bool Save();
  // Replaces folder/manifest.json with the pretty-printed manifest.
  bool WriteManifest() const;

  // The drawing's absolute path: the folder joined with the manifest's cad
  // path (the folder itself when that is empty). Empty, with the reason in
  // `error`, when the cad path would lead outside the project folder.
  std::filesystem::path CadFilePath(std::string* error = nullptr) const;
};

// The defaults with the caller's name, created = modified = now, the drawing
// "cad/drawing.vec" (embedded), no primary cloud (external) and packPolicy reference.
ProjectManifest NewProjectManifest(const std::string& name);

// Which copy of a project an open used.
enum class ProjectCopy {
  kFolder,              // a project folder given as such
  kArchiveUnpacked,     // the archive, freshly unpacked into <stem>_data
  kUnpackedFolderKept,  // <stem>_data, whose saved work is newer than the archive
};

struct ProjectOpenInfo {
  ProjectCopy copy = ProjectCopy::kFolder;
  std::filesystem::path archive;         // the archive, when one was given
  std::filesystem::path previousFolder;  // where an older <stem>_data was moved aside
  std::string note;                      // one English line saying which copy opened
};

struct OpenProjectOptions {
  // When set and the project is password-protected, the project opens only
  // when this password matches; a wrong one fails before anything is unpacked
  // into place. When unset no password is asked for (the caller decides).
  std::optional<std::string> password;
  ArchiveProgress progress;  // unpacking progress of an archive
};

// Opens a project folder or a ".qv3d" archive and validates its manifest.
// Error texts: "could not read manifest.json from project folder", "could not
// open .qv3d archive (...)", "project path does not exist", "manifest
// validation failed: <field> <message>[: ...]", "wrong project password",
// "could not put the unpacked project in place: <reason>".
//
// An archive is unpacked into "<stem>_data" beside it, through a staging folder
// that replaces the old one only after the project opened from it. When
// "<stem>_data" already holds a project whose newest file is at least as new as
// the archive, that folder opens as it is and the archive is not unpacked
// again; when the archive is newer, the older folder is moved aside to
// "<stem>_data.previous-<UTC stamp>" rather than overwritten. `info` says which.
// Throws std::filesystem::filesystem_error when the path's status cannot be read.
std::optional<Qv3dProject> OpenProjectPackage(const std::filesystem::path& path, std::string* error = nullptr,
                                              const OpenProjectOptions& options = {},
                                              ProjectOpenInfo* info = nullptr);

// The password record of the project that OpenProjectPackage would open,
// read without unpacking anything; nothing (with the reason) when there is no
// readable manifest. For asking for the password before opening.
std::optional<ProjectSecurity> ReadPackageSecurity(const std::filesystem::path& path,
                                                   std::string* error = nullptr);
// The whole manifest, read the same way (its name and operator for the prompt).
std::optional<ProjectManifest> ReadPackageManifest(const std::filesystem::path& path,
                                                   std::string* error = nullptr);

// "<archive folder>/<archive stem>_data".
std::filesystem::path UnpackedFolderFor(const std::filesystem::path& archivePath);

// cad/, cloud/tiles/, settings/, preview/ (failures ignored; false when any failed).
bool CreateProjectFolders(const std::filesystem::path& folder);
// Writes through "<path>.tmp" and a rename; failures write a write_manifest line.
bool WriteTextAtomically(const std::filesystem::path& path, const std::string& text);
// Binary; false only when the file cannot be opened.
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);
// "%Y-%m-%dT%H:%M:%SZ", UTC, whole seconds.
std::string NowUtcIsoText();

}  // namespace lumetra::project
