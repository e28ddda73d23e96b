/*
 * Carries out whole CAD import and export jobs, reporting through a result, an error text and
 * callbacks for progress and log. An export is steered by the output's extension: .shp and .gpkg
 * go to the GIS writer without images, while .dxf and .dwg go to the DXF writer, a DWG being
 * converted from a temporary DXF. Images are copied beside the target before the drawing is
 * written, because the writer needs their placements. Exports return the number of entities
 * written, or -1 on failure. An import hands the drawing to the project importer, after copying a
 * legacy drawing to a temporary .vec file.
 */
#include "app/cadio/cad_io_jobs.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "base/private_folder.h"
#include "base/text.h"
#include "app/cadhost/drafcore_api.h"
#include "app/cadio/converter_runs.h"
#include "app/cadio/dxf_export.h"
#include "app/cadio/gis_export.h"
#include "app/cadio/import_front_end.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

// The result doubles as a yes/no test: 0 means that the path is no GIS target. ExportReportedPath
// relies on 1 standing for a shapefile.
int GisExportKind(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".shp" ? 1 : e == ".gpkg" ? 2 : 0;
}

bool IsDxfOrDwgPath(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".dxf" || e == ".dwg";
}

bool IsDwgPath(const fs::path& path) { return LowerExtension(path) == ".dwg"; }

// Both outputs are optional. The step name goes only to the log; the caller's error text gets the
// bare reason.
void CadIoFail(std::string* error, const std::string& step, const std::string& reason,
               const std::function<void(const std::string&)>& log) {
  if (log) log("[cad-io] ERROR step=" + step + " reason=" + reason);
  if (error) *error = reason;
}

int32_t ExportDrawingFile(const DrafcoreApi& api, CadDwg drawing, const fs::path& path,
                          const DxfExportOptions& options, const DxfProgress& progress, std::string* error,
                          DxfExportCounts* counts) {
  if (!IsDxfOrDwgPath(path)) {
    if (error)
      *error = "unsupported export format '" + PathText(path.extension()) + "' (only .dxf and .dwg are written)";
    return -1;
  }
  const bool dwg = IsDwgPath(path);
  fs::path dxf = path;
  // The temporary DXF sits beside the target under a name of its own: plan.dwg gives
  // plan.qv3d-export.dxf, so a plan.dxf already there is not overwritten.
  if (dwg) dxf.replace_extension(".qv3d-export.dxf");
  std::string why;
  std::error_code ignored;
  const int32_t written = WriteDrawingDxf(api, drawing, dxf, options, progress, &why, counts);
  if (written < 0) {
    if (error) *error = why;
    // Only the temporary file of a DWG export is removed here. For a DXF export the same variable
    // holds the user's own target path.
    if (dwg) fs::remove(dxf, ignored);
    return -1;
  }
  if (!dwg) return written;
  // Done equals total, so the bar shows full while the converter runs. With nothing written both
  // are 0, which CadIoExport turns into a fraction of -1.
  if (progress) progress(written, written, "Converting to DWG");
  why.clear();
  const bool ok = ConvertDxfToDwg(dxf, path, &why, nullptr);
  // The temporary DXF goes whether or not the conversion worked. The error code overload keeps a
  // failed removal from throwing and from changing the outcome.
  fs::remove(dxf, ignored);
  if (!ok) {
    if (error) *error = why;
    return -1;
  }
  return written;
}

