/*
 * Turns the ground of a point cloud into contour lines in the open drawing, and can also export
 * the terrain as DXF. One job at a time passes through phases: 0 reads or computes the ground, 1
 * traces contours, both on a worker thread, and 2 writes the lines to the drawing in batches from
 * the frame loop. Worker threads touch only their job object and raise its done flag last;
 * Advance, run by Update once a frame, joins them and moves the results into the members. The DXF
 * export has a separate job slot and can run beside the others. Ground must be ready for the
 * current cloud folder before a trace or an export starts.
 */
#include "app/terrain/terrain_contours.h"

#include "app/clouds/ground_filter.h"
#include "pg/terrain/dtm_dxf.h"

#include "base/text.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/cadhost/tools/drawing_editor.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Passes the drawing calls of the contour code straight on to a DrawingEditor bound to one view,
// so the rest of the code knows only the ContourDrawing interface. The view is held by raw pointer
// and is not owned here.
class ViewContourDrawing final : public ContourDrawing {
 public:
  explicit ViewContourDrawing(qv3d::cadviews::MainMonoWcsView* view) : editor_(view) {}
  bool IsReady() const override { return editor_.IsReady(); }
  bool CreatePolyline(const std::vector<cadtools::Point3>& points, bool closed, const std::string& layer, int colour,
                      uint32_t* id, std::string* error) override {
    return editor_.CreatePolyline(points, closed, layer, colour, id, error);
  }
  bool CreatePoint(const cadtools::Point3& point, const std::string& text, const std::string& layer, int colour,
                   uint32_t style, const std::array<double, 2>& offset, uint32_t* id, std::string* error) override {
    return editor_.CreatePoint(point, text, layer, colour, style, offset, id, error);
  }
  uint32_t EnsureContourLabelStyle(double h, std::string* error) override {
    return editor_.EnsureContourLabelStyle(h, error);
  }
  unsigned EraseEntities(const std::vector<uint32_t>& ids) override { return editor_.EraseEntities(ids); }
  void Commit() override { editor_.Commit(); }

 private:
  cadtools::DrawingEditor editor_;
};

// Measured on the steady clock, so a change of the system time during a job does not distort the
// durations.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

using base::FormatString;

}  // namespace

std::unique_ptr<ContourDrawing> MakeViewContourDrawing(qv3d::cadviews::MainMonoWcsView* view) {
  return std::make_unique<ViewContourDrawing>(view);
}

namespace {

// A job whose thread the system refused ends at once as a failed one, which
// the window reports as it reports any failure.
template <class Job>
void EndRefused(Job& job, const lumetra::base::Status& refusal) {
  LogThreadRefused("contours", "the terrain work", refusal.message());
  job.error = Translate("lmtr.thread.refused");
  // No thread ever ran, so nobody else would raise this flag. With it set, the regular polling
  // picks the job up, and the Running() checks there skip the join.
  job.done = true;
}

}  // namespace

// Both workers hold raw pointers into their job objects, so each must be told to stop and be
// joined before its job is freed. The wait lasts until the worker notices the stop flag.
TerrainContours::~TerrainContours() {
  StopJob();
  if (dxfJob) {
    dxfJob->stop = true;
    if (dxfJob->thread.Running()) dxfJob->thread.Join();
  }
}

// Writes the terrain grid as faces or points into the cloud folder on a worker thread. Does
// nothing while another export runs or when the terrain does not belong to the current folder;
// PollTerrainDxf collects the result.
void TerrainContours::StartTerrainDxf(bool faces, double spacing) {
  if (dxfJob || !TerrainUsable()) return;
  dxfJob = std::make_unique<TerrainDxfJob>();
  TerrainDxfJob* j = dxfJob.get();
  j->faces = faces;
  j->target = cloudFolder / (faces ? "dtm_faces.dxf" : "dtm_points.dxf");
  // Spacing becomes a whole number of cells, at least one. With 0.5 m cells, a spacing of 2.0
  // gives step 4, while 0.1 rounds to 0 and is raised to 1, as is a spacing of 0.
  const int step = std::max(1, static_cast<int>(std::lround(spacing / terrain->cellSize)));
  LogInfo("[contours] terrain as DXF: %s, every %d cells, into %s", faces ? "faces" : "points", step,
          j->target.string().c_str());
  // The worker holds its own share of the raster, so a recomputed ground or Close may drop the
  // member while the export is still reading.
  const std::shared_ptr<const terrain::GroundDtmRaster> raster = terrain;
  const lumetra::base::Status started = j->thread.Start("contours", [j, raster, step] {
    j->ok = terrain::WriteDtmGridDxf(*raster, step, j->faces, j->target, [j](float f) { j->progress = f; }, &j->stop,
                                     j->entities, j->error);
    // Raised last, after the result, the entity count and the error text are in place, because the
    // poll reads them once it sees this flag.
    j->done = true;
  });
  if (!started) EndRefused(*j, started);
}

