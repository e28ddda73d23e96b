/*
 * Plays a whole conversation in which the assistant turns a supplier's orientation table into a
 * file the Import window can read, with scripted answers in place of a real service. Step makes
 * the project and the table, fills the window, asks two questions, checks the file written and
 * sees the window come back ready. Each question costs two requests to Transport: a tool call,
 * then a text. Transport and the scenario share an EoTableScript, guarded by its lock, through
 * which the tool's results reach the checks. Failed checks are counted, and End turns the count
 * into the verdict.
 */
#include "app/selftest/smoke_eo_table_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/assistant/assistant_transport.h"
#include "app/assistant/assistant_window.h"
#include "app/assistant/project_triage_panel.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/import/photo_import_dialog.h"
#include "app/shell/app_shell.h"
#include "app/shell/app_shell_assistant.h"
#include "pg/import/orientation_table.h"
#include "project/layout.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kToolName = "prepare_orientation_file";
// The start of the first row as the tool must write it: file name with extension, decimal point,
// two blanks between fields. It is 46 characters long, the length phase 4 asks for, and depends on
// the data set used.
constexpr const char* kFirstRowStart = "ORIA  h50_0094_fot_054-02663.tif  538512.253  ";
constexpr double kAnswerSeconds = 60;

json Usage() { return {{"input_tokens", 2000}, {"output_tokens", 150}}; }

// The replace handler puts a substitute character in place of invalid UTF-8, where the default
// would throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Answers the assistant session's requests from the script; nothing leaves the program.
class Transport : public IAssistantTransport {
 public:
  Transport(std::shared_ptr<EoTableScript> script, json toolInput)
      : script_(std::move(script)), template_(std::move(toolInput)) {}

  // The number of the request alone picks the answer: 0 calls the tool as a preview, 1 describes
  // what it returned, 2 calls it again to write, and later ones confirm. A further request in
  // between would shift all the answers after it.
  PostResult Post(const std::string&, const std::vector<std::string>&, const std::string& body, int32_t) override {
    std::lock_guard<std::mutex> g(script_->lock);
    const int32_t k = script_->requestCount++;
    PostResult r;
    r.ok = true;
    r.status = 200;
    const bool italian = UiLanguageIsItalian();
    if (k == 0) {
      // The name is searched with its quotes in the raw request, so a longer name that merely
      // contains it does not count.
      script_->toolOffered = body.find(std::string("\"") + kToolName + "\"") != std::string::npos;
      json input = template_;
      input["write"] = false;
      r.body = ScriptedToolUseAnswer(1, input);
    } else if (k == 1) {
      const json j = LastToolResult(body);
      if (j.is_object()) {
        // A missing or non-integer count becomes -1, which can never equal expectedRows_, so the
        // preview check fails instead of passing on a default.
        const auto count = [&](const char* key) {
          const auto it = j.find(key);
          return it != j.end() && it->is_number_integer() ? it->get<int32_t>() : -1;
        };
        script_->rowsRead = count("rows_read");
        script_->namesFound = count("names_found");
        const auto rows = j.find("first_rows_written");
        if (rows != j.end() && rows->is_array() && !rows->empty() && (*rows)[0].is_string())
          script_->firstRowWritten = (*rows)[0].get<std::string>();
      } else {
        script_->rowsRead = script_->namesFound = -1;
      }
      const std::string rows = std::to_string(script_->rowsRead), names = std::to_string(script_->namesFound);
      // Each sentence stays one literal: the operator reads them as they stand.
      r.body = ScriptedTextAnswer(
          italian
              ? "Ho letto la tua tabella: " + rows + " righe, " + names +
                    " immagini trovate nella cartella. Colonne: Foto, Est, Nord, Quota, poi Phi, Omega, Kappa in gon (sistema phi-omega-kappa), virgola decimale. La prima riga diventa:"
                    "\n" +
                    script_->firstRowWritten +
                    "\n"
                    "Quote sul livello del mare, EPSG:25829. Confermi? Allora scrivo il file e compilo la finestra Importa."
              : "I read your table: " + rows + " rows, " + names +
                    " images found in the folder. Columns: Photo, East, North, Height, then Phi, Omega, Kappa in gon (phi-omega-kappa), decimal comma. The first row becomes:"
                    "\n" +
                    script_->firstRowWritten +
                    "\n"
                    "Heights above the sea, EPSG:25829. Do you confirm? Then I write the file and fill the Import window.");
    } else if (k == 2) {
      json input = template_;
      input["write"] = true;
      r.body = ScriptedToolUseAnswer(3, input);
    } else {
      r.body = ScriptedTextAnswer(
          italian ? "Fatto: il file è nel progetto e la finestra Importa è compilata. Chiudi Velmo, controlla i campi e premi Importa."
                  : "Done: the file is in the project and the Import window is filled. Close Velmo, check the fields and press Import.");
    }
    return r;
  }

