/*
 * Builds the tree of rows that describes a project folder: its manifest, dataset, orientations
 * with their products, drawings and remaining entries. BuildProjectTree puts it together from the
 * disk and from a ProjectTreeBlockCopy, which MakeBlockCopy fills beforehand so that the tree does
 * not reach into the live block. Rows for paths mostly come from MakeTreeNode, which looks at the
 * disk, and rows of plain text from MakeInfoNode. Files that are absent or cannot be read become
 * missing or warning rows, or are left out, and the rest of the tree is still built. Texts are
 * translated while the rows are made, so a finished tree keeps the language it was built in.
 */
#include "app/shell/project_tree.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include "base/json.h"
#include <system_error>

#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/atomic_folder.h"
#include "base/text.h"
#include "pg/import/orientation_folders.h"
#include "pg/photo_block.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
namespace layout = project::ProjectLayout;

namespace {

// A path that cannot be queried counts as absent, and the error code keeps the call from throwing.
bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

// The key's text followed by two spaces and a file name.
std::string KeyAndName(const char* key, const std::string& name) { return std::string(Translate(key)) + "  " + name; }

}  // namespace

// Walks the folder with all its subfolders, passing over those it has no permission to read. An
// error during the walk ends it and returns the totals reached so far; a folder that cannot be
// opened gives zeros. Links to folders are not entered, but a link to a file counts with the size
// of its target.
FolderTotals FolderStats(const fs::path& folder) {
  FolderTotals totals;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || kind) continue;
    std::error_code sizeError;
    const uintmax_t size = it->file_size(sizeError);
    // On failure file_size returns the largest possible number, which would wrap the sum. Such a
    // file adds no bytes but is still counted.
    totals.bytes += sizeError ? 0 : uint64_t(size);
    ++totals.files;
  }
  return totals;
}

// Uses decimal units, so 1,534,000 bytes give "1.5 MB". The unit is chosen from the exact byte
// count before rounding, so 999,999 bytes are still kilobytes and read "1000 KB".
std::string FormatSize(uint64_t bytes) {
  const double b = double(bytes);
  if (bytes >= 1000000000000ULL) return base::FormatString("%.2f TB", b / 1e12);
  if (bytes >= 1000000000ULL) return base::FormatString("%.1f GB", b / 1e9);
  if (bytes >= 1000000ULL) return base::FormatString("%.1f MB", b / 1e6);
  if (bytes >= 1000ULL) return base::FormatString("%.0f KB", b / 1e3);
  return base::FormatString("%llu B", static_cast<unsigned long long>(bytes));
}

// Reads the text as UTC and shows it in the machine's local time, so half past eleven at night
// becomes the next day in a zone one hour ahead. Whatever follows the seconds is ignored. Text
// that does not parse or convert is returned unchanged, so the row still shows something.
std::string FormatIsoDate(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return text;
  std::tm utc{};
  // The tm structure counts years from 1900 and months from zero.
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = s;
  const time_t t = timegm(&utc);
  if (t == time_t(-1)) return text;
  std::tm local{};
  if (!localtime_r(&t, &local)) return text;
  char out[64];
  if (std::strftime(out, sizeof out, "%d/%m/%Y %H:%M", &local) == 0) return text;
  return out;
}

// Starts from the first photograph's folder and shortens it until it is a leading part of each
// other folder. For /a/b/c/1.jpg and /a/b/d/2.jpg the candidate /a/b/c fails against /a/b/d,
// becomes /a/b and is kept. Whole path components are compared, so /a/b is not taken as a part of
// /a/bc. The disk is not consulted, and an empty list gives an empty path.
fs::path CommonFolder(const std::vector<fs::path>& paths) {
  if (paths.empty()) return {};
  fs::path candidate = paths.front().parent_path();
  for (const fs::path& p : paths) {
    const fs::path folder = p.parent_path();
    for (;;) {
      auto c = candidate.begin(), f = folder.begin();
      while (c != candidate.end() && f != folder.end() && *c == *f) ++c, ++f;
      if (c == candidate.end()) break;  // a leading part of the folder
      // The parent of a root is the root itself, so without this exit the loop would never end.
      if (!candidate.has_relative_path()) return {};  // a root: nothing shared below it
      candidate = candidate.parent_path();
    }
  }
  // Photographs that share only the root of the file system share no folder.
  return candidate.has_relative_path() ? candidate : fs::path();
}

