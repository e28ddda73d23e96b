#include "app/shell/navigation_surfaces.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <system_error>

#include "app/dense/dense_controller.h"
#include "app/dense/dsm_raster.h"
#include "app/foundation/gl_texture.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/open_progress.h"
#include "app/shell/stereo_link.h"
#include "app/stereo/image_stereo_panel.h"
#include "app/stereo/stereo_view_geometry.h"
#include "base/worker.h"
#include "pg/ground/coarse_surface.h"
#include "pg/ground/surface_measure.h"
#include "pg/ground/surface_texture.h"
#include "project/layout.h"

namespace lumetra {

namespace fs = std::filesystem;

static void LoadOrMakeTexture(NavigationSurfaces::State& st, const pg::PhotoBlock& photoBlock);

// One measurement of the navigation surface on its own thread.
struct NavigationSurfaces::SurfaceJob {
  lumetra::base::Worker thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<int32_t> done{0}, total{0};
  std::string key;  // the block state measured
  std::string blockStamp;
  fs::path surfaceJson;
  // Written by the worker before finished is set.
  std::optional<surface::CoarseSurface> result;
  std::string status;

  ~SurfaceJob() {
    stop.store(true);
    thread.Join();
  }
};

// One photo mosaic of the navigation surface on its own thread.
struct NavigationSurfaces::TextureJob {
  lumetra::base::Worker thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<int32_t> done{0}, total{0};
  std::shared_ptr<const surface::CoarseSurface> surface;  // the surface it drapes
  std::optional<surface::SurfaceTexture> result;
  std::string status;
  bool writeFailed = false;
  double seconds = 0;

  ~TextureJob() {
    stop.store(true);
    thread.Join();
  }
};

struct NavigationSurfaces::State {
  std::string key;     // project folder, block file and its stamp
  bool tried = false;  // surface.json was read or a measurement ended for the key
  bool refused = false;  // logged once per key: the block gets no surface
  bool readTried = false;  // surface.json was read for the key; unusable says why it did not serve
  std::string unusable;
  bool waitLogged = false;  // the wait for the stereo's elevation was said for the key
  bool recompute = false;   // the next start measures again, ignoring surface.json
  fs::path surfaceJson;
  std::shared_ptr<const surface::CoarseSurface> surface;
  std::unique_ptr<SurfaceJob> job;