 private:
  std::shared_ptr<EoTableScript> script_;
  json template_;
};

// A path that does not exist, or whose state cannot be read.
bool Absent(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link that leads nowhere still counts as present.
  const fs::file_status status = fs::symlink_status(path, ec);
  return ec || !fs::exists(status);
}

// Words split at blanks (spaces and tabs).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  // Extraction also splits at a carriage return, so lines that end in "\r\n" leave nothing extra
  // on the last word.
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

}  // namespace

bool UiLanguageIsItalian() { return ActiveLanguage() == "it"; }

// Returns the result of the latest tool call in a request, or null if there is none or it is not
// JSON. Parsing runs without exceptions, and a block of another shape is skipped.
json LastToolResult(const std::string& body) {
  const json request = json::parse(body, nullptr, false);
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return nullptr;
  json held = nullptr;
  for (const json& message : request["messages"]) {
    if (!message.is_object()) continue;
    const auto role = message.find("role");
    if (role == message.end() || !role->is_string() || role->get<std::string>() != "user") continue;
    const auto content = message.find("content");
    if (content == message.end() || !content->is_array()) continue;
    for (const json& block : *content) {
      if (!block.is_object()) continue;
      const auto type = block.find("type");
      const auto text = block.find("content");
      if (type == block.end() || !type->is_string() || type->get<std::string>() != "tool_result") continue;
      if (text == block.end() || !text->is_string()) continue;
      // The result is JSON carried inside a string, hence the second parse. Each match replaces
      // the one before, so in a conversation with several calls the last one wins.
      held = json::parse(text->get<std::string>(), nullptr, false);
    }
  }
  // A failed parse leaves a discarded value, turned into null here so that callers need to test
  // only for an object.
  return held.is_discarded() ? json(nullptr) : held;
}

std::string ScriptedTextAnswer(const std::string& text) {
  return Dump({{"model", "scripted"},
               {"stop_reason", "end_turn"},
               {"content", json::array({{{"type", "text"}, {"text", text}}})},
               {"usage", Usage()}});
}

// The stop reason "tool_use" makes the session run the tool and send its result in a further
// request. The number goes into the id, so the two calls, "tu_eo_1" and "tu_eo_3", stay distinct
// within one conversation.
std::string ScriptedToolUseAnswer(int number, const json& input) {
  return Dump({{"model", "scripted"},
               {"stop_reason", "tool_use"},
               {"content", json::array({{{"type", "tool_use"},
                                         {"id", "tu_eo_" + std::to_string(number)},
                                         {"name", kToolName},
                                         {"input", input}}})},
               {"usage", Usage()}});
}

std::unique_ptr<IAssistantTransport> MakeEoTableTransport(std::shared_ptr<EoTableScript> script, json toolInput) {
  return std::make_unique<Transport>(std::move(script), std::move(toolInput));
}

SmokeEoTableScenario::SmokeEoTableScenario(fs::path work, fs::path camera, fs::path bingo, fs::path images)
    : work_(std::move(work)),
      camera_(std::move(camera)),
      bingo_(std::move(bingo)),
      images_(std::move(images)),
      phaseStart_(std::chrono::steady_clock::now()) {}

void SmokeEoTableScenario::Check(const char* label, bool pass, const std::string& detail) {
  LogInfo("[smoke-eo-table] %s (%s): %s", label, detail.c_str(), pass ? "PASS" : "FAIL");
  if (!pass) ++failed_;
}

void SmokeEoTableScenario::Shot(const char* name) {
  screenshotRequest = PathToUtf8(work_ / (std::string(name) + ".bmp"));
  LogInfo("[smoke-eo-table] %s", screenshotRequest.c_str());
}

void SmokeEoTableScenario::Enter(int phase) {
  phase_ = phase;
  phaseStart_ = std::chrono::steady_clock::now();
}

