// Sections, in order:
//   - helpers: folders, muted text, text files, path rows, sections, report and results paths
//   - settings and operator defaults
//   - the images folder and camera file
//   - CRS name, folder contents and the guide
//   - start, GNSS inputs, the run, its polling, finish and cancel
//   - status, import order, left-out images, opening paths
//   - the dialog: settings, the running run, held reasons and the result

#include "app/import/photo_import_dialog.h"
#include "app/triangulation/aerial_triangulation_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/program_end.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "pg/import/crs.h"
#include "pg/import/orientation_folders.h"
#include "pg/camera_file.h"
#include "app/support/desktop_open.h"
#include "base/atomic_folder.h"
#include "base/path_text.h"
#include "base/text.h"
#include "project/layout.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;
namespace Layout = project::ProjectLayout;

namespace {

// The dialog's palette: in order, warnings, what blocks, notes; the accent
// of the main button for the steps done.
const ImVec4 kGreen(0.35f, 0.85f, 0.60f, 1.0f);
const ImVec4 kAmber(0.95f, 0.72f, 0.30f, 1.0f);
const ImVec4 kRed(0.95f, 0.45f, 0.40f, 1.0f);
const ImVec4 kNoteGrey(0.62f, 0.66f, 0.71f, 1.0f);
const ImVec4 kAccent(0x6f / 255.0f, 0xf5 / 255.0f, 0xe4 / 255.0f, 1.0f);

// The error_code overload answers false for a missing or unreachable folder instead of throwing in
// the middle of a frame. CanStart relies on it for the images folder, where an empty path is
// refused in the same way as a missing one.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(PathFromUtf8(path), ec);
}

// The text goes through "%s", so a percent sign in it, as a line from trianor may hold, is printed
// and not read as a format. Grey does the same.
void Muted(const char* text) { ImGui::TextDisabled("%s", text); }
void Grey(const char* text) { ImGui::TextColored(kNoteGrey, "%s", text); }

// Closes the popup of that id where it stands in the open popups, with any
// opened over it.
void ClosePopup(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int level = 0; level < g.OpenPopupStack.Size; ++level)
    if (g.OpenPopupStack[level].PopupId == id) {
      // The first argument is the number of popups that stay open, so the found level goes too: at
      // level 1 of three open popups, one remains. The true gives the focus back to the window
      // below.
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
}

// True once the previous item has stayed hovered for a short delay; the time
// is kept in the window's storage under the id.
bool HoveredAfterShortDelay(const char* id) {
  // The stored time is -1 while the item is not hovered, 0 on the first hovered frame, and then
  // grows by each frame's duration. At 0.02 s a frame, the seventh frame after the first holds
  // 0.14 and the eighth 0.16, which passes the threshold below. The call must follow its item
  // directly, since IsItemHovered speaks of the last item drawn.
  float* hovered = ImGui::GetStateStorage()->GetFloatRef(ImGui::GetID(id), -1.0f);
  if (!ImGui::IsItemHovered()) {
    *hovered = -1.0f;
    return false;
  }
  *hovered = *hovered < 0 ? 0.0f : *hovered + ImGui::GetIO().DeltaTime;
  return *hovered >= 0.15f;
}

// Replaces whatever the file held. An empty text therefore leaves an empty file, which is how
// RunTriangulation clears the log of an earlier run in the same folder.
void WriteTextFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// A label (with a dimmed "(?)" that shows the tip when there is one), the path
// read-only, and a Browse button that queues a file or folder dialog whose
// choice replaces the path. An empty path starts the dialog beside the images.
bool PathRow(const char* labelKey, const char* tipKey, std::string& value, bool folder, bool browse,
             const char* filterLabel, const char* filterPattern, const std::string& images, GLFWwindow* owner) {
  const float font = ImGui::GetFontSize();
  // The rows share the "##path" field and the Browse label, and ImGui tells widgets apart by
  // label. The pushed key gives each row its own ids; without it a click on one Browse button
  // could act for another row.
  ImGui::PushID(labelKey);
  ImGui::TextUnformatted(Translate(labelKey));
  if (tipKey) {
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    ShowTooltip(tipKey);
  }
  ImGui::SetNextItemWidth(31 * font);
  // The size counts the terminating zero that a std::string keeps after its text. Read-only
  // matters here: ImGui edits the buffer in place and could not make the string grow.
  ImGui::InputText("##path", value.data(), value.size() + 1, ImGuiInputTextFlags_ReadOnly);
  bool queued = false;
  if (browse) {
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.at.browse"), ImVec2(6 * font, 0))) {
      FileDialogRequest request;
      request.kind = folder ? FileDialogKind::PickFolder : FileDialogKind::OpenFile;
      request.title = Translate(labelKey);
      if (!folder) {
        request.defaultExtension.clear();
        request.filters = FileDialogFilterText({{filterLabel, filterPattern}, {"*.*", "*.*"}});
      }
      if (value.empty()) {
        if (!images.empty()) request.initialFolder = PathFromUtf8(images).parent_path();
      } else {
        // A folder row opens in the folder it already names, a file row in the folder that holds
        // the file: "/data/job/cam.bcc" opens "/data/job".
        request.initialFolder = folder ? PathFromUtf8(value) : PathFromUtf8(value).parent_path();
      }
      std::string* target = &value;
      // The choice comes back through this callback, so it holds a pointer to the string and not a
      // copy. The string has to outlive the request: the rows pass fields of the dialog's
      // settings, not locals. An empty answer leaves the earlier path in place.
      RequestFileDialog(request, owner, [target](const Win32FileDialogDeferredResult& r) {
        if (std::string path = ChosenPathUtf8(r); !path.empty()) *target = std::move(path);
      });
      queued = true;
    }
  }
  ImGui::PopID();
  return queued;
}

// A section title: a spacing and a separator above it.
void Section(const char* key) {
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::TextUnformatted(Translate(key));
}

// The name of a progress key in the interface's language; an unknown key is
// shown as it came.
std::string AtPhaseName(const std::string& key) {
  const std::string nameKey = AtPhaseNameKey(key);
  return nameKey.empty() ? key : std::string(Translate(nameKey.c_str()));
}

}  // namespace

// An empty path means that there is no active triangulation folder, or that its outputs cannot be
// opened for reading. A path that is returned does not promise that the report exists, as the file
// itself is not looked for.
fs::path ReportHtmlPath(const fs::path& project) {
  const fs::path at = Layout::ActiveAtFolder(project);
  // A report that a stopped run left half published is completed first, or not offered.
  return at.empty() || !base::OpenOutputSetForReading(at) ? fs::path() : at / "report.html";
}

// Proposes a sibling of the images folder, named after it with "_AT" added. A folder with a
// generic name borrows the name of the one above: "/data/flight7" gives "/data/flight7_AT", while
// "/data/valley/images" gives "/data/valley/valley_AT". Nothing is created on disk here.
std::string ProposedResultsFolder(const std::string& images) {
  fs::path folder = PathFromUtf8(images);
  // With a separator at the end, filename() would be empty and the proposal would be a bare "_AT"
  // inside the images folder.
  folder = WithoutTrailingSeparators(folder);
  std::string name = PathToUtf8(folder.filename());
  std::string lower = name;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // the bytes of a UTF-8 name can have where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Whole lower-case names are compared, so "Images" counts as generic but "images2" does not.
  static const char* const kPlain[] = {"images", "image", "img", "foto", "photos", "immagini", "jpg"};
  const bool plain = std::find(std::begin(kPlain), std::end(kPlain), lower) != std::end(kPlain);
  const std::string above = PathToUtf8(folder.parent_path().filename());
  // A generic folder directly under the root has no name above it and keeps its own: "/images"
  // gives "/images_AT".
  if (plain && !above.empty()) name = above;
  return PathToUtf8(folder.parent_path() / PathFromUtf8(name + "_AT"));
}

// A run still going is terminated with the dialog, not left working with nobody to read its
// output. One that has already finished is just released.
AerialTriangulationDialog::~AerialTriangulationDialog() {
  if (process && !process->Finished()) {
    LogInfo("[at] the program closes: trianor ended");
    process->Terminate();
  }
  process.reset();
}

