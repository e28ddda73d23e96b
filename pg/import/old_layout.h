#pragma once
// Conversion of projects of the old layout (one block in "photo", products in
// "dense", the drawing in "cad") into the dataset / orientation layout, in
// place, when the project is opened. Files are moved, never copied when a
// rename works; only orientation descriptions, block.json paths, the drawing's
// images.json and the manifest's drawing path are rewritten.
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::photoimport {

// One orientation planned by the conversion.
struct OrientationMove {
  std::string name;  // new folder name: "<stamp>_<origin>[_N]"
  std::string fingerprint;
  std::string madeUtc;
  std::string archivedUtc;
  std::filesystem::path sourceFolder;  // empty for the current orientation
  bool isCurrent = false;
};

// True when nothing needed converting or the conversion finished; false with
// the reason in *error (empty when only a write failed). Log lines are
// appended to *log. A project with "dataset" is never converted again.
bool ConvertOldProjectLayout(const std::filesystem::path& project, std::vector<std::string>* log = nullptr,
                             std::string* error = nullptr);

// Moves a file or folder (rename, else recursive copy and removal). A missing
// source counts as moved. False with "cannot move <a> to <b>: <reason>".
bool MovePath(const std::filesystem::path& source, const std::filesystem::path& target,
              std::vector<std::string>* log = nullptr, std::string* error = nullptr);

// base, else base_2, base_3, ... : the first name no planned orientation has.
std::string UniqueOrientationName(const std::vector<OrientationMove>& plan, const std::string& base);

// "YYYYMMDD-hhmmss" from the first 14 digits of the text; empty with fewer.
std::string TimeStampFromUtcText(const std::string& text);

// newFolder joined with what follows ".../photo/<name>/" in the path; empty
// when the path does not pass through photo/<name>. Backslashes count as
// separators (paths written on Windows).
std::filesystem::path RebaseUnderPhotoFolder(const std::filesystem::path& path, const std::string& name,
                                             const std::filesystem::path& newFolder);

}  // namespace lumetra::photoimport
