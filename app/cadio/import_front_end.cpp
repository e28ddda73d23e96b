/*
 * Turns a source drawing into a native VEC file and brings it into a project, either as the
 * project drawing or as a reference file of its own. Both roads convert into a temporary file,
 * take in the side files the converter left beside it, and test that file before the final path is
 * written. The conversion is chosen by the lower-cased extension alone, not by the content.
 * Failures travel as English text in *error, and the functions at the end search that text for
 * fixed phrases to pick a translated explanation, so the wording of the messages is part of the
 * logic.
 */
#include "app/cadio/import_front_end.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/json.h"

#include "app/cadhost/engine_location.h"
#include "app/cadio/converted_images.h"
#include "app/foundation/translate.h"
#include "app/cadio/converter_runs.h"
#include "app/cadio/drawing_files.h"
#include "app/cadio/xdata_side_file.h"
#include "app/foundation/paths.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// ImportFailureReasonKey looks for the words "supported formats", so they have to stay in this
// text for the operator to get the explanation about formats.
constexpr const char* kSupported =
    "supported formats: DXF (any version), DWG (AutoCAD 2000-2018), VEC and GIS (Shapefile, GeoPackage, GeoJSON, "
    "KML, GML, SpatiaLite)";

// The images a converter placed, listed in the side file beside its output:
// they go into the record of what came with the drawing, which then holds this
// import's images only (a record used for an earlier import keeps nothing of
// it, its extended data included). The side file is deleted once read; an
// unreadable one is logged and does not fail the import.
void TakeImportedImages(const fs::path& vec, const fs::path& input, qv3d::cad::CadIoImportedImages* imported,
                        const LogCallback& log) {
  // Loaded into a local record even when the caller gave none, so the side file is consumed either
  // way and the counts can still be logged.
  qv3d::cad::CadIoImportedImages taken;
  (void)LoadConvertedImages(vec, input, taken, log);
  if (imported) {
    imported->images = std::move(taken.images);
    imported->notLoaded = std::move(taken.notLoaded);
    // This replaces the caller's earlier list. The same vector is later handed on as the
    // destination of the extended-data records, so the assignment has to come before that step or
    // it would wipe them.
    imported->xdataEntities = std::move(taken.xdataEntities);
  } else if (log && (!taken.images.empty() || !taken.notLoaded.empty())) {
    log("[cad-io] WARN step=images reason=caller_does_not_load_images images=" + std::to_string(taken.images.size()) +
        " not_loaded=" + std::to_string(taken.notLoaded.size()));
  }
}

// Both side files of a converter's output: the images, then the extended data
// by tag, whose side file fails the import when it cannot be read.
bool TakeSideFiles(const fs::path& vec, const fs::path& input, qv3d::cad::CadIoImportedImages* imported,
                   const LogCallback& log, std::string* error, XdataTagMap& tags) {
  // The images reach the caller before the extended data is tried, so *imported may already be
  // filled when this returns false.
  TakeImportedImages(vec, input, imported, log);
  if (!ReadXdataSideFile(vec, tags, log)) {
    SetError(error, "the extended data of the converted drawing cannot be read");
    return false;
  }
  return true;
}

}  // namespace

std::string LowerExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  // std::tolower needs a value that fits an unsigned char; without the inner cast a byte of 0x80
  // or more could arrive as a negative number.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool IsGisSource(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".shp" || e == ".gpkg" || e == ".geojson" || e == ".json" || e == ".kml" || e == ".gml" ||
         e == ".sqlite";
}

// The gate of both import functions. An extension added here also needs a branch in
// PrepareImportVec, or the input passes the gate and then fails there with the "got:" message.
bool IsImportableDrawing(const fs::path& path) {
  const std::string e = LowerExtension(path);
  return e == ".dxf" || e == ".dxfb" || e == ".dwg" || e == ".vec" || IsGisSource(path);
}

bool IsLegacyZavDrawing(const fs::path& path) { return LowerExtension(path) == ".zav"; }

// Wider than IsImportableDrawing by .zav alone: such a file is a candidate, yet both import
// functions refuse it with kSupported.
bool IsImportCandidate(const fs::path& path) { return IsImportableDrawing(path) || IsLegacyZavDrawing(path); }