// Fills the settings in layers: the given folders, then the project's last run, then the
// operator's defaults over part of it, and last the mark that keeps a saved camera. False comes
// back just for a folder name that is not UTF-8. While a run is going the answer is true, but the
// settings stay untouched and the progress window is shown instead.
bool AerialTriangulationDialog::LoadSettings(const fs::path& project, const fs::path& images) {
  if (IsRunning()) {
    showRunning = true;
    return true;
  }
  // The settings hold the images and the results folder as UTF-8 text, in
  // their files and on trianor's command line: a folder whose name is not
  // UTF-8 (bytes from another system) cannot be named there.
  for (const fs::path& folder : {project, images}) {
    if (base::IsValidUtf8(PathText(folder))) continue;
    message = TranslateFormat("lmtr.at.folder_name", PathText(folder).c_str());
    LogError("at", "settings not opened: folder name is not UTF-8: %s", PathText(folder).c_str());
    return false;
  }
  projectFolder = project;
  // Zero stands for "the project said nothing", and makes CopyOperatorDefaults fall back on the
  // application's value. Without this reset the limits of a project opened earlier would count for
  // this one.
  savedMaxSize = savedMaxFeatures = savedNeighbours = 0;
  bool keepSavedCamera = false;
  if (!images.empty()) settings.images = PathToUtf8(images);
  if (!project.empty()) {
    settings.outFolder = PathToUtf8(Layout::OrientationsFolder(project));
    if (!images.empty()) WriteAtImagesFolder(project, PathToUtf8(images));
    // The settings of the project's last run come back; what they do not say
    // starts from the defaults.
    settings.gnssSource = 0;
    // These choices belong to one project. If they were not emptied, a project without an earlier
    // run would open with the files and the excluded images of the project shown before it.
    settings.gnssFile.clear();
    settings.gcpFile.clear();
    settings.gcpMeasures.clear();
    settings.excluded.clear();
    // Unlike the standalone case above, an empty images folder does empty the field here, so that
    // the path of another project does not stay in it.
    settings.images = PathToUtf8(images);
    const fs::path last = LatestAtSettingsPath(project);
    // The file sets only the limits it holds: what is left at 0 was not said.
    const int maxSize = settings.maxSize, maxFeatures = settings.maxFeatures, neighbours = settings.neighbours;
    // The three limits are set to zero just for the reading, to tell a value the file holds from
    // one already in the dialog. The results go to the saved fields, and the dialog's own values
    // are then put back. With a file that holds a maxSize of 3000 and no other limit, savedMaxSize
    // becomes 3000 and the other two stay 0.
    settings.maxSize = settings.maxFeatures = settings.neighbours = 0;
    SavedSettingsGroups groups;
    const bool lastRead = !last.empty() && ReadSettingsJson(last, settings, &groups);
    savedMaxSize = settings.maxSize;
    savedMaxFeatures = settings.maxFeatures;
    savedNeighbours = settings.neighbours;
    // Put back because CopyOperatorDefaults uses the dialog's own values as the last resort, when
    // neither the project nor the application gives one.
    settings.maxSize = maxSize;
    settings.maxFeatures = maxFeatures;
    settings.neighbours = neighbours;
    // A camera saved for this folder is not probed over; without one the
    // automatic choice runs for the folder.
    keepSavedCamera = lastRead && groups.camera;
    if (lastRead && groups.subfolders) {
      // The operator's saved choice of subfolders outlives the scan's own;
      // a choice that cannot be read leaves the scan's.
      const bool savedSubfolders = settings.subfolders;
      scan.scannedFolder.clear();
      // The scan is made now and not left to the first drawing. ScanImagesFolder sets
      // settings.subfolders itself whenever it scans, so a later scan would write over the saved
      // choice restored below.
      ScanImagesFolder();
      if (groups.subfoldersRead) settings.subfolders = savedSubfolders;
    }
    settings.lastResultCrs.clear();
    // The ground points measured in the project are used when both files exist.
    const fs::path dataset = Layout::DatasetFolder(project);
    const fs::path points = dataset / "gcp_points.txt", measures = dataset / "gcp_measures.txt";
    std::error_code ec;
    // Two files without a single measured point are not taken, as CanStart would refuse them. In
    // that case both fields stay as the reading of the last settings left them.
    if (fs::exists(points, ec) && fs::exists(measures, ec) && CountMeasuredGroundPoints(measures) > 0) {
      settings.gcpFile = PathToUtf8(points);
      settings.gcpMeasures = PathToUtf8(measures);
    }
    // The coordinate system of the last result, for runs that keep it.
    const fs::path at = Layout::ActiveAtFolder(project);
    const base::Status readable = at.empty() ? base::Status() : base::OpenOutputSetForReading(at);
    if (!readable) LogError("at", "%s", readable.message().c_str());
    if (!at.empty() && readable) {
      std::ifstream crs(at / "colmap" / "crs.txt");
      std::string line;
      // Just the first line counts, and it must begin with "EPSG:". Blanks and a carriage return
      // at its end are cut, so "EPSG:32633 \r" is kept as "EPSG:32633"; any other kind of line
      // leaves lastResultCrs empty.
      if (crs && std::getline(crs, line) && line.rfind("EPSG:", 0) == 0) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
        settings.lastResultCrs = line;
      }
    }
  }
  if (!project.empty()) proposedForImages = settings.images;
  // Deep recovery is not carried over, even when the last run used it. The result window sets it
  // and reopens the dialog through openRequest, which does not pass through here.
  settings.deepRecovery = false;
  revealAdvancedFrames = 0;
  CopyOperatorDefaults();
  // Must come after CopyOperatorDefaults, which empties cameraProbeFolder. Naming the folder as
  // already probed makes ProbeCameraFile leave the saved camera alone.
  if (keepSavedCamera) cameraProbeFolder = settings.images;
  // Just a request: the next Draw turns it into an open window.
  openRequest = true;
  LogInfo("[at] settings opened: images %s%s", settings.images.c_str(), project.empty() ? "" : " (project)");
  return true;
}

// For accuracies, weights, coordinate system and self-calibration the application's values win,
// also over what the project's last run said. The three limits go the other way round: a saved
// value of 1 or more comes first, then the application's, then the dialog's own.
void AerialTriangulationDialog::CopyOperatorDefaults() {
  AtSettings& s = settings;
  const AppSettings* app = appSettings;
  if (app) {
    s.sigmaH = static_cast<float>(app->atSigmaH);
    s.sigmaV = static_cast<float>(app->atSigmaV);
    s.estimateWeights = app->atEstimateWeights;
    s.crsMode = app->atCrsMode;
    s.epsg = app->atEpsg;
    s.selfCalibration = app->atSelfCalibration;
  }
  // Without application settings (tests) the dialog's own values stay.
  s.maxSize = savedMaxSize >= 1 ? savedMaxSize : app ? app->atMaxSize : s.maxSize;
  s.maxFeatures = savedMaxFeatures >= 1 ? savedMaxFeatures : app ? app->atMaxFeatures : s.maxFeatures;
  s.neighbours = savedNeighbours >= 1 ? savedNeighbours : app ? app->atNeighbours : s.neighbours;
  // The defaults put the coordinate system back: the automatic choice looks
  // at the images again (the images' own system, a calibration file beside them).
  cameraProbeFolder.clear();
}

// The counterpart of CopyOperatorDefaults, called when a run is started from the dialog.
// StartScripted does not pass through here, so a scripted run leaves the operator's defaults as
// they were.
void AerialTriangulationDialog::KeepOperatorDefaults() {
  if (!appSettings) return;
  AppSettings& app = *appSettings;
  const AtSettings& s = settings;
  // The stored accuracies are held between 0.001 and 100: a 250 that gets here is stored as 100.
  // The settings of the run itself are not changed.
  app.atSigmaH = std::clamp(static_cast<double>(s.sigmaH), 0.001, 100.0);
  app.atSigmaV = std::clamp(static_cast<double>(s.sigmaV), 0.001, 100.0);
  app.atEstimateWeights = s.estimateWeights;
  app.atCrsMode = s.crsMode;
  app.atEpsg = s.epsg;
  app.atMaxSize = s.maxSize;
  app.atMaxFeatures = s.maxFeatures;
  app.atNeighbours = s.neighbours;
  app.atSelfCalibration = s.selfCalibration;
  // The callback is optional. Without it the new defaults are held in appSettings but not saved
  // from here.
  if (saveAppSettings) saveAppSettings("aerial triangulation settings");
}

// Called on every drawn frame of the settings. When the scan reports nothing new, the settings are
// left alone; otherwise a tick the operator put on the subfolders would be undone one frame later.
void AerialTriangulationDialog::ScanImagesFolder() {
  if (!triangulation::ScanImagesFolder(settings.images, scan)) return;
  settings.subfolderCount = scan.subfolderCount;
  // Subfolders are taken by default just when the folder itself has no images: 0 images and 3
  // subfolders tick the box, 12 images and 3 subfolders leave it empty.
  settings.subfolders = scan.topImageCount == 0 && scan.subfolderCount > 0;
}

// Makes the automatic choices once for an images folder: a camera file lying beside the images, a
// known camera, the images' own coordinate system. It needs a finished scan and does nothing for a
// folder already noted in cameraProbeFolder, so that what the operator changes afterwards stays
// changed.
void AerialTriangulationDialog::ProbeCameraFile() {
  if (!scan.scanDone || settings.images == cameraProbeFolder) return;
  AtSettings& s = settings;
  cameraProbeFolder = s.images;
  unusedCameraFile.clear();
  // Mode 0 is the camera from EXIF. A file or typed values, modes 1 and 2, are the operator's or a
  // saved choice and are not searched over.
  if (s.cameraMode == 0) {
    std::vector<fs::path> bcc;
    int images = 0;
    std::error_code ec;
    // Both the opening and the stepping report through ec, so an unreadable folder ends the loop
    // instead of throwing. Subfolders are not entered.
    for (fs::directory_iterator it(PathFromUtf8(s.images), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      // The extension is compared in lower case, so "CAM.BCC" is found as well.
      std::string ext = it->path().extension().string();
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".bcc")
        bcc.push_back(it->path());
      else if (IsScannedImageFile(it->path().filename().string()))
        ++images;
    }
    // Exactly one camera file is needed. With two or more there is no telling which one belongs to
    // the images, and neither is taken or mentioned.
    if (bcc.size() == 1) {
      // The camera file is named in the settings as UTF-8 text.
      const bool named = base::IsValidUtf8(PathText(bcc[0]));
      std::string error = named ? "" : "its name is not UTF-8";
      // The tests stop at the first that fails. Beside 3 images the file is read and, if that
      // succeeds, used; beside 4 it is not even read, so error stays empty and the log line below
      // has no reason in brackets. A file not taken is named in the guide.
      if (images <= 3 && named && importers::ReadCameraFile(bcc[0], &error)) {
        s.cameraMode = 1;
        s.cameraFile = PathToUtf8(bcc[0]);
        s.noDistortion = false;
        return;
      }
      unusedCameraFile = PathText(bcc[0].filename());
      LogInfo("[at] %s beside %d images: not taken, the camera is self-calibrated%s%s%s", unusedCameraFile.c_str(),
              images, error.empty() ? "" : " (", error.c_str(), error.empty() ? "" : ")");
    }
  }
  // Without a focal length in EXIF, a camera recognised in the table supplies its focal length and
  // pixel size as if they were typed. The index is negative when none was recognised, and must be
  // tested before it is used on the table.
  if (!scan.exifFocal && s.cameraMode == 0 && scan.knownCameraIndex >= 0) {
    const KnownAerialCamera& known = KnownAerialCameras[scan.knownCameraIndex];
    s.cameraMode = 2;
    s.focalMm = static_cast<float>(known.focalMm);
    s.pixelUm = static_cast<float>(known.pixelUm);
    s.noDistortion = true;
  }
  // The system of georeferenced images is adopted just while the choice is still automatic, so a
  // code set by the operator or the defaults is not replaced. With imagesEpsg 32633 the dialog
  // goes to mode 1 with 32633, and GuideLines says where it came from.
  if (!scan.exifGnss && s.gnssSource == 0 && scan.imagesGeoreferenced && scan.imagesEpsg > 0 && s.crsMode == 0) {
    s.crsMode = 1;
    s.epsg = scan.imagesEpsg;
  }
}

// Shows at once what CanStart will say: an empty display name is its sign of an unknown system
// too, so a red text here goes with a refused start.
void AerialTriangulationDialog::DrawCrsName(const std::string& text) {
  const std::string name = importers::CrsDisplayName(text);
  if (name.empty())
    ImGui::TextColored(kRed, "%s", Translate("lmtr.at.crs_unknown"));
  else
    ImGui::TextColored(kNoteGrey, "%s", name.c_str());
}

