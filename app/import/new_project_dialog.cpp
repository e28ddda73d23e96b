/*
 * Runs the modal wizard that turns dropped or picked files into an order to create a project. Draw
 * runs once a frame and goes from Pick through Working to Found; StartDetection gives the
 * recognition to a detached thread, PollWorkers takes its result into the members, and DrawFound
 * returns the order. Window and thread share a Work record held by both: the thread fills it and
 * sets done last, and the window sets cancelled when it loses interest. Dropped files wait in a
 * static queue, since the GLFW callback is a plain function without a dialog.
 */
#include "app/import/new_project_dialog.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <imgui.h>

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/text.h"
#include "base/worker.h"
#include "pg/import/crs.h"
#include "app/import/dataset_description.h"
#include "app/import/photo_import_dialog.h"
#include "pg/import/project_name.h"
#include "pg/import/read_dataset.h"
#include "pg/import/recognize_dataset.h"
#include "pg/import/summarize_block.h"
#include "pg/geoid.h"

namespace lumetra {
namespace {

namespace fs = std::filesystem;
using photoimport::RecognitionProblem;
using K = photoimport::RecognitionProblemKind;

const ImVec4 kGrey(0.62f, 0.66f, 0.71f, 1.0f);
const ImVec4 kAmber(1.0f, 0.78f, 0.30f, 1.0f);
const ImVec4 kRed(1.0f, 0.45f, 0.42f, 1.0f);
const ImVec4 kHeadline(111 / 255.0f, 245 / 255.0f, 228 / 255.0f, 1.0f);

// Guards the queue below; touch the queue only with this lock held. Both are function statics,
// built at first use, so the order in which globals are initialised does not matter.
std::mutex& DropMutex() {
  static std::mutex m;
  return m;
}
std::vector<fs::path>& DropQueue() {
  static std::vector<fs::path> q;
  return q;
}

// Reads the preview of the request and summarises it into the work record.
void Describe(NewProjectDialog::Work& work, const photoimport::DatasetImportRequest& request, bool withAxisFlag) {
  const photoimport::DatasetPreview preview = photoimport::ReadDatasetPreview(request);
  // Only the recognition asks for this flag. A repeated summary leaves it alone, and PollWorkers
  // does not take it from such a job.
  if (withAxisFlag) work.axisRotationAssumed = preview.axisRotationAssumed;
  if (preview.block) {
    photoimport::SummaryOptions options;
    options.readExifDates = true;
    options.exifSeconds = 1.0;
    // The callback refers to the record without owning it; the worker's own shared pointer keeps
    // it alive for the whole call.
    options.stopRequested = [&work] { return work.cancelled.load(); };
    work.summary = photoimport::SummarizeBlock(*preview.block, options);
  } else {
    // Without a block the summary stays unset, and the message is what the window shows.
    work.readError = preview.message;
  }
}

// Runs a worker's body and then marks the job done, whatever the body met: a
// reader that throws ends the job with its message, never the program, and the
// window does not wait for a job that will never finish.
template <class Body>
void RunToTheEnd(NewProjectDialog::Work& work, Body&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    work.readError = e.what();
    LogError("new-project", "the dataset's work stopped: %s", e.what());
  } catch (...) {
    work.readError = "unknown failure";
    LogError("new-project", "the dataset's work stopped: unknown failure");
  }
  // This has to stay the last write: PollWorkers reads the results as soon as it sees done.
  work.done = true;
}

std::string JoinFirstFour(const RecognitionProblem& p) {
  std::string out;
  for (size_t i = 0; i < p.args.size() && i < 4; ++i) out += (i ? "; " : "") + p.args[i];
  // Five arguments or more give "a; b; c; d; ...", so a long list cannot flood the window.
  if (p.args.size() >= 5) out += "; ...";
  return out;
}

// An argument that is not there reads as empty text, so a problem reported with fewer arguments
// leaves a gap in its sentence and no access out of range.
std::string Arg(const RecognitionProblem& p, size_t i) { return i < p.args.size() ? p.args[i] : std::string(); }

}  // namespace