// Uses the same job slot as the grid export, so the two exclude each other. The tin flag tells
// PollTerrainDxf which set of results to report.
void TerrainContours::StartTerrainTin(double tolerance) {
  if (dxfJob || !TerrainUsable()) return;
  dxfJob = std::make_unique<TerrainDxfJob>();
  TerrainDxfJob* j = dxfJob.get();
  j->tin = true;
  j->target = cloudFolder / "dtm_tin.dxf";
  LogInfo("[contours] terrain as a triangle network within %.3f m into %s", tolerance, j->target.string().c_str());
  const std::shared_ptr<const terrain::GroundDtmRaster> raster = terrain;
  const lumetra::base::Status started = j->thread.Start("contours", [j, raster, tolerance] {
    j->ok = terrain::WriteDtmTinDxf(
        *raster, tolerance, j->target,
        [j](float f, const char* key) {
          // The progress value and the stage key are written here by the worker and read by the
          // panel while the job is still running.
          j->progress = f;
          j->stage = key;
        },
        &j->stop, j->tinResult, j->error);
    j->done = true;
  });
  if (!started) EndRefused(*j, started);
}

// Returns at once until the worker is done, then joins it, builds the message and frees the slot
// for the next export. The tin case is tested first because a successful network also has ok set.
void TerrainContours::PollTerrainDxf(const StatusCallback& status) {
  if (!dxfJob || !dxfJob->done) return;
  if (dxfJob->thread.Running()) dxfJob->thread.Join();
  if (dxfJob->ok && dxfJob->tin) {
    const terrain::DtmTinResult& r = dxfJob->tinResult;
    message = TranslateFormat("lmtr.contours.dtm_tin_done", static_cast<long long>(r.triangles),
                              static_cast<long long>(r.gridTriangles), r.worstError, r.meanError,
                              dxfJob->target.string().c_str());
    if (r.limitReached) message += std::string(" ") + Translate("lmtr.contours.dtm_tin_limit");
    LogInfo("[contours] terrain network: %lld triangles of %lld, worst %.3f m, mean %.3f m, %d rounds%s, in %s",
            static_cast<long long>(r.triangles), static_cast<long long>(r.gridTriangles), r.worstError, r.meanError,
            r.rounds, r.limitReached ? " (point limit)" : "", dxfJob->target.string().c_str());
  } else if (dxfJob->ok) {
    message = TranslateFormat("lmtr.contours.dtm_dxf_done", static_cast<long long>(dxfJob->entities),
                              dxfJob->target.string().c_str());
    LogInfo("[contours] terrain DXF: %lld entities in %s", static_cast<long long>(dxfJob->entities),
            dxfJob->target.string().c_str());
  } else {
    message = TranslateFormat("lmtr.contours.dtm_dxf_failed", dxfJob->error.c_str());
    LogError("contours", "terrain DXF: %s", dxfJob->error.c_str());
  }
  if (status) status(message);
  dxfJob.reset();
}

// Blocks until the worker has noticed the flag and ended, then discards the job without a message.
// The join must come before the reset, since the thread works through a raw pointer to the job.
void TerrainContours::StopJob() {
  if (!job) return;
  job->stop = true;
  if (job->thread.Running()) job->thread.Join();
  job.reset();
}

// Only raises the flag and returns. The job stays in place, and Advance later joins the thread and
// reports the cancellation.
void TerrainContours::RequestStop() {
  if (job) job->stop = true;
}

// The folder comparison matters after Open has switched to another cloud: the raster of the
// previous cloud may still be loaded and must not be contoured as if it were the new one.
bool TerrainContours::TerrainUsable() const {
  return terrain && terrain->Usable() && terrainFolder == cloudFolder;
}

// Shows the panel for a cloud and starts the ground run unless its terrain is already loaded. If a
// job is running, only the folder changes: that job finishes for the folder it recorded, and if
// this differs from the new one, TerrainUsable stays false and the panel offers the ground run.
void TerrainContours::Open(const fs::path& folder) {
  open = true;
  cloudFolder = folder;
  if (job) return;
  if (terrain && terrainFolder == folder) return;
  StartGround(false);
}

// Forgets the terrain, the messages and the undo list, after waiting for a running job. Entities
// already drawn stay in the drawing but can no longer be undone from here. A DXF export goes on,
// as it holds its own share of the raster.
void TerrainContours::Close() {
  StopJob();
  open = false;
  terrain.reset();
  cloudFolder.clear();
  terrainFolder.clear();
  groundLine.clear();
  message.clear();
  todoMessage.clear();
  drawnIds.clear();
  // Counts up wherever this code changes drawnIds, so a change in the list can be noticed without
  // comparing it.
  ++drawnChanges;
}