// Asks for the scan before anything is shown, since the counts, the table and later
// ProbeCameraFile and the guide live on its results. Calling it each frame is how a newly chosen
// folder gets noticed.
void AerialTriangulationDialog::DrawFolderContents() {
  ScanImagesFolder();
  if (settings.images.empty()) return;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  if (scan.subfolderCount > 0) {
    Grey(TranslateFormat("lmtr.at.images_count_sub", scan.topImageCount, scan.subImageCount, scan.subfolderCount));
    ImGui::Checkbox(Translate("lmtr.at.subfolders"), &settings.subfolders);
    ShowTooltip("lmtr.at.subfolders_tip");
    // Room for the rows plus one and a half lines, up to 8.5 lines: 3 subfolders take 4.5 lines, 7
    // take 8.5, and with 20 the table keeps 8.5 and scrolls.
    const float height = std::min(static_cast<float>(scan.subfolderRows.size()) + 1.5f, 8.5f) * line;
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##atSubfolders", 4, flags, ImVec2(0, height))) {
      // No column and one row are frozen, so the headings stay in view while the rows scroll.
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn(Translate("lmtr.at.sub_folder"), ImGuiTableColumnFlags_WidthStretch, 3.0f);
      ImGui::TableSetupColumn(Translate("lmtr.at.sub_images"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn(Translate("lmtr.at.sub_camera"), ImGuiTableColumnFlags_WidthStretch, 2.0f);
      ImGui::TableSetupColumn(Translate("lmtr.at.sub_gps"), ImGuiTableColumnFlags_WidthStretch, 0.7f);
      ImGui::TableHeadersRow();
      // The rows stay readable but greyed while subfolders are not used, so the operator sees what
      // ticking the box would bring in.
      ImGui::BeginDisabled(!settings.subfolders);
      for (const SubfolderRow& row : scan.subfolderRows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.name.c_str());
        ImGui::TableNextColumn();
        ImGui::Text("%d", row.imageCount);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.camera.empty() ? "?" : row.camera.c_str());
        ImGui::TableNextColumn();
        if (row.gnss)
          ImGui::TextColored(kGreen, "%s", Translate("lmtr.at.sub_yes"));
        else
          Grey(Translate("lmtr.at.sub_no"));
      }
      ImGui::EndDisabled();
      ImGui::EndTable();
    }
  } else if (scan.topImageCount == 0) {
    ImGui::TextColored(kRed, "%s", TranslateFormat("lmtr.at.images_count", 0));
  } else {
    Grey(TranslateFormat("lmtr.at.images_count", scan.topImageCount));
  }
}

// Puts the state of the scan and the settings into sentences without drawing anything; DrawGuide
// does the drawing. The list is empty until the scan is done, and then ends with the line on what
// to do next.
std::vector<AerialTriangulationDialog::GuideLine> AerialTriangulationDialog::GuideLines() const {
  using Tone = GuideLine::Tone;
  std::vector<GuideLine> lines;
  if (!scan.scanDone) return lines;
  const AtSettings& s = settings;
  const auto say = [&lines](Tone tone, const std::string& text, bool bullet = false) {
    lines.push_back({tone, bullet, text});
  };
  if (!unusedCameraFile.empty() && s.cameraMode != 1)
    say(Tone::Grey, TranslateFormat("lmtr.at.guide.bcc_not_used", unusedCameraFile.c_str()));
  // One line on the camera comes out, and the first condition that holds decides it, so the order
  // is part of the rule: a chosen file is named before a focal length in EXIF. The red line
  // remains when EXIF has no focal length and either mode 0 is chosen or a typed value is still
  // zero.
  if (s.cameraMode == 1 && !s.cameraFile.empty())
    say(Tone::Green, Translate("lmtr.at.guide.camera_file"));
  else if (scan.exifFocal)
    say(Tone::Green,
        TranslateFormat("lmtr.at.guide.camera_exif", scan.exifCamera.empty() ? "?" : scan.exifCamera.c_str()));
  else if (s.cameraMode == 1)
    say(Tone::Green, Translate("lmtr.at.guide.camera_file"));
  else if (s.cameraMode == 2 && s.focalMm > 0 && s.pixelUm > 0 && scan.knownCameraIndex >= 0)
    say(Tone::Green, TranslateFormat("lmtr.at.guide.camera_known", KnownAerialCameras[scan.knownCameraIndex].name,
                                     s.focalMm, s.pixelUm));
  else if (s.cameraMode == 2 && s.focalMm > 0 && s.pixelUm > 0)
    say(Tone::Green, TranslateFormat("lmtr.at.guide.camera_typed", s.focalMm, s.pixelUm));
  else
    say(Tone::Red, Translate("lmtr.at.guide.camera_missing"));
  // The lower of the two counts is subtracted, so an image that lacks both data is not counted
  // twice. With 20 images read, 18 with a focal length and 15 with GNSS, the line says 5 of 20. If
  // no image has a focal length, the line is left out.
  if (scan.sampleWithFocal > 0 && (scan.sampleWithFocal < scan.sampleRead || scan.sampleWithGnss < scan.sampleRead))
    say(Tone::Amber, TranslateFormat("lmtr.at.guide.some_bare",
                                     scan.sampleRead - std::min(scan.sampleWithGnss, scan.sampleWithFocal),
                                     scan.sampleRead));
  // Again the first condition decides: ignoring the GNSS comes before a chosen file, and a file
  // before the positions in EXIF. The ground size of georeferenced images is multiplied by 100 for
  // the text, so 0.05 m is given as 5.
  if (s.ignoreGnss)
    say(Tone::Amber, Translate("lmtr.at.guide.gnss_ignored"));
  else if (s.gnssSource == 1)
    say(Tone::Green, Translate("lmtr.at.guide.gnss_file"));
  else if (scan.exifGnss)
    say(Tone::Green, Translate("lmtr.at.guide.gnss_exif"));
  else if (scan.imagesGeoreferenced)
    say(Tone::Amber, TranslateFormat("lmtr.at.guide.gnss_georef", scan.imagesGsdM * 100));
  else
    say(Tone::Amber, Translate("lmtr.at.guide.gnss_none"));
  if (s.gcpFile.empty()) say(Tone::Amber, Translate("lmtr.at.no_gcp_warning"));
  if (!projectFolder.empty()) say(Tone::Amber, Translate("lmtr.at.replaces_orientation"));
  // Said just while the chosen code is the images' own; typing another one takes the line away.
  if (s.crsMode == 1 && scan.imagesGeoreferenced && s.epsg == scan.imagesEpsg) {
    const std::string name = importers::CrsDisplayName("EPSG:" + std::to_string(scan.imagesEpsg));
    say(Tone::Green, TranslateFormat("lmtr.at.guide.crs_images", scan.imagesEpsg, name.c_str()), true);
  }
  say(Tone::Grey, Translate("lmtr.at.guide.next"), true);
  return lines;
}

void AerialTriangulationDialog::DrawGuide() {
  const std::vector<GuideLine> lines = GuideLines();
  if (lines.empty()) return;
  ImGui::Separator();
  ImGui::TextUnformatted(Translate("lmtr.at.guide.title"));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetFontSize() * 40);
  for (const GuideLine& line : lines) {
    using Tone = GuideLine::Tone;
    const ImVec4 colour = line.tone == Tone::Green ? kGreen
                          : line.tone == Tone::Amber ? kAmber
                          : line.tone == Tone::Red   ? kRed
                                                     : kNoteGrey;
    // Bullet keeps the text that follows on its line. It is drawn before the colour is pushed, so
    // the dot has the normal text colour, unlike in DrawReasonGroup.
    if (line.bullet) ImGui::Bullet();
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextWrapped("%s", line.text.c_str());
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
}

// Stops at the first obstacle, in roughly the order of the dialog, and writes its text when the
// caller passed a string. It changes no settings. The dialog asks on every frame to enable the
// Start button and show the reason beside it, and StartBlocker gives the same answer to other
// callers.
bool AerialTriangulationDialog::CanStart(std::string* message) const {
  auto refuse = [message](const char* key) {
    if (message) *message = Translate(key);
    return false;
  };
  const AtSettings& s = settings;
  if (!IsFolder(s.images)) return refuse("lmtr.at.need_images");
  // A project run needs no results folder here, because RunTriangulation uses one inside the
  // project.
  if (s.outFolder.empty() && projectFolder.empty()) return refuse("lmtr.at.need_out");
  if (s.cameraMode == 1 && s.cameraFile.empty()) return refuse("lmtr.at.need_camera_file");
  if (s.cameraMode == 2 && (s.focalMm <= 0 || s.pixelUm <= 0)) return refuse("lmtr.at.need_focal");
  // A missing focal length is held against the images just when the finished scan is of this very
  // folder. Before that nothing is known yet, and the start is not blocked for it.
  if (s.cameraMode == 0 && scan.scanDone && scan.scannedFolder == s.images && !scan.exifFocal)
    return refuse("lmtr.at.need_camera");
  if (s.gnssSource == 1) {
    if (s.gnssFile.empty()) return refuse("lmtr.at.need_gnss_file");
    if (importers::CrsDisplayName(s.gnssCrs).empty()) return refuse("lmtr.at.crs_unknown");
  }
  if (!s.ignoreGnss) {
    // A negative gnssHeights means that neither height choice was made: 0 is above sea level, 1
    // above the ellipsoid. With a GNSS file the choice is required at once; with EXIF positions it
    // is required once a ground points file is given.
    if (s.gnssSource == 1 && s.gnssHeights < 0) return refuse("lmtr.at.need_gnss_heights");
    if (s.gnssSource == 0 && s.gnssHeights < 0 && !s.gcpFile.empty()) return refuse("lmtr.at.need_exif_heights");
    // Ellipsoidal heights need the geoid grid. The callback, when set, answers in place of the
    // built-in check.
    if (s.gnssHeights == 1 && !(geoidAvailable ? geoidAvailable() : GeoidGridAvailable()))
      return refuse("lmtr.at.need_geoid");
  }
  if (s.crsMode == 1 && (s.epsg <= 0 || importers::CrsDisplayName("EPSG:" + std::to_string(s.epsg)).empty()))
    return refuse("lmtr.at.crs_unknown");
  // Ground points are optional, so a run without them is complete here. With them, a measures file
  // holding at least one measured point is needed as well.
  if (s.gcpFile.empty()) return true;
  if (s.gcpMeasures.empty()) return refuse("lmtr.at.need_gcp_measures");
  if (CountMeasuredGroundPoints(PathFromUtf8(s.gcpMeasures)) == 0) return refuse("lmtr.at.gcp_none_measured");
  return true;
}