fs::path NewProjectDialog::DefaultProjectsFolder() {
  // The user's documents, as the desktop names them on Linux.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Documents" / "Lumetra";
  // Without a home, beside the working folder; a working folder that is gone
  // leaves the relative name.
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return (ec ? fs::path() : here) / "Lumetra Progetti";
}

// GLFW keeps the strings only until the callback returns, so they are copied into paths here.
// Nothing else happens in the callback; Draw takes the queue in its next pass.
void NewProjectDialog::OnFilesDropped(GLFWwindow*, int count, const char** paths) {
  std::lock_guard lock(DropMutex());
  for (int i = 0; i < count; ++i) DropQueue().emplace_back(paths[i]);
}

std::vector<fs::path> NewProjectDialog::TakeDroppedPaths() {
  std::lock_guard lock(DropMutex());
  std::vector<fs::path> out;
  // Swapping under the lock empties the queue, so each drop is handed out once.
  out.swap(DropQueue());
  return out;
}

std::string NewProjectDialog::RecognitionProblemMessage(const RecognitionProblem& p) {
  switch (p.kind) {
    case K::nothing: return Translate("lmtr.np.p.nothing");
    case K::ambiguous: return TranslateFormat("lmtr.np.p.ambiguous", JoinFirstFour(p).c_str());
    case K::no_images: return Translate("lmtr.np.p.no_images");
    case K::some_missing: return TranslateFormat("lmtr.np.p.some_missing", Arg(p, 0).c_str(), Arg(p, 1).c_str());
    case K::eo_ambiguous: return TranslateFormat("lmtr.np.p.eo_ambiguous", JoinFirstFour(p).c_str());
    case K::camera_missing: return TranslateFormat("lmtr.np.p.camera_missing", Arg(p, 0).c_str());
    case K::camera_ambiguous: return TranslateFormat("lmtr.np.p.camera_ambiguous", JoinFirstFour(p).c_str());
    case K::not_aligned: return TranslateFormat("lmtr.np.p.not_aligned", Arg(p, 0).c_str());
    case K::interior_missing: return TranslateFormat("lmtr.np.p.interior_missing", Arg(p, 0).c_str());
    case K::truncated: return TranslateFormat("lmtr.np.p.truncated", Arg(p, 0).c_str());
    case K::projects_skipped: return TranslateFormat("lmtr.np.p.projects_skipped", Arg(p, 0).c_str());
    case K::satellite: {
      // The second argument is a word that chooses the sentence, and the others fill it. A word
      // not listed here gets the rigorous-model text.
      const std::string word = Arg(p, 1);
      if (word == "single-scene") return TranslateFormat("lmtr.np.p.sat_single", Arg(p, 0).c_str(), Arg(p, 2).c_str());
      if (word == "images-missing")
        return TranslateFormat("lmtr.np.p.sat_images_missing", Arg(p, 0).c_str(), Arg(p, 2).c_str());
      if (word == "no-stereo") return TranslateFormat("lmtr.np.p.sat_nostereo", Arg(p, 0).c_str());
      return TranslateFormat("lmtr.np.p.sat_rigorous", Arg(p, 0).c_str(), Arg(p, 2).c_str());
    }
    case K::cancelled: return Translate("lmtr.np.p.cancelled");
  }
  // Reached by a kind without a case above. There is no default in the switch, so the compiler can
  // still warn about a missing one.
  return photoimport::ProblemText(p);
}

std::string NewProjectDialog::FolderRowText(const fs::path& folder, int count) {
  fs::path name = folder.filename();
  // A path that ends in a separator has an empty last part: for "/data/images/" the name comes
  // from the parent path, "images".
  if (name.empty()) name = folder.parent_path().filename();
  return TranslateFormat("lmtr.np.folder_row", name.c_str(), count);
}