// Makes the row for a file or folder, with its size as the detail. A path that is absent or cannot
// be queried gives a missing row and no error. For a folder the whole content is walked to add up
// the size, so the cost grows with the number of files below it.
ProjectTreeNode MakeTreeNode(const std::string& label, const fs::path& path) {
  ProjectTreeNode node;
  node.label = label;
  node.path = path;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    node.missing = true;
    node.detail = Translate("lmtr.ptree.missing");
    return node;
  }
  node.isFolder = fs::is_directory(status);
  if (node.isFolder) {
    const FolderTotals totals = FolderStats(path);
    node.detail = TranslateFormat("lmtr.ptree.dir_size", static_cast<unsigned long long>(totals.files),
                                  FormatSize(totals.bytes).c_str());
  } else {
    const uintmax_t size = fs::file_size(path, ec);
    node.detail = FormatSize(ec ? 0 : uint64_t(size));
  }
  return node;
}

// Makes a row with no path behind it, so nothing is looked up on disk. The key is translated here,
// while the detail is shown as given and must already be translated.
ProjectTreeNode MakeInfoNode(const char* key, const std::string& detail, bool warning) {
  ProjectTreeNode node;
  node.label = Translate(key);
  node.detail = detail;
  node.warning = warning;
  return node;
}

// The triangulation flag is tested first and wins over any source format. A format that is not in
// the table gets a general text instead of its raw code.
std::string OrientationSourceName(const photoimport::OrientationInfo& info) {
  if (info.madeByTriangulation) return Translate("lmtr.ptree.or.by_at");
  static const std::map<std::string, std::string> kPrograms = {
      {"opals", "OPALS"},         {"metashape", "Agisoft Metashape"}, {"pix4d", "Pix4D"},
      {"colmap", "COLMAP"},       {"oriva3d-colmap", "Quorvane Oriva"}, {"tervo", "Quorvane Tervo"},
      {"lumetra-at", "Lumetra"}, {"imagestation", "ImageStation"}};
  const auto it = kPrograms.find(info.sourceFormat);
  if (it != kPrograms.end()) return TranslateFormat("lmtr.ptree.or.by_import", it->second.c_str());
  return Translate("lmtr.ptree.or.by_generic");
}

// Appends to the node's children without clearing them. A triangulated orientation gets its
// inputs, result and report, an imported one its source file and a quality note; both begin with
// who made it and end with the fingerprint.
void AddOrientationDetails(const photoimport::OrientationInfo& info, ProjectTreeNode& node) {
  auto& rows = node.children;
  rows.push_back(MakeInfoNode("lmtr.ptree.or.made_by", OrientationSourceName(info), false));
  if (!info.atRefused.empty()) rows.push_back(MakeInfoNode("lmtr.ptree.half_published", info.atRefused, true));
  if (!info.madeUtc.empty()) rows.push_back(MakeInfoNode("lmtr.ptree.or.when", FormatIsoDate(info.madeUtc), false));
  if (info.madeByTriangulation) {
    // The question mark stays when the stored value is none of the four below, so the inputs row
    // is still complete.
    std::string gnss = "?";
    if (info.gnss == "ignored") gnss = Translate("lmtr.ptree.or.gnss_ignored");
    if (info.gnss == "georef") gnss = Translate("lmtr.ptree.or.gnss_georef");
    if (info.gnss == "file") gnss = TranslateFormat("lmtr.ptree.or.gnss_file", info.gnssFile.c_str());
    if (info.gnss == "exif") gnss = Translate("lmtr.ptree.or.gnss_exif");
    const std::string gcp = info.gcpFile.empty() ? std::string(Translate("lmtr.ptree.or.no_gcp"))
                                                 : std::string(TranslateFormat("lmtr.ptree.or.gcp", info.gcpFile.c_str()));
    rows.push_back(MakeInfoNode("lmtr.ptree.or.inputs", gnss + ", " + gcp, false));
    if (!info.verdict.empty()) {
      // The verdicts "problem" and "check" have level texts of their own and flag the row as a
      // warning, while "good" leaves it plain. An orientation with no verdict gets no result row.
      const char* level = info.verdict == "problem" ? "lmtr.ptree.or.level_improve"
                          : info.verdict == "check" ? "lmtr.ptree.or.level_check"
                                                    : "lmtr.ptree.or.level_good";
      const std::string levelText = Translate(level);
      rows.push_back(MakeInfoNode("lmtr.ptree.or.result",
                                  TranslateFormat("lmtr.ptree.or.result_value", int(info.oriented),
                                                  int(info.imageCount), info.rmsPx, levelText.c_str()),
                                  info.verdict != "good"));
    }
    if (!info.reportPath.empty()) rows.push_back(MakeTreeNode(Translate("lmtr.ptree.or.report"), info.reportPath));
  } else {
    // A block that names no source (one made by the program itself, such as
    // the sample's) has no source file to find, not a missing one.
    if (!info.sourcePath.empty())
      rows.push_back(MakeTreeNode(Translate("lmtr.ptree.or.source"), PathFromUtf8(info.sourcePath)));
    rows.push_back(MakeInfoNode("lmtr.ptree.or.quality", Translate("lmtr.ptree.or.quality_import"), false));
  }
  rows.push_back(MakeInfoNode("lmtr.ptree.or.fingerprint", info.fingerprint, false));
}

