// The project triage's inventory, catalogue, analysis record and job body.
#include "app/assistant/project_triage.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "app/assistant/assistant_format.h"
#include "app/assistant/assistant_transport.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "base/text.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Turns a project folder into a JSON inventory, asks the assistant which catalogue activities suit
// it, and reads the reply into an analysis record that can be saved and loaded. RunTriageJob is
// the path through the code: it scans the folder, derives a fingerprint, and for an analysis goes
// on to build the prompt, post it and parse the answer. A check job stops after comparing the
// fingerprint with the saved one. Activity ids tie the catalogue, the prompt, the answer and the
// saved file together. JSON is serialized with invalid UTF-8 replaced, so an odd file name cannot
// make a dump throw.
std::string Dump(const json& value, int indent = -1) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// A path ending in a separator has no file name, so its parent is taken first: "C:/work/p/"
// becomes "C:/work/p" and gives "p".
std::string NameOf(const fs::path& folder) {
  fs::path p = folder;
  if (!p.empty() && !p.has_filename()) p = p.parent_path();
  return PathText(p.filename());
}

// Only the last extension counts and case is folded: "a.TIF" gives ".tif", "b.tar.gz" gives ".gz".
// "README" and ".gitignore" have no extension in the filesystem library's sense and share
// "(none)".
std::string FileType(const fs::path& name) {
  const std::string ext = PathText(name.extension());
  return ext.empty() ? "(none)" : base::AsciiLower(ext);
}

// False for names that begin with "project_triage". Saving an analysis writes such files into the
// project; counting them would add their types to the folder summary and so change the fingerprint
// the analysis was just saved with.
bool Counted(const fs::path& name) { return PathText(name.filename()).rfind("project_triage", 0) != 0; }

// A member read as a string: absent gives "", a non-object or another type
// throws the JSON library's error.
std::string Str(const json& object, const char* key) {
  // at() on a value that is not an object throws a type error, which is what makes a malformed
  // list element reach the callers' catch blocks. A member that is present but null throws too,
  // from get.
  if (!object.is_object()) return object.at(key).get<std::string>();
  auto it = object.find(key);
  return it == object.end() ? std::string() : it->get<std::string>();
}

// The lenient counterpart of Str: absent members and non-objects give a shared null, so lookups
// can be chained without checks. The result refers into the object passed in, which must outlive
// it; the static null keeps the other case valid after the return.
const json& Member(const json& object, const char* key) {
  static const json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

}  // namespace