// Each branch is a complete conversion that returns by itself. The converter's bare reason goes
// from why to the log, while *error gets it behind a prefix such as "DWG import failed: ", on
// which ImportFailureReasonKey falls back when no more exact phrase matches.
bool PrepareImportVec(const fs::path& input, const fs::path& output, std::string* error, const LogCallback& log,
                      const StageCallback& stage, const qv3d::cad::CadGisCrs& crs) {
  std::error_code ec;
  const std::string ext = LowerExtension(input);
  long long bytes = 0;
  if (fs::is_regular_file(input, ec)) {
    const uintmax_t size = fs::file_size(input, ec);
    // The size serves the log only: -1 means that it could not be read, and 0 also stands for an
    // input that is no regular file.
    bytes = ec ? -1 : static_cast<long long>(size);
  }
  Say(log, "[cad-import] step=prepare input=" + input.filename().string() + " ext=" + ext +
               " bytes=" + std::to_string(bytes));
  std::string why;
  if (ext == ".vec") {
    // A native drawing is copied although it needs no conversion, because the callers go on to
    // change, rename or delete the output, which must not be the user's own file.
    fs::copy_file(input, output, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      SetError(error, "failed to copy VEC: " + ec.message());
      return false;
    }
    LogImportStep(log, "vec_copy", output, SummarizeDrawingFile(output));
    return true;
  }
  if (ext == ".dxf" || ext == ".dxfb") {
    if (!ConvertDxfWithCartex(input, output, &why, log, stage)) {
      Say(log, "[cad-import] ERROR step=dxf_to_vec reason=" + why);
      SetError(error, "DXF import failed: " + why);
      return false;
    }
    LogImportStep(log, "dxf_to_vec", output, SummarizeDrawingFile(output));
    return true;
  }
  if (ext == ".dwg") {
    fs::path dxf = output;
    // Only the last extension is swapped: "_import_temp.vec" gives "_import_temp.from-dwg.dxf", so
    // the intermediate DXF lies beside the output under a different name.
    dxf.replace_extension(".from-dwg.dxf");
    Say(log, "[cad-io] begin op=import step=dwg2dxf file=" + input.filename().string());
    std::string success;
    if (stage) stage(CadImportStage::Convert, 0, 100, "Converting DWG to DXF...");
    if (!ConvertDwgToDxf(input, dxf, &why, &success)) {
      Say(log, "[cad-io] ERROR step=dwg2dxf reason=" + why);
      fs::remove(dxf, ec);
      SetError(error, "DWG import failed: " + why);
      return false;
    }
    Say(log, "[cad-io] step=dwg2dxf " + success);
    const bool ok = ConvertDxfWithCartex(dxf, output, &why, log, stage);
    // The result is kept in ok first, so that the intermediate DXF is removed after a failure as
    // well as after a success.
    fs::remove(dxf, ec);
    if (!ok) {
      Say(log, "[cad-import] ERROR step=dxf_to_vec reason=" + why);
      SetError(error, "DWG import failed: " + why);
      return false;
    }
    LogImportStep(log, "dwg_dxf_to_vec", output, SummarizeDrawingFile(output));
    return true;
  }
  if (IsGisSource(input)) {
    if (!ConvertGisWithGisvex(input, output, crs, &why, log, stage)) {
      Say(log, "[cad-import] ERROR step=gisvex reason=" + why);
      SetError(error, "GIS import failed: " + why);
      return false;
    }
    LogImportStep(log, "gisvex", output, SummarizeDrawingFile(output));
    return true;
  }
  // Reached when no branch takes the extension, for instance by a direct call with a .zav file;
  // the message then ends in "got: .zav".
  SetError(error, "supported formats: DXF (any version), DWG (AutoCAD 2000-2018), VEC and GIS - got: " + ext);
  return false;
}

