/*
 * Turns a table of image orientations in the user's own layout into the file the BINGO / OPK
 * import reads, as a tool the assistant calls with JSON. A call passes through argument checks,
 * then finding the table text in a file or a message, rewriting it, and gathering warnings and
 * counts into a JSON result. With write false it stops there; with write true it goes on to check
 * the project and camera, save the file and fill the import window. No state is kept between the
 * two calls, so the second repeats the whole reading with the arguments it is given. Paths named
 * in the call are accepted only if they match the import window, lie in the project or were typed
 * by the user.
 */
#include "app/assistant/orientation_table_tool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/table_rewrite.h"
#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/text.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A pasted message this long may have been cut by the question field.
constexpr size_t kQuestionFieldFull = 4087;

// The model reads this text as its instructions, so it has to agree with the code below: the field
// names source_first_lines and write, the preview before writing, and the need for an open
// project.
const char* const kDescription =
    "Write the file of exterior orientations that Import photogrammetric dataset (BINGO / OPK) reads, from the "
    "user's own table of image names, camera centres and angles (any column order, decimal comma, degrees, gon or "
    "radians). You only describe the table (columns, units, where the first row starts); the program copies the "
    "numbers. Use it when the user has orientations in a form of his own, or asks you to write the file. Steps: 1) "
    "call with write false: it returns the first lines of the table as they are (titles, the header naming the "
    "columns), the rows read, the first rows as written, the ranges and the check of the names against the images "
    "folder; 2) read the header in source_first_lines and, if your columns, unit or order do not match it, call "
    "again with write false and the right ones; 3) show the user, in short, the columns you understood, the first "
    "row written and the checks, and ask him to confirm; 4) only after his yes, call again with write true and the "
    "same arguments: the file goes into the project and the Import window is filled, it appears when he closes "
    "Velmo, and he presses Import. A project must be open for write true. Ask, do not guess, the heights (above the "
    "sea or ellipsoid) when the user did not say them.";

// Builds one schema entry. An empty value list leaves "enum" out, because an empty enum would
// allow no value; a null description is skipped because a json string cannot be made from a null
// char pointer, and angle_unit relies on that.
json Property(const char* type, const char* description, std::vector<std::string> values = {}) {
  json p = {{"type", type}};
  if (!values.empty()) p["enum"] = values;
  if (description) p["description"] = description;
  return p;
}

// Each property is also listed in "required", so the model has to state what it does not know: an
// empty string, 0 or not_said stand for "no value". A property added here needs its name in that
// list too, and a matching read in RunOrientationTableTool.
std::string InputSchema() {
  json properties = json::object();
  properties["source"] = Property(
      "string",
      "Where the table is: import_window = the file the user chose in the field 'File of exterior orientations' of "
      "Import photogrammetric dataset (BINGO / OPK); file = a path the user wrote; conversation = the rows the user "
      "pasted in a message (short tables only: the field holds about 4000 characters).",
      {"import_window", "file", "conversation"});
  properties["source_file"] = Property("string", "The path when source is file, otherwise empty.");
  properties["first_row_starts_with"] = Property(
      "string",
      "The beginning of the first DATA row exactly as the table writes it (usually its first image name), so that "
      "titles and headers above it are left out. Empty: the first line with numbers in the given columns. Required "
      "for source conversation.");
  properties["decimal_comma"] = Property("boolean", "True when the numbers use the decimal comma (583412,25).");
  properties["name_column"] = Property("integer", "1-based column of the image name.");
  properties["x_column"] = Property("integer", "1-based column of X / Easting.");
  properties["y_column"] = Property("integer", "1-based column of Y / Northing.");
  properties["z_column"] = Property("integer", "1-based column of Z / height of the camera centre.");
  properties["omega_column"] = Property("integer", "1-based column of omega.");
  properties["phi_column"] = Property("integer", "1-based column of phi.");
  properties["kappa_column"] = Property("integer", "1-based column of kappa.");
  properties["angle_unit"] = Property("string", nullptr, {"degrees", "gon", "radians"});
  properties["rotation_order"] =
      Property("string",
               "The rotation system of the angles: omega_phi_kappa (most software) or phi_omega_kappa (BINGO and "
               "some aerial triangulations).",
               {"omega_phi_kappa", "phi_omega_kappa"});
  properties["images_folder"] =
      Property("string", "The folder of the images, to check the names. Empty: the one chosen in the Import window, if any.");
  // The nested object repeats additionalProperties and required for itself, since a schema's
  // limits on the outer object do not reach into its members.
  properties["camera"] = {
      {"type", "object"},
      {"additionalProperties", false},
      {"properties",
       {{"bcc_file", Property("string", "A Quorvane .bcc camera file, or empty.")},
        {"focal_mm",
         Property("number", "Focal length in mm from the camera's data sheet, 0 when not known or when bcc_file is given.")},
        {"pixel_um", Property("number", "Pixel size in micrometres, 0 when not known or when bcc_file is given.")}}},
      {"required", {"bcc_file", "focal_mm", "pixel_um"}}};
  properties["heights"] = Property(
      "string",
      "The heights of the table: above_sea (orthometric, already adjusted on control points), ellipsoid (GNSS/IMU "
      "events), not_said (the user did not say: the Import window asks him).",
      {"above_sea", "ellipsoid", "not_said"});
  properties["crs"] = Property(
      "string",
      "EPSG code of the coordinates as EPSG:<code> (e.g. EPSG:32632 for WGS 84 / UTM 32N, EPSG:6707 for RDN2008 / UTM "
      "32N), or empty when not known.");
  properties["write"] = Property(
      "boolean",
      "false: read and check only, nothing written. true: write the file into the project and fill the Import window; "
      "only after the user said yes to what the preview showed.");
  const json schema = {{"type", "object"},
                       {"additionalProperties", false},
                       {"properties", properties},
                       {"required",
                        {"source", "source_file", "first_row_starts_with", "decimal_comma", "name_column", "x_column",
                         "y_column", "z_column", "omega_column", "phi_column", "kappa_column", "angle_unit",
                         "rotation_order", "images_folder", "camera", "heights", "crs", "write"}}};
  return schema.dump(2);
}

