// Moving the program from one project to another and the windows of the
// project as a whole: what each of them is lent, opening in two halves,
// saving, the welcome window and the open's progress.
#include "app/shell/project_windows.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/foundation/file_dialog.h"
#include "app/foundation/log.h"
#include "app/foundation/settings.h"
#include "app/foundation/translate.h"
#include "app/import/photo_import_dialog.h"
#include "app/platform/trash.h"
#include "app/shell/shell_text.h"
#include "app/shell/status_bar.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/support/tutorial_player.h"
#include "pg/import/dataset_summary.h"
#include "pg/import/orientation_folders.h"
#include "project/layout.h"
#include "project/session.h"
#include "project/storage.h"

namespace lumetra {

namespace fs = std::filesystem;

namespace {

// Where the open project's photogrammetric data came from: each orientation's
// source, newest first, then the active dataset description's.
std::vector<fs::path> DatasetSourcePaths(const fs::path& project) {
  // The list keeps duplicates: a dataset that is both an orientation's source and the active
  // description's source appears twice. NearbyHost hands it to the drawings search as it is.
  std::vector<fs::path> paths;
  for (const photoimport::OrientationInfo& o : photoimport::ListOrientations(project)) {
    if (!o.sourcePath.empty()) paths.push_back(PathFromUtf8(o.sourcePath));
  }
  // An empty path here means the project has no active description, and the list then holds the
  // orientations' sources alone.
  const fs::path datasetJson = project::ProjectLayout::ActiveDatasetJsonPath(project);
  if (!datasetJson.empty()) {
    // A description that cannot be read, or that names no source, adds nothing and is not
    // reported.
    if (auto summary = photoimport::ReadDatasetSummary(datasetJson); summary && !summary->sourcePath.empty())
      paths.push_back(PathFromUtf8(summary->sourcePath));
  }
  return paths;
}

}  // namespace

// Members are initialised in the order the class declares them, not in the order written here, so
// host_ and stereoPanel_ have to be declared before the windows: several Host builders read
// host_.session, host_.settings or *host_.frameActions while this constructor runs. The callbacks
// they build capture this, so the object must stay at one address for as long as its windows live.
ProjectWindows::ProjectWindows(ImageStereoPanel& stereoPanel, Host host)
    : host_(std::move(host)),
      stereoPanel_(stereoPanel),
      preview(PreviewHost()),
      saveAs(SaveAsHost()),
      projectTree(ProjectTreeHost()),
      protection(ProtectionHost()),
      opening(OpeningHost()),
      nearby(NearbyHost()),
      newProjectFlow(NewProjectFlowHost()),
      datasetAfterImport(DatasetAfterImportHost()),
      blocks(ProjectBlocksHost()),
      georef(GeorefOfferHost()),
      triageWindow(host_.triage),
      sensorLibrary(SensorLibraryHost()),
      relink(stereoPanel, RelinkHost()) {}

// Taken from the project record, whatever the state of the drawing; an empty path when no project
// is open.
fs::path ProjectWindows::RecordFolder() const {
  const project::Qv3dProject* project = host_.project();
  return project ? project->folder : fs::path();
}

// As in the builders below, the callbacks ask host_ at the moment they are called, so a window
// made once follows each change of project without being told.
PreviewPicture::Host ProjectWindows::PreviewHost() {
  PreviewPicture::Host host;
  host.stereo = [this] { return host_.stereo(); };
  host.projectFolder = [this] { return RecordFolder(); };
  return host;
}

// The session is lent as a pointer copied at construction, so it has to exist before this object
// and outlive it. The rest is asked anew at each call.
SaveProjectAs::Host ProjectWindows::SaveAsHost() {
  SaveProjectAs::Host host;
  host.session = host_.session;
  host.drawingReady = [this] { return host_.drawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.tutorialRunning = [] { return TutorialPlayer::IsActive(); };
  host.denseRunning = [this] { return host_.denseRunning(); };
  host.triangulationRunning = [this] { return host_.triangulationRunning(); };
  host.drawingPath = [this] {
    const project::Qv3dProject* project = host_.project();
    return project ? project->manifest.cad.path : std::string();
  };
  host.window = [this] { return host_.window(); };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  host.drawingFeatures = [this] { return host_.drawingFeatures(); };
  host.closeProject = [this] { host_.closeProject(); };
  // Goes through the full OpenProject, so the saved copy gets the same manifest check and password
  // prompt as a project the operator picks.
  host.openProject = [this](const fs::path& folder) { OpenProject(folder); };
  // The job is passed on as a function that makes it, not as a finished job, which leaves it to
  // replaceModalJob when the new one is built.
  host.replaceModalJob = [this](const std::function<std::unique_ptr<BackgroundJob>()>& make) {
    host_.replaceModalJob(make);
  };
  return host;
}

ProjectTreeWindow::Host ProjectWindows::ProjectTreeHost() {
  ProjectTreeWindow::Host host;
  host.settings = host_.settings;
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.projectOpen = [this] { return host_.project() != nullptr; };
  // Both conditions matter to the panel: while the drawing is not ready it gets an empty path,
  // even though a project is open.
  host.readyFolder = [this] { return host_.drawingReady() ? host_.session->FolderIfOpen() : fs::path(); };
  // The pointer leads into the stereo panel's own block and is good only until that block is
  // replaced or reset. ProjectTreeWindow asks for it again at each Draw; it must not be kept
  // between frames.
  host.block = [this]() -> const pg::PhotoBlock* {
    return host_.drawingReady() && stereoPanel_.block ? &*stereoPanel_.block : nullptr;
  };
  host.shownCloudFolder = [this] { return host_.shownCloudFolder(); };
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.productsRemoved = [this] { host_.productsRemoved(); };
  return host;
}

ProjectProtection::Host ProjectWindows::ProtectionHost() {
  ProjectProtection::Host host;
  // The password waits in opening until FinishOpenProject takes it, because the session is opened
  // only in the second half of the open.
  host.keepPassword = [this](const std::string& password) { opening.KeepPassword(password); };
  // Calls BeginOpenProject and not OpenProject, which would find the manifest protected and ask
  // for the password again. With a modal job running the request is dropped, not queued.
  host.open = [this](const fs::path& folder, const std::string& name) {
    if (!host_.modalJobRunning()) opening.GuardUnsaved([this, folder, name] { BeginOpenProject(folder, name); });
  };
  host.changed = [this] { welcome.signature.clear(); };
  return host;
}

ProjectOpening::Host ProjectWindows::OpeningHost() {
  // Filled by position, not by name: the entries must keep the order in which ProjectOpening::Host
  // declares its members. FinishOpenProject is lent here as the second half of what
  // BeginOpenProject queues. frameActions is dereferenced during construction, so it may not be
  // null.
  return {[this] { return host_.unsaved(); },
          [this](std::function<void()> then) { return host_.afterTutorial(std::move(then)); },
          [this](std::string* error) { return host_.saveFiles(error); },
          [this](const std::string& text) { host_.showError(text); },
          [this] { host_.closeProject(); },
          [this](const fs::path& folder, const std::string& name) { FinishOpenProject(folder, name); },
          *host_.frameActions};
}

cadio::NearbyDrawingsQueue::Host ProjectWindows::NearbyHost() {
  cadio::NearbyDrawingsQueue::Host host;
  host.projectFolder = [this] { return host_.session->FolderIfOpen(); };
  host.drawingReady = [this] { return host_.drawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  // The photo import counts as shown from its form to its result, so that the offer of nearby
  // drawings does not open over it.
  host.otherWindowShown = [this] {
    const PhotoImportDialog& import = blocks.PhotoImport();
    return import.formOpen || import.showResult || import.resultOpen;
  };
  // A drawing of an earlier program's project that still waits to be imported comes first.
  host.ownDrawingPending = [this] { return !newProjectFlow.LegacyDrawing().empty(); };
  host.blockFootprint = [this] {
    cadio::NearbyDrawingsDialog::Footprint f;
    // Without an extent the footprint goes back as constructed, with no bounds filled in; valid is
    // set only together with all four of them.
    if (const std::optional<PlanRect> extent = blocks.ProjectExtent()) {
      f.minX = extent->xmin;
      f.minY = extent->ymin;
      f.maxX = extent->xmax;
      f.maxY = extent->ymax;
      f.valid = true;
    }
    return f;
  };
  host.datasetSources = [](const fs::path& folder) { return DatasetSourcePaths(folder); };
  host.lastImportedFile = [this] { return host_.lastImportedFile(); };
  host.canImport = [this] { return host_.canImport(); };
  host.startImport = [this](const fs::path& path) { return host_.startImport(path); };
  return host;
}

// The new-project wizard's flow: what it is lent of the program.
NewProjectFlow::Host ProjectWindows::NewProjectFlowHost() {
  NewProjectFlow::Host host;
  host.guardUnsaved = [this](std::function<void()> action) { opening.GuardUnsaved(std::move(action)); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.window = [this] { return host_.window(); };
  host.lastProjectFolder = [this] { return LastProjectFolder(); };
  host.closeProject = [this] { host_.closeProject(); };
  host.createProject = [this](const fs::path& folder, const std::string& name, std::string* error) {
    return host_.session->Create(folder, name, error);
  };
  host.projectFolder = [this] { return RecordFolder(); };
  // Needs an open project, since the record is read without a null check. For a project in
  // /data/survey the recent list gets /data/survey and lastProjectFolder becomes /data, where the
  // next folder dialog starts.
  host.created = [this] {
    const project::Qv3dProject* project = host_.project();
    const fs::path folder = project->folder;
    host_.settings->AddRecentProject(PathText(folder));
    host_.settings->lastProjectFolder = PathText(folder.parent_path());
    host_.saveSettings("project created (recent projects)");
    host_.setStatusFormat("lmtr.status.project", project->manifest.name);
  };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.keepSummary = [this](const photoimport::DatasetSummary* summary, const fs::path& folder) {
    datasetAfterImport.Keep(summary, folder);
  };
  host.writeDescription = [this](const std::string& description) { datasetAfterImport.WriteDescription(description); };
  host.orientPhotographs = [this](const fs::path& images) { host_.orientPhotographs(images); };
  host.offerNearbyDrawings = [this](const fs::path& folder, std::vector<fs::path> folders,
                                    std::vector<fs::path> files) {
    nearby.OfferWhenIdle(folder, std::move(folders), std::move(files));
  };
  // The wizard's dataset goes in through the photo import's own job: its
  // phases on the progress window, its result window, the stereo reloaded.
  host.importDataset = [this](const photoimport::DatasetImportRequest& request, const std::string& description) {
    // Written before the job check, so the description the operator typed is kept even when the
    // import itself is turned down.
    datasetAfterImport.WriteDescription(description);
    if (host_.modalJobRunning()) {
      LogError("new-project", "the dataset is not imported: another job is running");
      return;
    }
    host_.startModalJob(blocks.PhotoImport().StartImport(request));
  };
  host.drawingReady = [this] { return host_.drawingReady(); };
  // The result of startImport is dropped here, unlike in NearbyHost, where the queue gets it back.
  host.importDrawing = [this](const fs::path& drawing) { host_.startImport(drawing); };
  return host;
}

DatasetAfterImport::Host ProjectWindows::DatasetAfterImportHost() {
  DatasetAfterImport::Host host;
  host.stereo = [this] { return host_.stereo(); };
  host.projectFolder = [this] { return RecordFolder(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  // The description is stored through the session, and a failure comes back in error for the
  // caller to show.
  host.setDescription = [this](const std::string& text, std::string* error) {
    return host_.session->SetDescription(text, error);
  };
  host.described = [this] { welcome.signature.clear(); };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  return host;
}

ProjectBlocks::Host ProjectWindows::ProjectBlocksHost() {
  ProjectBlocks::Host host;
  host.projectFolder = [this] { return host_.session->FolderIfOpen(); };
  // Asks for the project record as well as the drawing, so a ready drawing without a project does
  // not count.
  host.drawingReady = [this] { return host_.project() && host_.drawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.startModalJob = [this](std::unique_ptr<BackgroundJob> job) { host_.startModalJob(std::move(job)); };
  host.window = [this] { return host_.window(); };
  // False without a plan view, and the rectangle is then left as the caller passed it.
  host.drawingViewRect = [this](PlanRect* rect) {
    qv3d::cadviews::MainMonoWcsView* view = host_.cadView();
    return view && view->GetViewRect(rect->xmin, rect->ymin, rect->xmax, rect->ymax);
  };
  host.zoomPlanToBox = [this](const PlanRect& box, const char* reason) { host_.zoomPlanToBox(box, reason); };
  host.stereoBlock = [this]() -> const pg::PhotoBlock* { return host_.stereo()->Block(); };
  host.stereoBlockFile = [this] { return host_.stereo()->BlockFile(); };
  // The new block's dataset description is judged afresh, whatever the old one's key.
  host.reloadStereo = [this] {
    host_.reloadStereo();
    datasetAfterImport.ForgetJudged();
  };
  host.drawingPath = [this] {
    const project::Qv3dProject* project = host_.project();
    return project ? project->manifest.cad.path : std::string();
  };
  host.carryDrawing = [this](const std::string& target, std::string* error) {
    return host_.session->CarryDrawing(target, true, error);
  };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  return host;
}

GeorefOfferWindow::Host ProjectWindows::GeorefOfferHost() {
  GeorefOfferWindow::Host host;
  host.drawingReady = [this] { return host_.drawingReady(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.projectFolder = [this] { return host_.session->FolderIfOpen(); };
  host.drawingEntities = [this] { return host_.drawingEntities(); };
  // Reloads through ProjectBlocks, so the block is read again by the same path as for its other
  // reloads.
  host.reloadBlock = [this] { blocks.ReloadCurrentBlock(); };
  host.saveProject = [this](std::string* error) { return host_.session->Save(error); };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.showError = [this](const std::string& text) { host_.showError(text); };
  return host;
}

SensorLibraryWindow::Host ProjectWindows::SensorLibraryHost() {
  SensorLibraryWindow::Host host;
  host.settings = host_.settings;
  host.saveSettings = [this](const char* reason) { host_.saveSettings(reason); };
  host.settingsPersistent = [this] { return host_.settingsPersistent(); };
  host.window = [this] { return host_.window(); };
  return host;
}

PhotoRelinkWindow::Host ProjectWindows::RelinkHost() {
  PhotoRelinkWindow::Host host;
  host.projectFolder = [this] { return host_.session->FolderIfOpen(); };
  host.modalJobRunning = [this] { return host_.modalJobRunning(); };
  host.window = [this] { return host_.window(); };
  host.setStatus = [this](const std::string& text) { host_.setStatus(text); };
  host.reloadBlock = [this](const fs::path& folder) {
    // The reload comes first, then the judgement is forgotten, so that the next Update of
    // datasetAfterImport looks at the block just loaded.
    host_.loadStereoBlock(folder);
    // block.json kept its time: the dataset's description is judged again for the photographs found.
    datasetAfterImport.ForgetJudged();
  };
  // photoCheck may be left unset by the program; the relink window then gets no result instead of
  // a call on an empty function, which would throw.
  host.photoCheck = [this] { return host_.photoCheck ? host_.photoCheck() : std::nullopt; };
  return host;
}

// Ends in one of three ways: an error with nothing closed, a password prompt, or BeginOpenProject.
// It does not ask about unsaved changes; the folder dialog and the welcome window do that through
// GuardUnsaved before they call it. A choice of /data/survey/manifest.json is handled as
// /data/survey.
void ProjectWindows::OpenProject(const fs::path& chosen) {
  // A project chosen by its manifest.json is its folder's: the prompt, the
  // progress and the open all name the folder.
  const fs::path folder = chosen.filename() == "manifest.json" ? chosen.parent_path() : chosen;
  // A protected project opens only through its password prompt.
  std::string error;
  // An exception while the manifest is read ends like any other refusal: a message, and the open
  // project left alone.
  try {
    const auto manifest = project::ReadPackageManifest(folder, &error);
    // What is not a project (nor an earlier program's, which becomes a new
    // one) is refused before anything is closed: the open project stays.
    if (!manifest && LegacyProjectFileIn(folder).empty()) {
      host_.showError("not a Lumetra project: " + error + " (" + PathText(folder) + ")");
      return;
    }
    // The manifest can be missing here, when the folder was let through for its earlier program's
    // file, so it is tested before its security is read.
    if (manifest && manifest->security.Protected()) {
      protection.AskToOpen(folder, *manifest);
      LogInfo("[project] password asked for %s", PathText(folder).c_str());
      return;
    }
  } catch (const std::exception& e) {
    host_.showError("not a Lumetra project: " + std::string(e.what()) + " (" + PathText(folder) + ")");
    return;
  }
  BeginOpenProject(folder, "");
}

// First half of an open. It closes the current project, starts the progress and queues the folder;
// FinishOpenProject does the opening later, through the callback lent in OpeningHost. The caller
// must have settled unsaved changes, because the project is closed here without asking.
void ProjectWindows::BeginOpenProject(const fs::path& folder, const std::string& operatorName) {
  // Looked for before anything else, so a folder holding both an earlier program's file and a
  // manifest goes to the wizard.
  const fs::path legacy = LegacyProjectFileIn(folder);
  if (!legacy.empty()) {
    LogInfo("[open-project] %s is a Lumetra64 project (%s): New project", PathText(folder).c_str(),
            PathText(legacy.filename()).c_str());
    host_.closeProject();
    newProjectFlow.OpenLegacyInWizard(legacy);
    return;
  }
  host_.closeProject();
  relink.ForgetAsked();
  bool heavy = false;
  // The answer only shapes the progress window. If it cannot be found out, the drawing counts as
  // light and the open goes on; a real fault is reported by the open itself.
  try {
    heavy = ActiveDrawingIsHeavy(folder);
  } catch (const std::exception&) {
    heavy = false;
  }
  // Begun before the folder is queued, so the second half finds the progress active and can move
  // it to the unpacked folder or end it on failure.
  openProgress.Begin(folder, FolderDisplayName(folder), heavy, "lmtr.openprogress.title");
  opening.Queue(folder, operatorName);
}

// Second half of an open. It can also be called without the first: closing again is then what
// shuts the previous project, and the progress is touched only if it is running.
void ProjectWindows::FinishOpenProject(const fs::path& folder, const std::string& operatorName) {
  host_.closeProject();
  project::ProjectSession& session = *host_.session;
  std::string error;
  project::ProjectOpenInfo info;
  project::OpenProjectOptions options;
  options.password = opening.TakePassword();
  const bool opened = session.Open(folder, &error, options, &info);
  // Runs before the result is looked at, so the copy of the password in options is overwritten
  // after a failed open as well as after a good one.
  if (options.password) std::fill(options.password->begin(), options.password->end(), '\0');
  if (!opened) {
    openProgress.active = false;
    // The session says what failed: a folder that is no project, a conversion
    // to the current folders or a drawing that could not be made.
    const std::string where = PathText(folder);
    // The folder is added only when the message does not already name it, so the operator does not
    // read the same path twice.
    host_.showError(error.find(where) == std::string::npos ? error + " (" + where + ")" : error);
    return;
  }
  if (info.copy != project::ProjectCopy::kFolder) LogInfo("[project] %s", info.note.c_str());
  // The operator hears once that the project was brought to the current folders.
  std::string converted;
  if (!session.conversionNotice.empty()) {
    // The text is made before the notice is cleared, and is shown further down, after the
    // project's name, which would otherwise replace it at once.
    converted = TranslateFormat("lmtr.openproject.converted", session.conversionNotice.c_str());
    LogInfo("[open-project] converted to the current folders: %s", session.conversionNotice.c_str());
    session.conversionNotice.clear();
  }
  const project::Qv3dProject* project = host_.project();
  // An archive opens from its unpacked folder: the progress follows that one.
  if (openProgress.active) openProgress.path = project->folder;
  // A name that cannot be stored is reported, but the project stays open. The name is empty for
  // projects opened without the password prompt.
  if (!operatorName.empty()) {
    LogInfo("[open-project] operator %s", operatorName.c_str());
    if (!session.SetOperator(operatorName, &error)) host_.showError(error);
  }
  const fs::path projectFolder = project->folder;
  host_.settings->AddRecentProject(PathText(projectFolder));
  host_.settings->lastProjectFolder = PathText(projectFolder.parent_path());
  host_.saveSettings("project opened (recent projects)");
  // The drawing's failure stays in the status line; the project is open without it.
  if (host_.drawingError().empty())
    host_.setStatusFormat("lmtr.status.project", project->manifest.name);
  // The status line shows the last text set, so the order is a ranking: the project's name, then
  // the conversion, then the note left by saving under another name.
  if (!converted.empty()) host_.setStatus(converted);
  // The note is taken before the drawing's error is tested, so one held back by that error is used
  // up and does not turn up at a later open.
  if (const std::string note = saveAs.TakeStatusAfterOpen(projectFolder); !note.empty() && host_.drawingError().empty())
    host_.setStatus(note);
}

// Without a ready drawing this returns with no message. Otherwise the operator hears of the
// result, either in the status line or as an error.
void ProjectWindows::SaveProject() {
  if (!host_.drawingReady()) return;
  // A tutorial plays on the operator's drawing: what it draws is not the project's.
  if (TutorialPlayer::IsActive()) {
    host_.setStatus(Translate("tutorial.start_safety"));
    return;
  }
  std::string error;
  if (host_.saveFiles(&error)) {
    host_.setStatus(Translate("lmtr.status.saved"));
  } else {
    host_.showError(error);
  }
}

// A stored folder that cannot be turned into a path counts as none, so callers handle just one
// case: an empty path.
fs::path ProjectWindows::LastProjectFolder() const {
  try {
    if (!host_.settings->lastProjectFolder.empty()) return PathFromUtf8(host_.settings->lastProjectFolder);
  } catch (const std::exception&) {
  }
  return {};
}

void ProjectWindows::RequestOpenProjectDialog() {
  // Three steps that may lie frames apart: unsaved changes are settled, the folder is picked, then
  // OpenProject checks it. Cancelling at either of the first two leaves the open project as it is.
  opening.GuardUnsaved([this] {
    FileDialogRequest request;
    request.kind = FileDialogKind::PickFolder;
    request.title = Translate("lmtr.openproject.pick");
    // The predecessor's fixed default folder does not exist here: the home
    // folder stands in for it.
    request.initialFolder = LastProjectFolder();
    // The test is on the setting, not on the path made from it: a stored folder that cannot be
    // converted leaves the dialog without a starting folder. The same happens when HOME is not
    // set.
    if (host_.settings->lastProjectFolder.empty()) {
      if (const char* home = std::getenv("HOME")) request.initialFolder = home;
    }
    RequestFileDialog(request, host_.window(), [this](const Win32FileDialogDeferredResult& result) {
      if (result.kind != 1 || !result.path) return;
      // Tested when the answer arrives, since a job may have started while the dialog was open.
      if (host_.modalJobRunning()) return;
      OpenProject(*result.path);
    });
  });
}

// Without deleteFromDisk only the entry in the recent list goes and the files are not touched.
// With it, the folder has to reach the trash first: a refused or failed deletion returns early and
// keeps the entry, so the project can still be found.
void ProjectWindows::RemoveFromWelcome(const std::string& utf8Folder, bool deleteFromDisk) {
  if (deleteFromDisk) {
    fs::path folder;
    // Text that cannot be turned into a path leaves folder empty, and the test below refuses an
    // empty folder.
    try {
      folder = PathFromUtf8(utf8Folder);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    const project::Qv3dProject* project = host_.project();
    // Compares the directories themselves, not their spelling, so the open project is recognised
    // through a symbolic link too. With the error code the call gives false instead of throwing,
    // for example when the folder is gone.
    const bool isOpen = project && fs::equivalent(folder, project->folder, ec);
    std::string reason;
    // A file called manifest.json is not enough for deletion: the package must also open. The
    // cheap test comes first, so a folder without the file is not opened at all.
    bool isProject = fs::is_regular_file(folder / "manifest.json", ec);
    try {
      isProject = isProject && project::OpenProjectPackage(folder, &reason).has_value();
    } catch (const std::exception&) {
      isProject = false;
    }
    if (folder.empty() || isOpen || !isProject) {
      host_.showError(TranslateFormat("lmtr.welcome.delete_refused", utf8Folder.c_str()));
      return;
    }
    if (!platform::MoveToTrash(folder, &reason)) {
      host_.showError(TranslateFormat("lmtr.welcome.delete_failed", utf8Folder.c_str(), reason.c_str()));
      return;
    }
    LogInfo("[project] deleted from disk: %s", utf8Folder.c_str());
  }
  // The entry is removed by the text it was listed under, not by the converted path, so entries
  // that cannot be converted can still be cleared from the list.
  host_.settings->RemoveRecentProject(utf8Folder);
  host_.saveSettings(deleteFromDisk ? "project deleted from the welcome"
                                    : "recent project removed from the welcome list");
}

void ProjectWindows::DrawFirstWindows() {
  relink.Draw();
  saveAs.Draw();
}

void ProjectWindows::BlocksStep() {
  // Blocks step first, so the georeference offer is drawn against the block state of this same
  // frame.
  blocks.Step();
  georef.Draw();
}

void ProjectWindows::ProjectStep() {
  // Called in a fixed order. The wizard steps before datasetAfterImport, which therefore sees in
  // the same frame what the wizard kept for it, and the import of an earlier program's drawing is
  // tried last.
  triageWindow.Draw();
  sensorLibrary.Draw();
  opening.DrawUnsavedChanges();
  protection.Draw();
  newProjectFlow.Step();
  preview.Update();
  datasetAfterImport.Update();
  newProjectFlow.ImportLegacyDrawingStep();
}

void ProjectWindows::WelcomeStep() {
  // Between the two halves of an open no project is open. Without this test the welcome window
  // would flash up until the queued folder is opened.
  if (!opening.Pending()) DrawWelcome();
}

void ProjectWindows::DrawWelcome() {
  // Built anew at each draw. The actions capture only this and get the project's path as an
  // argument.
  WelcomeActions actions;
  actions.openProject = [this] { RequestOpenProjectDialog(); };
  actions.newProject = [this] { newProjectFlow.Request(); };
  actions.openLegacy = [this] { newProjectFlow.RequestLegacyProject(); };
  actions.exit = [this] { host_.quit(); };
  actions.openRecent = [this](const fs::path& path) {
    // The path is captured by value, because GuardUnsaved may run the action only after the
    // operator has answered, when the welcome window's own argument is gone.
    opening.GuardUnsaved([this, path] { OpenProject(path); });
  };
  actions.protect = [this](const fs::path& path) { protection.OpenPanel(path); };
  actions.deleteOrRemove = [this](const fs::path& path, bool fromDisk) {
    RemoveFromWelcome(PathText(path), fromDisk);
    // Cleared after a refusal or a failure as well, not just when the entry has gone.
    welcome.signature.clear();
  };
  welcome.Draw(*host_.settings, [this] { host_.saveSettings("welcome window resized"); }, actions);
}

// Has two parts: it may start a progress for stereo preparation, then it brings whichever progress
// is active up to date. The stages are worked out from the present state at each call; the
// progress holds no record here of which of them have finished.
void ProjectWindows::UpdateOpenProgress() {
  // The stereo preparation window: with the stereo on, the navigation surface
  // or the photographs on it are being made (again) for the open project.
  if (!openProgress.active && host_.stereoOn() && host_.drawingReady() && !host_.modalJobRunning() &&
      !opening.SurfaceWaitSkipped()) {
    // A set of inputs of its own, used only to see whether a surface or texture job runs; the
    // stages shown are worked out from the fresh set below.
    OpenStageInputs jobs;
    host_.surfaceStages(jobs);
    if (jobs.surfaceRunning || jobs.textureRunning) {
      // The window is titled with the project's own name (its folder's when it has none).
      const fs::path folder = host_.session->FolderIfOpen();
      const std::string name = host_.session->Name();
      openProgress.Begin(folder, name.empty() ? FolderDisplayName(folder) : name, true,
                         "lmtr.openprogress.title_stereo");
    }
  }
  if (!openProgress.active) return;
  const bool pending = opening.Pending();
  // Once nothing is queued, the progress lives only while its own project is the open one with a
  // ready drawing. This is why FinishOpenProject moves the path for an archive: with the old path
  // the two folders would differ and the window would close at once. While the open is pending no
  // project is open yet, so the test is skipped.
  if (!pending && (!host_.drawingReady() || host_.session->FolderIfOpen() != openProgress.path)) {
    openProgress.active = false;
    return;
  }
  const StereoLink* stereo = host_.stereo();
  OpenStageInputs in;
  in.pending = pending;
  // Says that the stereo's state belongs to the project being opened. Just after a change of
  // project it may still describe the previous one, whose block must not tick off stages here.
  in.holds = !pending && !stereo->BlockFolder().empty() && PathText(openProgress.path) == stereo->BlockFolder();
  // A project without a block (or whose block cannot be read) has nothing
  // more to load once the stereo panel has looked at it: its stages end.
  if (!pending && !in.holds && !stereoPanel_.block &&
      PathText(stereoPanel_.projectFolder) == PathText(openProgress.path))
    in.holds = true;
  // For a project without a block, holds was set just above but HasBlock is false, so blockLoaded
  // stays false and WaitForSurface is told that no block is there.
  in.blockLoaded = in.holds && stereo->HasBlock();
  in.imageCount = stereo->ImageCount();
  in.firstPairName = stereo->FirstPairName();
  in.firstPairRunning = stereo->FirstPairOpening();
  in.pairOpen = stereo->HasPair();
  in.groundFinished = stereo->GroundEstimateFinished();
  in.ground = stereo->EstimatedGround();
  // The surface jobs are asked about only when the stereo is on this project, so work for another
  // one is not shown as its progress.
  if (in.holds) host_.surfaceStages(in);
  // denseStages may be left unset by the program; the stages are then worked out without the dense
  // part.
  if (!pending && host_.denseStages) host_.denseStages(in);
  const std::vector<OpenPhase> rows = OpenStages(in);
  // Decides whether the window goes on waiting for the surface. A skip by the operator is passed
  // in, so it holds on later frames too.
  const bool wait = WaitForSurface(rows, in.blockLoaded, host_.modalJobRunning(), opening.SurfaceWaitSkipped());
  openProgress.Update(rows, wait);
  // Handed to opening because the skip has to outlast this progress: the test at the top of this
  // method reads it there, and without it the window would start again on the next frame while the
  // surface job still runs.
  if (openProgress.skipSurfaceWait) opening.SkipSurfaceWait();
}

}  // namespace lumetra