// Copies the values the tree needs, so the result stays usable when the block changes or goes
// away. A null block gives a valid copy with loaded false, which BuildProjectTree shows as a
// dataset with no block, so callers need no null check.
std::shared_ptr<const ProjectTreeBlockCopy> MakeBlockCopy(const pg::PhotoBlock* block) {
  auto copy = std::make_shared<ProjectTreeBlockCopy>();
  if (!block) return copy;
  copy->loaded = true;
  copy->sourceFormat = block->sourceFormat;
  // The EPSG code is preferred when there is one. With neither a code nor a WKT text crsText stays
  // empty, and BuildProjectTree then writes that there is none.
  if (block->epsg) {
    copy->crsText = base::FormatString("EPSG:%d", *block->epsg);
  } else if (!block->crsWkt.empty()) {
    copy->crsText = "WKT";
  }
  copy->hasMetricFrame = block->metricFrame.active;
  // Without an active metric frame the factor is a neutral 1.0; the tree shows it only when
  // hasMetricFrame is set.
  copy->k = block->metricFrame.active ? block->metricFrame.k : 1.0;
  for (const pg::FrameCamera& c : block->cameras)
    copy->cameras.push_back({c.name, c.widthPx, c.heightPx, c.fxPx, c.pixelSizeMm});
  for (const pg::BlockImage& i : block->images)
    copy->images.push_back({i.label, PathFromUtf8(i.sourcePath), i.enabled});
  return copy;
}

// Makes the row of a drawing, with a child for each image named in the images.json beside it. When
// that file does not hold an array the drawing stands alone, and an entry without a text "file" is
// skipped without losing the others.
ProjectTreeNode MakeDrawingNode(const fs::path& projectFolder, const fs::path& drawing, const char* labelKey) {
  ProjectTreeNode node = MakeTreeNode(Translate(labelKey), drawing);
  const nlohmann::json images = photoimport::ReadJsonFile(drawing.parent_path() / "images.json");
  if (!images.is_array()) return node;
  for (const nlohmann::json& image : images) {
    if (!image.is_object() || !image.contains("file") || !image["file"].is_string()) continue;
    const std::string file = image["file"].get<std::string>();
    // The text is tested as well because is_absolute follows the rules of the running system: on
    // Linux "C:/img/a.tif" counts as relative and would be joined to the project folder. A drive
    // letter needs the slash after the colon, so "C:a.tif" is still joined.
    fs::path path = PathFromUtf8(file);
    // Absolute and network paths stand as they are; others are the project's.
    const bool rooted = path.is_absolute() || (file.size() > 2 && (file[0] == '/' || file[0] == '\\') &&
                                               (file[1] == '/' || file[1] == '\\')) ||
                        (file.size() > 2 && std::isalpha(static_cast<unsigned char>(file[0])) && file[1] == ':' &&
                         (file[2] == '/' || file[2] == '\\'));
    if (!rooted) path = projectFolder / path;
    node.children.push_back(MakeTreeNode(Translate("lmtr.ptree.cad_image"), path));
  }
  return node;
}