// The three readers below never throw on a missing key or a wrong type; they give a neutral value
// instead (empty text, column 0, number 0.0), and the caller decides what that means.
std::string TableTextOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Columns are 1-based, so 0 can stand for "not usable": a missing key, a fraction such as 2.0, a
// negative number or one above 100000 all give 0. The bound is tested on 64 bits before narrowing,
// so a huge value cannot wrap into a plausible column.
std::int32_t ColumnOf(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  const std::int64_t v = it->get<std::int64_t>();
  return v < 0 || v > 100000 ? 0 : std::int32_t(v);
}

double NumberOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

HostToolResult Fail(std::string content) {
  HostToolResult r;
  r.ok = false;
  r.content = std::move(content);
  return r;
}

// The replace handler matters because table text in another encoding can reach the result: by
// default dump throws on invalid UTF-8, while here the bad bytes become the replacement character.
std::string CompactDump(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string Utf8(const fs::path& path) { return base::SanitizeUtf8(path.native()); }

// Whether a path named by the assistant's answer lies in the open project
// (links resolved): the tool reads nothing else that the answer names.
bool InsideProject(const fs::path& path, const fs::path& project) {
  // With no project open nothing counts as inside, so only the import window and the user's
  // messages can still allow a path.
  if (project.empty() || path.empty()) return false;
  std::error_code a, b;
  // weakly_canonical resolves links and ".." in the part of the path that exists and accepts a
  // tail that does not, so a missing file still gets an answer here and is reported as missing
  // later.
  const fs::path p = fs::weakly_canonical(fs::absolute(path, a), a);
  const fs::path root = fs::weakly_canonical(project, b);
  if (a || b) return false;
  // The relative path starts with ".." when the target is above or beside the root: /a/table.txt
  // against /a/project gives ../../table.txt shortened to ../table.txt. The project folder itself
  // gives "." and is accepted.
  const fs::path relative = p.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

// Whether the user wrote this path himself, whole, in one of his messages: a
// path the answer names but the user never wrote is not read, nor a folder
// that is only the beginning of a path he wrote.
bool WrittenByUser(const std::string& given, const std::vector<std::string>& questions) {
  // An empty string would be found at the start of any message, so it is turned away first.
  if (given.empty()) return false;
  const auto opens = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || std::strchr("\"'`(<[", c); };
  const auto closes = [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("\"'`)>],;:.!?", c);
  };
  for (const std::string& q : questions) {
    // The search goes on one character after each failed hit, since the same text may first appear
    // as part of a longer path and later stand alone.
    for (size_t at = q.find(given); at != std::string::npos; at = q.find(given, at + 1)) {
      size_t end = at + given.size();
      // For /a/b and the message "/a/b/ please" the end moves past the slash to the blank, and the
      // path is accepted; for "/a/b/c" it moves to "c", which closes nothing, so the parent folder
      // of a written path is refused.
      if (end < q.size() && q[end] == '/' && given.back() != '/') ++end;  // a folder written with its slash
      if ((at == 0 || opens(q[at - 1])) && (end == q.size() || closes(q[end]))) return true;
    }
  }
  return false;
}

// The text goes back to the model as the tool's answer, so it names the ways the user can make the
// path acceptable.
std::string OutsideProject(const char* what, const fs::path& path) {
  return std::string(what) + " " + Utf8(path) +
         " is outside the open project and not written by the user: Lumetra reads only the project's files, what the "
         "user chose in the Import window and the paths he wrote in his messages. Ask the user to write the path, to "
         "choose it there (File > Import photogrammetric dataset, BINGO / OPK) or to copy it into the project, then "
         "ask again.";
}

}  // namespace