// Menu texts that open a dialog end in dots, which would look odd in a list: "Contours..." gives
// "Contours". A text made of dots and spaces alone gives an empty string.
std::string MenuLabelText(const char* key) {
  std::string text = Translate(key);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// The ids are a contract: the prompt offers them, ParseTriageAnswer accepts no others, and saved
// analyses and choices refer to them. After a renamed id, an old saved analysis would show the
// bare id in the panel instead of a name.
std::vector<ActivityEntry> BuildActivityCatalogue() {
  static const struct {
    const char* id;
    const char* key;
    const char* what;
  } kRows[] = {
      {"stereo_plotting", "lmtr.menu.stereo.on",
       "Stereo plotting: draw and edit the CAD map in stereo on oriented image pairs, with the floating cursor; Z "
       "from the images or from the surface. Needs an oriented block with stereo pairs."},
      {"aerial_triangulation", "lmtr.menu.file.at",
       "Aerial triangulation and bundle adjustment of images with GNSS positions and optional ground control points, "
       "with an adjustment report. Orients a block that is not oriented yet."},
      {"ground_control", "lmtr.menu.file.gcp",
       "Measure ground control and check points on the images of an oriented block."},
      {"dense_dsm_ortho", "lmtr.dense.menu",
       "Dense point cloud, DSM and orthophoto generated from the oriented images, on CPU or GPU."},
      {"contours", "lmtr.contours.menu",
       "Contour lines of the ground of a dense cloud, written into the drawing. Needs a dense cloud."},
      {"map_update", "lmtr.mapupd.menu",
       "Update an existing DWG/DXF map: checked against the DSM and the images, heights and positions corrected. "
       "Needs an oriented block, a DSM and the old map."},
      {"accuracy", "lmtr.acc.menu",
       "Accuracy report: the project's DSM compared with a reference (surveyed points or another DSM)."},
      {"import_orientation", "lmtr.menu.file.import_photo",
       "Import a block already oriented in another program (Metashape, Pix4D, COLMAP, OPK, Quorvane, Tervo)."},
      {"import_cad", "lmtr.menu.file.import_cad",
       "Import an existing drawing (DWG, DXF, VEC, Lumetra64 ZAV) into the project's drawing."},
      {"export_gis", "lmtr.menu.file.export_gis", "Export the drawing to GIS formats."},
  };
  std::vector<ActivityEntry> out;
  // The name is translated now, in the language active at the call, while the description stays
  // English because it goes to the assistant.
  for (const auto& r : kRows) out.push_back({r.id, MenuLabelText(r.key), r.what});
  return out;
}

// Walks the folder recursively and takes one unit from the caller's budget per entry met,
// directories and links included. The budget is passed by reference so that several folders share
// one limit; when it runs out or the walk fails, the summary holds what was counted so far.
json SummarizeFolder(const fs::path& folder, uint64_t& budget) {
  uint64_t files = 0, bytes = 0;
  std::map<std::string, uint64_t> types;
  std::set<std::string> subfolders;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    if (budget == 0) break;
    --budget;
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    // The status of the entry itself is asked, not of a link's target, so a symbolic link counts
    // neither as a file nor as a subfolder.
    const fs::file_status st = entry.symlink_status(sec);
    if (!sec) {
      if (fs::is_regular_file(st) && Counted(entry.path())) {
        ++files;
        std::error_code zec;
        const uintmax_t size = entry.file_size(zec);
        // A file whose size cannot be read still counts in the file total and in its type; it just
        // adds no bytes.
        if (!zec) bytes += size;
        ++types[FileType(entry.path().filename())];
      } else if (fs::is_directory(st) && it.depth() == 0) {
        subfolders.insert(PathText(entry.path().filename()));
      }
    }
    it.increment(ec);
  }
  // The map is ordered by type, so it is copied into count-first pairs to rank the most frequent
  // types first.
  std::vector<std::pair<uint64_t, std::string>> ranked;
  for (const auto& [type, count] : types) ranked.emplace_back(count, type);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  });
  json typeObject = json::object();
  // At most eight types are reported. The JSON object orders its members by key, so the ranking
  // decides which types get in, not the order they are written in.
  for (size_t i = 0; i < ranked.size() && i < 8; ++i) typeObject[ranked[i].second] = ranked[i].first;
  json names = json::array();
  // The set is sorted, so the twelve names kept are the first in byte order, whatever order the
  // disk listed them in.
  for (const std::string& name : subfolders) {
    if (names.size() == 12) break;
    names.push_back(name);
  }
  // The size is in whole units of 1048576 bytes, rounded down by the shift: 5000000 bytes give 4,
  // and a folder below 1048576 bytes gives 0.
  return json{{"name", NameOf(folder)},
              {"files", files},
              {"mb", static_cast<int64_t>(bytes >> 20)},
              {"types", typeObject},
              {"subfolders", names}};
}

// Lists the project's top level: files go in one by one, directories as summaries drawing on a
// single entry budget. Top-level entries themselves cost nothing. An unreadable project folder
// gives empty lists rather than an error.
json ScanProjectFolder(const fs::path& project, const json& blockFacts, const fs::path& imagesFolder) {
  json inventory = json::object();
  inventory["folder"] = NameOf(project);
  inventory["orientedBlock"] = blockFacts;
  uint64_t budget = kTriageEntryBudget;
  json folders = json::array();
  json rootFiles = json::array();
  std::error_code ec;
  fs::directory_iterator it(project, ec);
  const fs::directory_iterator end;
  while (!ec && it != end) {
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    const fs::file_status st = entry.symlink_status(sec);
    if (!sec && fs::is_regular_file(st)) {
      std::error_code zec;
      const uintmax_t size = entry.file_size(zec);
      // Unlike the folder summaries, sizes here keep their fraction: 524288 bytes give 0.5. A size
      // that cannot be read is written as 0.
      rootFiles.push_back({{"name", PathText(entry.path().filename())},
                           {"mb", zec ? 0.0 : static_cast<double>(size) / 1048576.0}});
    } else if (!sec && fs::is_directory(st)) {
      folders.push_back(SummarizeFolder(entry.path(), budget));
    }
    it.increment(ec);  // a failure here ends the listing with what was seen
  }
  inventory["folders"] = std::move(folders);
  inventory["rootFiles"] = std::move(rootFiles);
  if (!imagesFolder.empty() && fs::is_directory(imagesFolder, ec)) {
    // Tells by path text alone whether the images folder lies within the project. For the project
    // C:/work/p, the folder C:/work/img gives "../img" and gets its own summary, while
    // C:/work/p/img gives "img" and was already covered by the listing above. An empty result
    // means no relative path exists, as between two drives.
    const fs::path relative = imagesFolder.lexically_relative(project);
    const std::string text = relative.generic_string();
    if (relative.empty() || text.rfind("..", 0) == 0)
      inventory["imagesFolderOutsideProject"] = SummarizeFolder(imagesFolder, budget);
  }
  // Tells the assistant that counts may be incomplete once the shared budget is used up.
  if (budget == 0) inventory["note"] = "folder listing truncated";
  return inventory;
}