// Makes the row of one product folder with its known files below. MakeTreeNode sets the label and
// size first; the steps after it extend both, so they must not come before it.
ProjectTreeNode MakeProductNode(const fs::path& shownFolder, const fs::path& productFolder) {
  ProjectTreeNode node = MakeTreeNode(PathText(productFolder.filename()), productFolder);
  std::error_code ec;
  // The two are compared as places on disk, not as text, so another spelling of the same folder
  // still matches. If either cannot be queried the row is not marked as shown.
  if (!shownFolder.empty() && fs::equivalent(shownFolder, productFolder, ec) && !ec) {
    node.label += std::string("  ") + Translate("lmtr.ptree.shown");
    node.openByDefault = true;
  }
  if (Exists(productFolder / "source.txt")) node.label += std::string("  ") + Translate("lmtr.ptree.or.imported_layer");
  // A set that a stopped run left half published is completed here, or its
  // files are not listed.
  if (const base::Status readable = base::OpenOutputSetForReading(productFolder); !readable) {
    // The early return leaves the folder row with its size and this warning, and none of its
    // files.
    node.children.push_back(MakeInfoNode("lmtr.ptree.half_published", readable.message(), true));
    return node;
  }
  const nlohmann::json report = photoimport::ReadJsonFile(productFolder / "report.json");
  // The count is shown in millions, so 12,500,000 points are passed on as 12.5, and it goes in
  // front of the size that is already in the detail.
  if (report.is_object() && report.contains("points") && report["points"].is_number()) {
    node.detail = std::string(TranslateFormat("lmtr.ptree.dense_points", report["points"].get<double>() / 1e6)) +
                  ", " + node.detail;
  }
  static const std::pair<const char*, const char*> kFiles[] = {
      {"cloud.laz", "lmtr.ptree.cloud"}, {"cloud.las", "lmtr.ptree.cloud_las"}, {"dsm.tif", "lmtr.ptree.dsm"},
      {"dsm_fill.tif", "lmtr.ptree.dsm_fill"}, {"mesh.ply", "lmtr.ptree.mesh"}, {"octree", "lmtr.ptree.octree"},
      {"report.json", "lmtr.ptree.report"}, {"area.txt", "lmtr.ptree.area"}, {"work", "lmtr.ptree.work"}};
  // Rows follow the order of the table, not that of the disk, and a file that is absent gets no
  // row. Two of the entries are folders, which MakeTreeNode measures with all they contain.
  for (const auto& [file, key] : kFiles) {
    const fs::path path = productFolder / file;
    if (!Exists(path)) continue;
    ProjectTreeNode row = MakeTreeNode(KeyAndName(key, file), path);
    if (std::string(file) == "dsm.tif") {
      // The orthophoto hangs under its DSM.
      if (Exists(productFolder / "ortho.tif")) {
        row.children.push_back(MakeTreeNode(KeyAndName("lmtr.ptree.ortho", "ortho.tif"), productFolder / "ortho.tif"));
      } else {
        row.children.push_back(MakeInfoNode("lmtr.ptree.ortho", Translate("lmtr.ptree.ortho_missing"), true));
      }
      row.openByDefault = true;
    }
    node.children.push_back(std::move(row));
  }
  std::error_code octreeError;
  // The metadata file decides, not the folder: an octree folder without it is listed above and
  // still gets this warning.
  if (!fs::exists(productFolder / "octree" / "octree_metadata.json", octreeError) || octreeError)
    node.children.push_back(MakeInfoNode("lmtr.ptree.no_octree", "", true));
  return node;
}

