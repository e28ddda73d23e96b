// The project triage window: its state, its jobs and its drawing.
#include "app/assistant/project_triage_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "app/assistant/learn_format.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/panel_places.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/atomic_file.h"
#include "base/read_file.h"
#include "base/worker.h"

namespace lumetra {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Keeps the triage window in step with the open project and draws it. Update reacts to a new
// folder by loading its saved analysis and starting a job: a fingerprint check if one was loaded,
// a full analysis otherwise. StartJob copies the panel's inputs into a shared job for a worker
// thread, and TakeFinishedJob, called from Update, moves the results back, so panel state is not
// touched by the worker. Draw shows the analysis, records the user's picks by proposal and choice
// index, and returns the id of an activity to open. The analysis and those picks must be replaced
// together.
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

// The triage's own files hold a few kilobytes; one larger than this, from a
// project made elsewhere, is refused before it is read, as unreadable.
constexpr uint64_t kTriageFileMaxBytes = 16u << 20;

// A file of the triage: opened is false only when it is not there; one that
// cannot be read or is too large gives no text.
std::string ReadWhole(const fs::path& file, bool* opened) {
  // An error from the existence test counts as "there", so a file that cannot be examined is
  // reported as unreadable instead of being taken for a first visit.
  std::error_code ec;
  *opened = fs::exists(file, ec) || ec;
  std::string bytes;
  if (!*opened || !base::ReadFile(file, bytes, kTriageFileMaxBytes)) return {};
  return bytes;
}

// Refers to the item drawn last, so it must directly follow its button.
void Tooltip(const char* key) {
  if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", Translate(key));
}

}  // namespace

// Rebuilds the picks to match the analysis: chosen[i][c] is the option index for choice c of
// proposal i. Must run whenever the analysis is replaced, since the drawing indexes both in
// parallel.
void ProjectTriagePanel::ResetChosen() {
  chosen.clear();
  for (const TriageProposal& p : analysis.proposals) {
    std::vector<int> picks;
    for (const TriageChoice& c : p.choices) {
      // The first option is the default when the recommended text equals none of them. With
      // options "10 cm", "20 cm", "50 cm", a recommendation of "20 cm" gives 1, while "about 20
      // cm" gives 0.
      int index = 0;
      for (size_t i = 0; i < c.options.size(); ++i) {
        if (c.options[i] == c.recommended) index = static_cast<int>(i);
      }
      picks.push_back(index);
    }
    chosen.push_back(std::move(picks));
  }
}

// Falls back to the id itself, which a saved analysis needs when it names an activity the present
// catalogue lacks.
std::string ProjectTriagePanel::Label(const std::string& activity) const {
  for (const ActivityEntry& a : activities) {
    if (a.id == activity) return a.name;
  }
  return activity;
}

void ProjectTriagePanel::Update(const fs::path& newFolder, const json& newFacts, const fs::path& newImages,
                                std::vector<ActivityEntry> catalogue, const Hooks& hooks) {
  // Comes before the folder changes, so that a job already finished for the previous project is
  // still accepted and saved there.
  TakeFinishedJob();
  // Facts, images folder and catalogue are taken over when the folder changes; on the other calls
  // they are ignored.
  if (SameFolder(newFolder, folder)) return;
  folder = newFolder;
  hasAnalysis = stale = false;
  analysis = TriageAnalysis();
  chosen.clear();
  errorText.clear();
  // No project is open: the window closes and nothing is loaded or started.
  if (folder.empty()) {
    open = false;
    return;
  }
  facts = newFacts;
  imagesFolder = newImages;
  activities = std::move(catalogue);
  const fs::path saved = TriageAnalysisPath(folder);
  bool opened = false;
  const std::string text = ReadWhole(saved, &opened);
  if (opened) {
    const json value = json::parse(text, nullptr, false);
    TriageAnalysis read;
    // An unreadable file is logged and then treated like a missing one, so the project gets a new
    // analysis.
    if (!value.is_discarded() && ReadTriageAnalysis(value, read)) {
      analysis = std::move(read);
      hasAnalysis = true;
      ResetChosen();
    } else {
      LogError("triage", "unreadable %s", PathText(saved).c_str());
    }
  }
  // The window opens even without consent, because that is where consent is asked for.
  open = focusRequest = true;
  // A loaded analysis needs just the local check of whether the folder has changed; without one
  // the full analysis is requested.
  if (hooks.hasConsent && hooks.hasConsent()) StartJob(!hasAnalysis, hooks);
}

