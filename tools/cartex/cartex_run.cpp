/*
 * Turns one command line into a conversion or a detail level, and each outcome into an exit code.
 * A conversion runs in a fixed order: path checks, parsing into one model, the optional dump,
 * layers, entities, blocks, the save and last the extended data. The dump and the printed counts
 * come before the writer, because writing the entities empties the model's lists. From the moment
 * the drawing handle exists, each way out of the conversion deletes it. Progress and errors go to
 * stderr, the closing line to stdout.
 */
#include "tools/cartex/cartex_run.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <optional>

#include "base/console.h"
#include "base/number_text.h"
#include "base/read_file.h"
#include "cad/include/drafcore.h"
#include "cad/include/drafcore_record_names.h"
#include "tools/cartex/cartex_writer.h"
#include "tools/cartex/converter_output.h"
#include "tools/cartex/dxf_reader.h"

namespace lumetra::cartex {
namespace {

constexpr const char kUsage[] =
      "usage: cartex <input.dxf> <output.vec> [--dump-dxf <check.dxf> | --blocks]\n"
      "       Cartographic DXF importer: what the DXF draws, as lines, polylines,\n"
      "       circles, arcs, points and text (dimensions, hatches, splines,\n"
      "       ellipses, leaders and attributes included).\n"
      "       --dump-dxf writes the same model as a plain R12 DXF, to compare.\n"
      "       --blocks also keeps each named block definition as a block of the\n"
      "       drawing, its content flattened the same way (a symbol library).\n"
      "   or: cartex --lod <drawing.vec> <level.vec> <tolerance>\n"
      "       One level of the CAD pyramid: the drawing with what is smaller than\n"
      "       <tolerance> (drawing units, one pixel at the level's zoom) erased and\n"
      "       polylines simplified to it. Blocks, styles and layers stay as they are.\n"
      "       Exit code 10 = nothing the reader can draw (empty, or only omitted types).\n";

void PrintUsage() { base::PrintUsage(kUsage, stderr); }

// The largest tolerance of a detail level, in drawing units.
constexpr double kMaxTolerance = 1e9;

// Whether a text that is not a finite number is still written as one: a decimal
// number, the whole text, that overflows a double ("1e400"), or an infinity.
bool IsNumberBeyondRange(const std::string& text) {
  // strtod skips leading blanks by itself, so they are refused here to keep to the whole text. The
  // cast is needed because isspace is undefined for a negative char.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "1e400" gives infinity with nothing left over and passes; "1e400mm" stops at the first m, and
  // "nan" is not infinite, so both fail.
  return *end == '\0' && std::isinf(value);
}

// Each pair brings its own leading blank, so an empty head continues a line already begun:
// "skipped total=1" becomes "skipped total=1 VIEWPORT=1".
void PrintCodes(const char* head, const std::map<std::string, int32_t>& codes) {
  std::fputs(head, stderr);
  for (const auto& [code, count] : codes) std::fprintf(stderr, " %s=%d", code.c_str(), count);
  std::fputc('\n', stderr);
}

// A null dumpText means no dump. The checks that can refuse a path come before the parsing, so a
// refused run has written no file.
int Convert(const std::string& inputText, const std::string& outputText, const std::string* dumpText,
            bool keepBlocks) {
  std::filesystem::path input(inputText), output(outputText);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(input, ec)) {
    std::fprintf(stderr, "input not found: %s\n", inputText.c_str());
    return kCartexBadInput;
  }
  // ".dxfb" is the name binary DXF goes by; the reader tells the two forms
  // apart by the file's first bytes, whatever the name says.
  const std::string ext = input.extension().string();
  // Just these four spellings pass; "x.Dxf" is refused with exit code 2.
  if (ext != ".dxf" && ext != ".DXF" && ext != ".dxfb" && ext != ".DXFB") {
    std::fprintf(stderr, "unsupported input (DXF only): %s\n", inputText.c_str());
    return kCartexBadInput;
  }
  // Nothing cartex writes may be the drawing it reads.
  if (base::SameFileOnDisk(output, input)) {
    std::fprintf(stderr, "the output is the input drawing itself: %s\n", outputText.c_str());
    return kCartexBadInput;
  }
  if (dumpText && base::SameFileOnDisk(*dumpText, input)) {
    std::fprintf(stderr, "dump failed: %s is the input drawing itself\n", dumpText->c_str());
    return kCartexDumpFailed;
  }
  // A bare file name has an empty parent path and needs no folder; a folder that already exists is
  // not an error.
  if (output.has_parent_path()) {
    std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) {
      lumetra::base::PrintStepError("output", "cannot create folder " + output.parent_path().string() + ": " + ec.message());
      return kCartexSaveFailed;
    }
  }
  PrintStep("step=parse_begin");
  DxfModel model;
  std::string error;
  DxfReadLimits limits;
  limits.keepBlocks = keepBlocks;
  if (ParseDxf(input, model, error, [](const char* key, double f) { ReportFraction(key, f); }, limits) != 0) {
    std::fprintf(stderr, "parse failed: %s\n", error.c_str());
    return kCartexReadFailed;
  }
  std::fprintf(stderr, "parsed lines=%zu polylines=%zu circles=%zu arcs=%zu points=%zu texts=%zu inserts=%d unsupported=%d\n",
               model.lines.size(), model.polylines.size(), model.circles.size(), model.arcs.size(),
               model.points.size(), model.texts.size(), model.insertCount, model.unsupportedCount);
  if (model.skipped.empty()) {
    std::fputs("skipped none\n", stderr);
  } else {
    long long total = 0;
    for (const auto& [code, count] : model.skipped) total += count;
    std::fprintf(stderr, "skipped total=%lld", total);
    PrintCodes("", model.skipped);
  }
  if (!model.approximated.empty()) PrintCodes("approximated", model.approximated);
  // Dumped before the check for an empty drawing, so a run that ends with kCartexNothingToDraw
  // still leaves a file to compare.
  if (dumpText) {
    if (!WriteR12Dump(model, *dumpText)) {
      std::fprintf(stderr, "dump failed: %s\n", dumpText->c_str());
      return kCartexDumpFailed;
    }
    std::fprintf(stderr, "dumped: %s\n", dumpText->c_str());
  }
  // A drawing with block definitions but no primitives of its own is still saved: a symbol library
  // can look like that.
  if (model.PrimitiveCount() == 0 && model.blocks.empty()) {
    std::fputs("NO_SUPPORTED_ENTITIES\n", stderr);
    PrintStep("step=no_supported_entities");
    return kCartexNothingToDraw;
  }
  PrintStep("step=create");
  CadDwg drawing = CadCreate(0);
  if (!drawing) {
    std::fputs("CadCreate failed\n", stderr);
    return kCartexNoDrawing;
  }
  DrawingWriter writer(drawing, model);
  int hidden = writer.PrepareAndCreateLayers();
  std::fprintf(stderr, "layers=%zu hidden=%d linetypes=%zu\n", model.layers.size(), hidden, model.linetypes.size());
  for (const auto& r : model.references) std::fprintf(stderr, "referenced %s\n", r.c_str());
  if (!WriteImagesSideFile(output, model)) {
    CadDelete(drawing);
    return kCartexReadFailed;
  }
  PrintStep("step=write_begin");
  int written = writer.WriteEntities();
  std::fprintf(stderr, "entities_written=%d\n", written);
  if (!model.blocks.empty()) {
    // Read in a statement of its own: the arguments of one call are evaluated in no fixed order,
    // so WriteBlocks could run before a size() standing beside it.
    const size_t blocks = model.blocks.size();
    std::fprintf(stderr, "blocks_written=%zu block_entities=%d\n", blocks, writer.WriteBlocks());
  }
  RegenerateAndPrintExtents(drawing);
  PrintStep("step=save_begin");
  // Cleared so that PrintSaveFailure reports the reason of this save and not an error number left
  // by an earlier call.
  errno = 0;
  if (!CadFileSaveAs(drawing, nullptr, outputText.c_str())) {
    PrintSaveFailure(outputText, errno);
    CadDelete(drawing);
    return kCartexSaveFailed;
  }
  // Written after the save, so a failed save leaves the older extended data next to the older
  // drawing.
  if (!WriteXdataSideFile(output, writer.xdata())) {
    CadDelete(drawing);
    return kCartexReadFailed;
  }
  CadDelete(drawing);
  PrintStep("step=done");
  std::fprintf(stdout, "converted: %s -> %s\n", inputText.c_str(), outputText.c_str());
  std::fflush(stdout);
  return kCartexDone;
}

}  // namespace