// Reduces the inventory to what should make an analysis outdated: block facts, folder names with
// their reported file types, and top-level file names. Counts and sizes are left out as values, so
// one more image of a type already reported does not change the result by itself. The record is
// serialized and hashed.
std::string InventoryFingerprint(const json& inventory) {
  json record = json::object();
  record["block"] = inventory.contains("orientedBlock") ? inventory["orientedBlock"] : json();
  json folders = json::array();
  auto addFolder = [&folders](const json& summary) {
    if (!summary.is_object()) return;
    const json& types = Member(summary, "types");
    const json& subs = Member(summary, "subfolders");
    const bool hasTypes = types.is_object() && !types.empty();
    const bool hasSubs = subs.is_array() && !subs.empty();
    // A folder with neither types nor subfolders is skipped. That covers a settings folder holding
    // nothing but the triage's own files, so creating it by saving an analysis does not make that
    // analysis stale.
    if (!hasTypes && !hasSubs) return;
    json names = json::array();
    if (hasTypes) {
      std::vector<std::string> keys;
      for (auto it = types.begin(); it != types.end(); ++it) keys.push_back(it.key());
      // Sorted so that the list depends on the set of types alone.
      std::sort(keys.begin(), keys.end());
      for (const std::string& k : keys) names.push_back(k);
    }
    const json& name = Member(summary, "name");
    folders.push_back({{"name", name.is_string() ? name.get<std::string>() : std::string()}, {"types", names}});
  };
  const json& list = Member(inventory, "folders");
  if (list.is_array()) {
    for (const json& summary : list) addFolder(summary);
  }
  // Null when the images lie inside the project, and then the lambda returns without adding
  // anything.
  addFolder(Member(inventory, "imagesFolderOutsideProject"));
  record["folders"] = std::move(folders);
  json rootNames = json::array();
  const json& roots = Member(inventory, "rootFiles");
  if (roots.is_array()) {
    for (const json& f : roots) {
      const json& name = Member(f, "name");
      rootNames.push_back(name.is_string() ? name.get<std::string>() : std::string());
    }
  }
  record["rootFiles"] = std::move(rootNames);
  uint64_t h = 0x14650FB0739D0383ULL;
  // Hashes the serialized text byte by byte, xor first and then multiply; the unsigned overflow
  // wraps and is part of the result. Saved analyses hold the value, so changing a constant, the
  // order of the two steps or the shape of the record makes every saved analysis look stale.
  for (unsigned char b : Dump(record)) {
    h ^= b;
    h *= 0x100000001B3ULL;
  }
  // Sixteen digits, zero-padded, and the terminator.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The two headings are the words the system prompt uses for these blocks, so they must change
// together.
std::string TriageUserText(const json& inventory, const std::vector<ActivityEntry>& activities) {
  json list = json::array();
  for (const ActivityEntry& a : activities) list.push_back({{"id", a.id}, {"name", a.name}, {"what", a.what}});
  return "INVENTORY\n" + Dump(inventory, 1) + "\n\nACTIVITIES\n" + Dump(list, 1);
}

// Elements of another type are skipped without a notice: ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> JsonStringList(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const json& v : value) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// Gives the name that is put into the prompt. Codes are compared whole, so a regional form such as
// "it-IT" falls through to English.
std::string TriageLanguageName(const std::string& code) {
  if (code == "it") return "Italian";
  if (code == "fr") return "French";
  if (code == "de") return "German";
  if (code == "es") return "Spanish";
  if (code == "pt") return "Brazilian Portuguese";
  return "English";
}

// The member names in the reply template are the ones ParseTriageAnswer looks up; renaming one on
// one side alone makes that part of the answer read as absent. The language name is inserted into
// the sentence that fixes the language of every text.
std::string TriageSystemPrompt(const std::string& languageName) {
  return "You are Velmo, the assistant of Lumetra, a photogrammetric restitution program: stereo plotting of CAD "
         "drawings on oriented aerial, drone or satellite images, aerial triangulation, dense clouds, DSM and "
         "orthophotos from the images, contour lines, update of existing maps, accuracy reports. You are given the "
         "INVENTORY of a project folder (the oriented block measured by the program, the project's folders and file "
         "types, the images folder) and the list of ACTIVITIES the program can carry out. Decide which activities "
         "make sense with THESE data and what the user can obtain, so the user only sees possible choices.\n"
         "Rules:\n"
         "- Propose ONLY activities from the list, by their id. Never invent features.\n"
         "- Order the proposals from the most useful for these data. Usually 2 to 5.\n"
         "- For each proposal say why in one sentence that cites the data (oriented images, cameras, control points, "
         "coordinate system, stereo pairs, dense products, existing drawings), list the products worth obtaining, and "
         "ask the choices the user must make before starting (at most 3, each with 2-4 short options and the "
         "recommended one). No choice is better than a useless one.\n"
         "- List in not_possible the activities that look tempting but the data cannot support, with the missing "
         "fact.\n"
         "- In missing_data say what extra data would open more work (e.g. ground control points, a declared "
         "coordinate system, an existing map to update).\n"
         "- summary: two short sentences on what the folder contains.\n"
         "Write every text in " +
         languageName +
         ". Reply with ONE JSON object and nothing else:\n"
         "{\"summary\":\"...\",\"proposals\":[{\"activity\":\"id\",\"why\":\"...\",\"products\":[\"...\"],"
         "\"choices\":[{\"question\":\"...\",\"options\":[\"...\"],\"recommended\":\"...\"}]}],\"not_possible\":[{"
         "\"activity\":\"id\",\"why\":\"...\"}],\"missing_data\":[\"...\"]}";
}

// Works on a local result and hands it over at the end, so on failure the caller's analysis stays
// as it was. Wrong types in the strings it reads reject the whole answer, while missing members
// and unknown activities are tolerated as long as one proposal remains.
bool ParseTriageAnswer(const std::string& answer, const std::vector<ActivityEntry>& activities,
                       TriageAnalysis& analysis, std::string& error) {
  // Cuts from the first brace to the last, which drops any prose or code fence around the object.
  // In 'Here: {"a":1} ok' the braces are at 6 and 12, so 7 characters are parsed.
  const size_t open = answer.find('{');
  const size_t close = answer.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close <= open) {
    error = "no JSON in the answer";
    return false;
  }
  // Parsing without exceptions gives a discarded value on bad text, which is not an object and so
  // takes the same exit as an array or a number.
  const json root = json::parse(answer.substr(open, close - open + 1), nullptr, false);
  if (!root.is_object()) {
    error = "unreadable JSON in the answer";
    return false;
  }
  auto known = [&activities](const std::string& id) {
    return std::any_of(activities.begin(), activities.end(), [&id](const ActivityEntry& a) { return a.id == id; });
  };
  TriageAnalysis result;
  try {
    result.summary = Str(root, "summary");
    const json& proposals = Member(root, "proposals");
    if (proposals.is_array()) {
      for (const json& p : proposals) {
        const std::string activity = Str(p, "activity");
        // The first proposal for an activity wins. Later code looks up texts and choices by
        // activity id, so two with the same id would collide in the choices file.
        const bool repeated = std::any_of(result.proposals.begin(), result.proposals.end(),
                                          [&activity](const TriageProposal& k) { return k.activity == activity; });
        if (!known(activity) || repeated) {
          result.warnings.push_back("dropped the proposal '" + activity + "': not an activity of the program");
          continue;
        }
        TriageProposal kept;
        kept.activity = activity;
        kept.why = Str(p, "why");
        kept.products = JsonStringList(Member(p, "products"));
        const json& choices = Member(p, "choices");
        if (choices.is_array()) {
          for (const json& c : choices) {
            TriageChoice choice;
            choice.question = Str(c, "question");
            choice.options = JsonStringList(Member(c, "options"));
            choice.recommended = Str(c, "recommended");
            // Keeps the first three usable choices, the limit given in the prompt; one without a
            // question or without options could not be answered in the panel. Surplus choices are
            // still read, so a wrong type in them still rejects the answer.
            if (!choice.question.empty() && !choice.options.empty() && kept.choices.size() < 3)
              kept.choices.push_back(std::move(choice));
          }
        }
        result.proposals.push_back(std::move(kept));
      }
    }
    const json& unsuitable = Member(root, "not_possible");
    if (unsuitable.is_array()) {
      for (const json& u : unsuitable) {
        const std::string activity = Str(u, "activity");
        // Runs after the proposals are complete, because an activity the answer lists on both
        // sides stays a proposal.
        const bool proposed = std::any_of(result.proposals.begin(), result.proposals.end(),
                                          [&activity](const TriageProposal& k) { return k.activity == activity; });
        if (known(activity) && !proposed) result.notPossible.push_back({activity, Str(u, "why")});
      }
    }
    result.missingData = JsonStringList(Member(root, "missing_data"));
  } catch (const json::exception& e) {
    error = e.what();
    return false;
  }
  // An answer whose proposals were all dropped counts as a failure, so a previous analysis is not
  // replaced by an empty one.
  if (result.proposals.empty()) {
    error = "no valid proposal in the answer";
    return false;
  }
  // The answer knows nothing of the fingerprint, so the caller's value is carried over the
  // assignment below.
  result.fingerprint = analysis.fingerprint;
  analysis = std::move(result);
  return true;
}

