/*
 * Runs the program from its arguments to an exit code: RunGisvex prepares the libraries and then
 * either lists a source's layers as JSON or parses the options and converts. Convert goes through
 * fixed stages: open the source, settle the project system, survey, read in parallel, draw, save,
 * write the side file. The drawing is created only after every item has been read without an
 * error, so a source that fails to read leaves no output. GisConvertOptions carries the settings
 * from ParseOptions to the survey and the workers.
 */
#include "tools/gisvex/gisvex_run.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/program_path.h"
#include "base/console.h"
#include "base/number_text.h"
#include "cad/include/drafcore.h"
#include "tools/cartex/converter_output.h"
#include "tools/cartex/dxf_text.h"
#include "tools/gisvex/gis_reader.h"
#include "tools/gisvex/shape_index.h"

namespace lumetra::gisvex {
namespace {

using cartex::PrintStep;
using cartex::RegenerateAndPrintExtents;
using cartex::ReportFraction;

constexpr const char kUsage[] =
      "usage: gisvex <input> <output.vec> [options]\n"
      "       <input>: .shp .gpkg .geojson .json .kml .gml .sqlite, or any GDAL vector source\n"
      "       (\"PG:host=... dbname=...\" for PostGIS).\n"
      "  --target-epsg N        the project's coordinate system\n"
      "  --target-wkt-file F    the same, as WKT in a file\n"
      "  --layers a,b           only these GIS layers (default: all)\n"
      "  --layer-field NAME     CAD layer and feature code from this field\n"
      "  --z-field NAME         elevation of 2D data from this field\n"
      "  --dsm F                elevation of 2D data from this raster surface\n"
      "  --densify M            with --dsm: a vertex at least every M metres\n"
      "  --z-const V            elevation of 2D data (default 0)\n"
      "   or: gisvex --list <input>\n"
      "       the layers as JSON on stdout: name, features, geometry, crs, 3D, fields.\n"
      "Exit 10 = nothing to draw, 11 = coordinate system not usable.\n";

void PrintUsage() { base::PrintUsage(kUsage, stderr); }

DatasetPtr OpenVector(const std::string& input) {
  return DatasetPtr(static_cast<GDALDataset*>(
      GDALOpenEx(input.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr)));
}

// The program's own "proj" and "gdal" data folders, when they sit beside it.
void UseDataFoldersBesideProgram() {
  // An unknown or over-long program path leaves the libraries to their usual search for data.
  const std::filesystem::path self = lumetra::base::ProgramPath();
  if (self.empty() || self.native().size() >= 260) return;
  const std::filesystem::path dir = self.parent_path();
  std::error_code ec;
  if (std::filesystem::exists(dir / "proj" / "proj.db", ec)) {
    std::string p = (dir / "proj").string();
    const char* paths[] = {p.c_str(), nullptr};
    OSRSetPROJSearchPaths(paths);
  }
  if (std::filesystem::is_directory(dir / "gdal", ec)) CPLSetConfigOption("GDAL_DATA", (dir / "gdal").string().c_str());
}

// Parses the options from the third argument on; returns -1 when they are usable.
int ParseOptions(const std::vector<std::string>& args, GisConvertOptions& o) {
  o.input = args[0];
  o.output = args[1];
  static const char* known[] = {"--target-epsg", "--target-wkt-file", "--layers", "--layer-field",
                                "--z-field",     "--dsm",             "--densify", "--z-const"};
  // Every option takes one value, so the arguments are walked in pairs; an option at the end
  // without its value is rejected below like an unknown one.
  for (size_t i = 2; i < args.size(); i += 2) {
    const std::string& opt = args[i];
    bool isKnown = false;
    for (const char* k : known) isKnown = isKnown || opt == k;
    if (!isKnown || i + 1 >= args.size()) {
      base::PrintStepError("args", "unknown option " + opt);
      PrintUsage();
      return kGisUsage;
    }
    const std::string& v = args[i + 1];
    // Numbers: an EPSG code, lengths and heights in the project's units. A
    // code below 1 is no code and a step of 0 or less no densifying, so the
    // ranges reach as far below those as above.
    base::Status number;
    // Options that are not numbers leave number as it was constructed, which has to count as
    // success in the test after the chain.
    if (opt == "--target-epsg") {
      number = base::ReadIntegerOption(opt, v, -999'999, 999'999, o.targetEpsg);
    } else if (opt == "--densify") {
      number = base::ReadRealOption(opt, v, -100'000, 100'000, o.densify);
    } else if (opt == "--z-const") {
      number = base::ReadRealOption(opt, v, -1'000'000, 1'000'000, o.zConst);
      // Remembered apart from the value, so that an explicit 0 is told from the default 0 and 2D
      // features are then not counted as flat.
      o.zConstGiven = true;
    } else if (opt == "--target-wkt-file") {
      // A folder opens as a stream but reads as nothing: it is no project
      // system to fall back from silently.
      std::error_code ec;
      std::ifstream in(v, std::ios::binary);
      if (!in || std::filesystem::is_directory(v, ec)) {
        base::PrintStepError("args", "cannot read " + v);
        return kGisUsage;
      }
      std::stringstream s;
      s << in.rdbuf();
      o.targetWkt = s.str();
    } else if (opt == "--layers") {
      // A repeated --layers replaces the earlier one, and empty pieces are passed over: a,,b gives
      // a and b.
      o.layers.clear();
      std::stringstream s(v);
      for (std::string piece; std::getline(s, piece, ',');)
        if (!piece.empty()) o.layers.insert(piece);
    } else if (opt == "--layer-field") {
      o.layerField = v;
    } else if (opt == "--z-field") {
      o.zField = v;
    } else {
      // Only --dsm is left at this point. A name added to known without a branch above would end
      // up here as the surface.
      o.surface = v;
    }
    if (!number) {
      base::PrintStepError("args", number.message());
      PrintUsage();
      return kGisUsage;
    }
  }
  return -1;
}

int Convert(GisConvertOptions& o) {
  PrintStep("step=parse_begin");
  // A Shapefile without its index is opened from a copy of its own, made now.
  ShapeIndexCopy indexed;
  if (base::Status prepared = indexed.Prepare(o.input); !prepared) {
    base::PrintStepError("open", prepared.message());
    return kGisUnreadable;
  }
  // ReadItem opens the source again by this path on the worker threads, so indexed has to live
  // until the reading is done.
  o.source = indexed.source();
  DatasetPtr ds = OpenVector(o.Source());
  if (!ds) {
    base::PrintStepError("open", "not a readable GIS source: " + o.input);
    return kGisUnreadable;
  }
  std::unique_ptr<OGRSpatialReference> project;
  // An EPSG code wins over a WKT file when both are given. With neither, project stays null and
  // coordinates are drawn as the source has them.
  if (o.targetEpsg >= 1) {
    project = std::make_unique<OGRSpatialReference>();
    if (project->importFromEPSG(o.targetEpsg) != OGRERR_NONE) {
      base::PrintStepError("crs", "EPSG:" + std::to_string(o.targetEpsg) + " not known to PROJ");
      return kGisBadCrs;
    }
  } else if (!o.targetWkt.empty()) {
    project = std::make_unique<OGRSpatialReference>();
    if (project->importFromWkt(o.targetWkt.c_str()) != OGRERR_NONE) {
      base::PrintStepError("crs", "the project WKT is not readable by GDAL");
      return kGisBadCrs;
    }
  }
  // IsSame also compares the axis mapping, so this has to be set before the survey and the workers
  // compare layers with the project.
  if (project) project->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  LayerSurvey survey = SurveyLayers(ds.get(), o, project.get());
  // The survey holds layer names and no pointers into the dataset, so it can be closed before the
  // workers open theirs.
  ds.reset();
  if (survey.selectedLayers == 0) {
    std::fputs("NO_SUPPORTED_ENTITIES\n", stderr);
    return kGisNothingToDraw;
  }
  // Repeats for the log the precedence the reader applies: a field shuts out the surface, and the
  // constant is named only when neither is given.
  std::string zSource = !o.zField.empty()        ? "field:" + o.zField
                        : !o.surface.empty()     ? "dsm"
                        : o.zConstGiven          ? "const"
                                                 : "geometry_or_0";
  std::fprintf(stderr, "z_source=%s\n", zSource.c_str());
  LayerReaderContext context(o, project.get(), survey.expected);
  std::vector<LayerReadResult> results = ReadAllItems(survey.items, context);
  LayerReadResult sum;
  for (const auto& r : results) {
    if (!r.error.empty()) {
      base::PrintStepError("read", r.error);
      return r.error.find("transformation") != std::string::npos ? kGisBadCrs : kGisUnreadable;
    }
    sum.featuresRead += r.featuresRead;
    sum.points += r.points;
    sum.lines += r.lines;
    sum.polygonRings += r.polygonRings;
    sum.emptyGeometry += r.emptyGeometry;
    sum.flat2d += r.flat2d;
    sum.dsmMissedVertices += r.dsmMissedVertices;
    sum.zFieldMissing += r.zFieldMissing;
    for (const auto& [type, count] : r.notDrawnTypes) sum.notDrawnTypes[type] += count;
  }
  // The workers report only at multiples of 256 features, so a source of 100 would otherwise show
  // no reading progress at all.
  ReportFraction("gis_read", 1.0);
  std::fprintf(stderr,
               "parsed features=%lld points=%lld lines=%lld polygons_rings=%lld empty_geometry=%lld flat_2d=%lld "
               "dsm_missed_vertices=%lld z_field_missing=%lld\n",
               static_cast<long long>(sum.featuresRead), static_cast<long long>(sum.points),
               static_cast<long long>(sum.lines), static_cast<long long>(sum.polygonRings),
               static_cast<long long>(sum.emptyGeometry), static_cast<long long>(sum.flat2d),
               static_cast<long long>(sum.dsmMissedVertices), static_cast<long long>(sum.zFieldMissing));
  for (const auto& [type, count] : sum.notDrawnTypes)
    std::fprintf(stderr, "WARNING reason=geometry type %s is not supported: %lld geometries not drawn\n", type.c_str(),
                 static_cast<long long>(count));
  // Features may have been read and still give no part, for example when all their geometries are
  // empty; no drawing is made then.
  if (sum.points + sum.lines + sum.polygonRings == 0) {
    std::fputs("NO_SUPPORTED_ENTITIES\n", stderr);
    return kGisNothingToDraw;
  }
  PrintStep("step=create");
  CadDwg drawing = CadCreate(0);
  if (!drawing) {
    std::fputs("CadCreate failed\n", stderr);
    return kGisNoDrawing;
  }
  CadSetAngleUnit(0);
  CadPutPointMode(drawing, 34);
  CadPutPointSize(drawing, 0.5);
  PrintStep("step=write_begin");
  std::vector<const GisFeatureRecord*> tagged;
  GisWriteStats stats = WriteGisRecords(drawing, results, tagged);
  ReportFraction("gis_write", 1.0);
  if (stats.tagsRanOut)
    std::fprintf(stderr,
                 "WARNING step=xdata reason=more than %u features with attributes: the rest keep their layer but not "
                 "their attributes\n",
                 16777215u);
  std::fprintf(stderr, "layers=%zu entities_written=%lld attributes=%zu\n", stats.cadLayers, stats.entitiesWritten,
               stats.tagged);
  RegenerateAndPrintExtents(drawing);
  PrintStep("step=save_begin");
  // A folder that cannot be made is not reported here; the save below then fails and is reported
  // instead.
  std::error_code ec;
  if (o.output.has_parent_path()) std::filesystem::create_directories(o.output.parent_path(), ec);
  std::string outPath = o.output.string();
  // Cleared so that the reason printed for a failed save is not left over from an earlier call.
  errno = 0;
  if (!CadFileSaveAs(drawing, nullptr, outPath.c_str())) {
    cartex::PrintSaveFailure(outPath, errno);
    CadDelete(drawing);
    return kGisSaveFailed;
  }
  CadDelete(drawing);
  // Written only once the drawing is saved, so a failed save leaves an earlier side file as it
  // was.
  if (!WriteGisXdataSideFile(o.output, tagged)) return kGisSideFileFailed;
  PrintStep("step=done");
  std::fprintf(stdout, "converted: %s -> %s\n", o.input.c_str(), outPath.c_str());
  std::fflush(stdout);
  return kGisDone;
}

}  // namespace

// Lists tables without geometry too, which a conversion skips. The text is built in full before it
// is printed, so a source that cannot be opened puts no partial JSON on stdout.
int ListLayers(const std::string& input) {
  ShapeIndexCopy indexed;
  if (base::Status prepared = indexed.Prepare(input); !prepared) {
    base::PrintStepError("open", prepared.message());
    return kGisUnreadable;
  }
  DatasetPtr ds = OpenVector(indexed.source());
  if (!ds) {
    base::PrintStepError("open", "not a readable GIS source: " + input);
    return kGisUnreadable;
  }
  std::string out = "{\"layers\":[";
  bool first = true;
  for (int i = 0; i < ds->GetLayerCount(); ++i) {
    OGRLayer* layer = ds->GetLayer(i);
    if (!layer) continue;
    // A flag rather than the index, since a null layer is skipped and could leave a leading comma.
    if (!first) out += ",";
    first = false;
    out += "{\"name\":";
    cartex::AppendJsonString(out, layer->GetName());
    // TRUE makes the driver count by reading if it has no ready figure, which can take long on a
    // big source.
    out += ",\"features\":" + std::to_string(static_cast<long long>(layer->GetFeatureCount(TRUE)));
    out += ",\"geometry\":";
    cartex::AppendJsonString(out, OGRGeometryTypeToName(layer->GetGeomType()));
    out += std::string(",\"is3d\":") + (OGR_GT_HasZ(layer->GetGeomType()) ? "true" : "false");
    // Stays empty, and is written as an empty string, when the layer declares no system.
    std::string crs;
    if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
      const char* auth = srs->GetAuthorityName(nullptr);
      const char* code = srs->GetAuthorityCode(nullptr);
      if (auth && code) crs = std::string(auth) + ":" + code;
      else if (srs->GetName()) crs = srs->GetName();
    }
    out += ",\"crs\":";
    cartex::AppendJsonString(out, crs);
    out += ",\"fields\":[";
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int f = 0; f < defn->GetFieldCount(); ++f) {
      if (f) out += ",";
      out += "{\"name\":";
      cartex::AppendJsonString(out, defn->GetFieldDefn(f)->GetNameRef());
      out += ",\"type\":";
      cartex::AppendJsonString(out, OGRFieldDefn::GetFieldTypeName(defn->GetFieldDefn(f)->GetType()));
      out += "}";
    }
    out += "]}";
  }
  out += "]}\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return kGisDone;
}

const char* GisvexUsageText() { return kUsage; }

int RunGisvex(const std::vector<std::string>& args) {
  // Unbuffered, so that progress lines reach a program reading them through a pipe at once.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  if (args.size() < 2) {
    PrintUsage();
    return kGisUsage;
  }
  // Comes before the drivers are registered and any coordinate system is made, so that PROJ and
  // GDAL look in these folders from the start.
  UseDataFoldersBesideProgram();
  GDALAllRegister();
  if (args[0] == "--list") return ListLayers(args[1]);
  GisConvertOptions options;
  int failed = ParseOptions(args, options);
  // Any value from 0 up is an exit code; -1 means go on.
  if (failed >= 0) return failed;
  return Convert(options);
}

}  // namespace lumetra::gisvex