namespace {

// Makes the branch of the orientations, each with its details, files and products. It reads the
// folder itself and needs no loaded block; shownFolder is only passed on to mark the product on
// display.
ProjectTreeNode OrientationsNode(const fs::path& folder, const fs::path& shownFolder) {
  std::vector<photoimport::OrientationInfo> list = photoimport::ListOrientations(folder);
  // Brings the active orientation to the top and keeps the order of the others as listed.
  std::stable_partition(list.begin(), list.end(), [](const photoimport::OrientationInfo& o) { return o.isActive; });
  ProjectTreeNode node;
  node.label = TranslateFormat("lmtr.ptree.orientations", int(list.size()));
  node.path = layout::OrientationsFolder(folder);
  node.isFolder = node.openByDefault = true;
  if (list.empty()) node.detail = Translate("lmtr.ptree.or.none");
  for (const photoimport::OrientationInfo& info : list) {
    ProjectTreeNode o;
    if (info.isActive) o.label = std::string(Translate("lmtr.ptree.or.current")) + ": ";
    o.label += OrientationSourceName(info);
    if (!info.madeUtc.empty()) o.label += ", " + FormatIsoDate(info.madeUtc);
    o.path = info.folder;
    o.isFolder = true;
    o.openByDefault = info.isActive;
    // The active orientation is never offered for deletion.
    o.deletable = !info.isActive;
    // Without a block there are no details to show, only a warning. The file rows below are added
    // all the same, so the block appears there as missing.
    if (!info.hasBlock) {
      o.detail = Translate("lmtr.ptree.or.not_ready");
      o.warning = true;
    } else {
      AddOrientationDetails(info, o);
    }
    o.children.push_back(MakeTreeNode(Translate("lmtr.ptree.block"), layout::BlockJsonPath(info.folder)));
    if (Exists(layout::AtFolder(info.folder)))
      o.children.push_back(MakeTreeNode(Translate("lmtr.ptree.or.at_folder"), layout::AtFolder(info.folder)));
    if (Exists(layout::CacheFolder(info.folder)))
      o.children.push_back(MakeTreeNode(Translate("lmtr.ptree.stereo_cache"), layout::CacheFolder(info.folder)));
    if (Exists(layout::SurfaceJsonPath(info.folder)))
      o.children.push_back(MakeTreeNode(Translate("lmtr.ptree.surface"), layout::SurfaceJsonPath(info.folder)));
    ProjectTreeNode products;
    products.path = layout::ProductsFolder(info.folder);
    products.isFolder = true;
    products.openByDefault = info.isActive;
    std::error_code ec;
    if (fs::is_directory(products.path, ec)) {
      std::vector<fs::path> folders;
      for (fs::directory_iterator it(products.path, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) folders.push_back(it->path());
      }
      // A directory is listed in no particular order, so sorting keeps the rows in place from one
      // build to the next.
      std::sort(folders.begin(), folders.end());
      for (const fs::path& p : folders) {
        products.children.push_back(MakeProductNode(shownFolder, p));
        // Holds product folders only, whereas the products branch can also contain the drawing
        // added below.
        o.productFolders.push_back(p);
      }
    }
    if (Exists(layout::DrawingPath(info.folder)))
      products.children.push_back(MakeDrawingNode(folder, layout::DrawingPath(info.folder), "lmtr.ptree.cad"));
    // The number is taken after the drawing was added, so two product folders and a drawing count
    // as three. It must stay below the last row added.
    products.label = TranslateFormat("lmtr.ptree.or.products", int(products.children.size()));
    if (products.children.empty()) products.detail = Translate("lmtr.ptree.or.products_none");
    o.children.push_back(std::move(products));
    node.children.push_back(std::move(o));
  }
  return node;
}

}  // namespace

