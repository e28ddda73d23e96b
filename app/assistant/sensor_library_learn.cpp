// The learning section of the window "Satellite sensor library": a scene of a
// delivery that the program cannot read, its files and documents, the
// learning of its RPC format with Velmo, the web search for its public
// documents and their download, and the sample of an orbit-only delivery for
// the maker. Every long piece of work runs on a worker; the section starts it,
// polls it once per frame and shows its result.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/assistant/assistant_transport.h"
#include "app/assistant/delivery_files.h"
#include "app/assistant/sensor_library_dialog.h"
#include "app/assistant/sensor_library_style.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "base/text.h"
#include "pg/import/rpc_checks.h"
#include "pg/import/scene_recognition.h"
#include "pg/import/sensor_library.h"
#include "pg/import/table_fields.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

using namespace senslib;

// The rigorous form that the program reads itself.
constexpr const char* kReadRigorousForm = "DIMAP v2 Ephemeris + Attitudes";
// The most bytes of a delivery sample.
constexpr std::int64_t kSampleBytesMax = 31457280;

// Goes through fs::path and back to text, so a row shows "a.tif" for "/data/a.tif".
std::string FileNameOf(const std::string& path) { return PathText(fs::path(path).filename()); }

// False both with no current library and with a read-only one. The buttons whose work ends in the
// library are disabled by it.
bool LibraryWritable() {
  const auto library = importers::CurrentSensorLibrary();
  return library && !library->ReadOnly();
}

// The red line of a failed learning or web search.
std::string FailureText(const std::string& status, const std::string& message) {
  // These three statuses have a text of their own and drop the message; any other status shows the
  // message inside the general failure text.
  if (status == "unknown_feature") return Translate("lmtr.senslib.learn_no_service");
  if (status == "no_route") return Translate("lmtr.senslib.learn_no_route");
  if (status == "cancelled") return Translate("lmtr.senslib.learn_cancelled");
  return FormatTranslated("lmtr.senslib.learn_failed", message.c_str());
}

