#pragma once
// The records the dense controller keeps of the job it runs: the kind and the
// files of the run, its progress as the panel and the job window show it, and
// the light clouds the project gets by itself.
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/image_texture.h"

namespace lumetra {

// What densor's solid_progress.json of the running job says: tiles, the image
// agreement of each refinement step, the last step's line, and whether the
// operator asked to finish as it is.
struct SolidProgressView {
  int tilesDone = 0, tiles = 0;
  std::vector<float> zncc;
  std::string label;
  bool enoughSent = false;
  std::chrono::steady_clock::time_point lastPoll{};
  // solid_preview.png as a texture, and the file time it was loaded at.
  ImageTexture preview;
  std::optional<std::filesystem::file_time_type> previewTime;
};

// The job that runs (or ran last): its arguments, its run folder and the
// files in it that the controller writes or waits for, what kind of run it is
// and what follows it.
struct DenseRunState {
  std::vector<std::string> lastArguments;
  std::filesystem::path runFolder;     // empty when no job runs
  std::filesystem::path enoughFile;    // "enough.flag": finish the solid surface as it is
  std::filesystem::path cancelFile;    // "cancel.flag" of a densor job
  std::filesystem::path expectedCloud;  // "cloud.laz" of a dense run
  std::filesystem::path lasReadyPath;  // the LAS densor announced with LASREADY
  bool shownBeforeLaz = false;         // shown from that LAS while the LAZ is written
  bool octreeFailed = false;
  std::chrono::steady_clock::time_point cancelTime{};
  bool cancelRequested = false;  // the cancel file is written and its grace time runs
  bool cloudRun = false;         // the densor job makes a dense cloud
  bool chainOrtho = false;       // its orthophoto follows a successful run
  bool navigationRun = false;    // the dense job is the navigation cloud
  int navigationLevel = 0;
  bool orthoJob = false;         // the densor job makes an orthophoto
  bool chainedOrtho = false;     // that orthophoto follows a dense run
  bool navigationOrtho = false;  // that orthophoto is the navigation cloud's
  int runCounter = 0;            // one more at every dense run start
  std::filesystem::path pendingOrtho;  // the folder whose orthophoto starts on the next poll
  std::filesystem::path orthoPath;     // the orthophoto a finished run made, until the shell takes it
  SolidProgressView solidProgress;
};

// The running job's output as the panel and the job window show it, and how
// the last job ended.
struct DenseJobProgress {
  std::string phaseKey;
  std::string progressText;
  float progressFraction = -1;
  std::chrono::steady_clock::time_point jobStart{}, phaseStart{}, lastProgress{};
  int doneCount = 0, totalCount = 0;
  std::deque<std::string> lastOutput;

  // A new phase: its name, and nothing yet of its text, fraction or steps.
  void BeginPhase(const std::string& key) {
    phaseKey = key;
    progressText.clear();
    progressFraction = -1;
    doneCount = totalCount = 0;
    phaseStart = lastProgress = std::chrono::steady_clock::now();
  }
  // How the last densor run ended: the signal when it did not exit by
  // itself, and its largest memory.
  int endSignal = 0;
  long long endPeakMemory = 0;
  // How octor ended when a signal ended it, for the operator; empty otherwise.
  std::string octreeEnd;
  // The products the last run made, and its length, for the status line.
  std::vector<std::string> results;
  double lastJobSeconds = 0;
};

// The light clouds a project gets by itself: the base cloud of the
// navigation surface and the tie points, and the navigation cloud.
struct BaseCloudState {
  bool navigationTried = false;  // the navigation cloud was considered once in this project
  std::string navigationNote;
  bool tieCloudJob = false;  // the main job is octor's run of the base cloud
  bool showBaseCloudAfter = false;
  std::string baseCloudKey;  // the surface and tie points the base cloud was built from
};

}  // namespace lumetra