// Puts the whole tree together: the manifest, the dataset with its orientations, the project's
// drawing and then the other entries. An empty shownFolder marks no product. Each call reads the
// disk again and measures the listed folders, so its cost grows with the project.
ProjectTreeNode BuildProjectTree(const fs::path& folder, const ProjectTreeBlockCopy& block, const fs::path& shownFolder) {
  ProjectTreeNode root;
  // The folder's own name is the fallback when the manifest has no readable name.
  std::string name = PathText(folder.filename());
  const nlohmann::json manifest = photoimport::ReadJsonFile(folder / "manifest.json");
  if (manifest.is_object() && manifest.contains("name") && manifest["name"].is_string())
    name = manifest["name"].get<std::string>();
  root.label = TranslateFormat("lmtr.ptree.project", name.c_str());
  root.detail = PathText(folder);
  root.path = folder;
  root.isFolder = root.openByDefault = true;
  root.children.push_back(MakeTreeNode(Translate("lmtr.ptree.manifest"), folder / "manifest.json"));

  ProjectTreeNode dataset;
  dataset.label = Translate("lmtr.ptree.dataset");
  dataset.path = layout::DatasetFolder(folder);
  dataset.isFolder = dataset.openByDefault = true;
  if (block.loaded) {
    std::vector<fs::path> enabled;
    int missing = 0;
    // Disabled images are left out of the folder, the missing count and the list, so a photograph
    // that is not used raises no warning when its file is gone.
    for (const auto& image : block.images) {
      if (!image.enabled) continue;
      enabled.push_back(image.sourcePath);
      if (!Exists(image.sourcePath)) ++missing;
    }
    // With ten images of which two are disabled, used is 8 and all is 10, and the row added
    // further down reports the other 2.
    const int all = int(block.images.size()), used = int(enabled.size());
    dataset.detail = TranslateFormat("lmtr.ptree.dataset_detail", block.sourceFormat.c_str(), used, all);
    ProjectTreeNode images;
    images.label = Translate("lmtr.ptree.images_folder");
    images.path = CommonFolder(enabled);
    images.isFolder = true;
    // An empty path means that the photographs share no folder, and that is shown as missing too.
    images.missing = images.path.empty() || !Exists(images.path);
    images.detail = TranslateFormat("lmtr.ptree.images_folder_detail", used, missing);
    images.warning = missing > 0;
    dataset.children.push_back(std::move(images));
    if (used < all) {
      ProjectTreeNode without = MakeInfoNode("lmtr.ptree.without_image", "", true);
      without.detail = TranslateFormat("lmtr.ptree.without_image_detail", all - used);
      dataset.children.push_back(std::move(without));
    }
    ProjectTreeNode cameras;
    cameras.label = TranslateFormat("lmtr.ptree.cameras", int(block.cameras.size()));
    for (const auto& c : block.cameras) {
      ProjectTreeNode row;
      row.label = c.name.empty() ? "?" : c.name;
      // The focal length in millimetres is the pixel value times the pixel size: 10000 px at 0.004
      // mm give 40.00 mm and a pixel of 4.00 um. When the pixel size is not known, only the pixel
      // values are shown.
      row.detail = c.pixelSizeMm > 0 ? base::FormatString("%dx%d px, f %.1f px = %.2f mm, pixel %.2f um", c.widthPx, c.heightPx,
                                              c.fxPx, c.fxPx * c.pixelSizeMm, c.pixelSizeMm * 1000)
                                     : base::FormatString("%dx%d px, f %.1f px", c.widthPx, c.heightPx, c.fxPx);
      cameras.children.push_back(std::move(row));
    }
    dataset.children.push_back(std::move(cameras));
    ProjectTreeNode crs;
    crs.label = Translate("lmtr.ptree.crs");
    crs.detail = block.crsText.empty() ? std::string(Translate("lmtr.ptree.crs_none")) : block.crsText;
    // Added to whichever text stands there, so a block with no reference system still shows its
    // metric frame.
    if (block.hasMetricFrame) crs.detail += TranslateFormat("lmtr.ptree.metric_frame", block.k);
    dataset.children.push_back(std::move(crs));
    ProjectTreeNode list;
    list.label = TranslateFormat("lmtr.ptree.image_list", used);
    for (const auto& image : block.images) {
      if (!image.enabled) continue;
      ProjectTreeNode row;
      row.label = image.label;
      row.path = image.sourcePath;
      // Not made with MakeTreeNode, because the detail here is the full path and not the size.
      if (Exists(image.sourcePath)) {
        row.detail = PathText(image.sourcePath);
      } else {
        row.detail = Translate("lmtr.ptree.missing");
        row.missing = true;
      }
      list.children.push_back(std::move(row));
    }
    dataset.children.push_back(std::move(list));
  } else {
    dataset.detail = Translate("lmtr.ptree.dataset_none");
    // The dataset folder is checked only when no block is loaded; with one, the image rows report
    // what is missing.
    dataset.missing = !Exists(dataset.path);
  }
  // The ground points are files of the dataset folder: they show whether or
  // not the stereo view has a block loaded.
  for (const char* file : {"gcp_points.txt", "gcp_measures.txt"}) {
    if (Exists(dataset.path / file))
      dataset.children.push_back(MakeTreeNode(KeyAndName("lmtr.ptree.gcp_file", file), dataset.path / file));
  }
  // Added outside the branch above, so the orientations can be seen with no block loaded.
  dataset.children.push_back(OrientationsNode(folder, shownFolder));
  root.children.push_back(std::move(dataset));

  // This is the drawing of the project folder; one kept with an orientation is listed among that
  // orientation's products.
  if (Exists(layout::DrawingPath(folder)))
    root.children.push_back(MakeDrawingNode(folder, layout::DrawingPath(folder), "lmtr.ptree.cad"));

  ProjectTreeNode other;
  other.label = Translate("lmtr.ptree.other");
  std::error_code ec;
  // Lists what has no place above, in the order the directory gives. The three names skipped are
  // covered by the earlier branches. If the listing stops on an error, the entries found so far
  // are kept.
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string entry = PathText(it->path().filename());
    if (entry == "cad" || entry == "dataset" || entry == "manifest.json") continue;
    other.children.push_back(MakeTreeNode(entry, it->path()));
  }
  // With nothing left over the branch is omitted instead of being shown empty.
  if (!other.children.empty()) root.children.push_back(std::move(other));
  return root;
}

}  // namespace lumetra