// Up to the merge or the rename this function only reads the project drawing, so a failure in an
// earlier step leaves the old drawing in place.
bool ImportDrawingIntoProject(const fs::path& folder, const std::string& relativeDrawing, const fs::path& input,
                              std::string* error, const LogCallback& log, const StageCallback& stage,
                              qv3d::cad::CadIoImportedImages* imported, const qv3d::cad::CadGisCrs& crs) {
  if (relativeDrawing.empty()) {
    SetError(error, "project has no CAD output path configured");
    return false;
  }
  if (!IsImportableDrawing(input)) {
    SetError(error, kSupported);
    return false;
  }
  const fs::path drawing = folder / relativeDrawing;
  // Placed beside the project drawing, so the rename at the end stays within one folder.
  const fs::path temp = drawing.parent_path() / "_import_temp.vec";
  Say(log, "[cad-import] step=start input=" + input.string() + " output=" + drawing.string());
  std::error_code ec;
  fs::create_directories(drawing.parent_path(), ec);
  if (!PrepareImportVec(input, temp, error, log, stage, crs)) return false;
  XdataTagMap tags;
  // The side files are looked up by the temporary drawing's path, so they are taken before that
  // file is renamed or removed.
  if (!TakeSideFiles(temp, input, imported, log, error, tags)) return false;
  std::vector<qv3d::cad::CadXdataRecord>* records = imported ? &imported->xdataEntities : nullptr;
  // A file of 63 bytes is still refused and one of 64 passes. The test applies even after a
  // conversion that reported success.
  if (!fs::is_regular_file(temp, ec) || RegularFileSize(temp) <= 63) {
    SetError(error, "import produced an invalid VEC file");
    return false;
  }
  if (stage) stage(CadImportStage::Merge, 0, 0, "Merging into project drawing...");
  // The import is merged into a project drawing of its own: one that opens with
  // entities and is no placeholder. A missing or too small file, one the engine
  // refuses to open, one without entities and a placeholder are replaced. A
  // drawing the engine could not be asked about (no engine, a path too long for
  // it) is kept and goes the merge road, which says why it cannot open it.
  bool merge = false;
  if (IsUsableDrawingFile(drawing)) {
    const CadFileSummary existing = SummarizeDrawingFile(drawing);
    // An opened drawing with 12 entities that is no placeholder gives true, and one with 0
    // entities gives false. For a drawing that did not open, refused alone decides: true leads to
    // replacement, false to the merge.
    merge = existing.opened ? existing.entities != 0 && !IsPlaceholderDrawing(existing) : !existing.refused;
  }
  if (merge) {
    Say(log, "[cad-import] step=merge_into_existing project drawing already valid");
    // The merge receives the tags and the record list itself, whereas the replacing road below has
    // to resolve them in the temporary file before moving it.
    const bool ok = MergeIntoProjectDrawing(drawing, temp, error, log, tags, records);
    fs::remove(temp, ec);
    if (!ok) return false;
    Say(log, "[cad-import] step=done ok=1");
    if (stage) stage(CadImportStage::Merge, 1, 1, "Import complete");
    return true;
  }
  Say(log, "[cad-import] step=first_import copy temp -> project drawing reason=existing_empty_or_placeholder");
  // A conversion without entities never takes the project drawing's place.
  const CadFileSummary converted = SummarizeDrawingFile(temp);
  if (converted.entities == 0) {
    fs::remove(temp, ec);
    Say(log, "[cad-import] ERROR step=convert_empty reason=converted VEC has 0 entities (unsupported DXF content or "
             "empty model space)");
    SetError(error, "import produced 0 entities (unsupported or empty DXF content)");
    return false;
  }
  // Done while the old project drawing is still in place, so that a failure here does not cost it.
  if (!ResolveXdataTagsInFile(temp, tags, records, error, log)) return false;
  fs::rename(temp, drawing, ec);
  if (ec) {
    std::error_code copyError;
    // The fallback for a rename that failed. The temporary file is deleted only after a complete
    // copy, so a failed copy leaves the converted drawing on disk.
    fs::copy_file(temp, drawing, fs::copy_options::overwrite_existing, copyError);
    if (!copyError) fs::remove(temp, copyError);
    if (copyError) {
      SetError(error, "failed to write project drawing: " + copyError.message());
      return false;
    }
  }
  // Counted again from the final path, so success is reported on what was saved rather than on the
  // temporary file.
  const CadFileSummary saved = SummarizeDrawingFile(drawing);
  LogImportStep(log, "first_import_saved", drawing, saved);
  if (saved.entities == 0) {
    SetError(error, "import produced 0 entities (unsupported or empty DXF content)");
    return false;
  }
  Say(log, "[cad-import] step=done ok=1");
  if (stage) stage(CadImportStage::Merge, 1, 1, "Import complete");
  return true;
}

namespace {

// The reference's file name: the source's stem, "_", the seconds since 1970
// and ".vec", at most 95 bytes (a long stem is shortened, on a character
// boundary, so the name keeps its time and extension), with the characters
// that file names cannot carry replaced by "_".
std::string ReferenceFileName(const fs::path& input, long long seconds) {
  // With a ten-digit time the tail takes 15 bytes, as in "_1700000000.vec", which leaves 80 of the
  // 95 bytes for the stem.
  const std::string tail = "_" + std::to_string(seconds) + ".vec";
  std::string stem = PathToUtf8(input.stem());
  constexpr size_t kMaxName = 95;
  if (stem.size() + tail.size() > kMaxName) {
    stem.resize(base::Utf8Fit(stem, kMaxName - tail.size()));
  }
  std::string name = stem + tail;
  // Every byte of a multi-byte UTF-8 character is 0x80 or more, so comparing single bytes with
  // these ASCII characters cannot break one. "Site plan: A" becomes "Site_plan__A" before the
  // tail.
  for (char& c : name)
    if (c == ' ' || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' ||
        c == '|')
      c = '_';
  return name;
}

}  // namespace

