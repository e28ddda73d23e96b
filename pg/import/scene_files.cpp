/*
 * Finds the metadata and documents lying around a satellite image and decides which of them fit a
 * byte budget. GatherSceneFiles goes over the image's folder three times (by name, by numeric
 * content, by extension), then over the parent folder, its documentation subfolders and the level
 * above. Gathering drops repeats and keeps the order of finding, and the budget is then handed out
 * in that same order, so the files closest to the image get it first. ListDeliveryDocuments is a
 * simpler listing of one folder, smallest files first.
 */
#include "pg/import/scene_files.h"

#include <algorithm>
#include <set>

#include "base/path_text.h"
#include "base/text.h"
#include "pg/import/recognition_records.h"
#include "pg/import/satellite_text.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;
using photoimport::EndsWith;


bool EndsWithAny(const std::string& name, std::initializer_list<const char*> endings) {
  return std::any_of(endings.begin(), endings.end(), [&name](const char* e) { return EndsWith(name, e); });
}

// An unreadable size comes back as -1, so callers can tell it from an empty file.
std::int64_t SizeOf(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<std::int64_t>(size);
}

std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) out.push_back(it->path());
  }
  // The directory iterator gives no fixed order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// One gathering: its list, limits and the files already considered.
struct Gathering {
  // Held by reference, so the limits must outlive the gathering.
  const SceneFileLimits& limits;
  std::vector<SceneFile> files;
  // Upper-cased full paths: two spellings that differ only in ASCII case count as one file.
  std::set<std::string> seen;

  void Add(const fs::path& path, int pass, bool documentsOnly) {
    if (static_cast<std::int32_t>(files.size()) >= limits.maxFiles) return;
    // The path is marked before the checks below, so a file refused here is not looked at again in
    // a later pass.
    if (!seen.insert(ToUpperBytes(base::PathText(path))).second) return;
    const std::string name = photoimport::UpperFileName(path);
    std::optional<SceneFileKind> kind = ClassifyMetadataName(name);
    if (!kind) {
      // A name with no known ending gets in only through passes 0 and 1, and only if its content
      // looks like text; pass 2 goes by the ending alone.
      if (pass == 2 || IsImageOrArchiveName(name) || !IsTextFile(path)) return;
      kind = SceneFileKind::Text;
    }
    if (documentsOnly && *kind != SceneFileKind::Pdf && *kind != SceneFileKind::Html) return;
    files.push_back({path, *kind, SizeOf(path), pass, true});
  }
};

// What a file costs in the budget: a PDF its full size, the others at most perFileCap. With the
// default limits a 5 MiB XML costs 2 MiB.
std::int64_t CountedBytes(const SceneFile& f, const SceneFileLimits& limits) {
  const std::int64_t size = std::max<std::int64_t>(f.size, 0);  // an unreadable size counts nothing
  return f.kind == SceneFileKind::Pdf ? size : std::min(size, limits.perFileCap);
}

}  // namespace

std::optional<SceneFileKind> ClassifyMetadataName(const std::string& n) {
  if (EndsWith(n, ".PDF")) return SceneFileKind::Pdf;
  if (EndsWithAny(n, {".XML", ".XSD", ".DIM", ".KML"})) return SceneFileKind::Xml;
  if (EndsWithAny(n, {".HTM", ".HTML"})) return SceneFileKind::Html;
  if (EndsWithAny(n, {".TXT", ".IMD", ".RPB", ".RPC", ".TIL", ".PASS", ".MET", ".HDR", ".JSON", ".CSV", ".ODL", ".EPH",
                      ".ATT", ".GEO", ".INI", ".MD"}))
    return SceneFileKind::Text;
  return std::nullopt;
}

bool IsImageOrArchiveName(const std::string& n) {
  return EndsWithAny(n, {".TIF", ".TIFF", ".JP2", ".J2K", ".NTF", ".NITF", ".IMG", ".ECW", ".SID", ".JPG", ".JPEG",
                         ".PNG", ".BMP", ".GIF", ".KMZ", ".ZIP", ".7Z", ".RAR", ".GZ", ".TAR", ".EXE", ".DLL", ".OVR",
                         ".RRD", ".AUX", ".HDF", ".H5", ".LAS", ".LAZ", ".DOCX", ".XLSX"});
}

bool IsTextFile(const fs::path& path) {
  const std::string head = photoimport::ReadFileHead(path, 4096);
  // An empty or unreadable file is not text, and one NUL byte in the head is enough to refuse it.
  return !head.empty() && head.find('\0') == std::string::npos;
}

bool IsNumericText(const fs::path& path) {
  const std::string head = photoimport::ReadFileHead(path, 8192);
  if (head.empty() || head.find('\0') != std::string::npos) return false;
  const auto digits = std::count_if(head.begin(), head.end(), [](char c) { return c >= '0' && c <= '9'; });
  // More than a third of the bytes must be digits: of 90 bytes, 30 digits are too few and 31 are
  // enough.
  return static_cast<std::int64_t>(head.size()) < 3 * static_cast<std::int64_t>(digits);
}