// A caller's true is not enough: with one failed check behind it, End(true) still gives a false
// verdict. It returns true so that Step can end with it directly.
bool SmokeEoTableScenario::End(bool passed) {
  ended_ = true;
  verdict = passed && failed_ == 0;
  return true;
}

// Returns 0 when the answer is there, -1 to keep waiting and 1 when time ran out and the scenario
// has ended. Callers pass on "wait > 0" as Step's own result, so -1 becomes false and 1 becomes
// true.
int SmokeEoTableScenario::WaitForAnswer(AppShell& shell, double x, const char* label) {
  // Asks for a full second even when the session is not busy, so that a step just after the
  // question is not taken for the answer.
  if (!shell.assistant->Busy() && x >= 1) return 0;
  if (x <= kAnswerSeconds) return -1;
  Check(label, false, "not in 60 s");
  End(false);
  return 1;
}

// The column numbers count from 1 and follow the header written by WriteCustomerTable: Foto is 1
// and Kappa is 7. Changing one means changing the other. Transport sets "write" anew for each tool
// call.
json SmokeEoTableScenario::ToolInputTemplate() const {
  return {{"source", "import_window"},
          {"source_file", ""},
          {"first_row_starts_with", ""},
          {"decimal_comma", true},
          {"name_column", 1},
          {"x_column", 2},
          {"y_column", 3},
          {"z_column", 4},
          {"phi_column", 5},
          {"omega_column", 6},
          {"kappa_column", 7},
          {"angle_unit", "gon"},
          {"rotation_order", "phi_omega_kappa"},
          {"images_folder", ""},
          {"camera", {{"bcc_file", PathToUtf8(camera_)}, {"focal_mm", nullptr}, {"pixel_um", nullptr}}},
          {"heights", "above_sea"},
          {"crs", "EPSG:25829"},
          {"write", false}};
}

// Rewrites the ORIA lines of bingo_ as a supplier might deliver them, with a title, a header,
// semicolons and decimal commas: "ORIA a 538512.253 ..." becomes "a;538512,253;...". The values
// stay the same, so the reference file can later judge the result.
bool SmokeEoTableScenario::WriteCustomerTable() {
  std::ifstream in(bingo_, std::ios::binary);
  if (!in) return false;
  std::string table = "Volo PNOA 2020 - orientamenti esterni consegnati dal fornitore\n\n"
                      "Foto;Est;Nord;Quota;Phi;Omega;Kappa\n";
  expectedRows_ = 0;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> words = Words(line);
    // A usable line has the keyword, a name and six numbers, 8 words in all; others are passed
    // over and not counted.
    if (words.size() < 8 || words[0] != "ORIA") continue;
    table += words[1];
    for (size_t i = 2; i < 8; ++i) {
      std::string field = words[i];
      std::replace(field.begin(), field.end(), '.', ',');
      table += ";" + field;
    }
    table += "\n";
    // This count is what the preview's rows, the names found and the images of the final import
    // are all compared with.
    ++expectedRows_;
  }
  std::error_code ec;
  fs::create_directories(work_ / "cliente", ec);
  customerTable_ = work_ / "cliente" / "orientamenti_volo.txt";
  std::ofstream out(customerTable_, std::ios::binary | std::ios::trunc);
  out << table;
  // Closed here so that the whole table is on disk before the tool opens it.
  out.close();
  return expectedRows_ > 0;
}