void AerialTriangulationDialog::PresetCalibratedCamera(const fs::path& images, const fs::path& outFolder,
                                                       const fs::path& cameraFile) {
  settings.images = PathToUtf8(images);
  settings.outFolder = PathToUtf8(outFolder);
  settings.cameraMode = 1;
  settings.cameraFile = PathToUtf8(cameraFile);
  settings.noDistortion = true;
  // Marks the folder as probed. With mode 1 a probe would keep this camera but could still switch
  // to the images' own coordinate system. CopyOperatorDefaults empties the mark, so a preset has
  // to come after it.
  cameraProbeFolder = settings.images;
}

void AerialTriangulationDialog::PresetCalibratedGnssFile(const fs::path& images, const fs::path& outFolder,
                                                         const fs::path& cameraFile, const fs::path& gnssFile,
                                                         const std::string& gnssCrs, int heights) {
  PresetCalibratedCamera(images, outFolder, cameraFile);
  settings.gnssSource = 1;
  settings.gnssFile = PathToUtf8(gnssFile);
  // Cut to 63 characters because the dialog edits this text in a buffer of 64 bytes, one of them
  // for the terminating zero.
  settings.gnssCrs = gnssCrs.substr(0, 63);
  settings.gnssOpk = true;
  settings.ignoreGnss = false;
  settings.gnssHeights = heights;
}

void AerialTriangulationDialog::PresetCalibratedGroundPoints(const fs::path& images, const fs::path& outFolder,
                                                             const fs::path& cameraFile,
                                                             const fs::path& groundPointsFile, int heights) {
  PresetCalibratedCamera(images, outFolder, cameraFile);
  settings.gnssSource = 0;
  settings.gnssFile.clear();
  // Attitudes come from a GNSS file, so the option is turned off together with the return to the
  // EXIF positions.
  settings.gnssOpk = false;
  settings.ignoreGnss = false;
  settings.gnssHeights = heights;
  // One file serves as both the list of points and the list of measures, so CanStart counts the
  // measured points in this same file.
  settings.gcpFile = settings.gcpMeasures = PathToUtf8(groundPointsFile);
}

// Prepares a standalone opening for the presets and is meant to come before them:
// CopyOperatorDefaults would overwrite their self-calibration and coordinate system and remove the
// probe mark. While a run is going nothing is reset and the progress window is shown.
void AerialTriangulationDialog::ResetForScenario() {
  if (IsRunning()) {
    showRunning = true;
    return;
  }
  projectFolder.clear();
  settings.excluded.clear();
  openRequest = true;
  CopyOperatorDefaults();
  settings.deepRecovery = false;
  revealAdvancedFrames = 0;
}

void AerialTriangulationDialog::PresetScenarioRun(const fs::path& images, const fs::path& outFolder, int sizeLimit,
                                                  const std::vector<std::string>& extraArguments) {
  projectFolder.clear();
  settings.images = PathToUtf8(images);
  settings.outFolder = PathToUtf8(outFolder);
  // The limit goes into the saved field too, because CopyOperatorDefaults prefers it there. If it
  // were set in the settings alone, a later call would replace it with the application's value.
  settings.maxSize = savedMaxSize = sizeLimit;
  settings.selfCalibration = true;
  settings.gnssSource = 0;
  settings.crsMode = 0;
  settings.deepRecovery = false;
  settings.extraArguments = extraArguments;
}

// Starts without the Start button and without asking CanStart; StartBlocker tells beforehand
// whether something stands in the way. The open modal is not closed here but by the next
// DrawSettings, since CloseCurrentPopup works on the popup being drawn.
void AerialTriangulationDialog::StartScripted() {
  if (showSettings) closeRequest = true;
  RunTriangulation();
}

std::string AerialTriangulationDialog::StartBlocker() const {
  std::string message;
  return CanStart(&message) ? std::string() : message;
}

// Prepares the folder and its files, then starts trianor as a child process; PollRun follows it
// from there. Folders are copied into the run's own fields first, so that FinishRun works on what
// was started and not on later edits. On each failure the message is set while result stays empty,
// which DrawResult shows as a failed run.
void AerialTriangulationDialog::RunTriangulation() {
  // Without a path set from outside, the program is looked for beside this executable.
  const fs::path program = programPath.empty() ? ExecutableFolder() / "trianor" : programPath;
  atFolder = PathFromUtf8(settings.outFolder);
  runImages = PathFromUtf8(settings.images);
  runProjectFolder = projectFolder;
  orientationName.clear();
  result.reset();
  message.clear();
  // An import order that nobody has taken by now is dropped with the result it belonged to.
  importOrder_.reset();
  // The last lines and the log of the run before are not this run's: a run
  // that cannot start shows neither.
  follow.lastLines.clear();
  // An empty logFile also keeps the log button out of the failure window when the run stops before
  // a new log is made.
  logFile.clear();

  if (!runProjectFolder.empty()) {
    // The newest orientation of the triangulation is taken up again while
    // it never gave a block; otherwise a new one is made.
    for (const photoimport::OrientationInfo& info : photoimport::ListOrientations(runProjectFolder)) {
      if (!info.madeByTriangulation) continue;
      // An orientation that is active or already holds a block is not written over. It counts as
      // finished, and the run gets a new one.
      if (!info.isActive && !info.hasBlock) {
        orientationName = info.name;
        LogInfo("[at] resuming the unfinished orientation %s", orientationName.c_str());
      }
      // Just the first orientation made by the triangulation is looked at. If that one has a block
      // and the next one is unfinished, the unfinished one is not taken up and a new one is made.
      break;
    }
    if (orientationName.empty()) {
      std::string error;
      orientationName = Layout::CreateOrientation(runProjectFolder, "at", &error);
      if (orientationName.empty()) {
        LogError("at", "new orientation not made: %s", error.c_str());
        message = TranslateFormat("lmtr.at.archive_failed", error.c_str());
        showResult = true;
        // Leaves before any file of the run is written. The result window opens with the message,
        // as the settings are closed by their caller.
        return;
      }
    }
    // For a project this replaces the folder taken from the settings above.
    atFolder = Layout::AtFolder(Layout::OrientationFolder(runProjectFolder, orientationName));
  }
  std::error_code ec;
  fs::create_directories(atFolder, ec);
  cancelFile = atFolder / "cancel.flag";
  // A flag left by a cancelled run in the same folder would be taken as a cancel of this one, so
  // it has to go before the process starts.
  fs::remove(cancelFile, ec);
  logFile = atFolder / "trianor.log";
  // PollRun just appends to the log, so a resumed folder would otherwise mix the lines of two
  // runs.
  WriteTextFile(logFile, "");
  // Images without GPS in their EXIF but georeferenced: their footprints give
  // the starting positions, and the settings say so.
  const bool fromGeoref = !settings.ignoreGnss && settings.gnssSource == 0 && scan.scanDone &&
                          scan.scannedFolder == settings.images && !scan.exifGnss && scan.imagesGeoreferenced;
  // Written before the start, so the settings are on disk also for a run that is cancelled or
  // fails. The scan counts for fromGeoref just when it is of the same images folder.
  WriteTextFile(atFolder / "at_settings.json", SettingsJson(settings, fromGeoref));

  RunPlace place;
  place.atFolder = atFolder;
  place.cancelFile = cancelFile;
  place.projectFolder = runProjectFolder;
  // The folder's own name, also when it was chosen with a trailing separator.
  place.title = PathText(base::WithoutTrailingSeparators(runProjectFolder.empty() ? runImages : runProjectFolder)
                               .filename());
  place.language = ActiveLanguage();
  const std::vector<std::string> arguments = TrianorArguments(settings, place);
  if (!settings.excluded.empty()) {
    std::string names;
    for (const std::string& name : settings.excluded) names += name + "\n";
    WriteTextFile(atFolder / "excluded.txt", names);
  }

  process.reset();
  cancelRequested = false;
  // Restarts the progress with the present moment as its beginning; the elapsed time in
  // DrawRunning and the final runSeconds are measured from it.
  follow.Reset(Clock::now());
  std::string error;
  // Looked up separately to tell two failures apart: a missing program gets its own text, while a
  // program that is there but does not start gives the error of the start.
  const bool exists = fs::exists(program, ec);
  if (exists) {
    process = ChildProcess::Create();
    // A process that did not start is released at once, because elsewhere a non-null process is
    // taken as a run under way.
    if (!process->StartLowPriority(program, arguments, &error)) process.reset();
  }
  if (!process) {
    message = exists ? error : std::string(Translate("lmtr.at.missing")) + " trianor";
    showResult = true;
    LogError("at", "aerial triangulation not started: %s", message.c_str());
    return;
  }
  showRunning = true;
  LogInfo("[at] started: images %s, out %s%s", settings.images.c_str(), settings.outFolder.c_str(),
          runProjectFolder.empty() ? "" : " (project)");
}

// Called from Draw on every frame, and the one place where the output of the run is read. Each
// line goes both to the log and to the progress; the lines of one batch share the same time.
void AerialTriangulationDialog::PollRun() {
  if (!process) return;
  const std::deque<std::string> lines = process->TakeLines();
  const Clock::time_point now = Clock::now();
  if (!lines.empty()) {
    std::ofstream log(logFile, std::ios::app);
    for (const std::string& line : lines) {
      log << line << '\n';
      follow.Take(line, now);
    }
  }
  if (process->Finished()) {
    // The reader has queued everything before it set the flag. The progress
    // lines of this last batch come after the run and stay out of its log.
    const std::deque<std::string> rest = process->TakeLines();
    // Lines can arrive between the first TakeLines and the finished flag, so the queue is emptied
    // once more. Without this the last messages of the run, often the telling ones, would be
    // missing from the log and the result window.
    if (!rest.empty()) {
      std::ofstream log(logFile, std::ios::app);
      for (const std::string& line : rest) {
        // Nine characters are compared, the space included. The progress itself still takes these
        // lines, just the log does not.
        if (line.compare(0, 9, "PROGRESS ") != 0) log << line << '\n';
        follow.Take(line, now);
      }
    }
    // Exit code, signal and peak memory are read as arguments, before the call: FinishRun begins
    // by destroying the process they come from.
    FinishRun(static_cast<int>(process->ExitCode()), process->Signal(), process->PeakMemoryBytes());
  }
}