std::vector<fs::path> ListRegularFiles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<SceneFile> GatherSceneFiles(const fs::path& image, const SceneFileLimits& limits) {
  Gathering g{limits, {}, {}};
  // Marking the image as seen keeps it out of its own list.
  g.seen.insert(ToUpperBytes(base::PathText(image)));
  const fs::path F = image.parent_path();
  const std::string S = ToUpperBytes(base::PathText(image.stem()));
  std::string core;
  // Metadata shared by the tiles of a scene lacks the tile suffix: IMG_PHR1A_P_001_R1C1 gives the
  // core PHR1A_P_001, which matches DIM_PHR1A_P_001.
  if (S.rfind("IMG_", 0) == 0) {
    core = S.substr(4);
    if (const std::size_t r = core.find("_R"); r != std::string::npos && core.find('C', r + 2) != std::string::npos)
      core = core.substr(0, r);
  }
  const std::vector<fs::path> here = ListRegularFiles(F);
  for (const fs::path& f : here) {
    const std::string s = ToUpperBytes(base::PathText(f.stem())), n = photoimport::UpperFileName(f);
    if (s == S || n.rfind(S + "_", 0) == 0 || n.rfind(S + ".", 0) == 0 ||
        (!core.empty() && (s == "DIM_" + core || s == "RPC_" + core)))
      g.Add(f, 0, false);
  }
  for (const fs::path& f : here) {
    const std::string n = photoimport::UpperFileName(f);
    const auto kind = ClassifyMetadataName(n);
    // XML, HTML and PDF files wait for pass 2; only text endings and unknown names are tested for
    // numbers here.
    if (IsImageOrArchiveName(n) || (kind && *kind != SceneFileKind::Text)) continue;
    const std::int64_t size = SizeOf(f);
    // A file that fails the test has not been marked as seen, so pass 2 can still take it by its
    // ending.
    if (size >= 0 && size < 262144 && IsNumericText(f)) g.Add(f, 1, false);
  }
  for (const fs::path& f : here) g.Add(f, 2, false);
  const fs::path G = F.parent_path();
  // The parent of a root folder is the root itself, which would otherwise be listed twice.
  if (!G.empty() && G != F) {
    for (const fs::path& f : ListRegularFiles(G)) g.Add(f, 2, false);
    static const std::set<std::string> kFolders = {"METADATA", "META", "DOC", "DOCS", "DOCUMENTATION", "README",
                                                   "AUX", "ANCILLARY", "INFO", "SUPPORT", "SUPPORT_DATA", "LINEAGE"};
    for (const fs::path& sub : Subfolders(G))
      if (sub != F && kFolders.count(photoimport::UpperFileName(sub)))
        for (const fs::path& f : ListRegularFiles(sub)) g.Add(f, 2, false);
    // Two levels up only PDF and HTML documents are taken.
    const fs::path above = G.parent_path();
    if (!above.empty() && above != G)
      for (const fs::path& f : ListRegularFiles(above)) g.Add(f, 2, true);
  }
  // A file that does not fit is passed over without ending the selection. With 18 MiB in total,
  // after a 15 MiB PDF a 10 MiB one is left out, but a later 3 MiB one still fits.
  std::int64_t total = 0;
  for (SceneFile& f : g.files) {
    if (f.kind == SceneFileKind::Pdf && f.size > limits.pdfMax) {
      // An oversized PDF stays in the list, unselected, and uses none of the budget.
      f.selected = false;
      continue;
    }
    const std::int64_t count = CountedBytes(f, limits);
    f.selected = total + count <= limits.totalMax;
    if (f.selected) total += count;
  }
  return g.files;
}

std::vector<SceneFile> ListDeliveryDocuments(const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::is_directory(path, ec) ? path : path.parent_path();
  static const std::set<std::string> kExcluded = {
      ".tif", ".tiff", ".jp2", ".j2k", ".ntf", ".nitf", ".img", ".hdf", ".h5", ".he5", ".jpg", ".jpeg", ".png", ".bmp", ".ecw",
      ".bil", ".bip", ".bsq", ".raw", ".dat", ".kmz", ".zip", ".rar", ".7z", ".tar", ".gz", ".ovr", ".aux", ".rrd", ".vrt"};
  std::vector<SceneFile> out;
  for (const fs::path& f : ListRegularFiles(folder)) {
    const std::string name = base::AsciiLower(f.filename().string());
    const std::string ext = base::AsciiLower(f.extension().string());
    if (kExcluded.count(ext)) continue;
    static const char* const kPreviews[] = {"img-", "preview", "icon", "browse", "thumb"};
    if (std::any_of(std::begin(kPreviews), std::end(kPreviews), [&name](const char* b) { return name.rfind(b, 0) == 0; }))
      continue;
    const std::int64_t size = SizeOf(f);
    // Drops empty files and unreadable ones (size -1) as well as those over 20 MiB.
    if (size <= 0 || size > 20971520) continue;
    SceneFileKind kind = SceneFileKind::Text;
    if (ext == ".pdf") kind = SceneFileKind::Pdf;
    else if (ext == ".xml" || ext == ".xsd" || ext == ".dim") kind = SceneFileKind::Xml;
    else if (ext == ".htm" || ext == ".html") kind = SceneFileKind::Html;
    out.push_back({f, kind, size, 0, true});
  }
  // Sorting by size first makes the cut to 40 keep the smallest files.
  std::sort(out.begin(), out.end(), [](const SceneFile& a, const SceneFile& b) { return a.size < b.size; });
  if (out.size() > 40) out.resize(40);
  return out;
}

// Counts as GatherSceneFiles does, so with the same limits its result stays within totalMax.
std::int64_t SelectedBytes(const std::vector<SceneFile>& files, const SceneFileLimits& limits) {
  std::int64_t total = 0;
  for (const SceneFile& f : files)
    if (f.selected) total += CountedBytes(f, limits);
  return total;
}

}  // namespace lumetra::importers