// Starts phase 0. Without recompute, a saved terrain that is still current is read back; otherwise
// the cloud is filtered again. The terrain member is left alone until FinishGround, so a failed or
// cancelled run keeps the previous one.
void TerrainContours::StartGround(bool recompute) {
  if (job) return;
  message.clear();
  todoMessage.clear();
  job = std::make_unique<ContourJob>();
  job->phase = 0;
  job->folder = cloudFolder;
  job->startTime = Clock::now();
  // The worker fills this fresh raster, not the one in use, so the panel can go on reading the
  // current terrain during the run.
  job->terrain = std::make_shared<terrain::GroundDtmRaster>();
  job->readSaved = !recompute && terrain::SavedTerrainIsCurrent(cloudFolder);
  LogInfo("[contours] ground: %s on %s", job->readSaved ? "saved terrain read" : "SMRF (photogrammetry, dry run)",
          cloudFolder.string().c_str());
  ContourJob* j = job.get();
  const lumetra::base::Status started = j->thread.Start("contours", [j] {
    if (j->readSaved) {
      std::string error;
      const bool ok = terrain::LoadSavedTerrain(
          j->folder, *j->terrain, [j](float f) { j->progress = std::clamp(f, 0.0f, 1.0f); }, &j->stop, error);
      // A load that failed because of the stop flag is a cancellation, not an error, so no error
      // text is kept for it.
      if (!ok && !j->stop) j->error = error;
      j->source = "saved terrain " + terrain::DtmTifPath(j->folder).string();
    } else {
      // The ground of the cloud, filtered without changing the cloud; saved
      // beside it so that the next contours read it back.
      const clouds::GroundFilterResult filtered = clouds::FilterGroundToDtm(
          j->folder, *j->terrain, [j](float f, const std::string&) { j->progress = 0.9f * std::clamp(f, 0.0f, 1.0f); },
          &j->stop);
      if (!filtered.ok) {
        if (!filtered.cancelled) j->error = filtered.message;
      } else {
        std::string error;
        // Filtering takes the first 90 percent of the bar and saving the last 10: a filter at 0.5
        // shows 0.45, a save at 0.5 shows 0.95.
        j->saved = terrain::SaveTerrain(j->folder, *j->terrain,
                                        [j](float f) { j->progress = 0.9f + 0.1f * std::clamp(f, 0.0f, 1.0f); },
                                        &j->stop, error);
        // Kept apart from the job's error because the raster in memory is still good: FinishGround
        // adopts the terrain and only logs that it was not saved.
        if (!j->saved && !j->stop) j->saveError = error;
      }
      j->source = filtered.message;
      j->totalPoints = filtered.totalPoints;
      j->groundPoints = filtered.groundPoints;
    }
    j->done = true;
  });
  if (!started) EndRefused(*j, started);
}

// Ends phase 0 and needs a non-null job. The stop flag is tested first, so a run cancelled at the
// last moment is dropped even if its raster was complete.
void TerrainContours::FinishGround() {
  if (job->thread.Running()) job->thread.Join();
  const double t = Seconds(job->startTime);
  if (job->stop) {
    message = Translate("lmtr.contours.ground_cancelled");
    LogInfo("[contours] ground cancelled after %.1f s", t);
  } else if (!job->error.empty()) {
    message = TranslateFormat("lmtr.contours.ground_failed", job->error.c_str());
    LogError("contours", "ground: %s", job->error.c_str());
  } else {
    // The raster and its folder must change together, since TerrainUsable compares that folder
    // with the current one.
    terrain = job->terrain;
    terrainFolder = job->folder;
    if (job->saved) {
      newTerrainFile = terrain::DtmTifPath(job->folder);
      LogInfo("[contours] terrain saved: %s", newTerrainFile.string().c_str());
    } else if (!job->saveError.empty()) {
      LogError("contours", "terrain not saved: %s", job->saveError.c_str());
    }
    const std::string name = job->folder.filename().string();
    if (job->readSaved) {
      groundLine = TranslateFormat("lmtr.contours.ground_line_saved", name.c_str(), terrain->width, terrain->height,
                                   terrain->cellSize);
    } else {
      // Share of ground points in percent for the panel line, for example 250 of 1000 gives 25. An
      // empty cloud gives 0 instead of a division by zero.
      const int share = job->totalPoints > 0
                            ? static_cast<int>(std::lround(100.0 * double(job->groundPoints) / double(job->totalPoints)))
                            : 0;
      groundLine = TranslateFormat("lmtr.contours.ground_line", name.c_str(), terrain->width, terrain->height,
                                   terrain->cellSize, share);
    }
    // Each new terrain replaces the panel settings with proposals that fit it, including values
    // typed earlier. The order counts: the index step is derived from the new interval, and the
    // label spacing from the new label height, so a height of 0.5 gives 15.
    interval = terrain::ProposeContourInterval(*terrain);
    indexEvery = terrain::ProposeIndexEvery(interval);
    labelHeight = terrain::ProposeLabelHeight(*terrain);
    labelSpacing = 30 * labelHeight;
    smoothing = terrain::ProposeSmoothing(*terrain);
    LogInfo("[contours] %s; DTM %dx%d @ %.2f m, %.1f s; proposed interval %.2f m, labels %.2f m",
            job->source.c_str(), terrain->width, terrain->height, terrain->cellSize, t, interval, labelHeight);
  }
  job.reset();
}

