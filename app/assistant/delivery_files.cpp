#include "app/assistant/delivery_files.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "app/assistant/document_download.h"
#include "base/pattern.h"
#include "pg/import/sensor_library.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSampleFileMax = 20971520;      // 20 MiB
constexpr std::int64_t kBesideTextMax = 1048576;       // a "small" text file beside the scene
constexpr int kDeliveryDepth = 6;                      // folders walked below the delivery folder
constexpr size_t kDeliveryEntriesWalked = 20000;       // entries looked at in the delivery folder

std::string Extension(const fs::path& file) { return LowerCased(file.extension().string()); }

bool IsImage(const fs::path& file) {
  static const std::set<std::string> images = {".tif", ".tiff", ".jp2", ".j2k", ".jpx", ".ntf", ".nitf", ".img",
                                               ".hdf", ".h5",   ".ecw", ".jpg", ".jpeg", ".png", ".bmp", ".gif",
                                               ".bil", ".bip",  ".bsq", ".r0",  ".zip"};
  return images.count(Extension(file)) != 0;
}

bool IsPreview(const fs::path& file) {
  const std::string name = LowerCased(file.filename().string());
  for (const char* word : {"img-", "preview", "icon", "browse", "thumb"}) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

bool IsDocumentFile(const fs::path& file) {
  static const std::set<std::string> documents = {".pdf", ".htm", ".html", ".xml", ".xsd", ".txt"};
  return documents.count(Extension(file)) != 0;
}

std::int64_t SizeOf(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? -1 : std::int64_t(size);
}

// The regular files directly in a folder, sorted by name.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::int32_t DeliveryKindOf(const fs::path& file) {
  const std::string e = Extension(file);
  if (e == ".pdf") return 0;
  if (e == ".xml" || e == ".xsd" || e == ".dim") return 2;
  if (e == ".htm" || e == ".html") return 3;
  return 1;
}

std::vector<DeliveryDocument> CollectDeliveryDocuments(const fs::path& scene, const DeliveryLimits& limits) {
  std::vector<DeliveryDocument> documents;
  std::set<fs::path> listed = {scene};
  const auto add = [&](const fs::path& file, std::int32_t origin) {
    if (documents.size() >= size_t(std::max(limits.maxFiles, 0)) || listed.count(file) || IsImage(file) ||
        IsPreview(file))
      return;
    const std::int64_t size = SizeOf(file);
    if (size <= 0) return;
    listed.insert(file);
    documents.push_back(DeliveryDocument{file, DeliveryKindOf(file), size, origin, true});
  };
  const fs::path folder = scene.parent_path();
  const std::string stem = LowerCased(scene.stem().string());
  const std::vector<fs::path> beside = FilesIn(folder);
  for (const fs::path& file : beside) {
    if (LowerCased(file.filename().string()).rfind(stem, 0) == 0) add(file, 0);
  }
  for (const fs::path& file : beside) {
    if (DeliveryKindOf(file) != 0 && SizeOf(file) <= kBesideTextMax) add(file, 1);
  }
  // The delivery's documents: PDFs, pages and texts anywhere in the delivery
  // folder, walked to a bounded depth without following links.
  const fs::path delivery = DeliveryFolder(scene);
  std::vector<fs::path> found;
  std::error_code ec;
  size_t walked = 0;
  for (fs::recursive_directory_iterator it(delivery, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end && walked < kDeliveryEntriesWalked; it.increment(ec), ++walked) {
    if (it.depth() >= kDeliveryDepth) it.disable_recursion_pending();
    std::error_code kind;
    if (it->is_regular_file(kind) && IsDocumentFile(it->path())) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  for (const fs::path& file : found) add(file, 2);

  std::int64_t total = 0;
  for (DeliveryDocument& d : documents) {
    const std::int64_t counted = d.kind == 0 ? d.size : std::min(d.size, limits.textCut);
    if (d.kind == 0 && d.size > limits.documentMax) {
      d.ticked = false;
    } else if (total + counted > limits.totalMax) {
      d.ticked = false;
    } else {
      total += counted;
    }
  }
  return documents;
}

std::vector<DeliveryDocument> CollectSampleFiles(const fs::path& scene) {
  std::vector<DeliveryDocument> files;
  for (const fs::path& file : FilesIn(scene.parent_path())) {
    if (file == scene || IsImage(file) || IsPreview(file)) continue;
    const std::int64_t size = SizeOf(file);
    if (size <= 0 || size > kSampleFileMax) continue;
    files.push_back(DeliveryDocument{file, DeliveryKindOf(file), size, 0, true});
  }
  return files;
}

std::string AnonymizeReportLine(const std::string& line) {
  // The absolute paths of this system first, then what the library masks.
  static const base::Pattern posixPath(R"re((^|[\s(="'])/[^\s()"']*)re");
  return importers::MaskPathsAndFileNames(posixPath.Replace(line, "$1<path>"));
}

}  // namespace lumetra