// Imports the reference file and the written one through the same importer and compares the images
// by label. The written file's layout is detected, not prescribed, so it must be recognisable on
// its own.
void SmokeEoTableScenario::CheckWrittenFile(const fs::path& written) {
  std::string error;
  const importers::OrientationTableSpec reference(camera_, bingo_, images_);
  const std::optional<pg::PhotoBlock> a = importers::ImportOrientationTable(reference, nullptr, &error);
  std::string layout;
  const importers::OrientationTableSpec detected =
      importers::DetectOrientationTableLayout(camera_, written, images_, &layout);
  std::optional<pg::PhotoBlock> b;
  if (a) b = importers::ImportOrientationTable(detected, nullptr, &error);
  // Without both blocks there is nothing to compare, so the failure is counted and the function
  // ends.
  if (!a || !b) {
    LogInfo("[smoke-eo-table] %s (%s): %s", "the file written read by the import", error.c_str(), "FAIL");
    ++failed_;
    return;
  }
  int matches = 0, withFile = 0;
  double centres = 0, rotations = 0;
  for (const pg::BlockImage& ai : a->images) {
    for (const pg::BlockImage& bi : b->images) {
      // Every pair is looked at, so a repeated label counts more than once: two images with the
      // same label in both blocks give 4 matches instead of 2, and the check fails.
      if (ai.label != bi.label) continue;
      ++matches;
      std::error_code ec;
      if (!bi.sourcePath.empty() && fs::is_regular_file(PathFromUtf8(bi.sourcePath), ec)) ++withFile;
      const pg::Vec3 ca = ai.pose.center, cb = bi.pose.center;
      // Keeps the worst image's error, as the sum of the differences along the three axes; the
      // rotation error is the largest difference of a single matrix element.
      centres = std::max(centres, std::fabs(ca.x - cb.x) + std::fabs(ca.y - cb.y) + std::fabs(ca.z - cb.z));
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          rotations = std::max(rotations, std::fabs(ai.pose.rotation.m[r][c] - bi.pose.rotation.m[r][c]));
    }
  }
  char detail[301];
  std::snprintf(detail, sizeof detail, "read as %s; %d/%zu images, %d with their file, centres %.1e m, rotations %.1e",
                layout.c_str(), matches, a->images.size(), withFile, centres, rotations);
  // Matching expectedRows_ as well, which is above 0 by now, keeps two empty blocks from passing
  // with errors of 0.
  const bool pass = matches == static_cast<int>(a->images.size()) && matches == expectedRows_ && withFile == matches &&
                    centres < 1e-9 && rotations < 1e-12;
  Check("the file written gives every image the BINGO orientation", pass, detail);
}