// The format string is what ReadTriageAnalysis demands before it reads anything else, and the
// member names must match its lookups. The lists are written even when empty.
json WriteTriageAnalysis(const TriageAnalysis& a) {
  json proposals = json::array();
  for (const TriageProposal& p : a.proposals) {
    json choices = json::array();
    for (const TriageChoice& c : p.choices)
      choices.push_back({{"question", c.question}, {"options", c.options}, {"recommended", c.recommended}});
    proposals.push_back({{"activity", p.activity}, {"why", p.why}, {"products", p.products}, {"choices", choices}});
  }
  json unsuitable = json::array();
  for (const TriageUnsuitable& u : a.notPossible) unsuitable.push_back({{"activity", u.activity}, {"why", u.why}});
  return json{{"fingerprint", a.fingerprint},
              {"format", "qv3d-project-triage"},
              {"formatVersion", 1},
              {"missing_data", a.missingData},
              {"not_possible", unsuitable},
              {"proposals", proposals},
              {"summary", a.summary},
              {"warnings", a.warnings}};
}

// Fills a local record and assigns it last, so a false return leaves the caller's analysis
// unchanged. Activity ids are not compared with the catalogue: an analysis naming an unknown
// activity still loads, and the panel then shows the id itself.
bool ReadTriageAnalysis(const json& value, TriageAnalysis& analysis) {
  if (!value.is_object()) return false;
  const json& format = Member(value, "format");
  if (!format.is_string() || format.get<std::string>() != "qv3d-project-triage") return false;
  // A list of the saved form is absent or an array: a member of another type
  // makes the whole file unreadable rather than a partial analysis.
  const auto list = [](const json& member) { return member.is_null() || member.is_array(); };
  TriageAnalysis a;
  try {
    a.fingerprint = Str(value, "fingerprint");
    a.summary = Str(value, "summary");
    const json& proposals = Member(value, "proposals");
    const json& unsuitable = Member(value, "not_possible");
    const json& missing = Member(value, "missing_data");
    const json& warnings = Member(value, "warnings");
    if (!list(proposals) || !list(unsuitable) || !list(missing) || !list(warnings)) return false;
    if (proposals.is_array()) {
      for (const json& p : proposals) {
        TriageProposal proposal;
        proposal.activity = Str(p, "activity");
        proposal.why = Str(p, "why");
        const json& products = Member(p, "products");
        const json& choices = Member(p, "choices");
        if (!list(products) || !list(choices)) return false;
        proposal.products = JsonStringList(products);
        if (choices.is_array()) {
          for (const json& c : choices) {
            // An element that is not an object is passed over here, whereas for proposals and
            // unsuitable activities Str throws and the file is refused.
            if (!c.is_object()) continue;
            TriageChoice choice;
            choice.question = Str(c, "question");
            const json& options = Member(c, "options");
            if (!list(options)) return false;
            // Stricter than JsonStringList: one option that is not a string throws, and the file
            // is refused instead of losing that option.
            if (options.is_array()) choice.options = options.get<std::vector<std::string>>();
            choice.recommended = Str(c, "recommended");
            proposal.choices.push_back(std::move(choice));
          }
        }
        a.proposals.push_back(std::move(proposal));
      }
    }
    if (unsuitable.is_array()) {
      for (const json& u : unsuitable) a.notPossible.push_back({Str(u, "activity"), Str(u, "why")});
    }
    a.missingData = JsonStringList(missing);
    a.warnings = JsonStringList(warnings);
  } catch (const json::exception&) {
    return false;
  }
  analysis = std::move(a);
  return true;
}

