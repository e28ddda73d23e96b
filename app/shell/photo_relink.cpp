/*
 * Finds photographs that a block no longer reaches and writes their new paths into the block file.
 * The missing files' keys go into a job, the search walks the job's root folder and leaves pairs
 * of key and path, and RelinkBlockFile applies those pairs. Files are matched by name alone,
 * through PhotoFileKey on both sides.
 */
#include "app/shell/photo_relink.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "base/text.h"
#include "pg/photo_block.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// With the error code a path that cannot be examined counts as missing instead of throwing.
bool IsFile(const std::string& utf8) {
  std::error_code ec;
  return fs::is_regular_file(PathFromUtf8(utf8), ec);
}

}  // namespace

// Folds ASCII letters only, so "IMG_01.TIF" and "img_01.tif" share a key; photographs of the same
// name in different folders share one too.
std::string PhotoFileKey(const fs::path& path) {
  std::string key = PathText(path.filename());
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return key;
}

std::vector<std::string> MissingPhotoKeys(const pg::PhotoBlock& block) {
  std::set<std::string> keys;
  for (const pg::BlockImage& image : block.images) {
    if (!image.enabled || image.stereoPath.empty() || IsFile(image.stereoPath)) continue;
    keys.insert(PhotoFileKey(PathFromUtf8(image.stereoPath)));
  }
  return {keys.begin(), keys.end()};
}

void RunPhotoRelinkSearch(PhotoRelinkJob& job) {
  std::set<std::string> left(job.wanted.begin(), job.wanted.end());
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(job.root, fs::directory_options::skip_permission_denied, ec);
  // Each key is erased at its first hit, so the first file of a name wins and the walk ends once
  // nothing is left. An error while advancing also ends it, keeping what was found.
  for (; !ec && !left.empty() && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (job.stop.load()) break;
    std::error_code kind;
    if (it->is_directory(kind)) {
      job.foldersSearched.fetch_add(1);
      continue;
    }
    const auto hit = left.find(PhotoFileKey(it->path()));
    if (hit == left.end()) continue;
    // The block names its photographs as UTF-8 text: one in a folder whose
    // name is not UTF-8 (bytes from another system) cannot be named there.
    if (!base::IsValidUtf8(PathText(it->path()))) {
      LogInfo("[photo-relink] %s not taken: its folder's name is not UTF-8", PathText(it->path()).c_str());
      continue;
    }
    found.emplace_back(*hit, it->path());
    left.erase(hit);
    job.found.fetch_add(1);
  }
  job.results = std::move(found);
  // Stored last, so that a thread that sees done can read the results.
  job.done.store(true);
}

bool RelinkBlockFile(const fs::path& blockJson, const std::vector<std::pair<std::string, fs::path>>& matches,
                     int* rewritten, std::string* error, bool* notWritten) {
  if (notWritten) *notWritten = false;
  std::string reason;
  std::optional<pg::PhotoBlock> block = pg::ReadPhotoBlock(blockJson, &reason);
  if (!block) {
    if (error) *error = reason;
    return false;
  }
  int count = 0;
  for (pg::BlockImage& image : block->images) {
    // Only paths that still lead nowhere are replaced. Unlike in MissingPhotoKeys, disabled images
    // are included when their name matches.
    if (image.stereoPath.empty() || IsFile(image.stereoPath)) continue;
    const std::string key = PhotoFileKey(PathFromUtf8(image.stereoPath));
    const auto match = std::find_if(matches.begin(), matches.end(), [&](const auto& m) { return m.first == key; });
    if (match == matches.end()) continue;
    image.stereoPath = PathToUtf8(match->second);
    ++count;
  }
  std::error_code timeError;
  // Taken before the write, which would change it, and put back afterwards, so the block file
  // keeps its modification time.
  const fs::file_time_type time = fs::last_write_time(blockJson, timeError);
  if (!block->Write(blockJson, &reason)) {
    if (error) *error = reason;
    // Tells a failed write from a block that could not be read.
    if (notWritten) *notWritten = true;
    return false;
  }
  if (!timeError) {
    std::error_code ignored;
    fs::last_write_time(blockJson, time, ignored);
  }
  if (rewritten) *rewritten = count;
  return true;
}

}  // namespace lumetra