// Turns the end of the process into a result, an import order for a project, and the switch from
// the progress window to the result window. The summary is read first and then corrected by the
// signal, so a killed run cannot pass for a good one.
void AerialTriangulationDialog::FinishRun(int exitCode, int signal, long long peakMemoryBytes) {
  process.reset();
  runSeconds = std::chrono::duration<double>(Clock::now() - follow.runStart).count();
  // A run killed while it published its results left them half moved: they
  // are completed here, or not read.
  AtResult r;
  if (const base::Status readable = base::OpenOutputSetForReading(atFolder); readable) {
    r = ReadAtResult(atFolder / "summary.json", exitCode);
  } else {
    LogError("at", "%s", readable.message().c_str());
    r.exitCode = exitCode;
    r.message = std::string(Translate("lmtr.at.half_published")) + "\n" + readable.message();
  }
  // The summary can carry the cancel as a translation key; it is turned into text here, since the
  // result window prints the message as it is.
  if (r.message == "lmtr.at.cancelled") r.message = Translate("lmtr.at.cancelled");
  if (signal != 0) {
    // Ended by a signal, not by this program's cancel: whatever summary was
    // left is not this run's answer.
    r.ok = false;
    // With ok false alone, a left-over summary that speaks of orthophotos would still lead
    // DrawResult to the orthophoto page. The zero sends it to the failure page with the message
    // below.
    r.orthophotos = 0;
    r.message = DescribeProgramSignal("trianor", signal, peakMemoryBytes, "lmtr.at.memory_advice");
  }
  LogInfo("[at] finished: exit %d, %s, %d/%d images oriented, sigma0 %.3f, rms %.3f px, verdict %s, %.0f s, peak %s",
          exitCode, r.ok ? "ok" : r.message.c_str(), r.oriented, r.images, r.sigma0, r.rmsPx, r.verdict.c_str(),
          runSeconds, peakMemoryBytes > 0 ? MemoryText(peakMemoryBytes).c_str() : "?");
  // Just a good run inside a project leaves an order, to be fetched with TakeImportOrder. A
  // standalone run leaves none; its result window offers to create a project instead.
  if (r.ok && !runProjectFolder.empty()) {
    BlockImportOrder order;
    order.projectFolder = runProjectFolder;
    order.colmapFolder = atFolder / "colmap";
    order.imagesFolder = runImages;
    order.orientationName = orientationName;
    order.description = TranslateFormat("lmtr.at.description", r.oriented, r.images);
    importOrder_ = order;
  }
  // Moved at the very end because the log line and the order above still read r.
  result = std::move(r);
  showRunning = false;
  showResult = true;
  keepResultInFront = true;
}

// Fills the result window with a sample, without running anything. With 120 images and 115
// oriented, the reason carries 5 and 120 and appears among the points to address, since its
// severity is 1.
void AerialTriangulationDialog::ShowDemoResult(int images, int oriented, int leftOutGnss, double seconds,
                                               double adjustSeconds) {
  AtResult r;
  r.ok = true;
  r.verdict = "check";
  r.reasons = {{"not_oriented", "DSC00081, DSC00082, DSC00083, DSC00138, DSC00147", 1,
                static_cast<double>(images - oriented), static_cast<double>(images)}};
  r.images = images;
  r.oriented = oriented;
  r.leftOutGnss = leftOutGnss;
  r.adjustSeconds = adjustSeconds;
  r.recovered = 0;
  r.recoveredAlone = 0;
  r.deepRecoveryUsed = false;
  r.cameras = 1;
  r.points = 251693;
  r.sigma0 = 1.362;
  r.rmsPx = 0.406;
  r.gsdM = 0.015;
  r.crs = "EPSG:32633";
  result = std::move(r);
  message.clear();
  runSeconds = seconds;
  // Self-calibration is one of the conditions for the deep recovery offer, so with leftOutGnss of
  // 1 or more the sample shows that offer too. The empty project folder below selects the buttons
  // of a standalone run.
  settings.selfCalibration = true;
  runProjectFolder.clear();
  showResult = true;
}

// Asks through a file and does not kill the process. The run goes on being polled until trianor
// ends by itself, and then passes through FinishRun like any other. Further calls do nothing until
// the next run clears the flag.
void AerialTriangulationDialog::RequestCancel() {
  if (cancelRequested) return;
  WriteTextFile(cancelFile, "cancel\n");
  cancelRequested = true;
  LogInfo("[at] cancel requested");
}

// Empty when nothing runs. The count is added just when a total is known: 12 of 340 gives the
// phase followed by "12/340", a total of 0 the phase alone.
std::string AerialTriangulationDialog::StatusText() const {
  if (!IsRunning()) return {};
  std::string text = std::string(Translate("lmtr.at.status")) + ": " + AtPhaseName(follow.phaseKey);
  if (follow.total > 0) text += " " + std::to_string(follow.done) + "/" + std::to_string(follow.total);
  return text;
}

// Hands the order over once. Moving from an optional leaves it engaged with an emptied value, so
// without the reset a second call would return an order with no folders in it.
std::optional<BlockImportOrder> AerialTriangulationDialog::TakeImportOrder() {
  std::optional<BlockImportOrder> order = std::move(importOrder_);
  importOrder_.reset();
  return order;
}

// Adds to the images already excluded and skips names that are there, so pressing the button after
// several runs does not build up duplicates.
void AerialTriangulationDialog::ExcludeLeftOut(const std::vector<std::string>& labels) {
  for (const std::string& label : labels)
    if (std::find(settings.excluded.begin(), settings.excluded.end(), label) == settings.excluded.end())
      settings.excluded.push_back(label);
}

// The old problem is cleared before the new attempt, so the result window shows just the last
// failure. The opener callback, when set, takes the place of the desktop, and its answer is
// returned as it is.
bool AerialTriangulationDialog::OpenPath(const fs::path& path) {
  openProblem.clear();
  if (opener) return opener(path);
  std::string error;
  if (OpenWithDesktop(PathText(path), &error)) return true;
  LogError("at", "cannot open %s: %s", PathText(path).c_str(), error.c_str());
  openProblem = error;
  return false;
}

// Has to be called every frame, also with all windows closed, because it is what reads the running
// process. The polling comes first so that a run ending now already shows its result in this
// frame.
void AerialTriangulationDialog::Draw(GLFWwindow* owner) {
  PollRun();
  if (openRequest) {
    openRequest = false;
    showSettings = true;
  }
  DrawSettings(owner);
  DrawRunning();
  DrawResult();
}

