/*
 * Runs the project triage panel through nine phases against scripted replies and logs a PASS or
 * FAIL line for each check. Step is called over and over: sub-step 0 of a phase prepares folders
 * and script and builds a new panel, later steps wait until its job is over, then the results are
 * checked and the next phase begins. The phases depend on their order, because studies written to
 * disk by one are read by a later one and the request count runs on through all of them. Script
 * and counts are shared with the transport that the panel gets through its hooks.
 */
#include "app/selftest/smoke_triage_scenario.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/assistant/assistant_route.h"
#include "app/assistant/assistant_transport.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"

namespace lumetra::selftest {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Answers the panel's requests from the script; nothing leaves the program.
class Transport : public IAssistantTransport {
 public:
  // The script is shared, not copied: what Step sets later is seen by a transport already made,
  // and the script lives as long as either side holds it.
  explicit Transport(std::shared_ptr<TriageScript> script) : script_(std::move(script)) {}
  PostResult Post(const std::string& url, const std::vector<std::string>&, const std::string& body,
                  int32_t) override {
    // Held for the whole reply, so the count, the recorded request and the mode that answers it
    // belong together. The request is recorded before the mode is looked at, so a refused one
    // counts too.
    std::lock_guard<std::mutex> g(script_->lock);
    ++script_->requestCount;
    script_->lastRequest = body;
    script_->lastUrl = url;
    PostResult r;
    r.ok = true;
    // The exchange itself succeeds here as well: ok stays true and only the status, 400 against
    // 200, tells a refusal from an answer.
    if (script_->mode == TriageScript::Mode::Refused) {
      r.status = 400;
      r.body = json{{"error",
                     {{"code", "invalid_request"},
                      {"message", "Quota exhausted for this workspace; contact the gateway keeper."}}}}
                   .dump();
      return r;
    }
    const std::string reply = script_->mode == TriageScript::Mode::Apology ? "I am sorry, I cannot read this folder."
                                                                           : script_->answer;
    r.status = 200;
    // The reply text sits at choices[0].message.content. The replace handler turns bytes that are
    // not valid UTF-8 into the replacement character, where the default handler would throw out of
    // Post.
    r.body = json{{"choices", json::array({{{"message", {{"role", "assistant"}, {"content", reply}}}}})}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
    return r;
  }

 private:
  std::shared_ptr<TriageScript> script_;
};

// The phrase of the refused body that the program's own text never holds.
constexpr const char* kServicePhrase = "gateway keeper";

// The order of the texts is Italian, English, Portuguese. Any language code other than "it" and
// "pt" gets the English one, so a run in a further language still has a complete script.
const char* PickByLanguage(const char* it, const char* en, const char* pt) {
  const std::string& code = ActiveLanguage();
  if (code == "it") return it;
  if (code == "pt") return pt;
  return en;
}

// Parent folders come first, since an output stream creates a file but not its folder. Binary mode
// keeps each "\n" a single byte on Windows, and an existing file is replaced.
void WriteTextFile(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

json NoBlockFacts() { return {{"oriented", false}, {"dsmProducts", 0}, {"denseCloudShown", false}}; }

// The facts handed over with the oriented folder. The fourth phase looks for "orientedImages" and
// "EPSG:32633" in the sent request, so these two must stay in step with that check.
json BlockFacts() {
  return {{"orientedImages", 4},     {"cameras", 1},           {"orientationFrom", "metashape"},
          {"coordinateSystem", "EPSG:32633"}, {"controlPoints", 0}, {"satelliteScenes", false},
          {"stereoPairAvailable", true}, {"dsmProducts", 0},   {"denseCloudShown", false}};
}

// Holds "measuredGroundPoints" and "denseClouds", which BlockFacts lacks: finding them in the last
// phase's request shows that the facts came from the projectFacts hook and not from Update.
json FactsReadNow() {
  return {{"orientedImages", 4}, {"coordinateSystem", "EPSG:32633"}, {"measuredGroundPoints", 5},
          {"denseClouds", 1}, {"dsmProducts", 1}};
}

// The text of message number index, or an empty string when the request was not parsed, has no
// message list, is too short or holds something other than text. Each level is tested before it is
// indexed, because operator[] on a constant json must not be given a missing key.
std::string Content(const json& request, size_t index) {
  if (!request.is_object() || !request.contains("messages") || !request["messages"].is_array()) return {};
  const json& messages = request["messages"];
  if (index >= messages.size() || !messages[index].is_object()) return {};
  const auto it = messages[index].find("content");
  return it != messages[index].end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Three proposals, of which the middle one names an activity the panel is expected to drop with a
// warning; the first phase then counts two proposals, one impossible work and one missing datum.
// Changing the numbers here changes what that phase must expect.
std::string ScriptedEmptyFolderAnswer() {
  // Lists are spelled json::array because nlohmann reads a brace list as an object when each of
  // its elements is a pair beginning with a string.
  json answer = {
      {"summary", PickByLanguage("La cartella del progetto è vuota: nessun blocco orientato, nessuna immagine, nessun disegno.",
                                 "The project folder is empty: no oriented block, no images, no drawing.",
                                 "A pasta do projeto está vazia: nenhum bloco orientado, nenhuma imagem, nenhum desenho.")},
      {"proposals",
       json::array(
           {{{"activity", "import_orientation"},
             {"why", PickByLanguage("Il progetto non ha un blocco: si parte importando un blocco orientato altrove.",
                                    "The project has no block: start by importing a block oriented elsewhere.",
                                    "O projeto não tem bloco: comece importando um bloco orientado em outro programa.")},
             {"products", json::array({PickByLanguage("blocco orientato", "oriented block", "bloco orientado")})},
             {"choices", json::array({{{"question", PickByLanguage("Da quale programma?", "From which program?",
                                                                   "De qual programa?")},
                                       {"options", json::array({"Metashape", "Pix4D", "COLMAP"})},
                                       {"recommended", "Metashape"}}})}},
            {{"activity", "auto_roofs"}, {"why", "invented"}},
            {{"activity", "aerial_triangulation"},
             {"why", PickByLanguage("Con le immagini e il GNSS si orienta il blocco qui.",
                                    "With the images and the GNSS the block is oriented here.",
                                    "Com as imagens e o GNSS o bloco é orientado aqui.")},
             {"products", json::array({PickByLanguage("rapporto di compensazione", "adjustment report",
                                                      "relatório de ajustamento")})},
             {"choices", json::array()}}})},
      {"not_possible", json::array({{{"activity", "stereo_plotting"},
                                     {"why", PickByLanguage("Senza blocco orientato non ci sono coppie stereo.",
                                                            "Without an oriented block there are no stereo pairs.",
                                                            "Sem bloco orientado não há pares estéreo.")}}})},
      {"missing_data", json::array({PickByLanguage("le immagini del volo", "the images of the flight",
                                                   "as imagens do voo")})},
  };
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Every activity here is expected to be accepted: the fourth phase wants three proposals and no
// warning. It also reads the second proposal's first choice, so the order of proposals and choices
// matters.
std::string ScriptedOrientedBlockAnswer() {
  // Each option is held in a variable so that "recommended" repeats one of the options exactly. In
  // both choices that use them the recommended one is second, so a panel that merely picked the
  // first option would fail the check of the saved text.
  const char* first = PickByLanguage("dalle immagini", "from the images", "das imagens");
  const char* second = PickByLanguage("dalla superficie", "from the surface", "da superfície");
  const char* full = PickByLanguage("piena", "full", "total");
  const char* half = PickByLanguage("metà", "half", "metade");
  json answer = {
      {"summary", PickByLanguage("Blocco orientato di 4 immagini con una camera, in UTM 33N, con un disegno CAD.",
                                 "An oriented block of 4 images with one camera, in UTM 33N, with a CAD drawing.",
                                 "Bloco orientado de 4 imagens com uma câmera, em UTM 33N, com um desenho CAD.")},
      {"proposals",
       json::array(
           {{{"activity", "stereo_plotting"},
             {"why", PickByLanguage("4 immagini orientate e la coppia stereo pronta.",
                                    "4 oriented images and the stereo pair ready.",
                                    "4 imagens orientadas e o par estéreo pronto.")},
             {"products", json::array({PickByLanguage("disegno CAD 3D", "3D CAD drawing", "desenho CAD 3D")})},
             {"choices", json::array({{{"question", PickByLanguage("Quota del cursore", "Cursor height",
                                                                   "Cota do cursor")},
                                       {"options", json::array({first, second})},
                                       {"recommended", second}}})}},
            {{"activity", "dense_dsm_ortho"},
             {"why", PickByLanguage("Le immagini orientate bastano per nuvola densa, DSM e ortofoto.",
                                    "The oriented images are enough for a dense cloud, a DSM and an orthophoto.",
                                    "As imagens orientadas bastam para nuvem densa, MDS e ortofoto.")},
             {"products", json::array({"DSM", PickByLanguage("ortofoto", "orthophoto", "ortofoto")})},
             {"choices", json::array({{{"question", PickByLanguage("Risoluzione", "Resolution", "Resolução")},
                                       {"options", json::array({full, half})},
                                       {"recommended", half}},
                                      {{"question", "GPU"},
                                       {"options", json::array({"NVIDIA", "CPU"})},
                                       {"recommended", "NVIDIA"}}})}},
            {{"activity", "ground_control"},
             {"why", PickByLanguage("Nessun punto d'appoggio: misurarne alcuni migliora l'orientamento.",
                                    "No control points: measuring some improves the orientation.",
                                    "Nenhum ponto de apoio: medir alguns melhora a orientação.")},
             {"products", json::array()},
             {"choices", json::array()}}})},
      {"not_possible", json::array({{{"activity", "contours"},
                                     {"why", PickByLanguage("Serve prima una nuvola densa.",
                                                            "A dense cloud is needed first.",
                                                            "Primeiro é preciso uma nuvem densa.")}}})},
      {"missing_data", json::array()},
  };
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The first phase sets the answer it needs before it builds a panel.
SmokeTriageScenario::SmokeTriageScenario(fs::path workFolder) : work_(std::move(workFolder)) {
  script_->Set(TriageScript::Mode::Answer, "");
}

// Route and consent are read through this at the moment the panel asks, so they follow routeMode_
// and consent_ without new hooks. The projectFacts hook is left unset here; the last phase adds it
// to its own copy.
ProjectTriagePanel::Hooks SmokeTriageScenario::RouteHooks() {
  ProjectTriagePanel::Hooks hooks;
  hooks.route = [this] {
    // Only mode 2 yields a usable route. Any other value gives a default-made one, which the fifth
    // phase uses with mode 0 to get the "no route" message.
    if (routeMode_ != 2) return AssistantRoute();
    AssistantRoute route = ScriptedAssistantRoute();  // never reached: the script answers
    route.device = "smoke-device";
    return route;
  };
  hooks.hasConsent = [this] { return consent_; };
  // A local copy lets the lambda capture the shared script rather than this, so making a transport
  // does not depend on the scenario object.
  std::shared_ptr<TriageScript> script = script_;
  hooks.makeTransport = [script]() -> std::unique_ptr<IAssistantTransport> {
    return std::make_unique<Transport>(script);
  };
  return hooks;
}

// Builds a new panel each time, as if the project were reopened: nothing stays in memory, so a
// study shown afterwards was read from the folder. Mode and consent are set before Update because
// the hooks read them during that call. The folder, facts and images are kept in members, as Step
// passes the same ones again on each call.
void SmokeTriageScenario::StartAnalysis(const fs::path& folder, bool oriented, int routeMode, bool consent) {
  routeMode_ = routeMode;
  consent_ = consent;
  panel_ = std::make_unique<ProjectTriagePanel>();
  folder_ = folder;
  facts_ = oriented ? BlockFacts() : NoBlockFacts();
  images_ = oriented ? folder / "images" : fs::path();
  panel_->Update(folder_, facts_, images_, BuildActivityCatalogue(), RouteHooks());
}

// Failures are only counted, never taken back; the verdict is formed from the count after the last
// phase. The detail is logged for a pass too.
void SmokeTriageScenario::Check(const std::string& label, bool outcome, const std::string& detail) {
  LogInfo("[smoke-triage] %s: %s%s%s", label.c_str(), outcome ? "PASS" : "FAIL", detail.empty() ? "" : " - ",
          detail.c_str());
  if (!outcome) ++failures_;
}

// Only asks for the picture by leaving its path in screenshotRequest. The next Step clears it, so
// the caller has to take it up between two steps, and one step can ask for one picture.
void SmokeTriageScenario::Shot(const std::string& name) {
  const fs::path path = work_ / (name + ".bmp");
  screenshotRequest = PathToUtf8(path);
  LogInfo("[smoke-triage] %s", screenshotRequest.c_str());
}

// Restarts the clock that WaitOver measures, so each sub-step has its own wait.
void SmokeTriageScenario::EnterSubState(int n) {
  subState_ = n;
  subStart_ = std::chrono::steady_clock::now();
}

// Over once the panel has no job and more than 0.6 s have passed, so a panel that is idle right
// after its start is not taken for one that has finished. A job still running after 20 s ends the
// wait as well, and the checks then judge whatever is there; with noTimeout that second way out is
// closed.
bool SmokeTriageScenario::WaitOver(bool noTimeout) {
  const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - subStart_).count();
  if (panel_ && !panel_->job && w > 0.6) return true;
  return !noTimeout && w > 20.0;
}

void SmokeTriageScenario::NextPhase() {
  ++phase_;
  EnterSubState(0);
}

// Returns false while there is more to do and true at the end, and again on each call after it. A
// call does at most one thing: start a phase, go on waiting, or check and move on.
bool SmokeTriageScenario::Step(AppShell&) {
  screenshotRequest.clear();
  if (ended_) return true;
  const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - subStart_).count();
  const std::string language = TriageLanguageName(ActiveLanguage());
  const fs::path p = work_ / "projects";
  // The panel's per-frame update, as the program's own triage panel gets it.
  if (panel_) panel_->Update(folder_, facts_, images_, BuildActivityCatalogue(), RouteHooks());

  if (subState_ == 0) {
    switch (phase_) {
      case 0: {
        if (w < 1.0) return false;
        std::error_code ec;
        // A study left by an earlier run would be read instead of asked for, and the count of
        // exactly one request would fail. The error_code forms keep a failed file operation from
        // throwing out of the step.
        fs::remove_all(p, ec);
        fs::create_directories(p / "empty", ec);
        script_->Set(TriageScript::Mode::Answer, ScriptedEmptyFolderAnswer());
        StartAnalysis(p / "empty", false, 2, true);
        break;
      }
      case 1:
        // The same arguments as before, with the script still ready to answer: a request sent by
        // mistake would raise the count to 2.
        StartAnalysis(p / "empty", false, 2, true);
        break;
      case 2:
        // Written before the new panel is built. Folder, facts and the empty images path are those
        // of the first phase, so the file on disk is the only difference by which the study can be
        // found old.
        WriteTextFile(p / "empty" / "images" / "IMG_0001.tif", "x");
        StartAnalysis(p / "empty", false, 2, true);
        break;
      case 3: {
        // Four files, to agree with the 4 oriented images of BlockFacts. Their content is a single
        // letter; the check looks for the file extensions in the request.
        for (int i = 1; i <= 4; ++i) WriteTextFile(p / "oriented" / "images" / ("IMG_000" + std::to_string(i) + ".tif"), "x");
        WriteTextFile(p / "oriented" / "block" / "block.json", "{}");
        WriteTextFile(p / "oriented" / "cad" / "drawing.dxf", "0\nEOF\n");
        std::error_code ec;
        fs::create_directories(p / "oriented" / "settings", ec);
        // The script is set before StartAnalysis, whose Update may already begin the job.
        script_->Set(TriageScript::Mode::Answer, ScriptedOrientedBlockAnswer());
        StartAnalysis(p / "oriented", true, 2, true);
        break;
      }
      case 4: {
        std::error_code ec;
        fs::create_directories(p / "no_route", ec);
        // Route missing but consent given; the next phase turns this round. Each thus tests one
        // obstacle alone.
        StartAnalysis(p / "no_route", false, 0, true);
        break;
      }
      case 5: {
        std::error_code ec;
        fs::create_directories(p / "no_consent", ec);
        StartAnalysis(p / "no_consent", false, 2, false);
        break;
      }
      case 6: {
        std::error_code ec;
        fs::create_directories(p / "not_json", ec);
        script_->Set(TriageScript::Mode::Apology);
        StartAnalysis(p / "not_json", false, 2, true);
        break;
      }
      case 7: {
        std::error_code ec;
        fs::create_directories(p / "refused", ec);
        script_->Set(TriageScript::Mode::Refused);
        StartAnalysis(p / "refused", false, 2, true);
        break;
      }
      case 8:
        // Leaves the Refused mode of the phase before. The folder still holds the study of the
        // fourth phase, so the new request has to be forced below.
        script_->Set(TriageScript::Mode::Answer, ScriptedOrientedBlockAnswer());
        StartAnalysis(p / "oriented", true, 2, true);
        break;
      default:
        break;
    }
    EnterSubState(1);
    return false;
  }

  // The phases without route or consent should start no job, so they need only the short wait.
  // Past this line panel_ is set, since sub-step 0 of every phase builds one.
  if (!WaitOver(phase_ == 4 || phase_ == 5)) return false;
  ProjectTriagePanel& panel = *panel_;
  const int count = script_->RequestCount();
  const std::string last = script_->LastRequest();
  // With exceptions off, unreadable text gives a discarded value that is not an object, so the
  // checks fail instead of the parse throwing. In a phase that sends nothing this is still the
  // request of an earlier one.
  const json request = json::parse(last, nullptr, false);
  switch (phase_) {
    case 0: {
      // The count is never reset: 1 from here through the third phase, then 2 from the fourth
      // through the sixth.
      Check("1 the first analysis of the empty folder sent exactly one request", count == 1, "");
      const bool feature = request.is_object() && request.contains("qv3d") && request["qv3d"].is_object() &&
                           request["qv3d"].value("feature", "") == "project-triage" &&
                           request["qv3d"].value("product", "") == "lumetra";
      Check("1 the request is the project-triage feature of Lumetra", feature, last.substr(0, 200));
      Check("1 the answer is asked in the interface language", Has(Content(request, 0), "Write every text in " + language),
            language);
      const std::string user = Content(request, 1);
      // Content gives the decoded text, so the quotes around the folder name are plain here; in
      // the raw request they would be escaped. The size limit is on the whole request.
      Check("1 the request carries the inventory and the activities, no image data",
            Has(user, "INVENTORY") && Has(user, "\"empty\"") && Has(user, "aerial_triangulation") && last.size() < 60000,
            std::to_string(last.size()) + " bytes");
      const auto& a = panel.analysis;
      // The sizes are tested before the first elements are read, and && stops at the first
      // failure, so a short answer fails the check without indexing past the end.
      Check("1 the answer read: two proposals, the invented activity dropped",
            panel.hasAnalysis && a.proposals.size() == 2 && a.proposals[0].activity == "import_orientation" &&
                !a.warnings.empty() && Has(a.warnings[0], "auto_roofs"),
            std::to_string(a.proposals.size()) + " proposals");
      Check("1 not possible and missing data kept", a.notPossible.size() == 1 && a.missingData.size() == 1, "");
      // The next two phases rely on this file: it is the study they expect to find kept.
      Check("1 the study kept in settings/project_triage.json", fs::exists(p / "empty" / "settings" / "project_triage.json"),
            "");
      Check("1 no error shown", panel.errorText.empty(), panel.errorText);
      Shot("1_empty");
      break;
    }
    case 1:
      Check("2 reopened: the kept study read, nothing asked",
            panel.hasAnalysis && count == 1 && panel.analysis.proposals.size() == 2, "");
      Check("2 reopened unchanged: the study is not old", !panel.stale, "");
      break;
    case 2:
      Check("3 a folder of images added: the kept study is old, nothing asked",
            panel.hasAnalysis && panel.stale && count == 1, "");
      Shot("3_stale");
      break;
    case 3: {
      const auto& a = panel.analysis;
      Check("4 oriented block: one more request", count == 2, "");
      Check("4 the facts of the block and the folders sent",
            Has(last, "orientedImages") && Has(last, "EPSG:32633") && Has(last, ".tif") && Has(last, ".dxf"), "");
      Check("4 three proposals, the choices with their recommended option",
            a.proposals.size() == 3 && a.proposals[1].choices.size() == 2 &&
                a.proposals[1].choices[0].options.size() == 2 && !a.proposals[1].choices[0].recommended.empty(),
            std::to_string(a.proposals.size()) + " proposals");
      Check("4 nothing dropped", a.warnings.empty(), "");
      const fs::path text = work_ / "4_oriented_analysis.txt";
      std::string error;
      const bool saved = panel.SaveAsText(text, &error);
      std::ifstream in(text, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // In English the line sought is "  (x) half" with a Windows line end. The guard is there so
      // that a short analysis is not indexed; such a one has already failed the check of the
      // proposals.
      const std::string picked = a.proposals.size() >= 2 && !a.proposals[1].choices.empty()
                                     ? "  (x) " + a.proposals[1].choices[0].recommended + "\r\n"
                                     : "?";
      const std::string reason = a.notPossible.empty() ? "?" : ": " + a.notPossible[0].why + "\r\n";
      // Searching backwards from position 0 tests the beginning only, so the three mark bytes must
      // come first. Two carriage returns in a row would mean that text already ended Windows style
      // went through a stream that converts line ends again.
      Check("4 the analysis saved as text: UTF-8 with its mark, Windows line ends, the summary, the recommended choice picked, the work less suited",
            saved && bytes.rfind("\xEF\xBB\xBF", 0) == 0 && Has(bytes, a.summary + "\r\n") && Has(bytes, picked) &&
                Has(bytes, reason) && Has(bytes, "\n") && !Has(bytes, "\r\r"),
            saved ? PathToUtf8(text) : error);
      Shot("4_oriented");
      break;
    }
    case 4:
      // Compared with the translated text itself, so the check holds in whichever language the run
      // uses.
      Check("5 no route to Velmo: said, nothing asked",
            panel.errorText == Translate("lmtr.triage.no_route") && count == 2 && !panel.hasAnalysis, panel.errorText);
      Shot("5_no_route");
      break;
    case 5:
      Check("6 no consent: nothing asked, no error", count == 2 && !panel.hasAnalysis && panel.errorText.empty(), "");
      Shot("6_consent");
      break;
    case 6:
      // The scripted apology arrives with status 200, so the failure has to come from reading it.
      // The raw text is kept under another name, and no study may appear that a later opening
      // would take as valid.
      Check("8 an answer that is not JSON: said, the raw answer kept, no study written",
            Has(panel.errorText, "no JSON") && !panel.hasAnalysis &&
                fs::exists(p / "not_json" / "settings" / "project_triage_raw.txt") &&
                !fs::exists(p / "not_json" / "settings" / "project_triage.json"),
            panel.errorText);
      break;
    case 7:
      // The status number is the only part of the refusal expected in the message; the phrase from
      // the body must not reach the user.
      Check("9 the service refused: our words, not the service's",
            panel.errorText == TranslateFormat("lmtr.triage.server_error_fmt", 400) &&
                !Has(panel.errorText, kServicePhrase) && !panel.hasAnalysis,
            panel.errorText);
      Shot("9_service_refused");
      break;
    case 8:
      // This phase waits twice. Sub-step 1 comes when the reopened panel is idle: it notes the
      // count, then starts a new job with the extra hook. The count is noted rather than written
      // as a number because the two phases before also send requests, which no check counts.
      if (subState_ == 1) {
        savedCount_ = count;
        ProjectTriagePanel::Hooks hooks = RouteHooks();
        hooks.projectFacts = [] { return FactsReadNow(); };
        panel.StartJob(true, hooks);
        // Starts the clock afresh, so the job just begun gets its own wait, and the check below
        // runs in a later step.
        EnterSubState(2);
        return false;
      }
      Check("10 analyse again: the facts read now, the measured points and the dense cloud sent",
            count == savedCount_ + 1 && Has(last, "measuredGroundPoints") && Has(last, "denseClouds") &&
                panel.hasAnalysis,
            "");
      break;
    default:
      break;
  }
  NextPhase();
  // Phases run from 0 to 8, so 9 means all are done. The verdict is set only here, and the panel
  // goes first, as its hooks point back to this object.
  if (phase_ > 8) {
    ended_ = true;
    panel_.reset();
    verdict = failures_ == 0;
    LogInfo("[smoke-triage] language %s: %s", ActiveLanguage().c_str(), verdict ? "PASS" : "FAIL");
    return true;
  }
  return false;
}

}  // namespace lumetra::selftest