bool SmokeEoTableScenario::Step(AppShell& shell) {
  screenshotRequest.clear();
  const auto now = std::chrono::steady_clock::now();
  const double x = std::chrono::duration<double>(now - phaseStart_).count();
  const fs::path tables = project::ProjectLayout::DatasetFolder(projectFolder_) / "tabelle_orientamenti";
  PhotoImportDialog& window = shell.projectWindows.blocks.PhotoImport();
  const bool assistantOpen = shell.assistant && shell.assistant->window.open;
  const bool italian = UiLanguageIsItalian();

  // The new project's analysis window is not part of this road.
  shell.projectWindows.triageWindow.Hide();
  switch (phase_) {
    case 0: {
      if (x < 0.5) return false;
      std::error_code ec;
      // The work folder must hold nothing yet, because the project and the customer's table are
      // created inside it.
      bool empty = Absent(work_);
      if (!empty) {
        const fs::file_status status = fs::status(work_, ec);
        if (!ec && fs::is_directory(status)) {
          // On an error the iterator equals the end iterator, just as for an empty folder; only
          // the error code tells them apart, so it is tested after the comparison.
          empty = fs::directory_iterator(work_, ec) == fs::directory_iterator() && !ec;
        } else if (!ec && fs::is_regular_file(status)) {
          empty = fs::file_size(work_, ec) == 0 && !ec;
        }
      }
      if (!empty) {
        Check("a new folder", false, PathToUtf8(work_) + " is not empty");
        return End(false);
      }
      // The project is made and opened as a new project: the Import window
      // works on the open project only.
      projectFolder_ = work_ / "progetto";
      fs::create_directories(work_, ec);
      if (std::string why; !shell.session.Create(work_, "progetto", &why))
        LogInfo("[smoke-eo-table] the project %s not made: %s", PathToUtf8(projectFolder_).c_str(), why.c_str());
      if (!WriteCustomerTable()) {
        LogInfo("[smoke-eo-table] %s (%s): %s", "the customer's table made from the BINGO file", PathToUtf8(bingo_).c_str(),
                "FAIL");
        ++failed_;
        return End(false);
      }
      // The scripted transport goes in before the first question; the scenario keeps its own share
      // of script_ to read what the tool returned.
      shell.assistant->UseScripted(projectFolder_, MakeEoTableTransport(script_, ToolInputTemplate()));
      Enter(1);
      return false;
    }
    case 1:
      // The Import window opens a frame after the new project: the
      // project's own windows appear first, not behind a modal window that
      // opens on the same frame.
      if (calls_++ == 0) window.Open(projectFolder_);
      if (x < 0.5) return false;
      window.SelectFormatByLabel("lmtr.photo.fmt.bingo");
      // The camera file is chosen in the window too: the assistant's tool
      // hands on no file outside the project that the operator did not choose.
      window.cameraMode = 0;
      window.primaryText = PathToUtf8(camera_);
      window.secondaryText = PathToUtf8(customerTable_);
      window.imagesText = PathToUtf8(images_);
      // Heights and reference system are deliberately left unfilled: phase 6 asks MissingInput
      // whether the assistant's work has completed the form.
      window.heightsChoice = -1;
      std::snprintf(window.crsText, sizeof window.crsText, "%s", "EPSG:");
      Enter(2);
      return false;
    case 2:
      if (x < 1) return false;
      Shot("eo_import_raw");
      // Only raises the request; phase 3 looks 1.5 s later whether the window has stepped aside
      // and the assistant is open.
      window.askAssistant = true;
      Enter(3);
      return false;
    case 3: {
      if (x < 1.5) return false;
      Check("Import stepped aside for Velmo", window.asideForAssistant && assistantOpen, "");
      std::string question;
      if (shell.assistant) {
        // The input field may already hold text, which stays in front of the question. strnlen
        // keeps the read inside the buffer even without a terminating zero.
        const char* input = shell.assistant->window.input;
        question.assign(input, strnlen(input, sizeof shell.assistant->window.input));
      }
      question += italian
                      ? "nella finestra ho scelto il file del fornitore, con Foto, Est, Nord, Quota, Phi, Omega e Kappa in gon e la virgola decimale. Quote sul livello del mare, ETRS89 UTM 29N. Mi scrivi tu il file degli orientamenti giusto?"
                      : "in the window I chose the supplier's file, with Photo, East, North, Height, Phi, Omega and Kappa in gon and the decimal comma. Heights above the sea, ETRS89 UTM 29N. Can you write the right orientation file?";
      Check("question asked", shell.assistant->Ask(question), "");
      Enter(4);
      return false;
    }
    case 4: {
      if (const int wait = WaitForAnswer(shell, x, "preview answered"); wait != 0) return wait > 0;
      Shot("eo_ai_preview");
      {
        // Post fills these fields under the same lock. The block ends before the next Ask, which
        // leads to another Post that needs the lock again.
        std::lock_guard<std::mutex> g(script_->lock);
        Check("the tool offered to Velmo", script_->toolOffered, "");
        Check("preview: every row read, every image found",
              script_->rowsRead == expectedRows_ && script_->namesFound == expectedRows_,
              std::to_string(script_->rowsRead) + " rows, " + std::to_string(script_->namesFound) + " found of " +
                  std::to_string(expectedRows_));
        const std::string& first = script_->firstRowWritten;
        Check("preview: the first row as BINGO, with the image's extension",
              first.size() >= 46 && first.rfind(kFirstRowStart, 0) == 0, first);
        // The first call had "write" false, so not even the tables folder may exist yet.
        Check("preview: nothing written", Absent(tables), "");
      }
      shell.assistant->Ask(italian ? "Sì, scrivilo." : "Yes, write it.");
      Enter(5);
      return false;
    }
    case 5: {
      if (const int wait = WaitForAnswer(shell, x, "file written"); wait != 0) return wait > 0;
      Shot("eo_ai_written");
      const fs::path written = tables / "orientamenti_volo_lumetra.txt";
      Check("file written in the project", !Absent(written), PathToUtf8(written));
      // The window was set to the bingo format in phase 1, so the path counts only if the
      // assistant also switched it to the generic one; otherwise the empty text fails the
      // comparison.
      const std::string filled = window.IsGenericSelected() ? window.secondaryText : std::string();
      Check("Import filled with it, waiting for Velmo to close",
            filled == PathToUtf8(written) && window.asideForAssistant, filled);
      CheckWrittenFile(written);
      // Import waits for the assistant to close before it comes back, which phase 6 checks after
      // 1.5 s.
      if (shell.assistant) shell.assistant->window.open = false;
      Enter(6);
      return false;
    }
    case 6: {
      if (x < 1.5) return false;
      Shot("eo_import_filled");
      const std::optional<std::string> reason = window.MissingInput();
      Check("Import back and ready (camera, heights, images, file)",
            (window.openPending || window.formOpen) && !reason, reason ? *reason : "(nothing missing)");
      // The window is closed without importing: that the form is complete is the last thing
      // checked.
      window.closeRequested = true;
      Enter(7);
      return false;
    }
    default:
      if (x < 0.5) return false;
      LogInfo("[smoke-eo-table] %s", failed_ == 0 ? "PASS" : "FAIL");
      return End(true);
  }
}

}  // namespace lumetra::selftest