// Three states are settled before anything is drawn: stepped aside for the assistant, closed, and
// waiting for another modal. After that the fields are edited directly in the settings, so closing
// the window discards nothing.
void AerialTriangulationDialog::DrawSettings(GLFWwindow* owner) {
  if (asideForAssistant) {
    // Stepped aside for the assistant: back, fields unchanged, once it is closed.
    if (AssistantEngaged()) return;
    asideForAssistant = false;
    showSettings = true;
  }
  const bool inProject = !projectFolder.empty();
  // ImGui takes the id just from the part after "###". The popup thus stays the same one when the
  // language or the project changes the visible title.
  const std::string title =
      std::string(Translate(inProject ? "lmtr.at.title_project" : "lmtr.at.title")) + "###AerialTriangulation";
  const ImGuiID id = ImGui::GetID(title.c_str());
  const bool up = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
  if (!showSettings) {
    // Closed from elsewhere (a scenario, the assistant): the modal goes too.
    if (up) ClosePopup(id);
    return;
  }
  // A modal window: it waits while another modal is up instead of closing it.
  if (!up) {
    // showSettings stays true meanwhile, so the window opens by itself in the first frame without
    // another modal.
    if (ImGui::GetTopMostPopupModal()) return;
    ImGui::OpenPopup(id);
  }
  const float font = ImGui::GetFontSize();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The width is at least 40 font sizes; the height leaves two font sizes free but may not fall
  // under ten. With a font of 16 and a work area 1000 high, that is 640 wide at least and 968 high
  // at most.
  ImGui::SetNextWindowSizeConstraints(ImVec2(font * 40, 0),
                                      ImVec2(viewport->WorkSize.x, std::max(font * 10, viewport->WorkSize.y - 2 * font)));
  // The close button in the title bar sets showSettings to false by itself. When this call returns
  // false, EndPopup must not be called.
  if (!ImGui::BeginPopupModal(title.c_str(), &showSettings, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  // Both steps belong together: with the popup closed but the flag still set, the next frame would
  // open it again. The caller must still reach EndPopup.
  const auto close = [this] {
    showSettings = false;
    ImGui::CloseCurrentPopup();
  };
  if (DrawAskAssistantButton(3, true, false)) {
    asideForAssistant = true;
    close();
    ImGui::EndPopup();
    return;
  }
  // Wrapped at 38 font sizes, or at the window's edge when it is narrower.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 38);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", Translate(inProject ? "lmtr.at.intro_project" : "lmtr.at.intro"));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  AtSettings& s = settings;
  PathRow("lmtr.at.images", "lmtr.at.images_tip", s.images, true, true, "", "", s.images, owner);
  // Standalone, a results folder beside the images is proposed for every new
  // images folder, unless the operator chose one of his own.
  if (!inProject && !s.images.empty() && s.images != proposedForImages &&
      (s.outFolder.empty() || s.outFolder == proposedOutFolder)) {
    // The proposal is remembered so that a later images folder may replace it: going from
    // "/data/a" to "/data/b" changes "/data/a_AT" into "/data/b_AT". A folder picked by the
    // operator differs from the remembered one and is kept.
    proposedOutFolder = s.outFolder = ProposedResultsFolder(s.images);
    proposedForImages = s.images;
  }
  DrawFolderContents();
  PathRow("lmtr.at.out", inProject ? "lmtr.at.out_project_tip" : "lmtr.at.out_tip", s.outFolder, true, !inProject, "",
          "", s.images, owner);
  // The order counts: DrawFolderContents has made the scan, the probe makes its choices from it,
  // and the guide then describes the settings the probe has left.
  ProbeCameraFile();
  DrawGuide();

  Section("lmtr.at.camera");
  // The numbers 0, 1 and 2 of these buttons are the camera modes tested in CanStart, GuideLines
  // and ProbeCameraFile, so a change of one must be made in all of them.
  ImGui::RadioButton(Translate("lmtr.at.camera_exif"), &s.cameraMode, 0);
  ShowTooltip("lmtr.at.camera_exif_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.at.camera_file"), &s.cameraMode, 1);
  ShowTooltip("lmtr.at.camera_file_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.at.camera_typed"), &s.cameraMode, 2);
  ShowTooltip("lmtr.at.camera_typed_tip");
  if (s.cameraMode == 1) {
    PathRow("lmtr.at.camera_file_path", nullptr, s.cameraFile, false, true, "Calibration", "*.bcc", s.images, owner);
    ImGui::Checkbox(Translate("lmtr.at.free_calibrated"), &s.freeCalibrated);
  }
  if (s.cameraMode == 2) {
    ImGui::SetNextItemWidth(font * 6);
    // A negative entry becomes 0, which can be typed but which CanStart refuses in this mode.
    if (ImGui::InputFloat(Translate("lmtr.at.focal_mm"), &s.focalMm, 0, 0, "%.3f")) s.focalMm = std::max(0.0f, s.focalMm);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(font * 6);
    if (ImGui::InputFloat(Translate("lmtr.at.pixel_um"), &s.pixelUm, 0, 0, "%.3f")) s.pixelUm = std::max(0.0f, s.pixelUm);
    if (scan.knownCameraIndex >= 0) {
      const KnownAerialCamera& known = KnownAerialCameras[scan.knownCameraIndex];
      ImGui::SameLine();
      if (ImGui::SmallButton(TranslateFormat("lmtr.at.camera_use_known", known.name))) {
        s.focalMm = static_cast<float>(known.focalMm);
        s.pixelUm = static_cast<float>(known.pixelUm);
        s.noDistortion = true;
      }
    }
  }
  ImGui::Checkbox(Translate("lmtr.at.no_distortion"), &s.noDistortion);

  Section("lmtr.at.gnss");
  ImGui::Checkbox(Translate("lmtr.at.ignore_gnss"), &s.ignoreGnss);
  if (s.ignoreGnss) {
    ImGui::SameLine();
    ImGui::TextColored(kAmber, "%s", Translate("lmtr.at.gnss_ignored"));
  }
  // Disabling greys the whole GNSS block but keeps its values, so they are back as they were when
  // the tick is removed.
  ImGui::BeginDisabled(s.ignoreGnss);
  // The id scope keeps these two buttons apart from the camera's, whose translated labels may read
  // the same; ImGui would otherwise take equal labels for one widget.
  ImGui::PushID("gnss");
  ImGui::RadioButton(Translate("lmtr.at.gnss_exif"), &s.gnssSource, 0);
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.at.gnss_file"), &s.gnssSource, 1);
  ImGui::PopID();
  if (s.gnssSource == 1) {
    PathRow("lmtr.at.gnss_file_path", nullptr, s.gnssFile, false, true, "Text", "*.txt;*.csv", s.images, owner);
    char crs[64];
    // A longer text is cut to 63 characters in the field, but the setting itself changes just when
    // the operator edits it.
    std::snprintf(crs, sizeof crs, "%s", s.gnssCrs.c_str());
    ImGui::SetNextItemWidth(font * 10);
    if (ImGui::InputText(Translate("lmtr.at.gnss_crs"), crs, sizeof crs)) s.gnssCrs = crs;
    ShowTooltip("lmtr.at.gnss_crs_tip");
    DrawCrsName(s.gnssCrs);
  }
  ImGui::TextUnformatted(Translate(s.gnssSource == 1 ? "lmtr.at.gnss_heights" : "lmtr.at.gnss_heights_exif"));
  ShowTooltip("lmtr.photo.heights_tip");
  // While gnssHeights is negative neither button is lit, and so the operator sees that the choice
  // is still open.
  ImGui::RadioButton(Translate("lmtr.photo.heights_sea"), &s.gnssHeights, 0);
  ShowTooltip("lmtr.photo.heights_sea_tip");
  ImGui::SameLine();
  ImGui::RadioButton(Translate("lmtr.photo.heights_ellipsoid"), &s.gnssHeights, 1);
  ShowTooltip("lmtr.at.gnss_ellipsoid_tip");
  ImGui::SetNextItemWidth(font * 6);
  ImGui::InputFloat(Translate("lmtr.at.sigma_h"), &s.sigmaH, 0, 0, "%.3f");
  ShowTooltip("lmtr.at.sigma_tip");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(font * 6);
  ImGui::InputFloat(Translate("lmtr.at.sigma_v"), &s.sigmaV, 0, 0, "%.3f");
  ShowTooltip("lmtr.at.sigma_tip");
  // A sigma of zero would weigh the GNSS without end: trianor refuses it.
  s.sigmaH = std::max(0.001f, s.sigmaH);
  s.sigmaV = std::max(0.001f, s.sigmaV);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 38);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", Translate("lmtr.at.rtk_note"));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::Checkbox(Translate("lmtr.at.estimate_weights"), &s.estimateWeights);
  ImGui::EndDisabled();

  Section("lmtr.at.crs");
  ImGui::RadioButton(Translate("lmtr.at.crs_auto"), &s.crsMode, 0);
  ImGui::SameLine();
  ImGui::RadioButton("EPSG", &s.crsMode, 1);
  if (s.crsMode == 1) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(font * 7);
    // Steps of 0 leave out the plus and minus buttons, which have no use for a code.
    ImGui::InputInt("##epsg", &s.epsg, 0, 0);
    ShowTooltip("lmtr.at.crs_epsg_tip");
    DrawCrsName("EPSG:" + std::to_string(s.epsg));
  }

  Section("lmtr.at.gcp");
  PathRow("lmtr.at.gcp_points", "lmtr.at.gcp_points_tip", s.gcpFile, false, true, "Text", "*.txt;*.csv", s.images,
          owner);
  PathRow("lmtr.at.gcp_measures", "lmtr.at.gcp_measures_tip", s.gcpMeasures, false, true, "Text", "*.txt;*.csv",
          s.images, owner);
  // The button is drawn just when there is something to clear, because the test on the right is
  // not reached otherwise.
  if ((!s.gcpFile.empty() || !s.gcpMeasures.empty()) && ImGui::SmallButton(Translate("lmtr.at.gcp_clear"))) {
    s.gcpFile.clear();
    s.gcpMeasures.clear();
  }
  ImGui::BeginDisabled(s.gcpFile.empty());
  ImGui::Checkbox(Translate("lmtr.at.cross_validation"), &s.crossValidation);
  ShowTooltip("lmtr.at.cross_validation_tip");
  ImGui::Checkbox(Translate("lmtr.at.control_rules"), &s.gcpRule);
  ShowTooltip("lmtr.at.control_rules_tip");
  ImGui::EndDisabled();

  if (!s.excluded.empty()) {
    ImGui::Spacing();
    ImGui::TextColored(kAmber, "%s", TranslateFormat("lmtr.at.excluded_count", static_cast<int>(s.excluded.size())));
    ImGui::SameLine();
    if (ImGui::SmallButton(Translate("lmtr.at.excluded_clear"))) s.excluded.clear();
    ShowTooltip("lmtr.at.excluded_clear_tip");
    // The result window sets a count of 5 frames. The request is repeated because an auto-sized
    // window that has just opened settles its size over its first frames, and a single scroll
    // could miss the line.
    if (revealExcludedFrames > 0) {
      ImGui::SetScrollHereY(0.5f);
      --revealExcludedFrames;
    }
  }
  ImGui::Spacing();
  // Read before the count goes down, so the opening of the header here and the scroll further
  // below agree also in the last frame. When the count is used up, the operator can fold the
  // header again.
  const bool revealAdvanced = revealAdvancedFrames > 0;
  if (revealAdvanced) {
    ImGui::SetNextItemOpen(true);
    --revealAdvancedFrames;
  }
  if (ImGui::CollapsingHeader(Translate("lmtr.at.advanced"))) {
    ImGui::SetNextItemWidth(font * 7);
    ImGui::InputInt(Translate("lmtr.at.max_size"), &s.maxSize, 0, 0);
    ShowTooltip("lmtr.at.max_size_tip");
    ImGui::SetNextItemWidth(font * 7);
    ImGui::InputInt(Translate("lmtr.at.max_features"), &s.maxFeatures, 0, 0);
    ShowTooltip("lmtr.at.max_features_tip");
    ImGui::SetNextItemWidth(font * 7);
    ImGui::InputInt(Translate("lmtr.at.neighbours"), &s.neighbours, 0, 0);
    ShowTooltip("lmtr.at.neighbours_tip");
    ImGui::Checkbox(Translate("lmtr.at.selfcal"), &s.selfCalibration);
    // Only with the camera self-calibrated, and with the GNSS or ground
    // points to hold the block.
    ImGui::BeginDisabled(!s.selfCalibration || (s.ignoreGnss && s.gcpFile.empty()));
    ImGui::Checkbox(Translate("lmtr.at.deep_recovery"), &s.deepRecovery);
    ImGui::EndDisabled();
    if (revealAdvanced) ImGui::SetScrollHereY(0.5f);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::TextUnformatted(Translate("lmtr.at.models"));
    ImGui::Checkbox(Translate("lmtr.at.rolling_shutter"), &s.rollingShutter);
    // The models of the GNSS only mean something with the GNSS; the attitudes
    // come only from a GNSS file, and the boresight only with them.
    ImGui::BeginDisabled(s.ignoreGnss);
    const char* strips[] = {Translate("lmtr.at.strips_none"), Translate("lmtr.at.strips_offset"),
                            Translate("lmtr.at.strips_drift")};
    ImGui::SetNextItemWidth(font * 14);
    ImGui::Combo(Translate("lmtr.at.strips"), &s.gnssStrips, strips, 3);
    ImGui::SetNextItemWidth(font * 12);
    ImGui::InputFloat3(Translate("lmtr.at.lever_arm"), s.leverArm.data(), "%.3f");
    ImGui::SameLine();
    ImGui::Checkbox(Translate("lmtr.at.lever_estimate"), &s.estimateLever);
    // Nested disabling adds up: an inner block cannot enable what an outer one has disabled. Each
    // BeginDisabled needs its own EndDisabled, and there are three to close here.
    ImGui::BeginDisabled(s.gnssSource != 1);
    ImGui::Checkbox(Translate("lmtr.at.gnss_opk"), &s.gnssOpk);
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.gnssOpk);
    ImGui::Checkbox(Translate("lmtr.at.boresight"), &s.boresight);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    ImGui::Checkbox(Translate("lmtr.at.refraction"), &s.refraction);
  }
  // The limits typed in, or read from an earlier run's settings, within what
  // trianor takes.
  ClampRunLimits(s);

  ImGui::Separator();
  std::string reason;
  // Asked after the fields and the clamping, so it judges the values as they stand after this
  // frame's edits.
  const bool can = CanStart(&reason);
  ImGui::BeginDisabled(!can);
  bool start = PrimaryButton(Translate("lmtr.at.start"), ImVec2(font * 9, 0));
  ImGui::EndDisabled();
  ShowTooltip("lmtr.at.start_tip");
  // A start asked for along with a new project waits until the scan is of the current images,
  // since before that CanStart cannot tell a missing focal length. The request is spent either
  // way: if something blocks, the reason is logged and the operator goes on by hand.
  if (startWhenReady && scan.scannedFolder == settings.images) {
    startWhenReady = false;
    if (can) {
      LogInfo("[at] started with the new project");
      start = true;
    } else {
      LogInfo("[at] not started with the new project: %s", reason.c_str());
    }
  }
  if (start && can) {
    KeepOperatorDefaults();
    RunTriangulation();
    // Closed also when trianor could not be started; the result window then gives the reason.
    close();
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  // closeRequest is how StartScripted closes the window from outside; it is cleared after each
  // drawing so that it does not close a later opening.
  if (ImGui::Button(Translate("lmtr.at.close"), ImVec2(font * 7, 0)) || closeRequest) close();
  closeRequest = false;
  if (!can) {
    ImGui::SameLine();
    Muted(reason.c_str());
  }
  ImGui::EndPopup();
}