  // The surface the texture state belongs to: the project, the surface's
  // block stamp and the surface object (TextureKey).
  std::string textureKey;
  bool textureTried = false;
  std::shared_ptr<const surface::SurfaceTexture> texture;
  std::unique_ptr<TextureJob> textureJob;
};

namespace {

double Percent(int32_t part, int32_t whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

std::shared_ptr<const NavigationSurface> ForPanel(const std::shared_ptr<const surface::CoarseSurface>& s) {
  auto out = std::make_shared<NavigationSurface>();
  out->heightAt = [s](double x, double y) { return s->HeightAt(x, y); };
  out->localRelief = [s](double x, double y) { return s->ReliefAt(x, y); };
  out->groundZ = s->groundZ;
  out->step = s->step;
  return out;
}

}  // namespace

NavigationSurfaces::NavigationSurfaces(Host host) : host_(std::move(host)) {}

NavigationSurfaces::~NavigationSurfaces() = default;

void NavigationSurfaces::Reset() {
  if (!state_) return;
  CollectSurfaceJob({});
  StopSurfaceJob();
  StopTextureJob();
  state_.reset();
}

void NavigationSurfaces::StopSurfaceJob() {
  if (!state_ || !state_->job) return;
  state_->job->stop.store(true);
  state_->job->thread.Join();
  state_->job.reset();
  // A stopped measurement is not started again for the same block state
  // unless it is asked for.
  state_->tried = true;
}

std::optional<surface::GroundInput> NavigationSurfaces::StereoElevationBand() const {
  const imagestereo::StereoViewGeometry* geometry = host_.stereo().Geometry();
  const pg::PhotoBlock* block = host_.panel->block ? &*host_.panel->block : nullptr;
  if (!host_.stereo().HasPair() || !geometry || !block) return std::nullopt;
  const double ground = geometry->MarkHeight();
  if (!std::isfinite(ground)) return std::nullopt;
  std::vector<double> heights;
  for (const pg::BlockImage& image : block->images)
    if (image.enabled) heights.push_back(image.pose.center.z);
  std::sort(heights.begin(), heights.end());
  const double d = heights.empty() ? 0.0 : heights[heights.size() / 2] - ground;
  const double half = std::max(0.1 * d, 30.0);
  return surface::GroundInput{ground, ground - half, ground + half};
}

void NavigationSurfaces::RecomputeReferenceSurface() {
  if (!state_) return;
  state_->recompute = true;
  // The wait for the stereo's elevation was said for this block state already.
  state_->tried = state_->refused = false;
  LogInfo("[surface] recompute requested");
}

void NavigationSurfaces::ForgetNavigationSurface() {
  if (!state_) return;
  StopSurfaceJob();
  RecomputeReferenceSurface();
  state_->surface.reset();
  host_.panel->SetSurface(nullptr);
}

bool NavigationSurfaces::SurfaceWorkRunning() const {
  const TextureJob* tj = state_ ? state_->textureJob.get() : nullptr;
  return SurfaceJobRunning() || (tj && !tj->finished.load());
}

bool NavigationSurfaces::CloudNavigationAvailable() const {
  const DenseCloudController* dense = host_.dense();
  if (dense && dense->HasCloud()) return true;
  if (const cloudview::DsmRaster* dsm = dense ? dense->ShownDsm() : nullptr; dsm && !dsm->cells.empty()) return true;
  const surface::CoarseSurface* s = NavigationCoarseSurface();
  return s && s->cols > 0 && s->rows > 0 && !s->z.empty();
}

void NavigationSurfaces::StopTextureJob() {
  if (!state_ || !state_->textureJob) return;
  state_->textureJob->stop.store(true);
  state_->textureJob->thread.Join();
  state_->textureJob.reset();
}

bool NavigationSurfaces::SurfaceJobRunning(long long* done, long long* total) const {
  const SurfaceJob* job = state_ ? state_->job.get() : nullptr;
  if (!job || job->finished.load()) return false;
  if (done) *done = job->done.load();
  if (total) *total = job->total.load();
  return true;
}

void NavigationSurfaces::FillSurfaceStages(OpenStageInputs& in) const {
  const State* s = state_.get();
  in.surfaceReady = s && s->surface;
  in.surfaceRunning = SurfaceJobRunning(&in.surfaceDone, &in.surfaceTotal);
  in.surfaceKeyKnown = s && (s->tried || s->refused);
  in.textureReady = s && s->texture;
  const TextureJob* tj = s ? s->textureJob.get() : nullptr;
  in.textureRunning = tj && !tj->finished.load();
  if (in.textureRunning) {
    in.textureDone = tj->done.load();
    in.textureTotal = tj->total.load();
  }
  in.textureKeyCurrent = s && s->surface && s->textureKey == TextureKey() && s->textureTried;
}

const surface::CoarseSurface* NavigationSurfaces::NavigationCoarseSurface() const {
  return state_ ? state_->surface.get() : nullptr;
}

std::optional<double> NavigationSurfaces::StereoSurfaceHeight(double x, double y) const {
  DenseCloudController* dense = host_.dense();
  if (dense) {
    if (const std::optional<double> h = dense->DsmHeightAt(x, y)) return h;
  }
  if (const surface::CoarseSurface* s = NavigationCoarseSurface()) return s->HeightAt(x, y);
  return std::nullopt;
}

bool NavigationSurfaces::SurfaceJobHeld() const { return state_ && state_->job; }

// A measurement that ended is collected first, also when the operator has
// since opened another project or block or closed the project: its error is
// still told (a stopped measurement leaves no text), its surface serves only
// the block state it measured.
void NavigationSurfaces::CollectSurfaceJob(const std::string& key) {
  State& st = *state_;
  if (!st.job || !st.job->finished.load()) return;
  std::unique_ptr<SurfaceJob> job = std::move(st.job);
  job->thread.Join();
  if (job->result && !key.empty() && job->key == key) {
    const surface::CoarseSurface& s = *job->result;
    LogInfo("[surface] computed: step %.2f m, grid %d x %d = %d nodes, covered %d, measured %.1f%%, filled %.1f%%, "
            "none %.1f%% (rejected %d), %d threads, %.1f s",
            s.step, s.cols, s.rows, s.nodes, s.covered, Percent(s.measured, s.covered), Percent(s.filled, s.covered),
            Percent(s.covered - s.filled - s.measured, s.covered), s.rejected, s.threads, s.seconds);
    st.surface = std::make_shared<const surface::CoarseSurface>(std::move(*job->result));
    host_.panel->SetSurface(ForPanel(st.surface));
  }
  // Not measured, or not written.
  if (!job->status.empty()) LogError("surface", "%s", job->status.c_str());
  if (job->key == st.key) st.tried = true;
}

void NavigationSurfaces::UpdateReferenceSurface() {
  if (!state_) state_ = std::make_shared<State>();
  State& st = *state_;
  ImageStereoPanel& panel = *host_.panel;

  std::string key, stamp;
  if (panel.block && !panel.blockFile.empty()) {
    stamp = surface::BlockStamp(panel.blockFile);
    key = PathText(host_.projectFolder()) + "\n" + PathText(panel.blockFile) + "\n" + stamp;
  }
  CollectSurfaceJob(key);
  if (key != st.key) {
    // Another project, block or block.json: what was there belongs to the old one.
    StopSurfaceJob();
    StopTextureJob();
    st.key = key;
    st.tried = st.refused = st.readTried = st.waitLogged = false;
    st.unusable.clear();
    st.surface.reset();
    st.surfaceJson = panel.blockFile.empty() ? fs::path() : project::ProjectLayout::SurfaceJsonPath(panel.blockFile.parent_path());
    panel.SetSurface(nullptr);
  }

  panel.surfaceJobRunning = SurfaceJobRunning();
  if (key.empty()) return;
  // The panel forgets its surface when it loads its block again.
  if (st.surface && !panel.surface) panel.SetSurface(ForPanel(st.surface));
  if (st.job || (host_.modalJobRunning && host_.modalJobRunning())) return;
  // A block.json whose time cannot be read (being replaced, or gone) gives no
  // stamp: nothing is loaded or measured for it until it can be told again.
  if (stamp.empty()) return;
  if (!st.recompute && (st.surface || st.tried || st.refused)) return;

  if (!st.readTried && !st.recompute) {
    st.readTried = true;
    std::error_code ec;
    const bool present = fs::symlink_status(st.surfaceJson, ec).type() != fs::file_type::not_found && !ec;
    std::optional<surface::CoarseSurface> read =
        present ? surface::ReadCoarseSurface(st.surfaceJson, &st.unusable) : std::nullopt;
    if (read) {
      if (surface::SurfaceServesBlock(*read, stamp, &st.unusable)) {
        LogInfo("[surface] loaded %s: step %.2f m, %d x %d, measured %.1f%%, filled %.1f%%",
                PathText(st.surfaceJson).c_str(), read->step, read->cols, read->rows,
                Percent(read->measured, read->covered), Percent(read->filled, read->covered));
        st.tried = true;
        st.surface = std::make_shared<const surface::CoarseSurface>(std::move(*read));
        panel.SetSurface(ForPanel(st.surface));
        return;
      }
    }
    if (present)
      LogInfo("[surface] %s not usable (%s): computed again", PathText(st.surfaceJson).c_str(),
              st.unusable.empty() ? "made from another block.json" : st.unusable.c_str());
  }

  // The measurement needs the block's ground height and its range.
  const ImageStereoPanel::GroundAnswer ground = panel.EstimatedGround();
  if (!ground.done) return;
  // A surface.json that serves the block is used above, satellite or not; a
  // satellite block measures none of its own.
  if (panel.block->IsSatellite()) {
    st.refused = true;
    LogInfo("[surface] not computed: a satellite block (its surface comes from the satellite DSM)");
    return;
  }
  surface::GroundInput input{ground.ground, ground.ground, ground.ground};
  if (ground.valid) {
    if (const auto range = panel.GroundRange()) {
      input.groundMin = std::min(range->first, ground.ground);
      input.groundMax = std::max(range->second, ground.ground);
    }
  } else if (const std::optional<surface::GroundInput> band = StereoElevationBand()) {
    // The images did not give the ground: the stereo's elevation does, over a
    // band wide enough for the terrain under the flight.
    input = *band;
    const double half = input.groundMax - input.groundZ;
    LogInfo("[surface] the block's ground not measured on the images: from the stereo's elevation %.2f +- %.0f m",
            input.groundZ, half);
    host_.setStatus(Translate("lmtr.surface.ground_unmeasured_stereo"));
  } else {
    if (!st.waitLogged) {
      st.waitLogged = true;
      LogInfo("[surface] the block's ground could not be measured on the images: the surface starts from the stereo's elevation when the stereo runs");
      host_.setStatus(Translate("lmtr.surface.ground_unmeasured_wait"));
    }
    return;
  }
  st.recompute = false;
  LogInfo("[surface] computing for %s (ground %.2f, %.2f .. %.2f)", PathText(host_.projectFolder()).c_str(), input.groundZ,
          input.groundMin, input.groundMax);

  auto job = std::make_unique<SurfaceJob>();
  job->key = st.key;
  job->blockStamp = stamp;
  job->surfaceJson = st.surfaceJson;
  SurfaceJob* j = job.get();
  const lumetra::base::Status started = job->thread.Start("surface", [j, block = *panel.block, input] {
    std::string error;
    std::optional<surface::CoarseSurface> s = surface::MeasureCoarseSurface(
        block, input, surface::MeasureOptions{},
        [j](int32_t done, int32_t total) {
          // The total first: a reader never sees more nodes done than to do.
          j->total.store(total);
          j->done.store(done);
        },
        &j->stop, &error);
    if (s) {
      s->blockStamp = j->blockStamp;
      std::string written;
      if (!surface::WriteCoarseSurface(*s, j->surfaceJson, &written))
        j->status = "surface.json not written: " + written;
      j->result = std::move(s);
    } else if (!j->stop.load()) {
      j->status = "not computed: " + error;
    }
    j->finished.store(true);
  });
  if (!started) {
    st.refused = true;
    LogThreadRefused("surface", "the navigation surface", started.message());
    host_.setStatus(Translate("lmtr.thread.refused"));
    return;
  }
  st.job = std::move(job);
  panel.surfaceJobRunning = true;
}

std::string NavigationSurfaces::TextureKey() const {
  const fs::path project = host_.projectFolder();
  if (!state_ || !state_->surface || project.empty()) return {};
  return PathText(project) + "|" + state_->surface->blockStamp + "|" +
         std::to_string(reinterpret_cast<std::uintptr_t>(state_->surface.get()));
}

void NavigationSurfaces::UpdateSurfaceTexture() {
  if (!state_) return;
  State& st = *state_;
  // A surface object of another block can take the memory of the one it
  // replaces in the same pass: the project and the block stamp tell them apart.
  if (const std::string key = TextureKey(); st.textureKey != key) {
    StopTextureJob();
    st.texture.reset();
    st.textureTried = false;
    st.textureKey = key;
  }
  if (st.textureJob && st.textureJob->finished.load()) {
    std::unique_ptr<TextureJob> job = std::move(st.textureJob);
    job->thread.Join();
    st.textureTried = true;
    if (job->result && job->surface == st.surface) {
      LogInfo("[surface-texture] made: %d x %d, %.2f m per texel, %.1f s", job->result->width, job->result->height,
              job->result->texel, job->seconds);
      st.texture = std::make_shared<const surface::SurfaceTexture>(std::move(*job->result));
    }
    // A mosaic not made or not written is an error; a stopped job says nothing.
    if (!job->status.empty()) LogError("surface-texture", "%s", job->status.c_str());
  }
  if (st.surface && !st.texture && !st.textureJob && !st.textureTried && host_.panel->block)
    LoadOrMakeTexture(st, *host_.panel->block);
  if (host_.projectFolder().empty() || !st.surface) {
    host_.panel->SetSurfaceColourSource({}, nullptr);
    return;
  }
  // With the surface loaded, the plan may turn a layer on when it had nothing
  // to show: the cloud first, then the navigation orthophoto.
  host_.surfaceShown();
  // The stereo's surface takes its colours from the mosaic.
  if (st.texture) {
    const std::shared_ptr<const surface::SurfaceTexture> t = st.texture;
    host_.panel->SetSurfaceColourSource([t](double x, double y) { return t->ColourAt(x, y); }, t.get());
  } else {
    host_.panel->SetSurfaceColourSource({}, nullptr);
  }
}

// The mosaic read from beside surface.json when it still belongs to the
// surface, otherwise made on a worker thread.
static void LoadOrMakeTexture(NavigationSurfaces::State& st, const pg::PhotoBlock& photoBlock) {
  using TextureJob = NavigationSurfaces::TextureJob;
  const fs::path path = surface::SurfaceTexturePath(st.surfaceJson);
  std::error_code ec;
  if (fs::exists(path, ec)) {
    std::string error;
    if (std::optional<surface::SurfaceTexture> read = surface::ReadSurfaceTexture(path, &error);
        read && surface::SavedTextureValid(*read, path, st.surfaceJson, *st.surface)) {
      LogInfo("[surface-texture] loaded %s: %d x %d", PathText(path).c_str(), read->width, read->height);
      st.textureTried = true;
      st.texture = std::make_shared<const surface::SurfaceTexture>(std::move(*read));
      return;
    }
  }
  LogInfo("[surface-texture] making the photo mosaic of the navigation surface");
  auto job = std::make_unique<TextureJob>();
  job->surface = st.surface;
  TextureJob* j = job.get();
  const lumetra::base::Status started = job->thread.Start("surface texture", [j, block = photoBlock, path] {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    surface::TextureOptions options;
    options.maxSize = 2048;
    options.gsdFactor = 2.0;
    std::optional<surface::SurfaceTexture> t = surface::MakeSurfaceTexture(
        block, *j->surface, options,
        [j](int32_t done, int32_t total) {
          j->done.store(done);
          j->total.store(total);
        },
        &j->stop, &error);
    if (t) {
      std::string written;
      if (!surface::WriteSurfaceTexture(*t, path, &written)) {
        j->status = "surface_texture.tif not written: " + written;
        j->writeFailed = true;
      }
      j->result = std::move(t);
    } else if (!j->stop.load()) {
      j->status = "not made: " + error;
    }
    j->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    j->finished.store(true);
  });
  if (!started) {
    st.textureTried = true;
    LogThreadRefused("surface-texture", "the photo mosaic of the navigation surface", started.message());
    return;
  }
  st.textureJob = std::move(job);
}

std::shared_ptr<const surface::SurfaceTexture> NavigationSurfaces::CurrentSurfaceTexture() const {
  return state_ ? state_->texture : nullptr;
}

void NavigationSurfaces::UploadSurfaceTexture() {
  mosaic_.drawn = false;  // set again by the plan when it draws the mosaic in this frame
  const std::shared_ptr<const surface::SurfaceTexture> t = CurrentSurfaceTexture();
  if (t.get() == mosaic_.madeFrom) return;
  if (mosaic_.texture != 0) {
    const GLuint name = mosaic_.texture;
    glDeleteTextures(1, &name);
    mosaic_.texture = 0;
  }
  mosaic_.madeFrom = t.get();
  if (!t || t->width <= 0 || t->height <= 0 ||
      t->rgba.size() < static_cast<size_t>(t->width) * static_cast<size_t>(t->height) * 4)
    return;
  mosaic_.texture = UploadRgbaTexture(t->rgba.data(), t->width, t->height, true);
}

bool NavigationSurfaces::MosaicOnGround(unsigned* texture, double* west, double* north, double* east,
                                        double* south) const {
  const std::shared_ptr<const surface::SurfaceTexture> t = CurrentSurfaceTexture();
  if (!t || mosaic_.texture == 0 || mosaic_.madeFrom != t.get()) return false;
  *texture = mosaic_.texture;
  *west = t->x0;
  *north = t->top;
  *east = t->x0 + t->width * t->texel;
  *south = t->top - t->height * t->texel;
  return true;
}

void NavigationSurfaces::DrawSurfaceTextureOnPlan(ImDrawList* draw, float left, float top, float width, float height,
                                        const PlanRect& plan) {
  unsigned texture = 0;
  double west = 0, north = 0, east = 0, south = 0;
  if (!MosaicOnGround(&texture, &west, &north, &east, &south)) return;
  if (!(plan.xmin < plan.xmax && plan.ymin < plan.ymax)) return;
  const double ground[4][2] = {{west, north}, {east, north}, {east, south}, {west, south}};
  DrawGroundTextureOnPlan(draw, mosaic_.texture, ground, left, top, width, height, plan, mosaic_.corners);
  mosaic_.drawn = true;
}

void NavigationSurfaces::DrawGroundTextureOnPlan(ImDrawList* draw, unsigned texture, const double ground[4][2], float left,
                                       float top, float width, float height, const PlanRect& plan, float corners[8]) {
  // The ground rectangle's corners through the drawing's frame, so that a
  // rotated or scaled drawing still gets the picture where the ground is.
  ImVec2 at[4];
  for (int i = 0; i < 4; ++i) {
    const PlanPoint d = host_.worldToDrawing(ground[i][0], ground[i][1]);
    at[i] = ImVec2(static_cast<float>(left + (d.x - plan.xmin) / (plan.xmax - plan.xmin) * width),
                   static_cast<float>(top + (plan.ymax - d.y) / (plan.ymax - plan.ymin) * height));
    corners[2 * i] = at[i].x;
    corners[2 * i + 1] = at[i].y;
  }
  draw->PushClipRect(ImVec2(left, top), ImVec2(left + width, top + height), true);
  draw->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), at[0], at[1], at[2], at[3],
                     ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1));
  draw->PopClipRect();
}

}  // namespace lumetra