// Writes to a ".part" file and renames it at the end, so a copy broken off halfway never bears the
// final name. The copied counter belongs to the caller and runs on over several files, which lets
// the progress cover the whole set of images.
bool CopyImageFile(const fs::path& source, const fs::path& destination, uint64_t& copied, uint64_t total,
                   const std::string& text, const std::function<void(const std::string&, float)>& progress,
                   std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::ifstream in(source, std::ios::binary);
  if (!in) return fail("cannot read " + PathText(source));
  fs::path part = destination;
  part += ".part";
  std::error_code ec;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write " + PathText(part));
    // One block buffer for the whole file, aligned for wide copies.
    struct alignas(32) Block {
      char bytes[8u << 20];
    };
    // At 8 MB the block is too big for the stack, so it lives on the heap.
    const std::unique_ptr<Block> buffer(new Block);
    while (in) {
      // The last read usually comes up short and sets the stream's fail state, though it did
      // deliver bytes. The count decides what is written, and the loop ends after that block.
      in.read(buffer->bytes, static_cast<std::streamsize>(sizeof buffer->bytes));
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      out.write(buffer->bytes, got);
      if (!out) {
        // The file is closed before it is removed, because Windows does not delete a file that is
        // still open this way.
        out.close();
        fs::remove(part, ec);
        return fail("write failed on " + PathText(part));
      }
      copied += static_cast<uint64_t>(got);
      if (progress && total != 0) progress(text, static_cast<float>(static_cast<double>(copied) / total));
    }
    // Closing writes out what is still buffered, so the state has to be tested once more
    // afterwards. The inner scope also ends the stream before the rename.
    out.close();
    if (!out) {
      fs::remove(part, ec);
      return fail("write failed on " + PathText(part));
    }
  }
  fs::rename(part, destination, ec);
  // If the first rename fails, perhaps because something in the way cannot be replaced, the
  // destination is removed and the rename tried once more. The second error is the one reported.
  if (ec) {
    std::error_code ignored;
    fs::remove(destination, ignored);
    ec.clear();
    fs::rename(part, destination, ec);
    if (ec) {
      fs::remove(part, ignored);
      return fail("cannot place " + PathText(destination) + ": " + ec.message());
    }
  }
  return true;
}

namespace {

// The orthophotos of a DXF or DWG export: checked, copied into the folder
// beside the target and turned into the writer's placements. False with the
// reason on the first image that cannot go.
bool PlaceExportImages(const qv3d::cad::CadIoExportRequest& request,
                       const std::function<void(const std::string&, float)>& progress,
                       const std::function<void(const std::string&)>& detail, std::vector<DxfImagePlacement>& out,
                       std::string* error) {
  auto fail = [&](const std::string& step, const std::string& why) {
    CadIoFail(error, step, why, detail);
    return false;
  };
  uint64_t total = 0;
  // All images are checked before the first is copied, so a bad one at the end of the list does
  // not cost the copying of those before it. The same pass adds up the sizes for the disk space
  // test and the progress.
  for (const qv3d::cad::CadIoImage& image : request.images) {
    std::error_code ec;
    const std::string name = PathText(image.file);
    if (!fs::is_regular_file(image.file, ec) || ec) return fail("image", "image file missing: " + name);
    const double* t = image.geoTransform;
    // Elements 2 and 4 are the rotation terms of the geotransform, and the placement built below
    // has no field for them. Written as negated comparisons, these tests also refuse NaN.
    if (!(t[2] == 0) || !(t[4] == 0)) return fail("image", "rotated image, not exported: " + name);
    // Pixel width must be positive and pixel height negative, which means a north-up image with
    // its rows running downwards. The insertion point computed below depends on that.
    if (image.width <= 0 || image.height <= 0 || !(t[1] > 0) || !(t[5] < 0))
      return fail("image", "image without a usable size or geotransform: " + name);
    const auto size = fs::file_size(image.file, ec);
    if (!ec) total += size;
  }
  // For out/plan.dwg the folder is out/plan_ortofoto.
  fs::path folder = request.output.parent_path() / request.output.stem();
  folder += "_ortofoto";
  // The drawing names each copy by its folder and file as UTF-8 text: a name
  // that is not UTF-8 (bytes from another system) cannot be referenced.
  for (const qv3d::cad::CadIoImage& image : request.images) {
    for (const fs::path& named : {image.file.parent_path().filename(), image.file.filename()})
      if (!base::IsValidUtf8(PathText(named))) return fail("image", "image name is not UTF-8: " + PathText(image.file));
  }
  if (!base::IsValidUtf8(PathText(folder.filename())))
    return fail("image", "image name is not UTF-8: " + PathText(folder));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("image", "cannot create " + PathText(folder) + ": " + ec.message());
  const fs::space_info space = fs::space(folder, ec);
  constexpr uint64_t kReserve = 64ull << 20;
  // 64 MB are kept free beyond the images: 1,000 MB of images need 1,064 MB. If the free space
  // cannot be read, the export goes on and a full disk shows up as a write error.
  if (!ec && space.available < total + kReserve) {
    return fail("image", "not enough disk space for the images: " + std::to_string(total / 1048576) + " MB needed, " +
                             std::to_string(space.available / 1048576) + " MB free");
  }
  const std::string folderName = PathToUtf8(folder.filename());
  std::set<std::string> used;
  uint64_t copied = 0;
  const int n = static_cast<int>(request.images.size());
  for (int i = 1; i <= n; ++i) {
    const qv3d::cad::CadIoImage& image = request.images[static_cast<size_t>(i - 1)];
    const std::string parent = PathToUtf8(image.file.parent_path().filename());
    const std::string file = PathToUtf8(image.file.filename());
    // The parent folder's name goes in front because images from different folders often share a
    // file name. If the joined name is taken as well, a number goes between: a/x.tif, b/a/x.tif
    // and c/a/x.tif become a_x.tif, a_2_x.tif and a_3_x.tif.
    std::string copyName = parent + "_" + file;
    for (int k = 2; used.count(copyName); ++k) copyName = parent + "_" + std::to_string(k) + "_" + file;
    used.insert(copyName);
    const std::string text = TranslateFormat("cadio.export.copy_image", file.c_str(), i, n);
    std::string why;
    if (!CopyImageFile(image.file, folder / copyName, copied, total, text, progress, &why))
      return fail("image_copy", why);
    const double* t = image.geoTransform;
    DxfImagePlacement p;
    p.name = PathToUtf8(fs::path(copyName).stem());
    // The reference is relative to the drawing, so the drawing and its image folder can be moved
    // together.
    p.file = ".\\" + folderName + "\\" + copyName;
    p.layer = image.layer;
    p.width = image.width;
    p.height = image.height;
    p.insertX = t[0];
    // The geotransform starts at the upper left corner, the placement at the lower left. With a
    // top of 5000, 1000 rows and a step of -0.5, the insertion Y is 5000 - 500 = 4500, and the
    // pixel height turns positive at 0.5.
    p.insertY = t[3] + image.height * t[5];
    p.pixelWidth = t[1];
    p.pixelHeight = -t[5];
    out.push_back(p);
    if (detail) {
      char line[512];
      std::snprintf(line, sizeof line, "[cad-io] image %d/%d file=%s layer=%s pixels=%dx%d ins=%.4f,%.4f pix=%.6f,%.6f",
                    i, n, p.file.c_str(), p.layer.c_str(), p.width, p.height, p.insertX, p.insertY, p.pixelWidth,
                    p.pixelHeight);
      detail(line);
    }
  }
  return true;
}

}  // namespace

