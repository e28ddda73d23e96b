/*
 * Draws the modal form that collects the inputs of a photo dataset import, and runs that import as
 * a background job. Draw is meant to run every frame: MissingInput holds back the Import button,
 * BuildRequest copies the fields into a request, and StartImport wraps that request in a job which
 * Draw returns to its caller. When the job completes, TakeResult turns the outcome into text
 * lines, and DrawResultWindow shows them in a second popup on a later frame. The form can also
 * step aside while an assistant is engaged and come back with its fields kept. The assistant is
 * reached through process-wide hooks guarded by one mutex.
 */
#include "app/import/photo_import_dialog.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include <imgui.h>

#include "app/foundation/background_job.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "pg/import/crs.h"
#include "pg/import/import_pipeline.h"
#include "pg/import/text_format.h"
#include "pg/geoid.h"
#include "project/layout.h"

namespace lumetra {
namespace {

using photoimport::ImportPhase;
namespace fs = std::filesystem;

// The mutex and the hooks are function-local statics, so they are built on first use and can be
// reached during static initialisation. Hooks() does no locking itself: hold this mutex around
// each access to it.
std::mutex& HooksMutex() {
  static std::mutex m;
  return m;
}
AssistantHooks& Hooks() {
  static AssistantHooks h;
  return h;
}

const ImVec4 kError(1.0f, 0.45f, 0.40f, 1.0f);
const ImVec4 kWarning(1.0f, 0.75f, 0.30f, 1.0f);
// The window's tips, and the missing input over the Import button, wrap at 26 font sizes.
constexpr float kTipWrap = 26.0f;
void Tip(const char* key) { ShowKeyTooltip(key, kTipWrap); }


// A slice of the progress bar, both ends on the 0 to 1 scale.
struct Portion {
  float start, end;
};
// The slices join end to end in the order of the cases, so the bar never moves back while phases
// follow that order; a skipped phase makes it jump forward. PhaseFraction relies on Reading ending
// at 0.02, so change both together.
Portion PhasePortion(ImportPhase phase) {
  switch (phase) {
    case ImportPhase::Reading: return {0.0f, 0.02f};
    case ImportPhase::Ecw: return {0.02f, 0.25f};
    case ImportPhase::Rotation: return {0.25f, 0.30f};
    case ImportPhase::Pairs: return {0.30f, 0.35f};
    case ImportPhase::Preparing: return {0.35f, 0.97f};
    case ImportPhase::CheckingPrepared: return {0.97f, 1.0f};
  }
  return {0.0f, 1.0f};
}

}  // namespace

// The answer is found once and kept for the life of the process, which keeps the per-frame callers
// cheap. A grid that becomes available later is not noticed until a restart.
bool GeoidGridAvailable() {
  static const bool available = pg::GeoidAvailable();
  return available;
}

// An empty result is how callers learn that the text is not a usable code. The prefix must be
// upper case and stand at the very start: "epsg:4326" and " EPSG:4326" both give an empty string
// without any lookup.
std::string EpsgCrsName(const char* crsText) {
  const std::string text = crsText;
  return text.size() >= 5 && text.rfind("EPSG:", 0) == 0 ? importers::CrsDisplayName(text) : std::string();
}

// Works on the caller's own variables, so other windows can reuse it. A choice of -1 leaves both
// buttons clear, meaning the user has not answered yet. Null colours fall back to the disabled
// text colour for the name and to kError for errors.
void DrawHeightsChoice(std::int32_t* choice, char* crsText, size_t crsSize, float tipWrapFontSizes,
                       const ImVec4* nameColour, const ImVec4* errorColour) {
  const ImVec4 name4 = nameColour ? *nameColour : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  const ImVec4 error4 = errorColour ? *errorColour : kError;
  ImGui::RadioButton(Translate("lmtr.photo.heights_sea"), choice, 0);
  ShowKeyTooltip("lmtr.photo.heights_sea_tip", tipWrapFontSizes);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.photo.heights_ellipsoid"), choice, 1);
  ShowKeyTooltip("lmtr.photo.heights_ellipsoid_tip", tipWrapFontSizes);
  // Sea level heights and an unanswered choice need no coordinate system, so the code field and
  // its messages belong to the ellipsoid choice alone.
  if (*choice != 1) return;
  ImGui::SetNextItemWidth(10 * ImGui::GetFontSize());
  ImGui::InputText(Translate("lmtr.photo.heights_crs"), crsText, crsSize);
  ShowKeyTooltip("lmtr.photo.heights_crs_tip", tipWrapFontSizes);
  ImGui::SameLine();
  const std::string name = EpsgCrsName(crsText);
  if (name.empty()) {
    ImGui::TextColored(error4, "%s", Translate("lmtr.at.crs_unknown"));
  } else {
    ImGui::TextColored(name4, "%s", name.c_str());
  }
  if (!GeoidGridAvailable()) ImGui::TextColored(error4, "%s", Translate("lmtr.photo.heights_no_geoid"));
}

void SetAssistantHooks(AssistantHooks hooks) {
  std::lock_guard lock(HooksMutex());
  Hooks() = std::move(hooks);
}

// The hook runs with the mutex held, and std::mutex is not recursive: an engaged callback must not
// call back into the functions here that take the same lock. With no hook set the answer is false.
bool AssistantEngaged() {
  std::lock_guard lock(HooksMutex());
  return Hooks().engaged && Hooks().engaged();
}

// The callback is copied under the lock and called after it is released, so drawing the button may
// itself use the other hook functions without a deadlock. With no hook set nothing is drawn and
// the result is false.
bool DrawAskAssistantButton(int topic, bool modal, bool pendingPress) {
  std::function<bool(int, bool, bool)> draw;
  {
    std::lock_guard lock(HooksMutex());
    draw = Hooks().drawButton;
  }
  return draw && draw(topic, modal, pendingPress);
}

// The order here is the order in the combo box, and formatIndex is a position in this list, not a
// format number. The two differ after the sixth row: position 6 is format 14 and position 7 is
// format 6. Go through SelectedFormat whenever the number is needed.
const std::vector<PhotoImportDialog::FormatRow>& PhotoImportDialog::Rows() {
  static const std::vector<FormatRow> rows = {
      {0, "lmtr.photo.fmt.tervo", "Lumetra / Tervo (.int/.est)", "lmtr.photo.fmt.tervo_help"},
      {1, "lmtr.photo.fmt.colmap", "COLMAP / Oriva3d (text model)", "lmtr.photo.fmt.colmap_help"},
      {2, "lmtr.photo.fmt.pix4d", "Pix4D (params folder)", "lmtr.photo.fmt.pix4d_help"},
      {3, "lmtr.photo.fmt.bingo", "BINGO / OPK (camera + orientations)", "lmtr.photo.fmt.bingo_help"},
      {4, "lmtr.photo.fmt.metashape", "Agisoft Metashape (cameras XML)", "lmtr.photo.fmt.metashape_help"},
      {5, "lmtr.photo.fmt.opals", "OPALS (orientations with interior)", "lmtr.photo.fmt.opals_help"},
      {14, "lmtr.photo.fmt.imagestation", "ImageStation (ISAT project)", "lmtr.photo.fmt.imagestation_help"},
      {6, "lmtr.photo.fmt.lmtr", "Lumetra64 project (.lmtr)", "lmtr.photo.fmt.lmtr_help"},
      {7, "lmtr.photo.fmt.q3xt", "Kestrio / Oriva3d (.q3xt)", "lmtr.photo.fmt.q3xt_help"},
      {8, "lmtr.photo.fmt.oriva", "Oriva project (.srf)", "lmtr.photo.fmt.oriva_help"},
      {9, "lmtr.photo.fmt.orvs", "ORVS project (.orvs)", "lmtr.photo.fmt.orvs_help"},
      {10, "lmtr.photo.fmt.vistel", "Vistel project (.vsl)", "lmtr.photo.fmt.vistel_help"},
      {11, "lmtr.photo.fmt.pardex", "Pardex project (.pdx)", "lmtr.photo.fmt.pardex_help"},
      {12, "lmtr.photo.fmt.photoscan", "PhotoScan Bundler (bundle.out)", "lmtr.photo.fmt.photoscan_help"},
  };
  return rows;
}

// The index is clamped first, so -1 gives the first row and 99 the last instead of reading outside
// the list.
int PhotoImportDialog::SelectedFormat() const {
  const auto& rows = Rows();
  return rows[static_cast<size_t>(std::clamp<int>(formatIndex, 0, static_cast<int>(rows.size()) - 1))].format;
}

std::string PhotoImportDialog::CrsName() const { return EpsgCrsName(crsText); }

bool PhotoImportDialog::IsGenericSelected() const { return SelectedFormat() == photoimport::kFormatGeneric; }

// Selecting by label key keeps callers independent of row order. An unknown key leaves the current
// selection as it was.
void PhotoImportDialog::SelectFormatByLabel(const std::string& labelKey) {
  const auto& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (labelKey == rows[i].labelKey) formatIndex = static_cast<std::int32_t>(i);
}

// Reopening for the same project keeps the paths entered before; another project folder clears
// them. The popup itself is not opened here: openPending lets Draw do that, inside an ImGui frame
// and at the ID level where the popup is begun.
void PhotoImportDialog::Open(const fs::path& folder) {
  if (folder != projectFolder) {
    primaryText.clear(), secondaryText.clear(), imagesText.clear(), crsFileText.clear(), derivedFolderText.clear();
  }
  derivedMode = 0;
  projectFolder = folder;
  openPending = true;
}

// Fills the form from outside the dialog. The orientation file is always replaced, while an empty
// folder, camera file or crs and a negative heights value mean "keep what is there". A camera file
// wins over typed values, and those count only when focal and pixel are both above zero. The form
// is not opened directly: setting asideForAssistant makes Draw open it once the assistant is no
// longer engaged.
void PhotoImportDialog::PrefillGeneric(const fs::path& folder, const std::string& orientationFile,
                                       const std::string& imagesFolder, const std::string& cameraFile, double focal,
                                       double pixel, int heights, const std::string& crs) {
  SelectFormatByLabel("lmtr.photo.fmt.bingo");
  projectFolder = folder;
  secondaryText = orientationFile;
  if (!imagesFolder.empty()) imagesText = imagesFolder;
  if (!cameraFile.empty()) {
    cameraMode = 0;
    primaryText = cameraFile;
  } else if (focal > 0 && pixel > 0) {
    focalMm = static_cast<float>(focal), pixelUm = static_cast<float>(pixel);
    cameraMode = 1;
  }
  if (heights >= 0) heightsChoice = heights;
  if (!crs.empty()) {
    // The text is cut to leave one byte for the terminator, so a buffer of N bytes keeps at most N
    // - 1 characters. This needs crsText to stay a real array, since sizeof of a pointer would
    // give the wrong length.
    const std::string cut = crs.substr(0, sizeof crsText - 1);
    std::copy(cut.begin(), cut.end(), crsText);
    crsText[cut.size()] = '\0';
  }
  rotationChoice = 0;
  derivedMode = 0;
  asideForAssistant = true;
}

// Gives the translation key of the first input still needed, or nullopt when the import may start.
// The keys are the labels DrawFields puts on the fields, so the message names what the user sees;
// a renamed label has to change in both places. Paths are checked only for being filled in, not
// for existing on disk.
std::optional<std::string> PhotoImportDialog::MissingInput() const {
  using namespace photoimport;
  const int f = SelectedFormat();
  const bool typed = f == kFormatGeneric && cameraMode == 1;
  if (typed) {
    // Written as a negated comparison so that a NaN counts as missing too; focalMm <= 0 would let
    // it through.
    if (!(focalMm > 0)) return "lmtr.photo.focal_mm";
    if (!(pixelUm > 0)) return "lmtr.photo.pixel_um";
  }
  // A typed camera has no camera file, so an empty primaryText is fine in that mode alone.
  if (!typed && primaryText.empty()) {
    switch (f) {
      case kFormatTervo: return "lmtr.photo.tervo_folder";
      case kFormatColmap: return "lmtr.photo.colmap_sparse";
      case kFormatPix4d: return "lmtr.photo.pix4d_params";
      case kFormatGeneric: return "lmtr.photo.bcc";
      case kFormatMetashape: return "lmtr.photo.xml";
      case kFormatOpals: return "lmtr.photo.opals_eo";
      case kFormatLmtr: return "lmtr.photo.lmtr_file";
      case kFormatQ3xt: return "lmtr.photo.q3xt_file";
      case kFormatPhotoscan: return "lmtr.photo.bundler_file";
      case kFormatImageStation: return "lmtr.photo.imagestation_folder";
      // The formats that reach this are the older project files, .srf, .orvs, .vsl and .pdx, which
      // share one field label.
      default: return "lmtr.photo.legacy_file";
    }
  }
  if (f == kFormatPhotoscan && secondaryText.empty()) return "lmtr.photo.passport";
  if (f == kFormatGeneric) {
    if (secondaryText.empty()) return "lmtr.photo.eo";
    // There is no default for heights: -1 means neither button was pressed, and the import waits
    // for an answer.
    if (heightsChoice == -1) return "lmtr.photo.heights";
  }
  // The coordinate system is optional for ImageStation. Blank text passes, but text that names no
  // known system blocks the import instead of being dropped silently.
  if (f == kFormatImageStation && crsText[0] != '\0' && CrsName().empty()) return "lmtr.photo.imagestation_crs";
  if (f == kFormatGeneric && heightsChoice == 1) {
    // Ellipsoid heights need two things: a coordinate system that resolves, and the geoid grid.
    if (CrsName().empty()) return "lmtr.photo.heights_crs";
    if (!GeoidGridAvailable()) return "lmtr.photo.heights_no_geoid";
  }
  // These are format numbers, not row positions. Format 7 (.q3xt) shows an images field as well
  // but is left out, so the folder is optional there. A new format that cannot do without an
  // images folder has to be added here.
  static const int kNeedImages[] = {1, 2, 3, 4, 5, 12, 14};
  if (std::find(std::begin(kNeedImages), std::end(kNeedImages), f) != std::end(kNeedImages) && imagesText.empty())
    return "lmtr.photo.images";
  if (f == kFormatMetashape && crsMode == 1 && crsFileText.empty()) return "lmtr.photo.crs_pick";
  if (derivedMode == 1 && derivedFolderText.empty()) return "lmtr.photo.cache_pick";
  return std::nullopt;
}

// Expects that MissingInput has returned nullopt for the same fields. Fields that matter to one
// format only are copied just for that format, because the form may still hold values typed under
// another. When the chosen coordinate system file gives no text, it prepares an error for the
// result window and returns nullopt.
std::optional<photoimport::DatasetImportRequest> PhotoImportDialog::BuildRequest() {
  using namespace photoimport;
  DatasetImportRequest r;
  r.format = SelectedFormat();
  r.primaryPath = primaryText;
  r.secondPath = secondaryText;
  r.imagesFolder = imagesText;
  for (const std::string& folder : extraFolders) r.extraFolders.push_back({folder, {}, 0, true});
  r.colmapFromOriva3d = oriva3dAxes;
  // Choice 0 is automatic and leaves the rotation unset. The others map to 90 * choice - 90: 1
  // gives 0, 2 gives 90 and 4 gives 270 degrees. The separate flag is needed because a given 0
  // would otherwise look the same as no answer.
  if (rotationChoice > 0) r.rotationDeg = 90 * rotationChoice - 90, r.rotationGiven = true;
  if (r.format == kFormatImageStation) r.crs = crsText;
  if (r.format == kFormatGeneric) {
    r.heights = heightsChoice == 1 ? kHeightsEllipsoidal : heightsChoice == 0 ? kHeightsAboveSea : kHeightsNotSaid;
    if (heightsChoice == 1) r.crs = crsText;
    if (cameraMode == 1) {
      // primaryText may still hold a camera file picked before the mode was switched, so it is
      // removed and the typed values become the only camera in the request.
      r.primaryPath.clear();
      r.focalMm = focalMm;
      r.pixelUm = pixelUm;
    }
  }
  if (r.format == kFormatMetashape && crsMode == 1) {
    std::ifstream in(fs::path(crsFileText), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be opened and a file with nothing in it both end as an empty string, so
    // the one check below covers both.
    r.metashapeCrs = in ? text.str() : std::string();
    if (r.metashapeCrs.empty()) {
      // Since no request comes back, Draw keeps the form open, and the message appears over it
      // with the entered values intact.
      resultLines = {TranslateFormat("lmtr.photo.err.crs_file", crsFileText.c_str())};
      lastOk = false;
      firstNoteLine.reset();
      showResult = true;
      return std::nullopt;
    }
  }
  r.projectFolder = projectFolder;
  if (derivedMode == 1) r.derivedImagesFolder = derivedFolderText;
  LogInfo("[photo-import] format=%s primary=%s images=%s cache=%s", Translate(Rows()[static_cast<size_t>(formatIndex)].labelKey),
          r.focalMm > 0 ? "(camera typed)" : primaryText.c_str(), imagesText.c_str(),
          derivedMode == 1 ? derivedFolderText.c_str() : "(project)");
  return r;
}

// Maps a count within a phase to the whole bar. Total 0 counts as no progress, and done beyond
// total is capped at the phase's end. Uncounted, Preparing at 50 of 100 gives 0.35 + 0.62 * 0.5 =
// 0.66. When Reading reports counts it is treated as the long part and gets the first 85 percent,
// so 50 of 100 there gives 0.425.
float PhotoImportDialog::PhaseFraction(ImportPhase phase, int done, int total, bool counted) {
  const float f = total > 0 ? std::clamp(static_cast<float>(done) / static_cast<float>(total), 0.0f, 1.0f) : 0.0f;
  const Portion p = PhasePortion(phase);
  const float fraction = p.start + (p.end - p.start) * f;
  if (!counted) return fraction;
  // The later phases, which span 0.02 to 1.0, are squeezed into 0.85 to 1.0: 0.02 lands on 0.85,
  // 0.66 on about 0.948, and 1.0 stays 1.0.
  return phase == ImportPhase::Reading ? f * 0.85f : (fraction - 0.02f) * 0.15f / 0.98f + 0.85f;
}

// The job carries its own copy of the request, so later edits in the form cannot affect a running
// import. The completion holds a plain pointer to this dialog, so the dialog must outlive the job.
std::unique_ptr<BackgroundJob> PhotoImportDialog::StartImport(
    const photoimport::DatasetImportRequest& request,
    std::function<void(const photoimport::DatasetImportResult&)> finished) {
  // Both values are shared because the work and the completion are separate callables: the work
  // fills them, and the completion reads the full result, of which BackgroundJob::Result carries
  // only three fields.
  auto result = std::make_shared<photoimport::DatasetImportResult>();
  auto counted = std::make_shared<bool>(false);
  // The work captures no dialog pointer, so it touches none of the form's fields while the form
  // goes on drawing. Keep it that way and pass in what it needs through the request.
  auto work = [request, result, counted](BackgroundJob::Progress& progress) {
    photoimport::DatasetImportCallbacks callbacks;
    callbacks.log = [](const std::string& line) { LogInfo("[photo-import] %s", line.c_str()); };
    callbacks.progress = [&progress, counted](ImportPhase phase, int done, int total, const std::string& text) {
      std::string status = Translate(photoimport::ImportPhaseKey(static_cast<int>(phase)));
      if (phase != ImportPhase::Reading && total > 0) status += " (" + std::to_string(done) + "/" + std::to_string(total) + ")";
      // Once set, this stays set for the rest of the job. The later phases must use the same 85/15
      // scale as the counted reading, or the bar would fall from 0.85 back to 0.02 when Reading
      // ends.
      if (phase == ImportPhase::Reading && total > 0) *counted = true;
      progress.Set(status, PhaseFraction(phase, done, total, *counted));
      if (!text.empty()) progress.Detail(text);
    };
    *result = photoimport::ImportPhotoDataset(request, callbacks);
    return BackgroundJob::Result{result->ok, result->message, result->enabledImages};
  };
  auto completion = [this, request, result, finished = std::move(finished)](const BackgroundJob::Result&) {
    // The result lines are in place before either callback runs. onImported is called on success
    // only, while finished is called for failures too and has to look at ok itself.
    TakeResult(*result, request);
    if (result->ok && onImported) onImported();
    if (finished) finished(*result);
  };
  return std::make_unique<BackgroundJob>(Translate("lmtr.photo.busy"), std::move(work), std::move(completion));
}

void PhotoImportDialog::TakeResult(const photoimport::DatasetImportResult& r,
                                   const photoimport::DatasetImportRequest& request) {
  using photoimport::ImportFailure;
  lastOk = r.ok;
  resultLines.clear();
  firstNoteLine.reset();
  const auto add = [this](const char* text) { resultLines.emplace_back(text); };
  if (r.ok) {
    LogInfo("[photo-import] done images=%d cameras=%d prepared=%d verified=%d", r.enabledImages, r.cameras,
            r.stereoImages, r.verified ? 1 : 0);
    add(TranslateFormat("lmtr.photo.done", r.enabledImages, r.cameras, r.stereoImages));
    if (r.verified) add(TranslateFormat("lmtr.photo.verified", r.worstMedianPx));
    if (r.typedCameraWidth > 0)
      add(TranslateFormat("lmtr.photo.camera_typed_done", request.focalMm, request.pixelUm, r.typedCameraWidth,
                          r.typedCameraHeight));
    // Tested as an optional, not as a number, so a rotation found to be 0 degrees is still
    // reported.
    if (r.rotationDeg) add(TranslateFormat("lmtr.photo.rotation_found", *r.rotationDeg));
    if (r.otherRotationImages > 0) add(TranslateFormat("lmtr.photo.rotation_other", r.otherRotationImages, r.otherRotationDeg));
    if (r.geoidPoints > 0) add(TranslateFormat("lmtr.photo.heights_done", r.geoidMin, r.geoidMax));
    if (r.ecwConverted > 0) add(TranslateFormat("lmtr.photo.note.ecw_converted", r.ecwConverted));
    if (r.groundPoints > 0) add(TranslateFormat("lmtr.photo.note.ground_points", r.groundPoints));
    if (r.densifiedPointsLeftOut > 0) add(TranslateFormat("lmtr.photo.note.densified", r.densifiedPointsLeftOut));
    if (r.csfEpsg > 0) add(TranslateFormat("lmtr.photo.note.crs_from_project", r.csfNames.c_str(), r.csfEpsg));
    // Each line added from here on is drawn in the warning colour. With three lines so far the
    // index is 3; if no note follows, it equals the line count and nothing is coloured. New plain
    // facts must be added above this line.
    firstNoteLine = resultLines.size();
    if (r.notVerified) add(Translate("lmtr.photo.note.not_verified"));
    if (r.imagesLeftOut > 0) add(TranslateFormat("lmtr.photo.note.left_out", r.imagesLeftOut));
    if (r.rowsNotRead > 0) add(TranslateFormat("lmtr.photo.note.rows", r.rowsNotRead));
    if (r.camerasNotAligned > 0) add(TranslateFormat("lmtr.photo.note.not_aligned", r.camerasNotAligned));
    if (r.ecwFailed > 0) add(TranslateFormat("lmtr.photo.note.ecw_failed", r.ecwFailed));
    if (r.ecwReaderMissing) add(Translate("lmtr.photo.note.ecw_reader_missing"));
    if (r.imagesWithoutFile > 0) add(TranslateFormat("lmtr.photo.note.without_file", r.imagesWithoutFile));
    if (r.resizedImages > 0)
      add(TranslateFormat("lmtr.photo.note.wrong_size", r.resizedImages, r.resizedWidth, r.resizedHeight,
                          r.resizedCameraWidth, r.resizedCameraHeight));
    // Images of the wrong size are part of the not prepared count and have just had their own
    // line, so they are taken off: 7 not prepared with 5 resized reports 2 here.
    if (r.imagesNotPrepared > r.resizedImages)
      add(TranslateFormat("lmtr.photo.note.not_prepared", r.imagesNotPrepared - r.resizedImages));
    if (!r.preparedMismatchImage.empty())
      add(TranslateFormat("lmtr.photo.note.prepared_mismatch", r.preparedMismatchImage.c_str()));
  } else {
    LogError("photo-import", "%s", r.message.c_str());
    switch (r.failure) {
      case ImportFailure::ReadFailed: add(TranslateFormat("lmtr.photo.err.read", r.error.c_str())); break;
      case ImportFailure::NoImageFiles: add(Translate("lmtr.photo.err.no_images")); break;
      case ImportFailure::RotationUnknown: add(Translate("lmtr.photo.err.rotation")); break;
      case ImportFailure::OrientationMismatch:
        // A median of 1e8 pixels or more would mean nothing to a reader, so that message names the
        // pair without figures.
        add(r.mismatchMedianPx >= 1e8
                ? TranslateFormat("lmtr.photo.err.mismatch_behind", r.mismatchPair.c_str())
                : TranslateFormat("lmtr.photo.err.mismatch", r.mismatchPair.c_str(), r.mismatchMedianPx,
                                  r.mismatchLimitPx));
        break;
      default: add(TranslateFormat("lmtr.photo.err.save", r.error.c_str())); break;
    }
  }
  showResult = true;
  // DrawResultWindow counts this down, one per call, and opens the popup on the third call.
  resultHoldFrames = 2;
}

// The callback writes through the raw target pointer when the dialog delivers its answer, so
// target must still exist then. The callers here pass members of this object; a local string would
// not do. Without a chosen path the old text stays.
void PhotoImportDialog::BrowseFile(GLFWwindow* window, std::string* target, const char* titleKey,
                                   const char* filterLabel, const char* filterPattern) {
  FileDialogRequest request;
  request.kind = FileDialogKind::OpenFile;
  request.title = Translate(titleKey);
  request.filters = FileDialogFilterText({{filterLabel, filterPattern}, {"*.*", "*.*"}});
  // The dialog starts beside the file already chosen, or else beside the primary input, as related
  // files often lie together.
  const std::string& from = !target->empty() ? *target : primaryText;
  if (!from.empty()) request.initialFolder = fs::path(from).parent_path();
  RequestFileDialog(request, window, [target](const Win32FileDialogDeferredResult& r) {
    if (r.kind == 1 && r.path) *target = r.path->string();
  });
}

// Follows the rule for target given at BrowseFile. It starts in the chosen folder itself, not in
// its parent, and falls back to the folder holding the primary input.
void PhotoImportDialog::BrowseFolder(GLFWwindow* window, std::string* target, const char* titleKey) {
  FileDialogRequest request;
  request.kind = FileDialogKind::PickFolder;
  request.title = Translate(titleKey);
  if (!target->empty()) {
    request.initialFolder = *target;
  } else if (!primaryText.empty()) {
    request.initialFolder = fs::path(primaryText).parent_path();
  }
  RequestFileDialog(request, window, [target](const Win32FileDialogDeferredResult& r) {
    if (r.kind == 1 && r.path) *target = r.path->string();
  });
}

// Must be called at one place per frame, either inside the form or outside it, because ImGui ties
// a popup to the ID level where it was opened. The part after ### is the popup's identity, so a
// translated title does not change it.
void PhotoImportDialog::DrawResultWindow() {
  const float font = ImGui::GetFontSize();
  if (showResult && resultHoldFrames > 0) {
    --resultHoldFrames;
    return;
  }
  // showResult stays true until the popup has really begun, so an opening that does not succeed in
  // this frame is tried again in the next.
  if (showResult && !ImGui::IsPopupOpen("###PhotoImportResult")) {
    ImGui::OpenPopup("###PhotoImportResult");
    ImGui::SetNextWindowSize(ImVec2(36 * font, 0));
  }
  const std::string title = std::string(Translate("lmtr.photo.result_title")) + "###PhotoImportResult";
  // The width stays as set when it opened; the height fitted its lines then.
  resultOpen = ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoResize);
  if (!resultOpen) return;
  if (showResult) {
    showResult = false;
    LogInfo("[photo-import] result window shown (%zu lines)", resultLines.size());
  }
  ImGui::PushTextWrapPos(0.0f);
  for (size_t i = 0; i < resultLines.size(); ++i) {
    const bool warning = firstNoteLine && i >= *firstNoteLine;
    // Each colour pushed here is popped under the same condition after the line is drawn; change
    // the conditions in pairs or the style stack goes out of balance.
    if (i == 0 && !lastOk) ImGui::PushStyleColor(ImGuiCol_Text, kError);
    if (warning) ImGui::PushStyleColor(ImGuiCol_Text, kWarning);
    if (i == 0) {
      ImGui::TextUnformatted(resultLines[i].c_str());
    } else {
      ImGui::Bullet();
      ImGui::TextWrapped("%s", resultLines[i].c_str());
    }
    if (warning) ImGui::PopStyleColor();
    if (i == 0 && !lastOk) ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  if (ImGui::Button(Translate("lmtr.about.close"), ImVec2(8 * font, 0)) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) || closeResultRequested) {
    // Cleared however the window was closed, so an old request cannot close the next result as
    // soon as it appears.
    closeResultRequested = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Draws a label, a read-only path and a Browse button. The key also serves as the ID scope,
// because "##path" and the button label repeat for each field; two fields shown together must
// therefore not share a key. The tip is attached to all three items and may be null.
void PhotoImportDialog::PathField(GLFWwindow* window, const char* key, std::string* target, const char* filterLabel,
                                  const char* filterPattern, bool folder, const char* tip) {
  const float font = ImGui::GetFontSize();
  const auto tipHere = [tip] {
    if (tip) Tip(tip);
  };
  ImGui::TextUnformatted(Translate(key));
  tipHere();
  ImGui::PushID(key);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 7 * font);
  // ImGui gets the string's own storage with no room to grow, which works only because ReadOnly
  // keeps it from writing there. The text changes through Browse alone.
  ImGui::InputText("##path", target->data(), target->size() + 1, ImGuiInputTextFlags_ReadOnly);
  tipHere();
  ImGui::SameLine();
  if (ImGui::Button(Translate("lmtr.newproject.browse"))) {
    if (folder) {
      BrowseFolder(window, target, key);
    } else {
      BrowseFile(window, target, key, filterLabel, filterPattern);
    }
  }
  tipHere();
  ImGui::PopID();
}

// Shows the inputs of one format. The same few strings serve all formats: primaryText is a folder
// for Pix4D and an XML file for Metashape, which is why Draw empties it when the format changes.
void PhotoImportDialog::DrawFields(GLFWwindow* window, int f) {
  using namespace photoimport;
  const float font = ImGui::GetFontSize();
  const auto fileField = [&](const char* key, std::string* target, const char* label, const char* pattern, bool folder,
                             const char* tip = nullptr) { PathField(window, key, target, label, pattern, folder, tip); };
  const auto folderField = [&](const char* key, std::string* target, const char* tip = nullptr) {
    fileField(key, target, "", "", true, tip);
  };
  const auto extra = [&] {
    // The folder dialog writes into pendingExtraFolder, and a later frame moves it into the list
    // here. A folder already listed with the same spelling is dropped, and the field is emptied
    // either way, ready for another pick.
    if (!pendingExtraFolder.empty()) {
      if (std::find(extraFolders.begin(), extraFolders.end(), pendingExtraFolder) == extraFolders.end())
        extraFolders.push_back(pendingExtraFolder);
      pendingExtraFolder.clear();
    }
    folderField("lmtr.photo.extra_images", &pendingExtraFolder, "lmtr.photo.extra_images_tip");
    for (size_t i = 0; i < extraFolders.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::SmallButton("x")) {
        extraFolders.erase(extraFolders.begin() + static_cast<std::ptrdiff_t>(i));
        // The ID is popped before leaving the loop to keep the ID stack balanced. The loop stops
        // because the erase has shifted the remaining indexes; those rows are drawn again in the
        // next frame.
        ImGui::PopID();
        break;
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(extraFolders[i].c_str());
      ImGui::PopID();
    }
  };
  switch (f) {
    case kFormatTervo: folderField("lmtr.photo.tervo_folder", &primaryText), extra(); break;
    case kFormatColmap:
      folderField("lmtr.photo.colmap_sparse", &primaryText);
      folderField("lmtr.photo.images", &imagesText);
      extra();
      ImGui::Checkbox(Translate("lmtr.photo.oriva3d"), &oriva3dAxes);
      Tip("lmtr.photo.oriva3d_tip");
      break;
    case kFormatPix4d:
      folderField("lmtr.photo.pix4d_params", &primaryText), folderField("lmtr.photo.images", &imagesText), extra();
      break;
    case kFormatGeneric: {
      ImGui::TextUnformatted(Translate("lmtr.photo.camera"));
      ImGui::RadioButton(Translate("lmtr.photo.camera_bcc"), &cameraMode, 0);
      Tip("lmtr.photo.camera_bcc_tip");
      ImGui::SameLine();
      ImGui::RadioButton(Translate("lmtr.photo.camera_typed"), &cameraMode, 1);
      Tip("lmtr.photo.camera_typed_tip");
      if (cameraMode == 1) {
        ImGui::SetNextItemWidth(6 * font);
        // A negative entry becomes 0, which MissingInput then reports as not filled in.
        if (ImGui::InputFloat(Translate("lmtr.photo.focal_mm"), &focalMm, 0, 0, "%.3f")) focalMm = std::max(focalMm, 0.0f);
        Tip("lmtr.photo.focal_mm_tip");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(6 * font);
        if (ImGui::InputFloat(Translate("lmtr.photo.pixel_um"), &pixelUm, 0, 0, "%.3f")) pixelUm = std::max(pixelUm, 0.0f);
        Tip("lmtr.photo.pixel_um_tip");
      } else {
        fileField("lmtr.photo.bcc", &primaryText, "Quorvane camera (*.bcc)", "*.bcc", false);
      }
      fileField("lmtr.photo.eo", &secondaryText, "Orientations (*.txt;*.csv;*.dat;*.eo)", "*.txt;*.csv;*.dat;*.eo", false);
      folderField("lmtr.photo.images", &imagesText);
      extra();
      ImGui::TextUnformatted(Translate("lmtr.photo.rotation"));
      // The order is tied to the rotation arithmetic in BuildRequest: entry 0 is automatic and
      // each later one adds 90 degrees.
      const char* items[] = {Translate("lmtr.photo.rotation_auto"), "0", "90", "180", "270"};
      ImGui::SetNextItemWidth(16 * font);
      ImGui::Combo("##rotation", &rotationChoice, items, 5);
      Tip("lmtr.photo.rotation_tip");
      ImGui::TextUnformatted(Translate("lmtr.photo.heights"));
      Tip("lmtr.photo.heights_tip");
      DrawHeightsChoice(&heightsChoice, crsText, sizeof crsText, kTipWrap);
      break;
    }
    case kFormatMetashape:
      fileField("lmtr.photo.xml", &primaryText, "Metashape XML (*.xml)", "*.xml", false);
      folderField("lmtr.photo.images", &imagesText);
      ImGui::TextUnformatted(Translate("lmtr.photo.crs"));
      ImGui::RadioButton(Translate("lmtr.photo.crs_chunk"), &crsMode, 0);
      ImGui::SameLine();
      ImGui::RadioButton(Translate("lmtr.photo.crs_file"), &crsMode, 1);
      Tip("lmtr.photo.crs_tip");
      if (crsMode == 1) fileField("lmtr.photo.crs_pick", &crsFileText, "WKT (*.prj;*.wkt)", "*.prj;*.wkt", false);
      break;
    case kFormatOpals:
      fileField("lmtr.photo.opals_eo", &primaryText, "OPALS (*.xyz;*.txt)", "*.xyz;*.txt", false);
      folderField("lmtr.photo.images", &imagesText);
      extra();
      folderField("lmtr.photo.opals_obs", &secondaryText, "lmtr.photo.opals_obs_tip");
      break;
    case kFormatLmtr: fileField("lmtr.photo.lmtr_file", &primaryText, "Lumetra64 (*.lmtr)", "*.lmtr", false); break;
    case kFormatQ3xt:
      fileField("lmtr.photo.q3xt_file", &primaryText, "Kestrio (*.q3xt)", "*.q3xt", false);
      folderField("lmtr.photo.images", &imagesText, "lmtr.photo.q3xt_images_tip");
      break;
    case kFormatOriva: fileField("lmtr.photo.legacy_file", &primaryText, "Oriva (*.srf)", "*.srf", false); break;
    case kFormatOrvs: fileField("lmtr.photo.legacy_file", &primaryText, "ORVS (*.orvs)", "*.orvs", false); break;
    case kFormatVistel: fileField("lmtr.photo.legacy_file", &primaryText, "Vistel (*.vsl)", "*.vsl", false); break;
    case kFormatPardex: fileField("lmtr.photo.legacy_file", &primaryText, "Pardex (*.pdx)", "*.pdx", false); break;
    case kFormatPhotoscan:
      fileField("lmtr.photo.bundler_file", &primaryText, "Bundler (*.out)", "*.out", false);
      fileField("lmtr.photo.passport", &secondaryText, "Camera (*.cvc;*.bcc)", "*.cvc;*.bcc", false);
      folderField("lmtr.photo.images", &imagesText, "lmtr.photo.photoscan_images_tip");
      break;
    case kFormatImageStation: {
      folderField("lmtr.photo.imagestation_folder", &primaryText);
      folderField("lmtr.photo.images", &imagesText, "lmtr.photo.imagestation_images_tip");
      ImGui::SetNextItemWidth(10 * font);
      ImGui::InputText(Translate("lmtr.photo.imagestation_crs"), crsText, sizeof crsText);
      Tip("lmtr.photo.imagestation_crs_tip");
      ImGui::SameLine();
      const std::string name = CrsName();
      // Follows the rule in MissingInput: blank is accepted and shows nothing, a known code shows
      // its name, and anything else shows the error.
      if (crsText[0] == '\0' || !name.empty()) {
        ImGui::TextDisabled("%s", name.c_str());
      } else {
        ImGui::TextColored(kError, "%s", Translate("lmtr.at.crs_unknown"));
      }
      break;
    }
    default: break;
  }
}

// Returns a job only in the frame where Import was pressed with usable input, and null otherwise.
// The caller takes ownership and has to keep the job going.
std::unique_ptr<BackgroundJob> PhotoImportDialog::Draw(GLFWwindow* window) {
  // While the form is open the result window opens inside it, over it: a
  // popup opened beside the form would close it and lose what was entered.
  const bool formShown = ImGui::IsPopupOpen("###PhotoImport");
  // formShown is read once at the top, so exactly one of the two DrawResultWindow calls applies in
  // a frame, even if the form opens or closes further down.
  if (!formShown) DrawResultWindow();
  if (asideForAssistant) {
    formOpen = false;
    // While the assistant is engaged the form is not drawn at all, but its fields stay in the
    // members. When that ends, or when no hook is set, the form opens again as it was.
    if (AssistantEngaged()) return nullptr;
    asideForAssistant = false;
    ImGui::OpenPopup("###PhotoImport");
  } else if (openPending) {
    ImGui::OpenPopup("###PhotoImport");
    openPending = false;
  }
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(42 * font, 0));
  const std::string title = std::string(Translate("lmtr.photo.title")) + "###PhotoImport";
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoResize)) return nullptr;
  formOpen = true;
  std::unique_ptr<BackgroundJob> job;
  ImGui::TextUnformatted(Translate("lmtr.photo.format"));
  // The flag is read and cleared before the call, so one request reaches the button as a single
  // press and is not repeated in the next frame.
  const bool pending = askAssistant;
  askAssistant = false;
  if (DrawAskAssistantButton(1, true, pending)) {
    asideForAssistant = true;
    ImGui::CloseCurrentPopup();
    // BeginPopupModal returned true, so EndPopup is due on this early way out as well.
    ImGui::EndPopup();
    return nullptr;
  }
  const auto& rows = Rows();
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##format", Translate(rows[static_cast<size_t>(formatIndex)].labelKey))) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (ImGui::Selectable(Translate(rows[i].labelKey), static_cast<int>(i) == formatIndex) &&
          static_cast<int>(i) != formatIndex) {
        formatIndex = static_cast<std::int32_t>(i);
        // These two paths mean something different in each format, so they are dropped on a real
        // change; picking the current row again keeps them. The images folder carries over.
        primaryText.clear(), secondaryText.clear();
      }
    }
    ImGui::EndCombo();
  }
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", Translate(rows[static_cast<size_t>(formatIndex)].helpKey));
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  DrawFields(window, SelectedFormat());
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.photo.cache"));
  ImGui::RadioButton(Translate("lmtr.photo.cache_project"), &derivedMode, 0);
  Tip("lmtr.photo.cache_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.photo.cache_other"), &derivedMode, 1);
  Tip("lmtr.photo.cache_tip");
  if (derivedMode == 1) {
    PathField(window, "lmtr.photo.cache_pick", &derivedFolderText, "", "", true);
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("%s", project::ProjectLayout::ActiveCacheFolder(projectFolder).string().c_str());
    ImGui::PopTextWrapPos();
  }
  std::error_code ec;
  const fs::path active = project::ProjectLayout::ActiveBlockJsonPath(projectFolder);
  // The error_code overload keeps a path that cannot be examined from throwing in the middle of a
  // frame; it then counts as no existing file, and the replace warning is left out.
  if (!active.empty() && fs::exists(active, ec)) {
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(kWarning, "%s", Translate("lmtr.photo.replace"));
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();
  const std::optional<std::string> missing = MissingInput();
  const std::string missingText =
      missing ? std::string(TranslateFormat("lmtr.photo.missing", Translate(missing->c_str()))) : std::string();
  // A disabled button never reports a press, so BuildRequest runs only when nothing is missing.
  ImGui::BeginDisabled(missing.has_value());
  if (ImGui::Button(Translate("lmtr.photo.import"), ImVec2(8 * font, 0))) {
    // Without a request the form stays open, and the error prepared by BuildRequest is drawn over
    // it by the call at the end.
    if (auto request = BuildRequest()) {
      job = StartImport(*request);
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::EndDisabled();
  // Asks about the last item drawn, so it must stay right behind the Import button. The flag is
  // needed because a disabled item otherwise reports no hovering, and this tooltip matters only
  // while the button is disabled.
  if (missing && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ShowTextTooltip(missingText.c_str(), kTipWrap);
  ImGui::SameLine();
  // Escape belongs to the result window while it stands over the form: it
  // closes the message and the form stays with what was entered.
  const bool escape =
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && !ImGui::IsPopupOpen("###PhotoImportResult");
  // Cancelling just closes the popup. The entered values remain in the members, and Open decides
  // whether they are kept for the next time.
  if (ImGui::Button(Translate("lmtr.newproject.cancel"), ImVec2(8 * font, 0)) || escape || closeRequested) {
    closeRequested = false;
    ImGui::CloseCurrentPopup();
  }
  if (missing) {
    ImGui::SameLine();
    ImGui::TextColored(kWarning, "%s", missingText.c_str());
  }
  // Has to come before EndPopup: only inside the form's popup scope does the result open as its
  // child and leave the form standing.
  if (formShown) DrawResultWindow();
  ImGui::EndPopup();
  return job;
}

}  // namespace lumetra