const char* CartexUsageText() { return kUsage; }

int RunCartex(const std::vector<std::string>& args) {
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  // Before any drawing: the written drawing names its standard records, and an
  // explicit Continuous linetype is found by its name.
  drafcore::NameStandardRecords(CadSetString);
  if (args.size() < 2) {
    PrintUsage();
    return kCartexUsage;
  }
  if (args.size() == 4 && args[0] == "--lod") {
    // A text that is no number reads as 0, refused as a tolerance not above 0
    // (the level's own message, with what was given); a number beyond any
    // drawing's size is refused by its range.
    const std::optional<double> tolerance = base::ParseWholeReal(args[3]);
    // "abc" stops here. "1e400" has no value either but falls through to the range refusal below.
    if (!tolerance && !IsNumberBeyondRange(args[3])) {
      base::PrintStepError("lod", std::string(kToleranceNotPositive) + " (not a number: \"" + args[3] + "\")");
      return kCartexUsage;
    }
    // The empty optional is tested first, so it is never dereferenced. ParseRealOption is run on
    // the refused text just for the wording of its message.
    if (!tolerance || *tolerance > kMaxTolerance) {
      base::PrintStepError(
          "lod", base::ParseRealOption("the tolerance of --lod", args[3], 0, kMaxTolerance, base::LowerBound::kExcluded)
                     .message());
      return kCartexUsage;
    }
    if (base::SameFileOnDisk(args[2], args[1])) {
      base::PrintStepError("lod", "the level is the drawing itself: " + args[2]);
      return kCartexUsage;
    }
    // tolerance holds a value here, at most kMaxTolerance, but 0 and negative numbers still get
    // through and are refused by the level itself.
    return MakeDetailLevel(args[1], args[2], *tolerance);
  }
  if (args.size() == 4 && args[2] == "--dump-dxf") return Convert(args[0], args[1], &args[3], false);
  if (args.size() == 3 && args[2] == "--blocks") return Convert(args[0], args[1], nullptr, true);
  if (args.size() != 2) {
    PrintUsage();
    return kCartexUsage;
  }
  return Convert(args[0], args[1], nullptr, false);
}

}  // namespace lumetra::cartex