// Unlike ImportDrawingIntoProject, this neither reads nor writes the project drawing: each call
// aims at a file named after the source and the current second.
bool ImportExternalReference(const fs::path& folder, const fs::path& input, fs::path* reference, std::string* error,
                             const LogCallback& log, const StageCallback& stage,
                             qv3d::cad::CadIoImportedImages* imported, const qv3d::cad::CadGisCrs& crs) {
  if (!reference) {
    SetError(error, "outXrefVecPath is null");
    return false;
  }
  if (!IsImportableDrawing(input)) {
    SetError(error, kSupported);
    return false;
  }
  const fs::path xrefs = folder / "cad" / "xrefs";
  std::error_code ec;
  fs::create_directories(xrefs, ec);
  const long long seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const fs::path target = xrefs / PathFromUtf8(ReferenceFileName(input, seconds));
  const fs::path temp = xrefs / "_xref_temp.vec";
  Say(log, "[cad-xref] step=start input=" + input.string() + " dest=" + target.string());
  if (!PrepareImportVec(input, temp, error, log, stage, crs)) return false;
  XdataTagMap tags;
  if (!TakeSideFiles(temp, input, imported, log, error, tags)) return false;
  // The reference keeps its geometry; the extended data is only cleared.
  if (!ResolveXdataTagsInFile(temp, tags, nullptr, error, log)) return false;
  if (!fs::is_regular_file(temp, ec) || RegularFileSize(temp) <= 63) {
    fs::remove(temp, ec);
    SetError(error, "xref conversion produced an invalid VEC file");
    return false;
  }
  const CadFileSummary summary = SummarizeDrawingFile(temp);
  LogImportStep(log, "xref_prepared", temp, summary);
  // A negative count is refused along with zero.
  if (summary.entities <= 0) {
    fs::remove(temp, ec);
    SetError(error, "xref source has 0 entities");
    return false;
  }
  // The copy and the removal have separate error codes, because a removal that succeeds clears the
  // code it is given and would hide a failed copy.
  fs::copy_file(temp, target, fs::copy_options::overwrite_existing, ec);
  std::error_code removed;
  fs::remove(temp, removed);
  // The tests run from left to right: the outcome of the removal is looked at before
  // is_regular_file reuses the same variable.
  if (ec || removed || !fs::is_regular_file(target, removed) || RegularFileSize(target) <= 63) {
    SetError(error, "failed to write xref VEC: " + (ec ? ec : removed).message());
    return false;
  }
  *reference = target;
  Say(log, "[cad-xref] step=ready path=" + target.filename().string());
  if (stage) stage(CadImportStage::Merge, 1, 1, "Xref file ready");
  return true;
}

// The first row whose phrase occurs anywhere in the message wins, so exact causes must stand
// before the general prefixes. "DWG import failed: exit code 7" contains two of the phrases and
// gets the version key, because that row comes first; with the prefix row on top it would read as
// an unreadable DWG. The search is case-sensitive, and a message that matches no row, an empty one
// included, gets the "other" key.
const char* ImportFailureReasonKey(const std::string& message) {
  static const struct {
    const char* phrase;
    const char* key;
  } rows[] = {
      {"exit code 7", "cad.file_fail.why.dwg_version"},
      {"DWG version", "cad.file_fail.why.dwg_version"},
      {"dwgsmith is not installed", "cad.file_fail.why.dwg_tool_missing"},
      {"path too long", "cad.file_fail.why.path_long"},
      {"0 entities", "cad.file_fail.why.empty"},
      {"no entities", "cad.file_fail.why.empty"},
      // cartex's own words for a DXF with nothing to draw.
      {"contains no entity the importer can draw", "cad.file_fail.why.empty"},
      {"supported formats", "cad.file_fail.why.format"},
      {"DWG import failed", "cad.file_fail.why.dwg_unreadable"},
      {"GIS coordinate system", "cad.file_fail.why.gis_crs"},
      {"GIS source has no geometry", "cad.file_fail.why.gis_empty"},
      {"GIS import failed", "cad.file_fail.why.gis_unreadable"},
      {"DXF import failed", "cad.file_fail.why.dxf_unreadable"},
  };
  for (const auto& row : rows)
    if (message.find(row.phrase) != std::string::npos) return row.key;
  return "cad.file_fail.why.other";
}

std::string ImportFailureText(const std::string& message) {
  const std::string key = ImportFailureReasonKey(message);
  std::string text = Translate(key.c_str());
  // Keys are compared by their text, so one renamed in the table above has to be renamed here too,
  // or its message loses the details.
  const bool detailsAsked = key == "cad.file_fail.why.dxf_unreadable" || key == "cad.file_fail.why.dwg_unreadable" ||
                            key == "cad.file_fail.why.gis_unreadable" || key == "cad.file_fail.why.other";
  if (detailsAsked && !message.empty()) text += " " + std::string(TranslateFormat("lmtr.import.details", message.c_str()));
  return text;
}

}  // namespace lumetra::cadio