fs::path ExportReportedPath(const fs::path& output) {
  // For a shapefile the path reported is the target without its extension: out/roads.shp gives
  // out/roads. Other targets are reported as they are.
  return GisExportKind(output) == 1 ? output.parent_path() / output.stem() : output;
}

int32_t CadIoExport(const qv3d::cad::CadIoExportRequest& request,
                    const std::function<void(const std::string&, float)>& progress,
                    const std::function<void(const std::string&)>& detail, std::string* error) {
  if (detail)
    detail("[cad-io] begin op=export engine=1 file=" + PathText(request.output) +
           " images=" + std::to_string(request.images.size()));
  if (!request.api || !request.drawing) {
    CadIoFail(error, "prepare", "no CAD drawing loaded", detail);
    return -1;
  }
  // The origin added to every exported coordinate, unless the request says not to.
  const std::array<double, 3> shift = request.noOriginShift ? std::array<double, 3>{}
                                                            : std::array<double, 3>{request.originX, request.originY,
                                                                                    request.originZ};
  if (GisExportKind(request.output) != 0) {
    if (detail && !request.images.empty())
      detail("[cad-io] gis images=" + std::to_string(request.images.size()) + " not written (vector only)");
    GisExportResult result;
    const int32_t written = ExportDrawingGis(
        *request.api, request.drawing, request.output, request.epsg, request.wkt, request.options.featureSource.get(),
        [&](float fraction) {
          if (progress) progress(Translate("cadio.export.gis_writing"), fraction);
        },
        detail, &result, error, shift, request.options.provenance);
    if (written < 0) return -1;
    // Filled on success only; a failed export leaves the caller's result as it was.
    if (request.gisResult) *request.gisResult = result;
    if (detail)
      detail("[cad-io] done op=export entities=" + std::to_string(written) +
             " file=" + PathText(result.outputPath));
    return written;
  }
  DxfExportOptions options = request.options;
  // Placements come from the request's image list alone. Any already in the options are dropped,
  // since their files would not have been copied.
  options.images.clear();
  options.shift = shift;
  if (!request.images.empty()) {
    // Raster images exist only in the DXF 2000 form.
    options.version = 1;
    // The failure has already been logged and put into the error text there, so nothing is
    // reported a second time.
    if (!PlaceExportImages(request, progress, detail, options.images, error)) return -1;
  }
  DxfExportCounts counts;
  const std::string writing = Translate("cadio.export.writing");
  std::string why;
  const int32_t written = ExportDrawingFile(
      *request.api, request.drawing, request.output, options,
      [&](int done, int total, const char* text) {
        if (!progress) return;
        // A negative fraction stands for unknown progress and avoids a division by zero. A step
        // without a text of its own shows the general writing message.
        const float fraction = total > 0 ? static_cast<float>(done) / static_cast<float>(total) : -1.0f;
        progress(text && *text ? std::string(text) : writing, fraction);
      },
      &why, &counts);
  if (written < 0) {
    // The reason was collected in a local string, so that it passes through CadIoFail once, with
    // the step named after the target format.
    CadIoFail(error, IsDwgPath(request.output) ? "write_dwg" : "write_dxf", why, detail);
    return -1;
  }
  if (detail) {
    detail("[cad-export] dxf " + counts.summary + " unsupported=" + std::to_string(counts.unsupported) +
           " short_polylines=" + std::to_string(counts.shortPolylines));
    detail("[cad-io] done op=export entities=" + std::to_string(written) + " images=" +
           std::to_string(options.images.size()) + " file=" + PathText(request.output));
  }
  return written;
}