// Closing this window just hides it and the run goes on. LoadSettings and ResetForScenario bring
// it back when they find a run under way.
void AerialTriangulationDialog::DrawRunning() {
  if (!process || !showRunning) return;
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(font * 34, 0), ImGuiCond_Appearing);
  const std::string title = std::string(Translate("lmtr.at.running_title")) + "###AtRunning";
  if (!ImGui::Begin(title.c_str(), &showRunning, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    // Unlike a modal popup, a window needs its End also when Begin returned false.
    ImGui::End();
    return;
  }
  const Clock::time_point now = Clock::now();
  static const char* kSteps[6] = {"", "lmtr.at.phase.features", "lmtr.at.phase.matching", "lmtr.at.step.orient",
                                  "lmtr.at.phase.adjust", "lmtr.at.step.write"};
  // The steps shown go from 1 to 5, so the early phases 0 and 1 both count as step 1. The value
  // indexes kSteps and must not go beyond 5.
  const int step = follow.uiPhase < 2 ? 1 : follow.uiPhase;
  ImGui::TextUnformatted(TranslateFormat("lmtr.at.step_of", step, 5, Translate(kSteps[step])));
  const std::string phaseName = AtPhaseName(follow.phaseKey);
  // Several phases can fall under one step. The phase's own name is added just when it says
  // something the step's name does not.
  if (phaseName != Translate(kSteps[step])) Muted(phaseName.c_str());
  if (!follow.phaseText.empty()) {
    // The phase's own words, larger: 1.4 times the interface's size.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 32);
    ImGui::SetWindowFontScale(1.4f);
    ImGui::TextUnformatted(TranslateChildText(follow.phaseText).c_str());
    // The scale belongs to the window and not to the text; without going back to 1 all that
    // follows would be enlarged.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopTextWrapPos();
  }
  double left = -1;
  const double share = ProgressShare(follow, now, &left);
  // A negative share means that it is not known, and a moving bar is shown in place of a
  // percentage. In the same way, left stays at -1 when the remaining time cannot be told.
  if (share < 0) {
    IndeterminateProgressBar(ImVec2(font * 32, 0), Translate("lmtr.at.working"));
  } else {
    char overlay[48];
    std::snprintf(overlay, sizeof overlay, "%d / %d", follow.done, follow.total);
    ImGui::ProgressBar(static_cast<float>(share), ImVec2(font * 32, 0), overlay);
  }
  if (left >= 0) {
    ImGui::TextDisabled("%s %s", Translate("lmtr.at.phase_left"), FormatDuration(left).c_str());
    ImGui::SameLine(0, font * 2);
  }
  ImGui::TextDisabled("%s %s", Translate("lmtr.at.elapsed"),
                      FormatDuration(std::chrono::duration<double>(now - follow.runStart).count()).c_str());
  ImGui::Separator();
  for (int i = 1; i <= 5; ++i) {
    const std::string label =
        std::string(TranslateFormat("lmtr.at.step_n", i)) + "   " + Translate(kSteps[i]);
    if (i < step) {
      std::string text = label;
      // A negative time marks a step whose duration is not known; its name is then shown alone.
      if (follow.phaseSeconds[i] >= 0) text += "   " + FormatDuration(follow.phaseSeconds[i]);
      ImGui::TextColored(kAccent, "%s", text.c_str());
    } else if (i == step) {
      ImGui::Text("%s   (%s)", label.c_str(), Translate("lmtr.at.step_now"));
    } else {
      Muted(label.c_str());
    }
  }
  if (!follow.lastLines.empty()) {
    ImGui::Separator();
    ImGui::BeginChild("##attail", ImVec2(font * 32, ImGui::GetTextLineHeightWithSpacing() * 6.5f));
    for (const std::string& line : follow.lastLines) Muted(TranslateChildText(line).c_str());
    // Done on every frame after the last line, so the view stays at the end of the output as new
    // lines come in.
    ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }
  ImGui::Separator();
  // Greyed after the first request, since the run may take a while to see the flag and stop.
  ImGui::BeginDisabled(cancelRequested);
  if (ImGui::Button(Translate("lmtr.at.cancel"))) RequestCancel();
  ImGui::EndDisabled();
  ShowTooltip("lmtr.at.cancel_tip");
  ImGui::SameLine();
  Muted(Translate("lmtr.at.background_note"));
  ImGui::End();
}

namespace {

// A value that is not finite is written as zero, so a reason never shows "nan" or "inf":
// Fixed(4.72, 1) gives "4.7", a NaN with two decimals "0.00".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return text;
}

// These codes tell of something that held, not of a problem: DrawResult lists them in green among
// the good points and DrawReasonGroup leaves them out. A code added here also gets its text
// through AtReasonText with the detail as its single argument.
bool HeldReason(const std::string& code) {
  return code == "calibration_held" || code == "factory_held" || code == "nadir_lens_held";
}

}  // namespace

std::string AtReasonText(const AtReason& reason, double gsdM) {
  std::string detail = reason.detail;
  if (detail.size() > 140) {
    // A long list of image names is shortened to about 140 bytes. The length comes from Utf8Fit
    // because a plain cut at 140 could split a character of several bytes.
    detail.resize(base::Utf8Fit(detail, 140));
    detail.append("...");
  }
  const std::string& c = reason.code;
  // The code of the reason completes the translation key: "rms_high" asks for
  // "lmtr.at.reason.rms_high". The arguments of each branch below must match, in number and order,
  // the places in that text in every language.
  std::string key = "lmtr.at.reason.";
  key.append(c);
  const char* k = key.c_str();
  const double v = reason.value, l = reason.limit;
  if (c == "not_oriented" || c == "ground_unmeasured")
    return TranslateFormat(k, Fixed(v, 0).c_str(), Fixed(l, 0).c_str(), detail.c_str());
  if (c == "rms_high") return TranslateFormat(k, Fixed(v, 2).c_str(), Fixed(l, 1).c_str());
  if (c == "sigma0") return TranslateFormat(k, Fixed(v, 2).c_str());
  if (c == "weak_images") return TranslateFormat(k, Fixed(v, 0).c_str(), detail.c_str());
  if (c == "rtk_inconsistent") return TranslateFormat(k, Fixed(v * 100, 1).c_str());
  if (c == "gnss_large") return TranslateFormat(k, Fixed(v, 1).c_str());
  // The error is given in centimetres and as a multiple of the ground pixel: 0.045 m with a pixel
  // of 0.015 m gives "4.5" and "3.0". Without a pixel size the multiple is written as zero, which
  // avoids a division by zero.
  if (c == "check_points" || c == "control_points")
    return TranslateFormat(k, Fixed(v * 100, 1).c_str(), Fixed(gsdM > 0 ? v / gsdM : 0, 1).c_str());
  if (c == "free_datum" || c == "no_ground_points") return Translate(k);
  if (c == "correlation") return TranslateFormat(k, detail.c_str(), Fixed(v, 3).c_str());
  if (c == "focal_far_exif") return TranslateFormat(k, detail.c_str(), Fixed(v, 1).c_str());
  if (c == "focal_drift") return TranslateFormat(k, detail.c_str(), Fixed(v, 2).c_str());
  if (HeldReason(c) || c == "nadir_no_lens") return TranslateFormat(k, detail.c_str());
  // A code not known here is returned as it came, so a newer trianor still gets its reason shown.
  return c;
}