// The documents table (learning) or the sample files table.
void DrawFileTable(const char* id, std::vector<DeliveryDocument>& files) {
  const float font = ImGui::GetFontSize();
  // The height follows the file count up to eight rows, then the table scrolls: 3 files give 3.3
  // rows, 20 files give 8. BeginTable returns false when nothing is to be drawn, and EndTable must
  // then not be called.
  const float rows = std::min(float(files.size()) + 0.3f, 8.0f);
  if (!ImGui::BeginTable(id, 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY,
                         ImVec2(0, rows * ImGui::GetFrameHeightWithSpacing())))
    return;
  ImGui::TableSetupColumn("##sel", ImGuiTableColumnFlags_WidthFixed, 1.8f * font);
  ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("##size", ImGuiTableColumnFlags_WidthFixed, 6 * font);
  for (size_t i = 0; i < files.size(); ++i) {
    DeliveryDocument& d = files[i];
    // The checkboxes of all rows share the label "##s"; the row index keeps their ImGui ids apart.
    ImGui::PushID(int(i));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // The tick is written straight into the caller's vector, so counts and totals worked out after
    // the table already include a click of this frame.
    ImGui::Checkbox("##s", &d.ticked);
    ImGui::TableSetColumnIndex(1);
    const std::string name = PathText(d.path.filename());
    ImGui::TextUnformatted(name.c_str());
    if (ImGui::IsItemHovered()) ShowWrappedTooltip("%s", PathText(d.path).c_str());
    ImGui::TableSetColumnIndex(2);
    // A negative size is shown as 0 KB, the same floor that TickedBytes uses for its sum.
    ImGui::TextColored(kGrey, "%.0f KB", double(std::max<std::int64_t>(d.size, 0)) / 1024.0);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

// Every occurrence of `what` in the text replaced by `by`.
void ReplaceEvery(std::string& text, const std::string& what, const char* by) {
  // An empty search text matches at every position, so with a non-empty replacement the text would
  // grow ahead of the search and the loop would never end.
  if (what.empty()) return;
  const size_t length = std::strlen(by);
  // The search goes on behind the inserted text, so a replacement that itself contains `what` is
  // not replaced again.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + length))
    text.replace(at, what.size(), by);
}

// The recognition report of the scene made anonymous: the scene's own paths
// and file names first (a name with blanks, or an extension the general mask
// does not know, would show through it), then every other path and file name.
std::vector<std::string> AnonymousReportLines(const importers::SceneRecognition& recognition) {
  std::vector<fs::path> files = recognition.metadataFiles;
  files.push_back(recognition.path);
  std::vector<std::string> paths, names;
  for (const fs::path& f : files) {
    paths.push_back(PathText(f));
    names.push_back(PathText(f.filename()));
  }
  const auto longestFirst = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
  std::sort(paths.begin(), paths.end(), longestFirst);
  std::sort(names.begin(), names.end(), longestFirst);
  importers::RecognitionReport report;
  report.scenes.push_back(recognition);
  std::vector<std::string> lines;
  for (std::string line : importers::RecognitionReportText(report)) {
    // Paths must go before names. If the name inside a path were replaced first, the full path
    // would no longer match and its folders would stay in the line.
    for (const std::string& p : paths) ReplaceEvery(line, p, "<path>");
    for (const std::string& n : names) ReplaceEvery(line, n, "<file>");
    // The general mask comes last and catches paths and names that do not belong to this scene.
    lines.push_back(importers::MaskPathsAndFileNames(line));
  }
  return lines;
}

int Ticked(const std::vector<DeliveryDocument>& files) {
  int n = 0;
  for (const DeliveryDocument& d : files) n += d.ticked ? 1 : 0;
  return n;
}

// Sums the sizes of ticked files, a negative size counting as 0: sizes 2048 and -1 ticked and 4096
// unticked give 2048.
std::int64_t TickedBytes(const std::vector<DeliveryDocument>& files) {
  std::int64_t total = 0;
  for (const DeliveryDocument& d : files) total += d.ticked ? std::max<std::int64_t>(d.size, 0) : 0;
  return total;
}

}  // namespace

std::string SatelliteDisplayName(const std::string& key) {
  // An empty key is not looked up at all. It ends in the same text as a code that no mission has,
  // so the result is fit to show in both cases.
  const importers::SatelliteMission* mission = key.empty() ? nullptr : importers::FindMissionByCode(key);
  return mission ? mission->name : std::string(Translate("lmtr.senslib.learn_sensor_unknown"));
}

void DrawElapsedBar(double seconds, const std::string& prefix) {
  // The cast cuts the fraction off: 59.9 seconds are shown as 59.
  const std::string elapsed = TranslateFormat("lmtr.senslib.learn_elapsed", int(seconds));
  const std::string overlay = prefix.empty() ? elapsed : prefix + "  " + elapsed;
  // The work has no known length: the bar runs without a fraction.
  IndeterminateProgressBar(ImVec2(-1, 0), overlay.c_str());
}

// Gathers the section's state for a job; learning and web search send the same request. All
// documents are passed with their ticks, not just the ticked ones, and the language falls back to
// "en" when none is active.
DeliveryRequest SensorLibraryDialog::MakeRequest() const {
  DeliveryRequest request;
  request.scene = PathFromUtf8(scenePath);
  request.width = sceneWidth;
  request.height = sceneHeight;
  request.documents = documents;
  request.language = ActiveLanguage().empty() ? std::string("en") : ActiveLanguage();
  request.satellite = satelliteKey;
  return request;
}

AssistantRoute SensorLibraryDialog::Route() const {
  // Without a provider the job gets a default-made route rather than an exception from calling an
  // empty std::function.
  return hooks_.routeProvider ? hooks_.routeProvider() : AssistantRoute{};
}

std::unique_ptr<IAssistantTransport> SensorLibraryDialog::Transport() const {
  // Called once for each job, which then owns the transport. The factory hook takes the place of
  // the WinHTTP transport when it is set.
  return hooks_.transportFactory ? hooks_.transportFactory() : MakeWinHttpTransport("Lumetra");
}

// The last error and learning outcome are dropped before the attempt, so they do not come back
// when it fails. The real work is in OpenSceneAt; this method turns its exceptions into an error
// line and false.
bool SensorLibraryDialog::OpenScene(const std::string& path) {
  errorLine.clear();
  learnOutcome.reset();
  try {
    // The conversion from UTF-8 is done inside the try block on purpose, so that a path it cannot
    // convert is reported like any other failure.
    return OpenSceneAt(path, PathFromUtf8(path));
  } catch (const std::exception& e) {
    // A delivery whose files the readers cannot name (or a path that is not
    // UTF-8) leaves the section as it was.
    errorLine = FormatTranslated("lmtr.senslib.learn_not_image", path.c_str()) + " (" + e.what() + ")";
    LogError("sensor-library", "scene %s not opened: %s", path.c_str(), e.what());
    return false;
  }
}

bool SensorLibraryDialog::OpenSceneAt(const std::string& path, const fs::path& scene) {
  const importers::SceneRecognition recognition = importers::RecognizeScene(scene, {});
  // True for a delivery with no RPC but with a rigorous model in a form other than the one the
  // program reads. Such a scene goes to the sample view. One whose model is kReadRigorousForm, or
  // that names no model, goes to learning.
  const bool orbit = recognition.rpcSource.empty() && !recognition.rigorousModel.empty() &&
                     recognition.rigorousModel != kReadRigorousForm;
  std::int32_t width = 0, height = 0;
  // An image without a readable size is refused for learning, but not for an orbit-only delivery:
  // its sample does not use the size, so both values are set to 0 and the opening goes on.
  if (!importers::ProbeImageSize(scene, width, height)) {
    width = height = 0;
    if (!orbit) {
      errorLine = FormatTranslated("lmtr.senslib.learn_not_image", path.c_str());
      return false;
    }
  }
  // The refusal above returns before this point, so a file that is no image leaves the earlier
  // scene in place.
  scenePath = path;
  sceneWidth = width;
  sceneHeight = height;
  orbitOnly = orbit;
  rigorousForm = recognition.rigorousModel;
  documents = CollectDeliveryDocuments(scene, DeliveryLimits{});
  satelliteKey = recognition.missionCode;
  // The lines are made anonymous here, once, and only this form is kept; QueueDeliverySample later
  // passes them on as they are.
  recognitionLines = AnonymousReportLines(recognition);
  // Assigned in both cases, so the files of an earlier orbit-only scene do not linger behind a
  // scene meant for learning.
  sampleFiles = orbit ? CollectSampleFiles(scene) : std::vector<DeliveryDocument>{};
  // Consent counts for one scene; the tick given for the last one must not carry over.
  sampleConsent = false;
  recentreFrames = 4;
  LogInfo("[sensor-library] learning: scene %s, %zu document(s) found", path.c_str(), documents.size());
  return true;
}

// Does nothing without a scene or while a learning job runs. It does not look at the ticks itself:
// the button in DrawLearn is disabled when no document is ticked.
void SensorLibraryDialog::StartLearning() {
  if (scenePath.empty() || learnJob.running.load()) return;
  downloadStatus.clear();
  // Uses the same limits as the total under the documents table, so the log and the window give
  // the same number of bytes.
  LogInfo("[sensor-library] learning: %d document(s), %lld bytes to Velmo", Ticked(documents),
          static_cast<long long>(DocumentBytesToSend(documents, DeliveryLimits{})));
  learnJob.Start(MakeRequest(), Route(), Transport());
}

void SensorLibraryDialog::StartWebSearch() {
  if (scenePath.empty() || webSearchJob.running.load()) return;
  // The line about earlier downloads would otherwise appear again under the new search once its
  // outcome is closed.
  downloadStatus.clear();
  downloads.TakeResults();  // results still waiting are dropped
  LogInfo("[sensor-library] web search for %s", scenePath.c_str());
  webSearchJob.Start(MakeRequest(), Route(), Transport());
}

// Copies the ticked proposals into a list of their own, because the outcome that holds them is
// dropped at the end. With nothing ticked the outcome stays on show, and while a batch is running
// no second one starts.
void SensorLibraryDialog::StartDownloads() {
  if (!webOutcome || downloads.Downloading()) return;
  std::vector<ProposedDocument> ticked;
  for (const ProposedDocument& d : webOutcome->documents) {
    if (d.ticked) ticked.push_back(d);
  }
  if (ticked.empty()) return;
  downloads.Start(std::move(ticked), DocumentDownloadFolder());
  // Without an outcome DrawWebSearch moves on to the progress bar and later to the status line.
  // Callers must not touch webOutcome after this call.
  webOutcome.reset();
}

// Stores the learnt description, then the ticked documents, then the record of its check. Only a
// failure of the first step ends in false, and it keeps the outcome so that the user can try
// again. Later failures are logged and the description stays.
bool SensorLibraryDialog::KeepLearntDescription() {
  const auto library = importers::CurrentSensorLibrary();
  if (!library || !learnOutcome || !learnOutcome->ok || !learnOutcome->description) return false;
  const importers::RpcFormatDescription description = *learnOutcome->description;
  std::string error;
  bool saved = false;
  // SaveFormat can fail by returning false with a text or by throwing; both ways end in `saved`
  // being false and a text in `error`.
  try {
    saved = library->SaveFormat(description, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!saved) {
    errorLine = error;
    return false;
  }
  // One document that cannot be added is logged and passed over, so it stops neither the others
  // nor the check record.
  for (const DeliveryDocument& d : documents) {
    if (!d.ticked || d.origin != 2) continue;
    std::string why;
    bool added = false;
    try {
      added = library->AddDocument(d.path, "delivery folder", &why);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (!added)
      LogError("sensor-library", "document %s not kept: %s", PathText(d.path).c_str(), why.c_str());
  }
  // Ties the numbers measured while learning to the scene they were measured on. A negative
  // cornerPx, which DrawLearnOutcome takes as no corner check, is passed on unchanged.
  importers::VerificationRecord record;
  record.sensor = satelliteKey;
  record.width = sceneWidth;
  record.height = sceneHeight;
  record.roundTripPx = learnOutcome->check.roundTripPx;
  record.cornerResidualPx = learnOutcome->check.cornerPx;
  record.exactCorners = importers::ReadSceneCorners(PathFromUtf8(scenePath), sceneWidth, sceneHeight).exact;
  record.notes = learnOutcome->check.notes;
  bool recorded = false;
  // The description is already saved at this point, so a failure here goes to the log and not to
  // the error line.
  try {
    recorded = library->RecordVerification(description.id, record, &error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!recorded)
    LogError("sensor-library", "check of %s not recorded: %s", description.id.c_str(), error.c_str());
  importers::InstallSensorLibrary(library);  // the import reads with it at once
  // A description may come without a title; its id then stands in for the name.
  const std::string& name = description.title.empty() ? description.id : description.title;
  infoLine = TranslateFormat("lmtr.senslib.learn_kept", name.c_str());
  LogInfo("[sensor-library] learnt description kept: %s", description.id.c_str());
  // With outcome and scene both cleared, the next frame shows the start of the section, ready for
  // another scene.
  learnOutcome.reset();
  scenePath.clear();
  recentreFrames = 4;
  return true;
}

bool SensorLibraryDialog::QueueDeliverySample() {
  const auto library = importers::CurrentSensorLibrary();
  // The consent is tested here as well as at the button, since the method is public and can be
  // called without the window.
  if (!library || !sampleConsent) return false;
  std::vector<fs::path> files;
  for (const DeliveryDocument& d : sampleFiles) {
    if (d.ticked) files.push_back(d.path);
  }
  std::string error;
  fs::path package;
  bool queued = false;
  try {
    queued = library->QueueDeliverySample(satelliteKey, recognitionLines, files, &error, &package);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // On failure the scene, the ticks and the consent stay as they were, so the user can try again
  // from the same view.
  if (!queued) {
    errorLine = error;
    LogError("sensor-library", "sample: %s", error.c_str());
    return false;
  }
  const importers::SatelliteMission* mission = importers::FindMissionByCode(satelliteKey);
  // Falls back to the bare key, where SatelliteDisplayName would give the text for an unknown
  // satellite.
  const std::string name = mission ? mission->name : satelliteKey;
  infoLine = TranslateFormat("lmtr.senslib.sample_done", name.c_str(), int(files.size()));
  LogInfo("[sensor-library] delivery sample queued for Quorvane: %s, %zu file(s)", PathText(package).c_str(),
          files.size());
  // The empty scene path brings back the start of the section, and orbitOnly must not outlive the
  // scene that it describes.
  scenePath.clear();
  sampleFiles.clear();
  orbitOnly = false;
  recentreFrames = 4;
  return true;
}

void SensorLibraryDialog::TakeFinishedLearning() {
  // Called every frame; Take gives an empty optional until a job has finished, so most calls end
  // right here.
  std::optional<LearnOutcome> out = learnJob.Take();
  if (!out) return;
  for (const std::string& line : out->log) LogInfo("[sensor-library] learning: %s", line.c_str());
  // A delivery found to hold no RPC is an answer and not a failure, so it is not logged as an
  // error.
  if (!out->ok && !out->noRpc) LogError("sensor-library", "learning: %s (%s)", out->message.c_str(), out->status.c_str());
  LogInfo("[sensor-library] learning: %d attempt(s), %.1f s, %lld tokens in, %lld out", int(out->attempts),
          out->seconds, static_cast<long long>(out->tokensIn), static_cast<long long>(out->tokensOut));
  // The move comes last because the log lines above still read from `out`.
  learnOutcome = std::move(out);
  recentreFrames = 4;
}

void SensorLibraryDialog::TakeFinishedWebSearch() {
  std::optional<WebSearchOutcome> out = webSearchJob.Take();
  if (!out) return;
  LogInfo("[sensor-library] web search: %zu document(s), %zu dropped, %d search(es), %.1f s, %lld tokens in, %lld out",
          out->documents.size(), out->dropped.size(), int(out->searches), out->seconds,
          static_cast<long long>(out->tokensIn), static_cast<long long>(out->tokensOut));
  // Every proposed address is logged, ticked or not, and also when the search failed but still
  // returned some.
  for (const ProposedDocument& d : out->documents) LogInfo("[sensor-library] web search: %s", d.url.c_str());
  if (!out->ok) LogError("sensor-library", "web search: %s (%s)", out->message.c_str(), out->status.c_str());
  webOutcome = std::move(out);
  recentreFrames = 4;
}

// Files a finished batch of downloads in the library and adds the stored ones to the scene's
// documents. It waits for the whole batch, so the status line is written once with the final
// count. Results are taken out of `downloads`, so a second call finds none.
void SensorLibraryDialog::TakeDownloadResults() {
  if (downloads.Downloading()) return;
  const auto results = downloads.TakeResults();
  if (results.empty()) return;
  const auto library = importers::CurrentSensorLibrary();
  int kept = 0;
  std::string refused;
  for (const auto& [document, download] : results) {
    // Starts as the download's own error. If the download went well, AddDocument or its exception
    // supplies the reason instead.
    std::string reason = download.error;
    fs::path stored;
    bool storedOk = false;
    if (download.ok && library) {
      try {
        storedOk = library->AddDocument(download.file, document.url, &reason, &stored);
      } catch (const std::exception& e) {
        reason = e.what();
      }
    }
    if (storedOk) {
      const std::string ext = base::AsciiLower(stored.extension().string());
      // The lower-cased extension of the stored file picks the kind: "GUIDE.PDF" gives 0, ".htm",
      // ".html" and ".xhtml" give 3, and the rest, such as ".txt", give 1.
      const std::int32_t kind = ext == ".pdf" ? 0 : ext.find("htm") != std::string::npos ? 3 : 1;
      // The entry points at the library's copy, not at the downloaded file, which is removed
      // below. It is added ticked, so the next learning run includes it unless the user takes the
      // tick away.
      documents.push_back(DeliveryDocument{stored, kind, download.bytes, 2, true});
      ++kept;
      LogInfo("[sensor-library] downloaded %s -> %s (%lld bytes)", document.url.c_str(), PathText(stored).c_str(),
              static_cast<long long>(download.bytes));
    } else {
      // The download itself went well here, so its error would not explain the refusal; the reason
      // is set by hand.
      if (download.ok && !library) reason = "no sensor library";
      // The separator goes in only between entries: two refusals give "A: reason; B: reason".
      if (!refused.empty()) refused += "; ";
      refused += document.title + ": " + reason;
      LogError("sensor-library", "download %s: %s", document.url.c_str(), reason.c_str());
    }
    std::error_code ec;
    // Runs for stored and refused downloads alike, so the download folder does not fill up. The
    // error_code form does not throw when the file cannot be removed, and the remaining results
    // are still handled.
    if (!download.file.empty()) fs::remove(download.file, ec);
  }
  downloadStatus = TranslateFormat("lmtr.senslib.web_downloaded", kept);
  // Every refusal is kept: the list of titles and reasons outgrows a short format buffer.
  if (!refused.empty()) downloadStatus += " " + FormatTranslated("lmtr.senslib.web_refused", refused.c_str());
  recentreFrames = 4;
}

// Shows one state at a time and returns after it: search running, downloads running, nothing but a
// status line, or the outcome. Finished work is taken before its state is tested, so a result
// appears in the frame that finds it.
void SensorLibraryDialog::DrawWebSearch() {
  TakeFinishedWebSearch();
  if (webSearchJob.running.load()) {
    ImGui::TextUnformatted(Translate("lmtr.senslib.web_searching"));
    DrawElapsedBar(webSearchJob.Elapsed(), {});
    // Only sets a flag for the worker. The bar stays until the job has stopped running, and the
    // outcome then comes through TakeFinishedWebSearch like any other.
    if (ImGui::Button(Translate("lmtr.senslib.learn_cancel"))) webSearchJob.cancel = true;
    ShowKeyTooltip("lmtr.senslib.learn_cancel_tip");
    return;
  }
  if (downloads.Downloading()) {
    const int done = downloads.Done();
    const int total = downloads.Total();
    // Shows the number of the file being worked on: 0 of 3 done reads as 1 of 3. The min stops it
    // at 3 when all are done but the batch has not yet ended.
    ImGui::TextUnformatted(TranslateFormat("lmtr.senslib.web_downloading", std::min(done + 1, total), total));
    // The divisor is at least 1, so a total of 0 gives an empty bar and no division by zero.
    ImGui::ProgressBar(float(done) / float(std::max(total, 1)), ImVec2(-1, 0));
    return;
  }
  // Must come after the test for running downloads, since only a finished batch is taken. It may
  // fill downloadStatus, which is drawn just below.
  TakeDownloadResults();
  if (!webOutcome) {
    if (!downloadStatus.empty()) WrappedColoured(kGrey, downloadStatus);
    return;
  }
  if (webOutcome->ok) {
    if (webOutcome->documents.empty()) {
      WrappedColoured(kAmber, Translate("lmtr.senslib.web_none"));
    } else {
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.senslib.web_found", int(webOutcome->documents.size())));
      for (size_t i = 0; i < webOutcome->documents.size(); ++i) {
        // A reference, so the tick lands in the outcome itself, where StartDownloads looks for it.
        ProposedDocument& d = webOutcome->documents[i];
        ImGui::PushID(int(i));
        ImGui::Checkbox("##w", &d.ticked);
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextWrapped("%s", (d.publisher.empty() ? d.title : d.title + "  (" + d.publisher + ")").c_str());
        WrappedColoured(kGrey, d.why);
        WrappedColoured(kGrey, d.url);
        ImGui::EndGroup();
        ImGui::PopID();
      }
    }
  } else {
    WrappedColoured(kRed, FailureText(webOutcome->status, webOutcome->message));
  }
  if (!webOutcome->explanation.empty()) ImGui::TextWrapped("%s", webOutcome->explanation.c_str());
  // Worked out after the checkboxes, so the consent text and the button come and go in the same
  // frame as the click.
  bool anyTicked = false;
  for (const ProposedDocument& d : webOutcome->documents) anyTicked = anyTicked || d.ticked;
  if (anyTicked) {
    WrappedColoured(kGrey, Translate("lmtr.senslib.web_download_consent"));
    // Downloads end in the library, so without a writable one they could not be kept.
    ImGui::BeginDisabled(!LibraryWritable());
    const bool download = ImGui::Button(Translate("lmtr.senslib.web_download"));
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.senslib.web_download_tip");
    ImGui::SameLine();
    if (download) {
      StartDownloads();
      // StartDownloads has just dropped the list, so there is nothing left for the Close button to
      // close.
      return;
    }
  }
  if (ImGui::Button(Translate("lmtr.senslib.learn_close"))) webOutcome.reset();
}

void SensorLibraryDialog::DrawLearnOutcome() {
  // The caller makes sure that an outcome exists. The reference points into the optional, so after
  // a reset or a kept description `out` and `name` are no longer valid and the method must return
  // without using them.
  LearnOutcome& out = *learnOutcome;
  if (out.ok && out.description) {
    const std::string& name = out.description->title.empty() ? out.description->id : out.description->title;
    WrappedColoured(kGreen, TranslateFormat("lmtr.senslib.learn_ok", name.c_str()));
    // Zero is a real result, a perfect fit at the corners; only a negative value means that the
    // corners were not checked.
    if (out.check.cornerPx >= 0)
      WrappedColoured(kGrey, TranslateFormat("lmtr.senslib.learn_checks", out.check.roundTripPx, out.check.cornerPx));
    else
      WrappedColoured(kGrey, TranslateFormat("lmtr.senslib.learn_checks_nocorners", out.check.roundTripPx));
    if (!out.explanation.empty()) ImGui::TextWrapped("%s", out.explanation.c_str());
    ImGui::BeginDisabled(!LibraryWritable());
    const bool keep = ImGui::Button(Translate("lmtr.senslib.learn_keep"));
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.senslib.learn_keep_tip");
    ImGui::SameLine();
    const bool discard = ImGui::Button(Translate("lmtr.senslib.learn_discard"));
    // The clicks are acted on after the whole row is drawn, because both actions can destroy the
    // outcome that the widgets above read from.
    if (keep) {
      KeepLearntDescription();
    } else if (discard) {
      learnOutcome.reset();
    }
    return;
  }
  if (out.noRpc) {
    WrappedColoured(kAmber, Translate("lmtr.senslib.learn_norpc"));
    if (!out.explanation.empty()) ImGui::TextWrapped("%s", out.explanation.c_str());
    if (!out.rigorous.empty())
      WrappedColoured(kGrey, FormatTranslated("lmtr.senslib.learn_rigorous", out.rigorous.c_str()));
    if (!out.askSupplier.empty()) {
      ImGui::TextUnformatted(Translate("lmtr.senslib.learn_ask"));
      // The size passed includes the terminating zero of the string. The read-only flag lets the
      // user select and copy the text while ImGui leaves the buffer unchanged.
      ImGui::InputTextMultiline("##ask", out.askSupplier.data(), out.askSupplier.size() + 1,
                                ImVec2(-1, 4 * ImGui::GetFontSize()), ImGuiInputTextFlags_ReadOnly);
    }
  } else {
    WrappedColoured(kRed, FailureText(out.status, out.message));
    if (!out.explanation.empty()) ImGui::TextWrapped("%s", out.explanation.c_str());
  }
  // The web search uses the same route and transport as learning. With no route or an unknown
  // feature it would fail in the same way, so the button is not offered.
  const bool searchable = !scenePath.empty() && out.status != "no_route" && out.status != "unknown_feature";
  if (searchable) {
    if (ImGui::Button(Translate("lmtr.senslib.web_search"))) {
      // The outcome goes first, or it would be shown again once the search is closed. `out` is
      // dead from here on, hence the return right after the start.
      learnOutcome.reset();
      StartWebSearch();
      return;
    }
    ShowKeyTooltip("lmtr.senslib.web_search_tip");
    ImGui::SameLine();
  }
  if (ImGui::Button(Translate("lmtr.senslib.learn_close"))) learnOutcome.reset();
}

void SensorLibraryDialog::DrawSample() {
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.senslib.sample_scene", FileNameOf(scenePath).c_str(),
                                           SatelliteDisplayName(satelliteKey).c_str()));
  WrappedColoured(kAmber, TranslateFormat("lmtr.senslib.sample_text", rigorousForm.c_str()));
  if (sampleFiles.empty())
    WrappedColoured(kAmber, Translate("lmtr.senslib.sample_none"));
  else
    DrawFileTable("##sample_files", sampleFiles);
  // Taken after the table, so this frame's ticks count. The total and the limit test below use the
  // same number.
  const std::int64_t bytes = TickedBytes(sampleFiles);
  ImGui::TextUnformatted(
      TranslateFormat("lmtr.senslib.sample_total", Ticked(sampleFiles), double(bytes) / 1024.0));
  ImGui::Checkbox(Translate("lmtr.senslib.sample_consent"), &sampleConsent);
  ShowKeyTooltip("lmtr.senslib.sample_consent_tip");
  // All four conditions must hold. The limit itself is allowed: 31457280 bytes, shown as 30720 KB,
  // still pass, and one byte more disables the button.
  const bool ready = Ticked(sampleFiles) > 0 && sampleConsent && LibraryWritable() && bytes <= kSampleBytesMax;
  ImGui::BeginDisabled(!ready);
  const bool make = ImGui::Button(Translate("lmtr.senslib.sample_make"));
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.senslib.sample_make_tip");
  ImGui::SameLine();
  // Close is tested first, and make runs only in its else branch, so a sample is never queued from
  // a scene path that has just been cleared.
  if (ImGui::Button(Translate("lmtr.senslib.learn_close"))) {
    scenePath.clear();
    orbitOnly = false;
    recentreFrames = 4;
  } else if (make) {
    QueueDeliverySample();
  }
}

// Picks the one view that fits the state. Web search and downloads come before a running learning
// job, then its outcome, the choice of a scene, the sample of an orbit-only scene, and last the
// documents to send. A new state has to be placed with this order in mind.
void SensorLibraryDialog::DrawLearn(GLFWwindow* owner) {
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.senslib.learn"));
  TakeFinishedLearning();
  DrawWebSearch();
  // Tested after DrawWebSearch, which may have started a job or closed its outcome in this very
  // frame. If the web part has nothing to show, the rest is drawn at once, below its status line
  // if there is one.
  if (webSearchJob.running.load() || downloads.Downloading() || webOutcome) return;

  if (learnJob.running.load()) {
    // The phase and attempt are atomics written by the worker and may change between two frames;
    // they choose the text and nothing else.
    if (learnJob.phase.load() == kLearnChecking)
      ImGui::TextUnformatted(Translate("lmtr.senslib.learn_checking"));
    else
      ImGui::TextUnformatted(TranslateFormat("lmtr.senslib.learn_sending", int(learnJob.attempt.load()), kLearnRounds));
    DrawElapsedBar(learnJob.Elapsed(), {});
    if (ImGui::Button(Translate("lmtr.senslib.learn_cancel"))) learnJob.cancel = true;
    ShowKeyTooltip("lmtr.senslib.learn_cancel_tip");
    return;
  }
  if (learnOutcome) {
    DrawLearnOutcome();
    return;
  }
  if (scenePath.empty()) {
    ImGui::TextWrapped("%s", Translate("lmtr.senslib.learn_text"));
    // A learnt description or a sample ends in the library, so without a writable one no scene can
    // be chosen.
    ImGui::BeginDisabled(!LibraryWritable());
    if (ImGui::Button(Translate("lmtr.senslib.learn_pick"))) PickScene(owner);
    ImGui::EndDisabled();
    ShowKeyTooltip("lmtr.senslib.learn_pick_tip");
    return;
  }
  // Decided once when the scene is opened. Such a scene never reaches the send button below, only
  // the sample view.
  if (orbitOnly) {
    DrawSample();
    return;
  }
  ImGui::TextWrapped("%s", TranslateFormat("lmtr.senslib.learn_scene", FileNameOf(scenePath).c_str(), int(sceneWidth),
                                           int(sceneHeight), SatelliteDisplayName(satelliteKey).c_str()));
  if (documents.empty())
    WrappedColoured(kAmber, Translate("lmtr.senslib.learn_no_docs"));
  else
    DrawFileTable("##learn_docs", documents);
  ImGui::TextUnformatted(TranslateFormat("lmtr.senslib.learn_total", Ticked(documents),
                                         double(DocumentBytesToSend(documents, DeliveryLimits{})) / 1024.0));
  WrappedColoured(kGrey, Translate("lmtr.senslib.learn_consent"));
  // This is where a run without documents is prevented; StartLearning does not test it. The web
  // search next to it needs no ticked document.
  ImGui::BeginDisabled(Ticked(documents) == 0);
  const bool send = ImGui::Button(Translate("lmtr.senslib.learn_send"));
  ImGui::EndDisabled();
  ShowKeyTooltip("lmtr.senslib.learn_send_tip");
  ImGui::SameLine();
  const bool search = ImGui::Button(Translate("lmtr.senslib.web_search"));
  ShowKeyTooltip("lmtr.senslib.web_search_tip");
  ImGui::SameLine();
  const bool close = ImGui::Button(Translate("lmtr.senslib.learn_close"));
  // Acted on once every widget is drawn, because closing empties the scene path that the texts
  // above show.
  if (send) StartLearning();
  if (search) StartWebSearch();
  // Clearing the path is enough to go back to the start: the other scene members are set again
  // when the next scene is opened.
  if (close) scenePath.clear();
}

}  // namespace lumetra