// Starts phase 1 with a copy of the panel settings, so later edits there do not reach the running
// trace. The checks come before the job is created, so a refused start leaves no job behind, only
// a message.
void TerrainContours::StartTrace(const ContourArea& area) {
  if (job) return;
  message.clear();
  todoMessage.clear();
  if (!TerrainUsable()) {
    message = Translate("panel.contours.no_terrain");
    return;
  }
  // Written as a negated comparison so that NaN is refused along with zero and negative values.
  if (!(interval > 0)) {
    message = Translate("panel.contours.bad_interval");
    LogError("contours", "start: interval not positive");
    return;
  }
  job = std::make_unique<ContourJob>();
  ContourJob* j = job.get();
  j->phase = 1;
  j->startTime = Clock::now();
  j->terrain = terrain;
  j->labels = labelIndex;
  j->labelDecimals = terrain::LabelDecimals(interval);
  j->params.interval = interval;
  j->params.indexEvery = std::max(1, indexEvery);
  j->params.base = 0;
  j->params.minLength = minLength;
  j->params.minArea = minClosedArea;
  j->params.spacingFraction = 0.3;
  j->params.maxShift = 0.25;
  j->params.simplifyTolerance = weed;
  j->params.drawOnExtrapolated = drawOnExtrapolated;
  j->params.checkCrossings = false;  // the lines are thinned so that levels do not cross
  // The cancel pointer and the progress callback below point into the job itself. They stay valid
  // because the job lives on the heap and is freed only after its thread has been joined.
  j->params.cancel = &j->stop;
  j->params.progress = [j](float f, const char*) { j->progress = std::clamp(f, 0.0f, 1.0f); };
  j->smoothingSigma = std::max(smoothing, 0.0);
  if (area.closed && area.vertices.size() > 2) {
    j->area = area.vertices;
    // The start values lie far outside real coordinates, so the first vertex replaces all four and
    // the loop ends with the bounding box of the area.
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& v : area.vertices) {
      x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]);
      y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
    }
    // The box limits the trace to the surroundings of the area; the exact outline is cut
    // afterwards on the worker. An area 0.05 or less in either direction gets no box, but its
    // polygon is still used for the clipping.
    if (x1 - x0 > 0.05 && y1 - y0 > 0.05) {
      j->params.clipToBox = true;
      j->params.boxMinX = x0, j->params.boxMinY = y0, j->params.boxMaxX = x1, j->params.boxMaxY = y1;
    }
  }
  LogInfo("[contours] start interval=%.2f index=%d terrain=%dx%d@%.2fm smooth=%.2fm provenance=%s "
          "drawOnExtrapolated=%d area=%zu vertices",
          interval, indexEvery, terrain->width, terrain->height, terrain->cellSize, j->smoothingSigma,
          terrain->HasProvenance() ? "yes" : "no", drawOnExtrapolated ? 1 : 0, j->area.size());
  const lumetra::base::Status started = j->thread.Start("contours", [j] {
    const auto t0 = Clock::now();
    // Smoothing yields a separate raster, so the shared terrain stays as it was and another trace
    // with a different sigma starts from the same heights.
    const terrain::GroundDtmRaster smoothed = terrain::SmoothTerrain(*j->terrain, j->smoothingSigma, &j->stop);
    LogInfo("[contours] terrain smoothed, sigma %.2f m, %.0f ms", j->smoothingSigma, Seconds(t0) * 1000);
    std::string error;
    if (!j->stop) terrain::TraceContours(smoothed, j->params, j->lines, j->stats, error);
    // Clipping works on the finished lines, so it follows the trace and is skipped if that failed.
    if (error.empty() && j->area.size() >= 3) terrain::ClipContoursToPolygon(j->lines, j->area);
    // A cancelled trace reports itself as an error text. It is cleared here so that FinishTrace
    // takes the cancel branch and does not show a failure.
    j->error = error == "cancelled" ? std::string() : error;
    j->done = true;
  });
  if (!started) EndRefused(*j, started);
}