HostToolSpec OrientationTableToolSpec() {
  HostToolSpec spec;
  spec.name = kOrientationToolName;
  spec.description = kDescription;
  spec.inputSchema = InputSchema();
  spec.phaseLabel = Translate("lmtr.ai.eofile.progress");
  return spec;
}

// Callers tell failure from content by the error text, so it must be empty on entry. A null error
// pointer is allowed and only loses the reason.
std::string ReadTableFile(const fs::path& path, std::string* error) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    if (error) *error = "file not found: " + Utf8(path);
    return {};
  }
  // The size is checked before reading, so an oversized file is never loaded; a file of exactly
  // the limit still passes. The same limit goes to ReadFile.
  if (size > kOrientationTableMaxBytes) {
    if (error) *error = "the file is larger than 20 MB: not a table of orientations";
    return {};
  }
  std::string bytes;
  if (!base::ReadFile(path, bytes, kOrientationTableMaxBytes)) return {};
  return bytes;
}

// Blank lines are dropped without counting towards the limit, so a table with spaced titles still
// shows its header among the lines returned.
std::vector<std::string> TableFirstLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size() && lines.size() < count) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Splitting is on the line feed alone, so a file with CRLF endings leaves a carriage return to
    // remove; without this a blank CRLF line would count as text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      // The cut is by bytes and can split a multi-byte character, which is why the caller passes
      // each line through SanitizeUtf8 before putting it in the JSON.
      if (line.size() > 200) line = line.substr(0, 200) + "...";
      lines.push_back(std::move(line));
    }
    // The last line has no line feed after it. Leaving here also ends the loop for empty text,
    // where the end is 0 at once.
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// Probes the disk for a free name: with t.csv and t_2.csv present it returns t_3.csv. Nothing is
// created or reserved, so the caller should write soon after.
fs::path UniqueFilePath(const fs::path& folder, const std::string& base, const std::string& extension) {
  std::error_code ec;
  fs::path candidate = folder / PathFromUtf8(base + extension);
  for (int n = 2; n <= 999 && fs::exists(candidate, ec); ++n)
    candidate = folder / PathFromUtf8(base + "_" + std::to_string(n) + extension);
  return candidate;
}

json RangeJson(const std::pair<double, double>& range) { return json::array({range.first, range.second}); }