void NewProjectDialog::Open(const fs::path& parent) {
  // No ImGui call is made here; openPending lets the next Draw open the popup inside its own
  // frame.
  open = true, openPending = true;
  // Creating by itself is asked for each opening (OpenWithInputs): a wizard
  // closed before it fired does not make the next project on its own.
  createWhenReady = false;
  step = Step::Pick;
  emptyProject = false;
  inputs.clear();
  LetGo(detection);
  LetGo(summaryJob);  // its result belongs to the previous recognition
  result = {};
  summary.reset();
  readError.clear();
  // -1 means that the question about heights has not been answered; 0 and 1 are the two answers.
  heightsChoice = -1;
  std::strcpy(crsText, "EPSG:");
  folder = parent.empty() ? DefaultProjectsFolder() : parent;
  name[0] = '\0';
  nameEdited = false;
  suggestedName.clear();
  // Paths dropped before this opening are thrown away, or the first Draw would start a detection
  // with them.
  TakeDroppedPaths();
}

void NewProjectDialog::OpenWithInputs(const fs::path& parent, std::vector<fs::path> paths, bool whenReady) {
  // Open must come first: it clears createWhenReady and returns to Pick, which the next two lines
  // then override.
  Open(parent);
  createWhenReady = whenReady;
  StartDetection(std::move(paths));
}

void NewProjectDialog::StartDetection(std::vector<fs::path> paths) {
  // The window keeps its own copy, to list while waiting and to suggest a name from; the original
  // is moved into the thread.
  inputs = paths;
  step = Step::Working;
  emptyProject = false;
  LetGo(detection);
  LetGo(summaryJob);
  auto work = std::make_shared<Work>();
  // Stored before the thread starts, while the lambda holds a second reference: the record
  // survives LetGo for as long as the worker needs it.
  detection = work;
  for (const fs::path& p : inputs) LogInfo("[new-project] input %s", p.c_str());
  const lumetra::base::Status started =
      lumetra::base::Worker::StartDetached("new project", [work, paths = std::move(paths)] {
        RunToTheEnd(*work, [&] {
          // RecognizeDataset gets the address of this function, so it has to live until that call
          // returns.
          const std::function<bool()> cancel = [&work] { return work->cancelled.load(); };
          work->result = photoimport::RecognizeDataset(paths, &cancel);
          if (work->result.ok && !work->cancelled) {
            // Changes the waiting text to the one that counts seconds. The preview is read only
            // for a recognised dataset that is still wanted.
            work->reading = true;
            Describe(*work, work->result.request, true);
          }
        });
      });
  // Without a thread nobody would set done, and the wizard would stay in Working.
  if (!started) EndRefused(*work, started, "the recognition of the dataset");
}

// Summarises the dataset again after a folder was ticked or unticked. Each click lets the previous
// job go, and the old summary stays on screen until PollWorkers takes the new one.
void NewProjectDialog::StartSummary() {
  LetGo(summaryJob);
  auto work = std::make_shared<Work>();
  summaryJob = work;
  const lumetra::base::Status started = lumetra::base::Worker::StartDetached(
      "new project", [work, request = photoimport::DatasetImportRequest(result.request)] {
        RunToTheEnd(*work, [&] { Describe(*work, request, false); });
      });
  if (!started) EndRefused(*work, started, "the summary of the dataset");
}

// Gathers the several-files and the single-path answers into one list; when it is empty, DrawPick
// starts nothing.
std::vector<fs::path> NewProjectDialog::PickedPaths(const Win32FileDialogDeferredResult& picked) {
  std::vector<fs::path> paths = picked.paths;
  if (picked.path) paths.push_back(*picked.path);
  return paths;
}

// Does not wait for the thread: it raises the flag and drops the window's reference. The worker
// ends on its own time and its result is read by nobody. No job at all is fine.
void NewProjectDialog::LetGo(std::shared_ptr<Work>& job) {
  if (job) job->cancelled = true;
  job.reset();
}