// One job at a time: a call while one is pending does nothing. Everything the worker needs is
// copied into the job before the thread starts, so the panel may change its own fields meanwhile.
void ProjectTriagePanel::StartJob(bool isAnalysis, const Hooks& hooks) {
  if (job || folder.empty()) return;
  // Facts may have changed since the folder was opened, so they are asked for again, here on the
  // panel's thread.
  if (hooks.projectFacts) facts = hooks.projectFacts();
  auto j = std::make_shared<Job>();
  j->folder = folder;
  j->facts = facts;
  j->imagesFolder = imagesFolder;
  j->activities = activities;
  j->isAnalysis = isAnalysis;
  j->savedFingerprint = hasAnalysis ? analysis.fingerprint : std::string();
  j->language = TriageLanguageName(ActiveLanguage());
  // Route and transport matter to an analysis alone; a check works without any service.
  if (isAnalysis) {
    j->route = hooks.route ? hooks.route() : AssistantRoute();
    j->makeTransport = hooks.makeTransport;
    // Kind 0 means there is no route. Returning before the job member is set leaves the panel idle
    // with a reason to show, and a later call can try again.
    if (j->route.kind == 0) {
      const std::string reason = hooks.noRouteReason ? hooks.noRouteReason() : std::string();
      errorText = reason.empty() ? Translate("lmtr.triage.no_route") : reason;
      LogError("triage", "no route to Velmo: the analysis is not sent");
      return;
    }
  }
  j->startTime = MonotonicSeconds();
  // Set before the thread starts, so a refused start is finished through the same path as a normal
  // job.
  job = j;
  errorText.clear();
  LogInfo("[triage] %s started, %zu activities offered", isAnalysis ? "Velmo analysis" : "fingerprint check",
          activities.size());
  // The lambda holds its own reference to the job, not to the panel.
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached("triage", [j] { RunTriageJob(j); });
  if (!started) {
    // Without a thread the job is finished at once with the reason, so the
    // panel never waits for it.
    LogThreadRefused("triage", isAnalysis ? "the Velmo analysis" : "the fingerprint check", started.message());
    j->error = Translate("lmtr.thread.refused");
    j->done.store(true);
  }
}

// Takes over a job's results once its done flag is seen; until then the result fields belong to
// the worker. The raw answer is written to disk before the error is examined, so a reply that
// could not be parsed remains available for inspection.
void ProjectTriagePanel::TakeFinishedJob() {
  if (!job || !job->done.load()) return;
  // Empties the slot first, so every return below leaves the panel free to start another job.
  std::shared_ptr<Job> j = std::move(job);
  job.reset();
  // The project changed while the job ran: its result is dropped, or it would be shown and saved
  // under the wrong folder.
  if (!SameFolder(j->folder, folder)) return;
  if (!j->isAnalysis) {
    stale = j->stale;
    LogInfo("[triage] saved analysis %s", stale ? "is stale" : "is current");
    return;
  }
  (void)base::WriteFileAtomic(TriageRawAnswerPath(folder), j->rawAnswer);
  if (!j->error.empty()) {
    const std::string& e = j->error;
    // "server:" is 7 characters, so "server:503" has its digits from index 7 and gives 503. With
    // nothing or a non-digit after the colon, the text is shown through the general error message.
    bool server = e.rfind("server:", 0) == 0 && e.size() > 7;
    for (size_t i = 7; server && i < e.size(); ++i) server = e[i] >= '0' && e[i] <= '9';
    errorText = server ? TranslateFormat("lmtr.triage.server_error_fmt", std::atoi(e.c_str() + 7))
                       : TranslateFormat("lmtr.triage.error_fmt", e.c_str());
    LogError("triage", "step=ai reason=%s status=%ld", e.c_str(), j->httpStatus);
    // Returns with the previous analysis untouched, and Draw then shows it together with the
    // message that the new run failed.
    return;
  }
  analysis = std::move(j->analysis);
  hasAnalysis = true;
  stale = false;
  // After the move, since the picks are built from the new proposals.
  ResetChosen();
  const fs::path saved = TriageAnalysisPath(folder);
  // A failed save is logged and no more: the analysis stays usable in the window for this session.
  if (!base::WriteFileAtomic(saved, WriteTriageAnalysis(analysis).dump(1, ' ', false, json::error_handler_t::replace)))
    LogError("triage", "step=save reason=cannot write %s", PathText(saved).c_str());
  LogInfo("[triage] Velmo is done in %.0f s: %zu proposals, %zu less suited, %zu warnings",
          MonotonicSeconds() - j->startTime, analysis.proposals.size(), analysis.notPossible.size(),
          analysis.warnings.size());
}