// Runs the preview and the write through the same path up to the write test, so what the user
// confirmed and what is saved come from the same checks and rewriting. Refusals return through
// Fail with a text the model can act on.
HostToolResult RunOrientationTableTool(const AssistantHostCallbacks& callbacks, const std::string& name,
                                       const std::string& inputJson) {
  if (name != kOrientationToolName) return Fail("Unknown tool: " + name);
  // With exceptions switched off, malformed text gives a discarded value, which is not an object;
  // broken JSON and a JSON array therefore get the same refusal.
  const json input = json::parse(inputJson, nullptr, false);
  if (!input.is_object()) return Fail("input is not a JSON object");
  const auto writeIt = input.find("write");
  // A wrong type such as "yes" is refused instead of being taken as false, so a mistaken call is
  // not answered as if it were a preview. A missing key does mean a preview.
  if (writeIt != input.end() && !writeIt->is_boolean()) return Fail("write is not true or false");
  const bool write = writeIt != input.end() && writeIt->get<bool>();
  // Each callback may be unset. The defaults are an empty window, no project and no messages, and
  // with those the path checks have nothing that allows a path.
  const ImportOpkFields window = callbacks.importFields ? callbacks.importFields() : ImportOpkFields{};
  const fs::path project = callbacks.projectFolder ? callbacks.projectFolder() : fs::path();
  const std::vector<std::string> questions =
      callbacks.askedQuestions ? callbacks.askedQuestions() : std::vector<std::string>{};

  importers::TableRewriteSettings spec;
  spec.firstRowStartsWith = TableTextOf(input, "first_row_starts_with");
  const auto comma = input.find("decimal_comma");
  if (comma != input.end() && !comma->is_boolean()) return Fail("decimal_comma is not true or false");
  spec.decimalComma = comma != input.end() && comma->get<bool>();
  spec.nameColumn = ColumnOf(input, "name_column");
  spec.xColumn = ColumnOf(input, "x_column");
  spec.yColumn = ColumnOf(input, "y_column");
  spec.zColumn = ColumnOf(input, "z_column");
  spec.omegaColumn = ColumnOf(input, "omega_column");
  spec.phiColumn = ColumnOf(input, "phi_column");
  spec.kappaColumn = ColumnOf(input, "kappa_column");
  const std::string unit = TableTextOf(input, "angle_unit");
  // Text that is neither gon nor radians, including a missing value, is taken as degrees; likewise
  // an order other than phi_omega_kappa is taken as omega, phi, kappa.
  spec.angleUnit = unit == "gon" ? 2 : unit == "radians" ? 0 : 1;
  const std::string order = TableTextOf(input, "rotation_order");
  spec.rotationOrder = order == "phi_omega_kappa" ? 2 : 0;

  std::vector<std::string> warnings;
  std::string text;
  std::string base = "orientamenti";
  const std::string source = TableTextOf(input, "source");
  if (source == "file" || source == "import_window") {
    fs::path path;
    if (source == "file") {
      const std::string given = TableTextOf(input, "source_file");
      if (given.empty()) return Fail("source_file is empty");
      try {
        path = PathFromUtf8(given);
      } catch (const std::exception&) {
        return Fail("file not found: " + base::SanitizeUtf8(given));
      }
      // The check comes before the file is touched, so a refused path gets no answer on whether it
      // exists. The message search uses the text as given, not the converted path.
      if (path != window.orientationFile && !InsideProject(path, project) && !WrittenByUser(given, questions))
        return Fail(OutsideProject("the table", path));
    } else {
      // No further check is made here, as this path comes from the window where the user picked
      // it, not from the call.
      path = window.orientationFile;
      if (path.empty())
        return Fail(
            "No file in the Import window: ask the user to open File > Import photogrammetric dataset, choose BINGO / "
            "OPK and pick his table with Browse in 'File of exterior orientations', then ask again (or to write the "
            "path of the file).");
    }
    std::string error;
    text = ReadTableFile(path, &error);
    // The error text decides, not the returned bytes, so an empty file goes on to the rewriter.
    if (!error.empty()) return Fail(error);
    // The output name follows the table's: local.txt leads to local_lumetra.csv. Pasted rows have
    // no file name and keep the default base.
    base = Utf8(path.stem());
  } else {
    // Other values of source, and a missing one, end up here as a conversation. The first row's
    // text is needed both to pick the message and to skip what stands above the rows.
    if (spec.firstRowStartsWith.empty())
      return Fail("first_row_starts_with is needed to find the pasted rows in the conversation");
    // The list runs from oldest to newest, so the search goes backwards: when the user pastes a
    // corrected table, the later message wins.
    const auto found = std::find_if(questions.rbegin(), questions.rend(), [&](const std::string& q) {
      return q.find(spec.firstRowStartsWith) != std::string::npos;
    });
    if (found == questions.rend())
      return Fail("no message of the user contains \"" + spec.firstRowStartsWith + "\"");
    // The whole message is handed over, with any words around the rows; the rewriter finds the
    // first row by its beginning.
    text = *found;
    if (text.size() >= kQuestionFieldFull)
      warnings.push_back(
          "the pasted message is as long as the question field allows: rows after it may be missing; for the whole "
          "table use the file (source import_window or file)");
  }

  // The folder chosen in the window is the default and needs no check; one named in the call must
  // pass the same three tests as the table path. It may stay empty, and then the names are not
  // checked.
  fs::path imagesFolder = window.imagesFolder;
  if (const std::string given = TableTextOf(input, "images_folder"); !given.empty()) {
    try {
      imagesFolder = PathFromUtf8(given);
    } catch (const std::exception&) {
      return Fail("images folder not found");
    }
    if (imagesFolder != window.imagesFolder && !InsideProject(imagesFolder, project) && !WrittenByUser(given, questions))
      return Fail(OutsideProject("the images folder", imagesFolder));
  }

  importers::TableRewriteResult table;
  // Runs in the preview too, but only in memory: table.text reaches the disk further down, when
  // write is true.
  importers::RewriteOrientationTable(table, text, spec, imagesFolder);
  json firstLines = json::array();
  for (const std::string& line : TableFirstLines(text, 8)) firstLines.push_back(base::SanitizeUtf8(line));
  if (!table.ok) {
    // This refusal is JSON, unlike the plain ones, so that the model gets the header lines along
    // with the reason and can correct its columns without another call.
    return Fail(CompactDump({{"error", "The table was not read: " + table.error +
                                    ". Look at its first lines and check the columns and first_row_starts_with."},
                      {"source_first_lines", firstLines}}));
  }

  const auto& r = table.ranges;  // x, y, z, omega, phi, kappa
  // The threshold below is in degrees, while the ranges are in the unit written. 100 gon are 90
  // degrees, so 0.3 rad written as 19.1 gon is compared as 17.2 and gives the warning, just as it
  // does when written in degrees.
  const double angleScale = table.anglesWrittenIn == "gon" ? 0.9 : 1.0;
  const double tilt = std::max({std::fabs(r[3].first), std::fabs(r[3].second), std::fabs(r[4].first),
                                std::fabs(r[4].second)}) * angleScale;
  if (tilt > 15)
    warnings.push_back(
        "omega or phi beyond 15 degrees: right for oblique or terrestrial images; for a nadir flight check the angle "
        "unit and which column is which");
  // The upper end of the Z range is tested, so one higher camera is enough to silence this: 35 to
  // 37 warns, 35 to 120 does not.
  if (r[2].second < 50) warnings.push_back("camera heights below 50: check the Z column");
  if (std::fabs(r[0].second) < 1000 && std::fabs(r[1].second) < 1000)
    warnings.push_back("coordinates below 1000: a local system, not a map projection; the crs stays empty");
  if (table.namesOnlyAsEcw > 0)
    warnings.push_back(std::to_string(table.namesOnlyAsEcw) +
                       " images are in the folder as ECW: the import converts them into TIFF by itself, once (about a "
                       "second each); nothing to do beforehand");
  if (table.namesMissing > 0)
    warnings.push_back(std::to_string(table.namesMissing) +
                       " names of the table have no image in the folder: they are imported switched off");

  json result = json::object();
  result["source_first_lines"] = firstLines;
  result["rows_read"] = table.rowsRead;
  result["rows_skipped"] = table.rowsSkipped;
  result["skipped_examples"] = table.skippedExamples;
  result["duplicate_rows"] = table.duplicateRows;
  result["format_written"] = spec.rotationOrder == 2 ? std::string("BINGO rows ORIA id X Y Z phi omega kappa, gon")
                                                     : "id;X;Y;Z;Omega;Phi;Kappa, " + table.anglesWrittenIn;
  result["first_rows_written"] = table.firstRows;
  // These keys run parallel to the order of table.ranges; changing one without the other would
  // label the ranges wrongly.
  const char* rangeKeys[] = {"x_range", "y_range", "z_range", "omega_range", "phi_range", "kappa_range"};
  for (int i = 0; i < 6; ++i) result[rangeKeys[i]] = RangeJson(r[i]);
  result["angles_written_in"] = table.anglesWrittenIn;
  // The counts are left out when no folder was listed, so that a missing check cannot be read as
  // zero names missing.
  if (table.imagesListed) {
    result["images_folder"] = Utf8(imagesFolder);
    result["names_found"] = table.namesFound;
    result["names_missing"] = table.namesMissing;
    result["missing_examples"] = table.missingExamples;
    result["names_only_ecw"] = table.namesOnlyAsEcw;
    result["images_not_in_table"] = table.imagesNotInTable;
  } else {
    result["images_folder"] = "not given: names not checked";
  }
  result["warnings"] = warnings;

  HostToolResult done;
  // The preview leaves before the project test, so a table can be checked with no project open.
  if (!write) {
    result["next"] =
        "Nothing written. Show the user the columns you used, the first row written and the checks; ask him to "
        "confirm; then call again with write true.";
    LogInfo("[assistant] %s preview: %d rows, %d skipped, names found %d missing %d", name.c_str(), int(table.rowsRead),
            int(table.rowsSkipped), int(table.namesFound), int(table.namesMissing));
    done.ok = true;
    done.content = CompactDump(result);
    done.note = TranslateFormat("lmtr.ai.eofile.preview", int(table.rowsRead));
    return done;
  }

  // From here on each check that can refuse comes before the folder is created, so a refused call
  // leaves nothing in the project.
  if (project.empty())
    return Fail(
        "No project is open: the user must create or open one first (File > New project, an empty project is "
        "enough), then ask again. Nothing was written.");
  ImportOpkFields fields;
  // The contains test is needed because operator[] on a const json has undefined behaviour for an
  // absent key. A camera that is not an object is treated as not given.
  const json camera = input.contains("camera") && input["camera"].is_object() ? input["camera"] : json::object();
  try {
    fields.cameraFile = PathFromUtf8(TableTextOf(camera, "bcc_file"));
  } catch (const std::exception&) {
    return Fail("camera file not found: " + base::SanitizeUtf8(TableTextOf(camera, "bcc_file")) + ". Nothing was written.");
  }
  fields.focalMm = NumberOf(camera, "focal_mm");
  fields.pixelUm = NumberOf(camera, "pixel_um");
  std::error_code ec;
  // An empty path means that no camera file was given and skips both tests. The permission comes
  // first and existence second, as for the table.
  if (!fields.cameraFile.empty() && fields.cameraFile != window.cameraFile &&
      !InsideProject(fields.cameraFile, project) && !WrittenByUser(TableTextOf(camera, "bcc_file"), questions))
    return Fail(OutsideProject("the camera file", fields.cameraFile) + " Nothing was written.");
  if (!fields.cameraFile.empty() && !fs::exists(fields.cameraFile, ec))
    return Fail("camera file not found: " + Utf8(fields.cameraFile) + ". Nothing was written.");
  const std::string heights = TableTextOf(input, "heights");
  // not_said, or text that is neither of the two known values, becomes -1, which leaves the choice
  // to the user in the import window.
  fields.heightsMode = heights == "above_sea" ? 0 : heights == "ellipsoid" ? 1 : -1;
  fields.crs = TableTextOf(input, "crs");
  fields.imagesFolder = imagesFolder;

  const fs::path folder = project::ProjectLayout::DatasetFolder(project) / "tabelle_orientamenti";
  fs::create_directories(folder, ec);
  const fs::path file = UniqueFilePath(folder, base + "_lumetra", spec.rotationOrder == 2 ? ".txt" : ".csv");
  // ec still holds the outcome of create_directories, because UniqueFilePath probes with an error
  // code of its own. A folder that already exists is not an error.
  if (ec || !base::WriteFileAtomic(file, table.text).ok())
    return Fail("the file could not be written in " + Utf8(folder));
  fields.orientationFile = file;
  // Called only after the file is on disk, so the window is never filled with the path of a file
  // that failed to be written.
  if (callbacks.fillImport) callbacks.fillImport(project, fields);
  // Used for the log line only. A camera file takes precedence over a typed focal length, in case
  // both were sent.
  const char* cameraKind = !fields.cameraFile.empty() ? "bcc" : fields.focalMm > 0 ? "typed" : "not given";
  LogInfo("[assistant] %s wrote %s: %d rows, camera %s, heights %s, crs %s", name.c_str(), Utf8(file).c_str(),
          int(table.rowsRead), cameraKind, heights.c_str(), fields.crs.empty() ? "-" : fields.crs.c_str());
  result["file_written"] = Utf8(file);
  result["import_window"] =
      "filled with the file, the images folder, the camera, the heights and the CRS given; it appears when the user "
      "closes Velmo. Tell him to check it and press Import. What is still empty there (camera, heights) he chooses in "
      "the window.";
  done.ok = true;
  done.content = CompactDump(result);
  done.note = TranslateFormat("lmtr.ai.eofile.written", int(table.rowsRead));
  return done;
}

}  // namespace lumetra