BackgroundJob::Result RunImportWork(const ImportWorkInput& in, BackgroundJob::Progress& progress,
                                    qv3d::cad::CadIoImportedImages& imported) {
  BackgroundJob::Result result;
  fs::path input = in.input;
  fs::path legacyCopy;
  std::error_code ec;
  if (IsLegacyZavDrawing(input)) {
    // This user's own temporary folder; without one, the current folder.
    fs::path folder = in.tempFolder;
    if (!folder.empty()) {
      folder /= "lumetra_zav";
    } else if (const lumetra::base::Result<fs::path> own = lumetra::base::PrivateTempFolder("lumetra_zav"); own) {
      folder = *own;
    } else {
      folder = fs::current_path(ec) / "lumetra_zav";
    }
    // An error here is not tested, because the copy into the folder then fails and reports it.
    fs::create_directories(folder, ec);
    legacyCopy = folder / input.filename();
    // The importer gets the copy under the new extension, house.zav as house.vec, and the user's
    // own file is left untouched.
    legacyCopy.replace_extension(".vec");
    if (const lumetra::base::Status copied = lumetra::base::CopyToPrivateFile(input, legacyCopy); !copied) {
      result.message = "cannot copy the Lumetra64 drawing " + PathText(input) + ": " + copied.message();
      return result;
    }
    progress.Detail("[cad-import] Lumetra64 drawing (.zav) read as VEC: " + PathText(legacyCopy));
    input = legacyCopy;
  }
  const LogCallback log = [&progress](const std::string& text) { progress.Detail(text); };
  // Each stage maps to a translated title and to its share of the whole bar, while the free text
  // goes only to the log.
  const StageCallback stage = [&progress](CadImportStage s, int done, int total, const std::string& text) {
    progress.Set(Translate(StageKey(s)), StageFraction(s, done, total));
    if (!text.empty()) progress.Detail("[cad-import] " + text);
  };
  result.ok = ImportDrawingIntoProject(in.folder, in.relativeDrawing, input, &result.message, log, stage, &imported,
                                       in.crs);
  // Runs after a failed import too. The path is empty unless a copy was made, so an ordinary input
  // file is never deleted. For house.vec the second file is house.vec.images.json.
  if (!legacyCopy.empty()) {
    fs::remove(legacyCopy, ec);
    fs::remove(legacyCopy.string() + ".images.json", ec);
  }
  return result;
}

}  // namespace lumetra::cadio