// Writes the next batch of lines and returns, so that the window keeps drawing and the cancel
// button keeps working between batches. The cursor in the job remembers the position: 300 lines
// take three calls, ending at 128, 256 and 300.
void TerrainContours::WriteStep(ContourDrawing& drawing) {
  ContourJob& j = *job;
  if (j.firstWrite) {
    j.firstWrite = false;
    if (j.labels) {
      std::string err;
      j.labelStyle = drawing.EnsureContourLabelStyle(labelHeight, &err);
      // Style 0 means that none could be made. Labels are then switched off for this job only, and
      // the index contours are drawn as whole lines.
      if (j.labelStyle == 0) {
        LogError("contours", "label style: %s", err.c_str());
        j.labels = false;
      }
    }
  }
  const size_t end = std::min(j.lines.size(), j.writeCursor + 128);
  for (; j.writeCursor < end; ++j.writeCursor) {
    const terrain::ContourLine& line = j.lines[j.writeCursor];
    // A line with fewer than two points has no length to draw; it is passed over and counts
    // neither as written nor as failed.
    if (line.points.size() < 2) continue;
    std::vector<terrain::XYZ> v;
    v.reserve(line.points.size());
    // The traced points carry only x and y; every vertex gets the contour's level as its height.
    for (const auto& p : line.points) v.push_back({p[0], p[1], line.level});
    const std::string& lay = line.isIndex ? indexLayer : layer;
    const int colour = line.isIndex ? indexColour : lineColour;
    auto toPoints = [](const std::vector<terrain::XYZ>& in) {
      std::vector<cadtools::Point3> out;
      out.reserve(in.size());
      for (const auto& p : in) out.push_back({p[0], p[1], p[2]});
      return out;
    };
    std::string err;
    if (line.isIndex && j.labels) {
      // The text is made before the placement because its length decides how much room a label
      // needs. With one decimal, level 12.5 becomes "12.5".
      const std::string text = FormatString("%.*f", j.labelDecimals, line.level);
      const terrain::LabelPlacement place =
          terrain::PlaceContourLabels(v, line.closed, text.size(), labelHeight, labelSpacing);
      int piecesWritten = 0;
      // A labelled contour is drawn as the pieces returned by the placement, with the placement's
      // own closed flag instead of the line's. Every id is collected so that Undo can remove all
      // the pieces.
      for (const auto& piece : place.pieces) {
        uint32_t id = 0;
        if (drawing.CreatePolyline(toPoints(piece), place.closed, lay, colour, &id, &err)) {
          ++piecesWritten;
          if (id) j.ids.push_back(id);
        }
      }
      for (const auto& a : place.labels) {
        uint32_t id = 0;
        // The offset shifts the text back by half its width and half its height: a text 2.0 wide
        // and 0.5 high gets (-1.0, -0.25).
        if (drawing.CreatePoint({a[0], a[1], line.level}, text, labelLayer, labelColour, j.labelStyle,
                                {-0.5 * place.textWidth, -0.5 * labelHeight}, &id, &err)) {
          ++j.labelsWritten;
          if (id) j.ids.push_back(id);
        }
      }
      // Counts stay per contour, not per entity. If two of three pieces succeed, written rises by
      // 1 and pieces by 2; only a contour without any piece counts as failed.
      if (piecesWritten == 0) {
        ++j.failed;
      } else {
        ++j.written;
        j.pieces += piecesWritten;
      }
    } else {
      uint32_t id = 0;
      if (drawing.CreatePolyline(toPoints(v), line.closed, lay, colour, &id, &err)) {
        ++j.written;
        if (id) j.ids.push_back(id);
      } else {
        ++j.failed;
        // Only the first failure in this branch is logged, since one cause can repeat for
        // thousands of lines.
        if (!j.firstFailureLogged) {
          j.firstFailureLogged = true;
          LogError("contours", "write: %s", err.c_str());
        }
      }
    }
  }
  j.progress = j.lines.empty() ? 1.0f : static_cast<float>(j.writeCursor) / static_cast<float>(j.lines.size());
}