void NewProjectDialog::EndRefused(Work& work, const lumetra::base::Status& refusal, const char* what) {
  // Done at once, nothing found, and the window says why.
  LogThreadRefused("new-project", what, refusal.message());
  work.readError = Translate("lmtr.thread.refused");
  work.done = true;
}

// True when the project may be created under the typed name: the target does not exist, is an
// empty folder or is a file of zero bytes. The message may be null and is written only on refusal.
// DrawFound asks in each frame, so a folder that appears meanwhile is noticed.
bool NewProjectDialog::CheckName(std::string* message) const {
  const std::string text = name;
  const auto fail = [message](const char* key) {
    if (message) *message = Translate(key);
    return false;
  };
  if (text.empty()) return fail("lmtr.np.name_empty");
  // The name has to equal its own sanitised form; it is refused and not quietly changed.
  if (photoimport::SanitizeFileName(text) != text) return fail("lmtr.np.name_invalid");
  const fs::path target = folder / text;
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (ec) return true;  // the status cannot be told: the creation reports its own failure
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) {
    const bool empty = fs::is_empty(target, ec);
    // A folder whose content cannot be listed counts as taken.
    if (ec || !empty) return fail("lmtr.np.name_taken");
    return true;
  }
  const auto size = fs::file_size(target, ec);
  if (ec || size > 0) return fail("lmtr.np.name_taken");
  return true;
}

void NewProjectDialog::ApplyDefaultName() {
  // A name the user has typed is never replaced. Until then this runs again after a detection and
  // after a change of folder, as uniqueness depends on the folder.
  if (nameEdited) return;
  const std::string base = suggestedName.empty() ? std::string(Translate("lmtr.np.default_name")) : suggestedName;
  std::string unique = photoimport::UniqueName(folder, base);
  // The limit is one less than the buffer, for the terminator that strcpy writes. A name shortened
  // here may no longer be unique, but CheckName still judges it.
  unique.resize(lumetra::base::Utf8Fit(unique, sizeof name - 1));
  std::strcpy(name, unique.c_str());
}

bool NewProjectDialog::Found() const { return !emptyProject && result.ok; }
// Fewer than three images without orientation count as nothing found. This and Found exclude each
// other, and an empty project switches both off.
bool NewProjectDialog::Unoriented() const { return !emptyProject && !result.ok && result.unorientedImages >= 3; }

bool NewProjectDialog::HeightsSettled() const {
  // Only the generic format asks about heights. With createWhenReady nobody is there to answer, so
  // the question does not hold up the creation.
  if (!Found() || result.request.format != photoimport::kFormatGeneric || createWhenReady) return true;
  if (heightsChoice == 0) return true;
  if (heightsChoice != 1) return false;
  // The second answer needs both a reference system known by its code and a geoid grid.
  return !EpsgCrsName(crsText).empty() && GeoidGridAvailable();
}

NewProjectDialog::CreateOrder NewProjectDialog::MakeOrder() const {
  CreateOrder order;
  order.folder = folder;
  order.name = name;
  order.withDataset = Found();
  // Images without orientation travel as a folder to triangulate, with no dataset request beside
  // it.
  if (Unoriented()) order.triangulationImages = result.unorientedFolder;
  if (Found()) {
    order.request = result.request;
    // When createWhenReady skipped the question the choice is still -1, and the request keeps the
    // heights the recognition gave it.
    if (heightsAsked && (heightsChoice == 0 || heightsChoice == 1)) {
      order.request.heights = heightsChoice == 0 ? photoimport::kHeightsAboveSea : photoimport::kHeightsEllipsoidal;
      if (heightsChoice == 1) order.request.crs = crsText;
    }
    order.summary = summary;
    // Without a summary, because it failed or is not there yet, the label alone describes the
    // project.
    order.description = summary ? photoimport::DatasetDescriptionText(*summary, result.label) : result.label;
  }
  return order;
}