// These three names share the prefix that Counted leaves out of folder summaries. A file of the
// triage named otherwise would count as project data and could change the fingerprint.
fs::path TriageAnalysisPath(const fs::path& project) { return project / "settings" / "project_triage.json"; }
fs::path TriageRawAnswerPath(const fs::path& project) { return project / "settings" / "project_triage_raw.txt"; }
fs::path TriageChoicesPath(const fs::path& project) { return project / "settings" / "project_triage_choices.json"; }

// Compares path text without asking the disk, so a link and its target count as different folders.
// "C:/work/p/" and "C:/work/x/../p" both become "C:/work/p" and match. Two empty paths match,
// which lets the panel see "no project" as an unchanged state.
bool SameFolder(const fs::path& a, const fs::path& b) {
  auto norm = [](const fs::path& p) {
    std::string text = p.lexically_normal().generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  };
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return norm(a) == norm(b);
}

// Runs on the worker thread and touches the job alone; the shared pointer keeps the job alive even
// if the panel has moved on to another folder. Failures of the request or the answer are left as
// text in the job's error field.
void RunTriageJob(const std::shared_ptr<TriageJob>& job) {
  TriageJob& j = *job;
  const json inventory = ScanProjectFolder(j.folder, j.facts, j.imagesFolder);
  j.fingerprint = InventoryFingerprint(inventory);
  // A check job ends here, before a transport is made, so it sends nothing over the network.
  if (!j.isAnalysis) {
    j.stale = j.fingerprint != j.savedFingerprint;
    j.done.store(true);
    return;
  }
  // The factory, when set, replaces the default transport; it is called on this thread.
  std::unique_ptr<IAssistantTransport> transport =
      j.makeTransport ? j.makeTransport() : MakeWinHttpTransport("Lumetra");
  json request = json::object();
  request["max_tokens"] = 4000;
  request["messages"] = json::array({{{"content", TriageSystemPrompt(j.language)}, {"role", "system"}},
                                      {{"content", TriageUserText(inventory, j.activities)}, {"role", "user"}}});
  // The service is told which feature and product ask, as every request of the assistant does.
  request["qv3d"] = {{"feature", "project-triage"}, {"product", j.route.product}};
  PostResult result;
  if (transport) {
    result = transport->Post(AssistantRequestUrl(j.route), AssistantRequestHeaders(j.route), Dump(request),
                             j.route.timeoutMs);
  } else {
    result.error = "no transport";
  }
  j.httpStatus = result.status;
  // Status 0 stands for no HTTP reply at all, including the case of no transport, and the
  // transport's own text is passed on.
  if (result.status == 0) {
    j.error = "Velmo could not be reached: " + result.error;
  } else if (result.status != 200) {
    const AssistantError e = ParseAssistantError(result.body);
    LogError("triage", "service refused: HTTP %ld %s", j.httpStatus, e.message.c_str());
    // The form "server:503" is recognized by TakeFinishedJob, which shows a translated text with
    // the number. The service's own message goes to the log.
    j.error = "server:" + std::to_string(result.status);
  } else {
    const json body = json::parse(result.body, nullptr, false);
    try {
      if (body.is_object()) {
        const json& choices = Member(body, "choices");
        if (choices.is_array() && !choices.empty()) {
          // Follows choices[0].message.content; a missing step gives null, which leaves the raw
          // answer empty and is reported below.
          const json& content = Member(Member(choices[0], "message"), "content");
          if (content.is_string()) j.rawAnswer = content.get<std::string>();
        }
      }
    } catch (const json::exception&) {
    }
    if (j.rawAnswer.empty()) j.error = "the answer could not be read";
  }
  // Parsing is skipped when an error is already set, so the first reason is kept. If it fails it
  // writes its own reason, and the raw answer stays in the job for the panel to save. The
  // fingerprint comes from the scan that was sent, so it describes the data the answer was based
  // on.
  if (j.error.empty() && ParseTriageAnswer(j.rawAnswer, j.activities, j.analysis, j.error))
    j.analysis.fingerprint = j.fingerprint;
  // The transport is destroyed before done is set, so its cleanup is over by the time the panel
  // sees the job as finished.
  transport.reset();
  // Must stay last: the panel reads the result fields without a lock once it sees this flag, and a
  // write after it would race with that reading.
  j.done.store(true);
}

}  // namespace lumetra