// Ends a trace from phase 1 or 2, whether complete, failed or cancelled, and needs a non-null job.
// An error takes precedence over the stop flag, and both over the empty result.
void TerrainContours::FinishTrace(ContourDrawing* drawing, const StatusCallback& status) {
  if (job->thread.Running()) job->thread.Join();
  ContourJob& j = *job;
  const double t = Seconds(j.startTime);
  if (!j.error.empty()) {
    message = j.error;
    LogError("contours", "trace: %s", j.error.c_str());
  } else if (j.stop) {
    message = TranslateFormat("panel.contours.cancelled", j.written);
    LogInfo("[contours] cancelled written=%d after %.1f s", j.written, t);
  } else if (j.lines.empty()) {
    // Tells apart two kinds of empty result: lines were traced but all were dropped, or there were
    // none at all.
    if (j.stats.tracedLines > 0)
      message = TranslateFormat("panel.contours.all_dropped", static_cast<int>(j.stats.tracedLines),
                                terrain::PercentCellsWithHeight(*j.terrain));
    else
      message = Translate("panel.contours.none");
    LogInfo("[contours] nothing kept: levels=%d traced=%zu", j.stats.levels, j.stats.tracedLines);
  } else {
    message = TranslateFormat("panel.contours.done", j.written, static_cast<int>(j.stats.indexLines),
                              j.params.interval, j.stats.keptLength / 1000);
    if (j.labelsWritten > 0) message += std::string(" ") + TranslateFormat("panel.contours.done_labels", j.labelsWritten);
    if (j.failed > 0) todoMessage = TranslateFormat("lmtr.contours.partial_todo", j.failed);
    LogInfo("[contours] interval=%.2f index=%d lines=%zu vertices=%zu length=%.1fkm skippedExtrapolated=%zu "
            "written=%d failed=%d labels=%d pieces=%d trace=%.0fms finish=%.0fms total=%.1fs",
            j.params.interval, j.params.indexEvery, j.lines.size(), j.stats.keptVertices, j.stats.keptLength / 1000,
            j.stats.skippedExtrapolated, j.written, j.failed, j.labelsWritten, j.pieces, j.stats.traceMs,
            j.stats.finishMs, t);
  }
  // Also reached after a cancelled write, so lines drawn up to then are committed and can be
  // undone. The list is replaced, not extended: Undo covers the latest run that drew something,
  // and a run that drew nothing leaves the earlier list as it was.
  if (!j.ids.empty() && drawing) {
    drawing->Commit();
    drawnIds = j.ids;
    ++drawnChanges;
    drawnLines = j.written;
  }
  if (!message.empty() && status) status(todoMessage.empty() ? message : message + " " + todoMessage);
  job.reset();
}

// Moves the job on by at most one step per call. The done flag stays set after the trace, so the
// first test lets phase 2 through on every later frame.
void TerrainContours::Advance(ContourDrawing* drawing, const StatusCallback& status) {
  if (!job || !job->done) return;
  if (job->phase == 0) {
    FinishGround();
    return;
  }
  if (job->phase == 1) {
    if (job->thread.Running()) job->thread.Join();
    if (!job->error.empty() || job->stop || job->lines.empty()) {
      FinishTrace(drawing, status);
    } else if (drawing && drawing->IsReady()) {
      // Writing starts with the next call, not in this one. The progress goes back to 0 because
      // the bar now measures written lines.
      job->phase = 2;
      job->progress = 0;
    } else {
      job->error = Translate("panel.contours.no_drawing");
      FinishTrace(drawing, status);
    }
    return;
  }
  // The drawing is checked again before each batch, as it may have gone or become unready since
  // the last frame.
  if (job->stop || !drawing || !drawing->IsReady()) {
    FinishTrace(drawing, status);
    return;
  }
  WriteStep(*drawing);
  if (job->writeCursor >= job->lines.size()) FinishTrace(drawing, status);
}

// Erases the entities of the last recorded run and commits. The list is cleared afterwards even if
// some entities were already gone, so a second call reports that there is nothing to undo.
void TerrainContours::Undo(ContourDrawing* drawing, const StatusCallback& status) {
  if (drawnIds.empty()) {
    message = Translate("panel.contours.nothing_to_undo");
  } else if (drawing) {
    const unsigned erased = drawing->EraseEntities(drawnIds);
    drawing->Commit();
    // When everything was erased the message gives the number of contours, otherwise the number of
    // entities. With 10 contours made of 14 entities, a full undo reports 10, and one that found
    // only 12 reports 12.
    message = TranslateFormat("panel.contours.undone", erased == drawnIds.size() ? drawnLines : static_cast<int>(erased));
    LogInfo("[contours] undo: erased %u of %zu", erased, drawnIds.size());
    drawnIds.clear();
    ++drawnChanges;
  }
  if (status) status(message);
}

// The origin is the lower corner and the size is cells times cell size: origin 100 with 400 cells
// of 0.5 spans 100 to 300. Without usable terrain it returns false and leaves the four outputs
// unchanged.
bool TerrainContours::TerrainExtent(double& minX, double& minY, double& maxX, double& maxY) const {
  if (!TerrainUsable()) return false;
  minX = terrain->originX;
  minY = terrain->originY;
  maxX = terrain->originX + terrain->width * terrain->cellSize;
  maxY = terrain->originY + terrain->height * terrain->cellSize;
  return true;
}