void NewProjectDialog::PollWorkers() {
  // A closed wizard takes nothing: its running jobs are let go at the next
  // opening.
  if (!open) return;
  if (summaryJob && summaryJob->done) {
    // A repeat that failed brings no summary, so the table disappears and the error takes its
    // place.
    summary = summaryJob->summary;
    readError = summaryJob->readError;
    summaryJob.reset();
  }
  if (step == Step::Working && detection && detection->done) {
    result = detection->result;
    summary = detection->summary;
    readError = detection->readError;
    axisRotationAssumed = detection->axisRotationAssumed;
    detection.reset();
    // The recogniser's suggestion wins over one made from the input paths. It has to be stored
    // before ApplyDefaultName, which reads it.
    suggestedName = !result.suggestedName.empty() ? result.suggestedName : photoimport::SuggestProjectName(inputs);
    ApplyDefaultName();
    step = Step::Found;
    const std::string line = summary ? photoimport::DatasetSummaryText(*summary) : std::string();
    LogInfo("[new-project] detected ok=%d format=%s images %d/%d name=%s (%.2f s)%s%s", result.ok ? 1 : 0,
            result.label.c_str(), result.foundCount, result.listedCount, name, result.seconds,
            summary ? " | " : "", line.c_str());
  }
}

void NewProjectDialog::DrawPick(GLFWwindow* window) {
  const float font = ImGui::GetFontSize();
  ImGui::SetWindowFontScale(1.25f);
  ImGui::TextUnformatted(Translate("lmtr.np.question"));
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 44 * font);
  ImGui::TextColored(kGrey, "%s", Translate("lmtr.np.hint"));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const ImVec2 corner = ImGui::GetCursorScreenPos();
  // Sizes are multiples of the font size, so the layout grows with the text.
  const ImVec2 size(44 * font, 6 * font);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRect(corner, ImVec2(corner.x + size.x, corner.y + size.y), ImGui::GetColorU32(kGrey), 6.0f, 0, 1.5f);
  const char* drop = Translate("lmtr.np.drop");
  const ImVec2 textSize = ImGui::CalcTextSize(drop);
  draw->AddText(ImVec2(corner.x + (size.x - textSize.x) / 2, corner.y + (size.y - textSize.y) / 2),
                ImGui::GetColorU32(kGrey), drop);
  // Shapes on the draw list do not move the layout; the dummy reserves their space so that the
  // buttons land below. The frame is only a hint, as the GLFW callback takes drops anywhere on the
  // window.
  ImGui::Dummy(size);
  ImGui::Spacing();
  const bool pickFolder = ImGui::Button(Translate("lmtr.np.pick_folder"), ImVec2(14 * font, 2 * font));
  LogItemPlaceWhenMoved("[new-project] Choose folder at ", chooseFolderPlace);
  if (pickFolder) {
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = Translate("lmtr.np.pick_folder_title");
    // The callback holds this dialog's address, so the dialog must still exist when the answer
    // arrives.
    RequestFileDialog(request, window, [this](const Win32FileDialogDeferredResult& r) {
      if (r.kind == 1 && r.path) StartDetection({*r.path});
    });
  }
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.np.pick_files"), ImVec2(14 * font, 2 * font))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenFile;
    request.title = Translate("lmtr.np.pick_files_title");
    request.filters = FileDialogFilterText(
        {{Translate("lmtr.np.pick_files_filter"),
          "*.xml;*.txt;*.bcc;*.dat;*.eo;*.est;*.int;*.xyz;*.out;*.lmtr;*.q3xt;*.srf;*.orvs;*.vsl;*.pdx;*.tif;*.tiff;*.jpg;*.jpeg"},
         {"*.*", "*.*"}});
    RequestMultiFileDialog(request, window, [this](const Win32FileDialogDeferredResult& r) {
      std::vector<fs::path> paths = PickedPaths(r);
      if (!paths.empty()) StartDetection(std::move(paths));
    });
  }
  ImGui::Spacing();
  ImGui::Separator();
  if (ImGui::Button(Translate("lmtr.np.empty_project"))) {
    // Goes straight to Found without a worker. The cleared result keeps the old dataset out of the
    // order.
    emptyProject = true;
    result = {};
    summary.reset();
    // The reading error belonged to the dataset left behind, and so does a
    // summary of it still being read.
    readError.clear();
    LetGo(summaryJob);
    suggestedName.clear();
    ApplyDefaultName();
    step = Step::Found;
  }
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 8 * font);
  if (ImGui::Button(Translate("common.cancel"), ImVec2(8 * font, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
    open = false;
}

// Draws the last page and returns an order in the one frame in which creation fires; in the others
// it returns nothing.
std::optional<NewProjectDialog::CreateOrder> NewProjectDialog::DrawFound(GLFWwindow* window) {
  const float font = ImGui::GetFontSize();
  const bool found = Found(), unoriented = Unoriented();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 44 * font);
  if (emptyProject) {
    ImGui::TextUnformatted(Translate("lmtr.np.empty_title"));
    ImGui::TextColored(kGrey, "%s", Translate("lmtr.np.empty_hint"));
  } else if (unoriented) {
    ImGui::SetWindowFontScale(1.2f);
    ImGui::TextColored(kHeadline, "%s", TranslateFormat("lmtr.np.unoriented", result.unorientedImages));
    ImGui::SetWindowFontScale(1.0f);
    ImGui::TextColored(kGrey, "%s", result.unorientedFolder.c_str());
    if (result.unorientedFolders >= 2) ImGui::TextUnformatted(TranslateFormat("lmtr.np.unoriented_folders", result.unorientedFolders));
    ImGui::TextUnformatted(Translate("lmtr.np.unoriented_at"));
  } else if (found) {
    ImGui::SetWindowFontScale(1.2f);
    const std::string headline = summary ? photoimport::DatasetSummaryHeadline(*summary, result.label) : result.label;
    ImGui::TextColored(kHeadline, "%s", headline.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::TextColored(kGrey, "%s", TranslateFormat("lmtr.np.found", result.label.c_str(), result.foundCount,
                                                    result.listedCount, result.request.imagesFolder.c_str()));
    if (!result.request.extraFolders.empty()) {
      ImGui::Spacing();
      ImGui::TextUnformatted(Translate("lmtr.np.folders"));
      // The main folder cannot be left out; the disabled checkbox only needs a value to point at.
      bool always = true;
      const fs::path main = result.request.imagesFolder.empty() ? result.request.primaryPath : result.request.imagesFolder;
      ImGui::BeginDisabled();
      ImGui::Checkbox(FolderRowText(main, result.mainFolderCount).c_str(), &always);
      ImGui::EndDisabled();
      for (size_t i = 0; i < result.request.extraFolders.size(); ++i) {
        photoimport::ExtraImageFolder& extra = result.request.extraFolders[i];
        // ImGui tells widgets apart by their label, and two folders may share a name and a count;
        // the index keeps them separate.
        ImGui::PushID(static_cast<int>(i));
        // The tick writes into result.request itself, so the later order carries the choice.
        if (ImGui::Checkbox(FolderRowText(extra.folder, extra.imageCount).c_str(), &extra.use))
          StartSummary();
        if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", extra.folder.c_str());
        ImGui::PopID();
      }
      ImGui::TextColored(kGrey, "%s", Translate("lmtr.np.folders_tip"));
    }
  } else {
    const bool satellite = std::any_of(result.problems.begin(), result.problems.end(),
                                       [](const RecognitionProblem& p) { return p.kind == K::satellite; });
    ImGui::TextColored(kRed, "%s", Translate(satellite ? "lmtr.np.sat_not_readable" : "lmtr.np.not_found"));
  }
  for (const RecognitionProblem& p : result.problems) {
    // "Nothing found" would contradict the headline about the images without orientation.
    if (unoriented && p.kind == K::nothing) continue;
    ImGui::TextColored(p.kind == K::projects_skipped ? kGrey : kAmber, "%s", RecognitionProblemMessage(p).c_str());
  }
  if (found && axisRotationAssumed) ImGui::TextColored(kGrey, "%s", Translate("lmtr.np.axis_assumed"));
  if (!readError.empty()) ImGui::TextColored(kRed, "%s", TranslateFormat("lmtr.np.read_error", readError.c_str()));
  ImGui::PopTextWrapPos();
  if (found && summary && ImGui::BeginTable("##dataset", 2,
                                            ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_RowBg,
                                            ImVec2(44 * font, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 11 * font);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    for (const auto& [key, value] : photoimport::DatasetSummaryRows(*summary, result.label)) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::TextColored(kGrey, "%s", key.c_str());
      ImGui::TableSetColumnIndex(1);
      ImGui::TextWrapped("%s", value.c_str());
    }
    ImGui::EndTable();
  }
  // Kept in a member because MakeOrder reads it, at the end of this same pass.
  heightsAsked = found && result.request.format == photoimport::kFormatGeneric;
  if (heightsAsked) {
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.photo.heights"));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 44 * font);
    ImGui::TextColored(kGrey, "%s", Translate("lmtr.photo.heights_tip"));
    ImGui::PopTextWrapPos();
    DrawHeightsChoice(&heightsChoice, crsText, sizeof crsText, kTooltipWrapFontSizes, &kGrey, &kRed);
    if (heightsChoice == -1 && !createWhenReady)
      ImGui::TextColored(kAmber, "%s", TranslateFormat("lmtr.photo.missing", Translate("lmtr.photo.heights")));
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.np.project"));
  ImGui::SetNextItemWidth(30 * font);
  // From the first edit on, ApplyDefaultName leaves the name alone.
  if (ImGui::InputText(Translate("lmtr.np.name"), name, sizeof name)) nameEdited = true;
  ImGui::TextColored(kGrey, "%s", TranslateFormat("lmtr.np.where", folder.c_str()));
  ImGui::SameLine();
  if (ImGui::SmallButton(Translate("lmtr.np.change"))) {
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = Translate("lmtr.np.where_title");
    request.initialFolder = folder;
    RequestFileDialog(request, window, [this](const Win32FileDialogDeferredResult& r) {
      if (r.kind == 1 && r.path) {
        folder = *r.path;
        // A default name that was free in the old folder may be taken in the new one.
        ApplyDefaultName();
      }
    });
  }
  std::string message;
  const bool nameOk = CheckName(&message);
  if (!nameOk) ImGui::TextColored(kRed, "%s", message.c_str());
  ImGui::Spacing();
  ImGui::Separator();
  if (ImGui::Button(Translate("lmtr.np.back"), ImVec2(8 * font, 0))) step = Step::Pick;
  ImGui::SameLine();
  if (ImGui::Button(Translate("common.cancel"), ImVec2(8 * font, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
    open = false;
  ImGui::SameLine();
  // The heights and the name can each block the creation, and a failed recognition leaves nothing
  // to create.
  const bool allowed = nameOk && HeightsSettled() && (found || emptyProject || unoriented);
  canCreate = allowed;
  ImGui::BeginDisabled(!allowed);
  bool fire = unoriented ? ImGui::Button(Translate("lmtr.np.create_at"), ImVec2(16 * font, 0))
                         : ImGui::Button(Translate("lmtr.np.create"), ImVec2(12 * font, 0));
  ImGui::EndDisabled();
  LogItemPlaceWhenMoved("[new-project] Create at ", createPlace);
  // Enter pressed while typing the name belongs to the text field and does not create the project.
  if (allowed && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) && !ImGui::GetIO().WantTextInput) fire = true;
  // Fires once. While something still blocks the creation the request stays armed and fires in the
  // first frame that allows it.
  if (allowed && createWhenReady) fire = true, createWhenReady = false;
  if (!fire) return std::nullopt;
  CreateOrder order = MakeOrder();
  open = false;
  return order;
}

void NewProjectDialog::InstallDropCallback(GLFWwindow* window) {
  // A second call changes nothing; otherwise our own callback would be saved as the previous one
  // and never removed.
  if (!window || dropWindow_) return;
  dropBefore_ = glfwSetDropCallback(window, &NewProjectDialog::OnFilesDropped);
  dropWindow_ = window;
}

void NewProjectDialog::RemoveDropCallback() {
  if (!dropWindow_) return;
  // Gives the window back the callback it had before the wizard.
  glfwSetDropCallback(dropWindow_, dropBefore_);
  dropWindow_ = nullptr;
  dropBefore_ = nullptr;
}

std::optional<NewProjectDialog::CreateOrder> NewProjectDialog::Draw(GLFWwindow* window) {
  if (!open) return std::nullopt;
  if (asideForAssistant) {
    // The popup is closed while the assistant is engaged, but open stays true, so the step and the
    // inputs are kept. Workers are not polled meanwhile; a finished job waits for the wizard to
    // return.
    if (AssistantEngaged()) return std::nullopt;
    asideForAssistant = false;
    openPending = true;
  }
  const float font = ImGui::GetFontSize();
  if (openPending) {
    ImGui::OpenPopup("###NewProjectAuto");
    openPending = false;
    InstallDropCallback(window);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(46 * font, 0), ImGuiCond_Appearing);
  }
  // ImGui takes the identity from the part after "###", so the translated title may change while
  // the popup stays the one opened above.
  const std::string title = std::string(Translate("lmtr.np.title")) + "###NewProjectAuto";
  // The popup was closed from outside the wizard, which counts as cancelling. EndPopup must not be
  // called when the begin returned false.
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    open = false;
    RemoveDropCallback();
    return std::nullopt;
  }
  // A drop in any step starts over. It comes before the polling, so a result of the replaced
  // detection is not taken in this frame.
  if (std::vector<fs::path> dropped = TakeDroppedPaths(); !dropped.empty()) StartDetection(std::move(dropped));
  PollWorkers();
  // The request is read and cleared at once, so it presses the button for one frame only.
  const bool pending = askAssistant;
  askAssistant = false;
  if (DrawAskAssistantButton(2, true, pending)) {
    asideForAssistant = true;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return std::nullopt;
  }
  // A request to close is carried out here, inside the popup, so it takes the same way out as
  // Cancel.
  if (closeRequested) closeRequested = false, open = false;
  std::optional<CreateOrder> order;
  if (open) {
    switch (step) {
      case Step::Pick: DrawPick(window); break;
      case Step::Working: {
        const bool reading = detection && detection->reading;
        if (reading) {
          const int seconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::steady_clock::now() - detection->started)
                                                   .count());
          ImGui::TextUnformatted(TranslateFormat("lmtr.np.reading", seconds));
        } else {
          ImGui::TextUnformatted(Translate("lmtr.np.working"));
        }
        for (const fs::path& p : inputs) ImGui::TextColored(kGrey, "%s", p.c_str());
        ImGui::Spacing();
        if (ImGui::Button(Translate("common.cancel"), ImVec2(8 * font, 0))) {
          // The reference goes first, so a late result cannot pull the wizard out of Pick.
          LetGo(detection);
          step = Step::Pick;
        }
        break;
      }
      case Step::Found: order = DrawFound(window); break;
    }
  }
  // The popup can only be closed between its begin and its end. An order made in this frame is
  // still returned below.
  if (!open) {
    ImGui::CloseCurrentPopup();
    RemoveDropCallback();
  }
  ImGui::EndPopup();
  return order;
}

}  // namespace lumetra