// Stores the picks made for one proposal in the project's choices file and returns the activity id
// for the caller to open. An index out of range returns an empty string and writes nothing.
std::string ProjectTriagePanel::OpenProposal(size_t index) {
  if (index >= analysis.proposals.size()) return {};
  const TriageProposal& p = analysis.proposals[index];
  json picks = json::object();
  for (size_t c = 0; c < p.choices.size(); ++c) {
    // -1 marks a choice without a recorded pick; it fails the range test below, and the question
    // is then left out of the file.
    const int pick = index < chosen.size() && c < chosen[index].size() ? chosen[index][c] : -1;
    if (pick >= 0 && static_cast<size_t>(pick) < p.choices[c].options.size())
      picks[p.choices[c].question] = p.choices[c].options[static_cast<size_t>(pick)];
  }
  const fs::path file = TriageChoicesPath(folder);
  bool opened = false;
  // The file maps activity ids to question and answer pairs, such as {"contours": {"Interval?": "1
  // m"}}. It is read first so that replacing this activity's entry keeps those of the others. A
  // missing file starts as an empty object.
  json all = json::parse(ReadWhole(file, &opened), nullptr, false);
  if (!all.is_object()) all = json::object();
  all[p.activity] = picks;
  (void)base::WriteFileAtomic(file, all.dump(2, ' ', false, json::error_handler_t::replace));
  LogInfo("[triage] open %s choices=%s", p.activity.c_str(),
          picks.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  return p.activity;
}

// Builds the report with plain "\n" line ends; SaveAsText turns them into the file's form. It
// mirrors what the window shows, including the picks as they stand at the moment.
std::string ProjectTriagePanel::ComposeText() const {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line(std::string("Lumetra - ") + Translate("lmtr.triage.title"));
  std::string whole = PathText(folder);
  for (char& c : whole) {
    if (c == '/') c = '\\';
  }
  // A folder written with a trailing separator has an empty file name, so its parent supplies the
  // name.
  fs::path named = folder;
  if (!named.has_filename()) named = named.parent_path();
  line(TranslateFormat("lmtr.triage.text_project_fmt", PathText(named.filename()).c_str(), whole.c_str()));
  char date[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  line(TranslateFormat("lmtr.triage.text_date_fmt", date));
  // The exported text carries the stale notice too, so a reader knows the folder has changed since
  // the analysis.
  if (stale) line(Translate("lmtr.triage.stale"));
  line("");
  line(analysis.summary);
  for (size_t i = 0; i < analysis.proposals.size(); ++i) {
    const TriageProposal& p = analysis.proposals[i];
    line("");
    line("== " + Label(p.activity) + " ==");
    if (!p.why.empty()) line(p.why);
    if (!p.products.empty()) line(std::string(Translate("lmtr.triage.products")) + ": " + Join(p.products, ", "));
    for (size_t c = 0; c < p.choices.size(); ++c) {
      line(p.choices[c].question);
      // With pick 1 among the options A and B, the lines read "  ( ) A" and "  (x) B". Without a
      // pick, -1 matches no option and none is marked.
      const int pick = i < chosen.size() && c < chosen[i].size() ? chosen[i][c] : -1;
      for (size_t o = 0; o < p.choices[c].options.size(); ++o)
        line((static_cast<int>(o) == pick ? "  (x) " : "  ( ) ") + p.choices[c].options[o]);
    }
  }
  if (!analysis.notPossible.empty()) {
    line("");
    line(TranslateFormat("lmtr.triage.not_suitable_fmt", static_cast<int>(analysis.notPossible.size())));
    for (const TriageUnsuitable& u : analysis.notPossible) line("- " + Label(u.activity) + ": " + u.why);
  }
  if (!analysis.missingData.empty()) {
    line("");
    line(Translate("lmtr.triage.missing"));
    for (const std::string& m : analysis.missingData) line("- " + m);
  }
  return out;
}

// Writes the report as UTF-8 text. On failure the optional error receives either the reason that
// there is no analysis or just the file's path, which the caller places in its own message.
bool ProjectTriagePanel::SaveAsText(const fs::path& file, std::string* error) {
  if (!hasAnalysis) {
    if (error) *error = Translate("lmtr.triage.text_nothing");
    return false;
  }
  const std::string text = ComposeText();
  // The UTF-8 byte order mark lets Windows editors recognize the encoding. Each "\n" below gets a
  // "\r" before it, so "a\nb\n" grows from 4 to 6 bytes, 9 with the mark.
  std::string bytes = "\xEF\xBB\xBF";
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  if (!base::WriteFileAtomic(file, bytes)) {
    if (error) *error = PathText(file);
    return false;
  }
  return true;
}

void ProjectTriagePanel::OnSaveTextChosen(const Win32FileDialogDeferredResult& result) {
  // Any other result, such as one without a path, leaves the last save message on screen.
  if (result.kind != 1 || !result.path) return;
  std::string error;
  if (SaveAsText(*result.path, &error)) {
    saveMessage = TranslateFormat("lmtr.triage.saved_fmt", PathText(*result.path).c_str());
    LogInfo("[triage] analysis saved as text: %s", saveMessage.c_str());
  } else {
    saveMessage = TranslateFormat("lmtr.triage.save_failed_fmt", error.c_str());
    LogError("triage", "analysis not saved as text: %s", saveMessage.c_str());
  }
}

// Draws the window and returns the id of the activity to open, or an empty string. The optional
// section is drawn at the top and may supply that id itself; a button pressed further down in the
// same frame replaces it.
std::string ProjectTriagePanel::Draw(const std::vector<std::string>& openable, const Hooks& hooks,
                                     const std::function<std::string()>& dataGraphSection) {
  if (!open || folder.empty()) return {};
  // While a modal popup is up the window waits: the interface library cannot
  // create and focus a new window behind a modal of another begin stack.
  if (ImGui::GetTopMostPopupModal() != nullptr) return {};
  auto canOpen = [&openable](const std::string& id) {
    for (const std::string& o : openable) {
      if (o == id) return true;
    }
    return false;
  };
  const float font = ImGui::GetFontSize();
  // A first opening fits the window between its default place (60 px in from
  // the corner) and the status bar, so a small screen keeps the bar in view.
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // 60 is the default offset and 8 a margin. With a viewport 800 wide and a 16 px font, the room
  // is 732, less than the wished 52 * 16 = 832, so 732 is used. The outer maximum keeps at least
  // 20 font sizes even if that exceeds the room.
  const float roomX = viewport->Size.x - 60 - 8;
  const float roomY = viewport->Size.y - 60 - ImGui::GetFrameHeight() - 8;
  ImGui::SetNextWindowSize(ImVec2(std::max(20 * font, std::min(52 * font, roomX)),
                                  std::max(12 * font, std::min(40 * font, roomY))),
                           ImGuiCond_FirstUseEver);
  if (dataGraphSection) ImGui::SetNextWindowSizeConstraints(ImVec2(40 * font, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (showAs_ == ShowAs::Folded) {
    // Its title row only, over the command line's: the plan stays clear.
    const float width = std::max(20 * font, std::min(52 * font, roomX));
    const PanelPlace place = FoldedNoticePlace(CurrentWorkArea(), width);
    ImGui::SetNextWindowCollapsed(true, ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImVec2(place.x, place.y), ImGuiCond_Always);
    // A folded notice must not take the keyboard focus from the drawing.
    focusRequest = false;
  } else if (showAs_ == ShowAs::Unfolded) {
    ImGui::SetNextWindowCollapsed(false, ImGuiCond_Always);
  }
  // The request holds for one frame. Left set, it would force the folded state and position again
  // in each frame and the user could not unfold or move the window.
  showAs_ = ShowAs::AsItWas;
  if (focusRequest) {
    ImGui::SetNextWindowFocus();
    focusRequest = false;
  }
  // ImGui takes the window's identity from the part after "###", so position and size survive a
  // change of the interface language.
  const std::string title = std::string(Translate("lmtr.triage.title")) + "###ProjectTriage";
  std::string result;
  // Begin returns false for a folded or fully clipped window, and End is still required then.
  if (!ImGui::Begin(title.c_str(), &open)) {
    ImGui::End();
    return {};
  }
  if (dataGraphSection) {
    result = dataGraphSection();
    ImGui::Separator();
    ImGui::TextDisabled("%s", Translate("lmtr.graph.ai_head"));
  }
  const bool consent = hooks.hasConsent && hooks.hasConsent();
  if (job) {
    ImGui::TextDisabled("%s", TranslateFormat(job->isAnalysis ? "lmtr.triage.running_fmt" : "lmtr.triage.checking_fmt",
                                              MonotonicSeconds() - job->startTime));
  } else if (consent && (hasAnalysis || !errorText.empty())) {
    if (ImGui::SmallButton(Translate("lmtr.triage.reanalyze"))) StartJob(true, hooks);
    Tooltip("lmtr.triage.reanalyze_tip");
  }
  // StartJob may have set the job just above, so the test also hides this button in that same
  // frame.
  if (hasAnalysis && !job) {
    // Joins the row of the re-analyze button, which is drawn in this state only with consent;
    // without it there is nothing to line up with.
    if (consent) ImGui::SameLine();
    if (ImGui::SmallButton(Translate("lmtr.triage.save_text"))) {
      FileDialogRequest request;
      request.kind = FileDialogKind::SaveFile;
      request.title = Translate("lmtr.triage.save_title");
      request.filters = FileDialogFilterText({{"Text", "*.txt"}});
      request.defaultExtension = "txt";
      request.initialFolder = folder;
      fs::path named = folder;
      if (!named.has_filename()) named = named.parent_path();
      request.defaultFileName = named.filename();
      request.defaultFileName += "_analysis.txt";
      // The answer arrives later through the callback, which holds a plain pointer to the panel,
      // so the panel must outlive the pending dialog.
      RequestFileDialog(request, nullptr, [this](const Win32FileDialogDeferredResult& r) { OnSaveTextChosen(r); });
    }
    Tooltip("lmtr.triage.save_text_tip");
    if (!saveMessage.empty()) ImGui::TextDisabled("%s", saveMessage.c_str());
  }
  ImGui::PushTextWrapPos(0.0f);
  if (!consent) {
    ImGui::TextDisabled("%s", Translate("lmtr.triage.consent"));
    // The button is evaluated first, so it is drawn even when no hook is set to receive the
    // consent.
    if (ImGui::Button(Translate("lmtr.triage.consent_accept")) && hooks.giveConsent) {
      hooks.giveConsent();
      // Consent was what held back the job in Update, so the same choice between check and full
      // analysis is made here.
      StartJob(!hasAnalysis, hooks);
    }
  }
  if (!errorText.empty() && !hasAnalysis)
    ImGui::TextColored(ImVec4(0.95f, 0.45f, 0.40f, 1.0f), "%s", errorText.c_str());
  if (hasAnalysis) {
    if (stale) ImGui::TextColored(ImVec4(0.95f, 0.75f, 0.35f, 1.0f), "%s", Translate("lmtr.triage.stale"));
    ImGui::TextUnformatted(analysis.summary.c_str());
    // The loop below indexes the picks without a bounds test, so their count must equal that of
    // the proposals first.
    if (chosen.size() != analysis.proposals.size()) ResetChosen();
    for (size_t i = 0; i < analysis.proposals.size(); ++i) {
      const TriageProposal& p = analysis.proposals[i];
      // The buttons carry the same label in every proposal; the index pushed here keeps their
      // ImGui ids apart. Choices and options below do the same, as their texts may repeat.
      ImGui::PushID(static_cast<int>(i));
      ImGui::Spacing();
      ImGui::Separator();
      ImGui::TextUnformatted(Label(p.activity).c_str());
      ImGui::SameLine(0.0f, font);
      if (canOpen(p.activity)) {
        if (ImGui::SmallButton(Translate("lmtr.triage.open"))) result = OpenProposal(i);
        Tooltip("lmtr.triage.open_tip");
      } else {
        ImGui::TextDisabled("%s", Translate("lmtr.triage.not_now"));
      }
      // Texts from the answer are passed as arguments, not as the format, so a percent sign in
      // them is printed as it stands.
      ImGui::TextDisabled("%s", p.why.c_str());
      if (!p.products.empty())
        ImGui::Text("%s: %s", Translate("lmtr.triage.products"), Join(p.products, ", ").c_str());
      // The radio buttons write straight into these elements through a pointer, so each must exist
      // before its row is drawn.
      if (chosen[i].size() != p.choices.size()) chosen[i].resize(p.choices.size(), 0);
      for (size_t c = 0; c < p.choices.size(); ++c) {
        ImGui::PushID(static_cast<int>(c));
        ImGui::TextUnformatted(p.choices[c].question.c_str());
        ImGui::Indent(font);
        for (size_t o = 0; o < p.choices[c].options.size(); ++o) {
          if (o) ImGui::SameLine();
          ImGui::PushID(static_cast<int>(o));
          ImGui::RadioButton(p.choices[c].options[o].c_str(), &chosen[i][c], static_cast<int>(o));
          ImGui::PopID();
        }
        ImGui::Unindent(font);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    if (!analysis.notPossible.empty()) {
      ImGui::Spacing();
      // The part after "##" belongs to the tree node's id and is not displayed.
      const std::string head =
          std::string(TranslateFormat("lmtr.triage.not_suitable_fmt", static_cast<int>(analysis.notPossible.size()))) +
          "##TriageNo";
      if (ImGui::TreeNode(head.c_str())) {
        for (size_t i = 0; i < analysis.notPossible.size(); ++i) {
          const TriageUnsuitable& u = analysis.notPossible[i];
          ImGui::PushID(static_cast<int>(i));
          ImGui::BulletText("%s: %s", Label(u.activity).c_str(), u.why.c_str());
          if (canOpen(u.activity)) {
            ImGui::SameLine();
            // Returns the id directly, without OpenProposal: an unsuitable activity has no choices
            // to store.
            if (ImGui::SmallButton(Translate("map.open_anyway"))) result = u.activity;
          }
          ImGui::PopID();
        }
        // Called only when TreeNode returned true, as ImGui requires.
        ImGui::TreePop();
      }
    }
    if (!analysis.missingData.empty()) {
      ImGui::TextDisabled("%s", Translate("lmtr.triage.missing"));
      for (const std::string& m : analysis.missingData) ImGui::BulletText("%s", m.c_str());
    }
    // With an analysis on screen the error is shown as a failed rerun, since the content above
    // still comes from the earlier run.
    if (!errorText.empty()) {
      ImGui::Spacing();
      ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.30f, 1.0f), "%s",
                         TranslateFormat("lmtr.triage.rerun_failed", errorText.c_str()));
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::End();
  // Opening an activity closes the window, including when the id came from the section at the top.
  if (!result.empty()) open = false;
  return result;
}

}  // namespace lumetra