// Frame entry that ties the tool to the drawing: once no drawing is open, everything is closed.
// During another modal job nothing is drawn or advanced; a worker already running continues, and
// its result waits. Returns true only if Update ran.
bool TerrainContours::Follow(bool drawingOpen, bool modalJobRunning, ContourDrawing* drawing, const ContourArea& area,
                             const StatusCallback& status) {
  if (!drawingOpen) {
    if (open || job) Close();
    return false;
  }
  if (modalJobRunning) return false;
  Update(drawing, area, status);
  return true;
}

// Results are collected before anything is drawn, so the panel shows a finished job in the same
// frame. The job and its progress window go on even when the panel is hidden.
void TerrainContours::Update(ContourDrawing* drawing, const ContourArea& area, const StatusCallback& status) {
  Advance(drawing, status);
  PollTerrainDxf(status);
  if (open) DrawPanel(drawing, area, status);
  DrawProgress();
}

namespace {
// Edits through a fixed buffer that holds 127 characters plus the terminator. The string is
// written back only when the user changes the field, so a longer value is cut at the first edit
// and not by being shown.
bool TextField(const char* label, std::string& value) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s", value.c_str());
  if (!ImGui::InputText(label, buf, sizeof buf)) return false;
  value = buf;
  return true;
}
// Refers to the widget submitted just before, so it must directly follow the one it explains.
void ContourTip(const char* key) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", Translate(key));
}
}  // namespace

void TerrainContours::DrawPanel(ContourDrawing* drawing, const ContourArea& area, const StatusCallback& status) {
  const std::string title = std::string(Translate("panel.contours.title")) + "##TerrainContours";
  // ImGui requires End for every Begin, also when Begin returns false for a collapsed or clipped
  // window.
  if (!ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::End();
    return;
  }
  const float fs = ImGui::GetFontSize();
  const bool busy = job != nullptr;
  if (TerrainUsable()) {
    ImGui::TextUnformatted(groundLine.c_str());
    ContourTip("lmtr.contours.ground_tip");
    ImGui::BeginDisabled(busy);
    // StartGround leaves the terrain member in place, so the code below may go on reading it in
    // the frame in which the button was pressed.
    if (ImGui::Button(Translate("lmtr.contours.ground_recompute"))) StartGround(true);
    ImGui::EndDisabled();
    ContourTip("lmtr.contours.ground_recompute_tip");
    ImGui::PushItemWidth(7 * fs);
    ImGui::InputDouble(Translate("panel.contours.interval"), &interval, 0, 0, "%.2f");
    if (ImGui::InputInt(Translate("panel.contours.index_every"), &indexEvery, 1, 100)) indexEvery = std::max(1, indexEvery);
    if (interval > 0) {
      ImGui::SameLine();
      // Shows the height step between index contours, for example 5 times 0.5 gives 2.5.
      ImGui::TextUnformatted(TranslateFormat("panel.contours.index_every_hint", indexEvery * interval));
    }
    ImGui::InputDouble(Translate("panel.contours.min_length"), &minLength, 0, 0, "%.1f");
    ImGui::InputDouble(Translate("panel.contours.weed"), &weed, 0, 0, "%.2f");
    ContourTip("panel.contours.weed_tooltip");
    if (ImGui::InputDouble(Translate("lmtr.contours.smooth"), &smoothing, 0, 0, "%.2f")) smoothing = std::max(0.0, smoothing);
    ContourTip("lmtr.contours.smooth_tip");
    ImGui::PopItemWidth();
    ImGui::Checkbox(Translate("panel.contours.label_index"), &labelIndex);
    ContourTip("panel.contours.label_index_tooltip");
    if (labelIndex) {
      ImGui::PushItemWidth(7 * fs);
      if (ImGui::InputDouble(Translate("panel.contours.label_height"), &labelHeight, 0, 0, "%.2f"))
        labelHeight = std::max(0.01, labelHeight);
      ContourTip("panel.contours.label_height_tooltip");
      if (ImGui::InputDouble(Translate("panel.contours.label_spacing"), &labelSpacing, 0, 0, "%.1f"))
        labelSpacing = std::max(1.0, labelSpacing);
      ContourTip("panel.contours.label_spacing_tooltip");
      ImGui::PopItemWidth();
      ImGui::PushItemWidth(13 * fs);
      TextField(Translate("panel.contours.label_layer"), labelLayer);
      ImGui::PopItemWidth();
    }
    if (terrain->HasProvenance()) {
      ImGui::Checkbox(Translate("panel.contours.draw_extrapolated"), &drawOnExtrapolated);
      ContourTip("panel.contours.draw_extrapolated_tooltip");
    }
    ImGui::PushItemWidth(13 * fs);
    TextField(Translate("panel.contours.layer"), layer);
    TextField(Translate("panel.contours.index_layer"), indexLayer);
    ImGui::PopItemWidth();
    if (area.closed && area.vertices.size() > 2)
      ImGui::TextUnformatted(TranslateFormat("lmtr.contours.scope_area", static_cast<int>(area.vertices.size())));
    else
      ImGui::TextUnformatted(Translate("lmtr.contours.scope_all"));
    ImGui::BeginDisabled(busy || !drawing || !drawing->IsReady());
    if (ImGui::Button(Translate("panel.contours.run"), ImVec2(9 * fs, 0))) StartTrace(area);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(drawnIds.empty() || busy);
    if (ImGui::Button(Translate("panel.contours.undo"), ImVec2(10 * fs, 0))) Undo(drawing, status);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Only hides the panel; unlike Close, it keeps the terrain and the undo list, so opening the
    // same cloud again needs no new ground run.
    if (ImGui::Button(Translate("common.close"))) open = false;
    ImGui::Separator();
    // The terrain itself as a drawing beside the cloud.
    ImGui::PushItemWidth(7 * fs);
    if (ImGui::InputDouble(Translate("lmtr.contours.dtm_dxf_spacing"), &dxfSpacing, 0, 0, "%.1f"))
      dxfSpacing = std::max(0.0, dxfSpacing);
    ImGui::PopItemWidth();
    // One disabled block spans the grid and the network buttons, because both exports use the same
    // job slot.
    ImGui::BeginDisabled(dxfJob != nullptr);
    if (ImGui::Button(Translate("lmtr.contours.dtm_dxf_faces"))) StartTerrainDxf(true, dxfSpacing);
    ImGui::SameLine();
    if (ImGui::Button(Translate("lmtr.contours.dtm_dxf_points"))) StartTerrainDxf(false, dxfSpacing);
    ImGui::PushItemWidth(7 * fs);
    if (ImGui::InputDouble(Translate("lmtr.contours.dtm_tin_tolerance"), &tinTolerance, 0, 0, "%.3f"))
      tinTolerance = std::max(0.001, tinTolerance);
    ImGui::PopItemWidth();
    if (ImGui::Button(Translate("lmtr.contours.dtm_tin_save"))) StartTerrainTin(tinTolerance);
    ImGui::EndDisabled();
    if (dxfJob) {
      ImGui::SameLine();
      const char* stage = dxfJob->stage.load();
      // Without a stage key the overlay is null, and ImGui then prints the percentage itself.
      ImGui::ProgressBar(dxfJob->progress.load(), ImVec2(14 * fs, 0), stage ? Translate(stage) : nullptr);
    }
    ImGui::Separator();
    ImGui::TextWrapped("%s", message.c_str());
    if (!todoMessage.empty()) ImGui::TextColored(ImVec4(1.0f, 0.75f, 0.3f, 1.0f), "%s", todoMessage.c_str());
  } else {
    if (!busy) {
      ImGui::TextWrapped("%s", message.empty() ? Translate("panel.contours.no_terrain") : message.c_str());
      if (ImGui::Button(Translate("lmtr.contours.ground_run"))) StartGround(false);
      ContourTip("lmtr.contours.ground_tip");
      ImGui::SameLine();
    }
    if (ImGui::Button(Translate("common.close"))) open = false;
  }
  ImGui::End();
}