// Draws one of two groups: severity above zero in amber when toAddress is true, the others in grey
// when it is false. The heading waits for the first matching reason, so an empty group leaves no
// trace.
void AerialTriangulationDialog::DrawReasonGroup(const char* heading, bool toAddress) {
  if (!result) return;
  bool any = false;
  const ImVec4 colour = toAddress ? kAmber : kNoteGrey;
  for (const AtReason& reason : result->reasons) {
    if (HeldReason(reason.code) || (reason.severity > 0) != toAddress) continue;
    if (!any) {
      ImGui::Spacing();
      ImGui::TextColored(colour, "%s", heading);
      any = true;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::Bullet();
    ImGui::TextWrapped("%s", AtReasonText(reason, result->gsdM).c_str());
    ImGui::PopStyleColor();
  }
}

// Shows one of three pages: an oriented block, images recognised as orthophotos, or a failure. The
// last also serves a run that never started, where result is empty and the dialog's own message is
// used.
void AerialTriangulationDialog::DrawResult() {
  if (!showResult) return;
  const float font = ImGui::GetFontSize();
  ImGui::SetNextWindowSize(ImVec2(font * 34, 0), ImGuiCond_Appearing);
  const std::string title = std::string(Translate("lmtr.at.result_title")) + "###AtResult";
  if (!ImGui::Begin(title.c_str(), &showResult, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::End();
    return;
  }
  // The import of the block opens the drawing's panels over the result: it
  // stays in front (never over a modal window) until the operator clicks
  // somewhere else.
  if (keepResultInFront) {
    // A click on this window, its children or a popup over it does not count as elsewhere. The
    // front position is renewed each frame until such a click, and just the drawing order changes.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByPopup))
      keepResultInFront = false;
    else if (!ImGui::GetTopMostPopupModal())
      ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + font * 32);
  auto bullet = [](const ImVec4& colour, const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::Bullet();
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
  };
  // Reopens the settings with the fields as they are, since openRequest does not go through
  // LoadSettings. The project is taken from the run, as projectFolder may have been changed in the
  // meantime.
  auto again = [this] {
    if (ImGui::Button(Translate("lmtr.at.again"))) {
      showResult = false;
      projectFolder = runProjectFolder;
      openRequest = true;
    }
  };
  if (result && result->ok) {
    const AtResult& r = *result;
    ImGui::PushStyleColor(ImGuiCol_Text, kGreen);
    if (r.oriented < r.images)
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.at.res_done_some", r.oriented, r.images));
    else
      ImGui::TextWrapped("%s", TranslateFormat("lmtr.at.res_done_all", r.images));
    ImGui::PopStyleColor();
    // A residual of 1 px or more gets no praise, and 0 is passed over as well; both still appear
    // in the table below.
    if (r.rmsPx > 0 && r.rmsPx < 1) {
      char rms[32];
      std::snprintf(rms, sizeof rms, "%.2f", r.rmsPx);
      bullet(kGreen, TranslateFormat("lmtr.at.res_good_rms", rms));
    }
    if (r.points > 0) bullet(kGreen, TranslateFormat("lmtr.at.res_good_points", std::to_string(r.points).c_str()));
    if (r.recovered > 0) bullet(kGreen, TranslateFormat("lmtr.at.res_good_recovered", r.recovered));
    for (const AtReason& reason : r.reasons)
      if (HeldReason(reason.code)) bullet(kGreen, AtReasonText(reason, r.gsdM));
    ImGui::Spacing();
    if (ImGui::BeginTable("##atres", 2, ImGuiTableFlags_SizingFixedFit)) {
      auto row = [](const char* key, const std::string& value) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        Muted(Translate(key));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(value.c_str());
      };
      char text[96];
      std::snprintf(text, sizeof text, "%d / %d", r.oriented, r.images);
      row("lmtr.at.res_images", text);
      if (r.recovered >= 1) {
        row("lmtr.at.res_recovered", r.recoveredAlone >= 1
                                         ? std::string(TranslateFormat("lmtr.at.res_recovered_alone", r.recovered,
                                                                       r.recoveredAlone))
                                         : std::to_string(r.recovered));
        // The tooltip refers to the last item drawn, which is the value of the row just added.
        // Another row put in between would take the tooltip over.
        if (HoveredAfterShortDelay("##recoveredTip")) ImGui::SetTooltip("%s", Translate("lmtr.at.res_recovered_tip"));
      }
      row("lmtr.at.res_cameras", std::to_string(r.cameras));
      row("lmtr.at.res_points", std::to_string(r.points));
      std::snprintf(text, sizeof text, "%.3f", r.sigma0);
      row("lmtr.at.res_sigma0", text);
      std::snprintf(text, sizeof text, "%.3f px", r.rmsPx);
      row("lmtr.at.res_rms", text);
      if (r.gsdM > 0) {
        std::snprintf(text, sizeof text, "%.2f cm", r.gsdM * 100);
        row("lmtr.at.res_gsd", text);
      }
      const std::pair<const char*, const GroundAccuracy*> accuracy[] = {
          {"lmtr.at.res_control", &r.control}, {"lmtr.at.res_check", &r.check},
          {"lmtr.at.res_cross", &r.crossValidation}};
      for (const auto& [key, g] : accuracy)
        if (g->pointCount > 0) {
          // Plan and height errors in centimetres, then the number of points: 0.021, 0.038 and 7
          // give "2.1 / 3.8 cm  (7)". A group without points gets no row.
          std::snprintf(text, sizeof text, "%.1f / %.1f cm  (%d)", g->planM * 100, g->heightM * 100, g->pointCount);
          row(key, text);
          if (g == &r.crossValidation && HoveredAfterShortDelay("##crossTip"))
            ImGui::SetTooltip("%s", Translate("lmtr.at.res_cross_tip"));
        }
      row("lmtr.at.res_crs", r.crs + "  " + importers::CrsDisplayName(r.crs));
      row("lmtr.at.res_time", FormatDuration(runSeconds));
      ImGui::EndTable();
    }
    if (!runProjectFolder.empty()) Grey(Translate("lmtr.at.imported_note"));
    if (!settings.ignoreGnss && settings.gnssSource == 0 && scan.scanDone && !scan.exifGnss &&
        scan.imagesGeoreferenced)
      ImGui::TextColored(kAmber, "%s", Translate("lmtr.at.res_georef_note"));
    if (!runProjectFolder.empty()) ImGui::TextColored(kGreen, "%s", Translate("lmtr.at.res_next"));
    // Offered when the run did not use it yet, at least one image with GNSS was left out, and
    // self-calibration is on, without which the option is disabled in the settings.
    const bool deepOffered = !r.deepRecoveryUsed && r.leftOutGnss >= 1 && settings.selfCalibration;
    if (r.deepRecoveryUsed) {
      Grey(Translate("lmtr.at.res_deep_used"));
    } else if (deepOffered) {
      // A time beyond what a count holds is said as the greatest count, not wrapped.
      const double wholeMinutes = std::ceil(r.adjustSeconds / 60);
      const int minutes = wholeMinutes >= std::numeric_limits<int>::max()
                              ? std::numeric_limits<int>::max()
                          : wholeMinutes < 1 ? 1
                                             : static_cast<int>(wholeMinutes);
      ImGui::TextColored(kAmber, "%s", TranslateFormat("lmtr.at.res_deep_offer", r.leftOutGnss, minutes));
    }
    // What needs action comes first, then the suggestions; together the two calls cover the
    // reasons not already listed in green above.
    DrawReasonGroup(Translate("lmtr.at.res_todo"), true);
    DrawReasonGroup(Translate("lmtr.at.res_improve"), false);
    ImGui::Separator();
    if (ImGui::Button(Translate("lmtr.at.open_report"))) OpenPath(atFolder / "report.html");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.at.open_report_tip"));
    ImGui::SameLine();
    if (!runProjectFolder.empty()) {
      if (ImGui::Button(Translate("lmtr.at.open_bundle_view"))) bundleViewRequest = true;
      ImGui::SameLine();
    }
    if (ImGui::Button(Translate("lmtr.at.open_folder"))) OpenPath(atFolder);
    if (runProjectFolder.empty()) {
      ImGui::SameLine();
      if (ImGui::Button(Translate("lmtr.at.create_project"))) {
        // Passes the results and the images of the finished run on for a new project. A run made
        // inside a project has no such button.
        projectFromRun = ProjectFromRun{atFolder, runImages};
        showResult = false;
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.at.create_project_tip"));
    }
    if (deepOffered) {
      if (ImGui::Button(Translate("lmtr.at.res_deep_again"))) {
        // Set directly in the settings, which reopening leaves alone. The count of 5 frames then
        // opens the advanced section and scrolls to the option, so the operator sees what was
        // ticked.
        settings.deepRecovery = true;
        revealAdvancedFrames = 5;
        showResult = false;
        projectFolder = runProjectFolder;
        openRequest = true;
        LogInfo("[at] deep recovery asked from the result (%d images with GNSS left out)", r.leftOutGnss);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.at.res_deep_again_tip"));
    }
    if (!r.leftOutLabels.empty()) {
      if (ImGui::Button(TranslateFormat("lmtr.at.res_exclude_again", static_cast<int>(r.leftOutLabels.size())))) {
        ExcludeLeftOut(r.leftOutLabels);
        revealExcludedFrames = 5;
        showResult = false;
        projectFolder = runProjectFolder;
        openRequest = true;
        // The number logged is the whole list of excluded images, earlier ones included, and can
        // be larger than the number on the button.
        LogInfo("[at] %zu images left out from the result: run again without them", settings.excluded.size());
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate("lmtr.at.res_exclude_again_tip"));
    }
  } else if (result && result->orthophotos > 0) {
    const AtResult& r = *result;
    ImGui::TextWrapped("%s", TranslateFormat("lmtr.at.ortho_read", r.orthophotos, r.orthoPixelM,
                                             r.orthoCrs.empty() ? "-" : r.orthoCrs.c_str()));
    ImGui::Spacing();
    // The overlap is a fraction, shown as a rounded percentage: 0.237 becomes 24.
    ImGui::TextWrapped("%s", TranslateFormat("lmtr.at.ortho_why", static_cast<int>(std::lround(r.orthoOverlap * 100))));
    ImGui::Spacing();
    Grey(Translate("lmtr.at.ortho_todo_head"));
    ImGui::BulletText("%s", Translate("lmtr.at.ortho_todo_frames"));
    ImGui::BulletText("%s", Translate("lmtr.at.ortho_todo_import"));
    ImGui::Separator();
    again();
  } else {
    ImGui::TextColored(kRed, "%s", Translate("lmtr.at.failed"));
    // A finished run has its message in result. When trianor was not started, result is empty and
    // the text set by RunTriangulation is shown.
    ImGui::TextWrapped("%s", result ? result->message.c_str() : message.c_str());
    if (!follow.lastLines.empty()) {
      ImGui::Separator();
      for (const std::string& line : follow.lastLines) Muted(TranslateChildText(line).c_str());
    }
    ImGui::Separator();
    // There is no log to open when the run stopped before its folder was prepared.
    if (!logFile.empty()) {
      if (ImGui::Button(Translate("lmtr.at.open_log"))) OpenPath(logFile);
      ImGui::SameLine();
    }
    again();
  }
  if (!openProblem.empty()) ImGui::TextColored(kAmber, "%s", openProblem.c_str());
  ImGui::PopTextWrapPos();
  ImGui::End();
}

}  // namespace lumetra::triangulation