// Shows a modal window for as long as a job exists, which keeps the rest of the interface from
// being used meanwhile. It only reads the job's state and raises its stop flag; the phase changes
// are left to Advance.
void TerrainContours::DrawProgress() {
  if (!job) return;
  const char* id = "##TerrainContoursProgress";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const float fs = ImGui::GetFontSize();
  // For popups the rule differs from that of windows: EndPopup may be called only if the begin
  // call returned true.
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
  const char* key = job->phase == 0 ? "lmtr.contours.busy_ground" : job->phase == 1 ? "busy.contours.trace"
                                                                                   : "busy.contours.write";
  ImGui::TextUnformatted(Translate(key));
  const float p = std::clamp(job->progress.load(), 0.0f, 1.0f);
  char label[64];
  // Writing shows lines done out of the total. The other phases have no such count and show
  // percent and elapsed seconds.
  if (job->phase == 2)
    std::snprintf(label, sizeof label, "%zu/%zu", job->writeCursor, job->lines.size());
  else
    std::snprintf(label, sizeof label, "%.0f%%  %.0f s", p * 100, Seconds(job->startTime));
  ImGui::ProgressBar(p, ImVec2(30 * fs, 0), label);
  if (job->stop) {
    ImGui::TextUnformatted(Translate("panel.contours.cancelling"));
  } else if (ImGui::Button(Translate("common.cancel"), ImVec2(8 * fs, 0))) {
    // Does not wait for the worker. The window switches to the cancelling text until Advance has
    // finished the job.
    job->stop = true;
  }
  ImGui::EndPopup();
}

}  // namespace lumetra
