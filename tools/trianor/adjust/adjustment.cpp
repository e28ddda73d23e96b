/*
 * Refines image poses, camera calibration, tie points and the optional mount, strip and
 * rolling-shutter corrections together as one Ceres least-squares problem, then reports the fit
 * and, on request, standard deviations. SolveAdjustment creates one ProblemBuilder: Build turns
 * the records into parameter blocks and residuals, and Solve runs the solver, copies results back
 * and derives the statistics. Tie points, ground points, boresights and estimated lever arms are
 * optimised in place in the caller's records, while poses, camera values, motions and strips live
 * in arrays of the builder. Build adds the image observations first, because its later steps ask
 * which blocks those brought into the problem. ComputeImageResiduals is a separate pass that only
 * refreshes the per-image figures.
 */
#include "tools/trianor/adjust/adjustment.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "tools/trianor/adjust/cost_functions.h"
#include "tools/trianor/adjust/covariance.h"
#include "tools/trianor/adjust/parallel_evaluation.h"
#include "tools/trianor/adjust/reprojection_jacobian.h"
#include "tools/trianor/camera_model.h"
#include "tools/trianor/tie_point_statistics.h"

namespace lumetra::at {

namespace {

// Ends the solve at the next iteration once the run's cancel flag is set.
class CancelStop : public ceres::IterationCallback {
 public:
  explicit CancelStop(const std::atomic<bool>* cancel) : cancel_(cancel) {}
  ceres::CallbackReturnType operator()(const ceres::IterationSummary&) override {
    // A null flag means the run cannot be cancelled, so it is tested before the load.
    return cancel_ && cancel_->load() ? ceres::SOLVER_ABORT : ceres::SOLVER_CONTINUE;
  }

 private:
  const std::atomic<bool>* cancel_;
};

using Clock = std::chrono::steady_clock;
using CameraBlock = std::array<double, costs::kCameraBlockSize>;

// The block holds nine intrinsics, the radial step and twelve radial nodes, 22 values in all. A
// value's position here is also its bit number in freeMask and heldMask and its component number
// in the registry, so the order cannot change in this function and FromBlock alone.
CameraBlock ToBlock(const CameraParams& p) {
  CameraBlock b{};
  for (int i = 0; i < 9; ++i) b[i] = p.Intrinsic(i);
  b[costs::kRadialStepIndex] = p.radialStep;
  for (int i = 0; i < 12; ++i) b[costs::kFirstNodeIndex + i] = p.radialNodes[i];
  return b;
}

void FromBlock(const CameraBlock& b, CameraParams& p) {
  for (int i = 0; i < 9; ++i) p.SetIntrinsic(i, b[i]);
  p.radialStep = b[costs::kRadialStepIndex];
  for (int i = 0; i < 12; ++i) p.radialNodes[i] = b[costs::kFirstNodeIndex + i];
}

// Turns a standard deviation into a residual weight: 0.05 gives 20. A sigma of zero or less gives
// weight 0, so that component stays in the residual but pulls on nothing, rather than producing an
// infinite weight.
double InverseOrZero(double sigma) { return sigma > 0 ? 1 / sigma : 0; }

bool Bit(std::uint32_t mask, int k) { return (mask >> k) & 1u; }

// Builds the problem from the records; the blocks that do not live in the
// records (rotations, camera blocks, rolling-shutter motions, strips, the held
// zero lever arms) live here and are written back after the solve.
class ProblemBuilder {
 public:
  // A cauchyScale of zero or less leaves loss_ null, which Ceres treats as the plain squared loss.
  ProblemBuilder(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
                 std::vector<GroundPoint>& groundPoints, const AdjustSettings& settings, AdjustReport& report)
      : images_(images), cameras_(cameras), tracks_(tracks), groundPoints_(groundPoints), s_(settings),
        report_(report), evaluation_(settings.threads),
        loss_(settings.cauchyScale > 0 ? new ceres::CauchyLoss(settings.cauchyScale) : nullptr),
        problem_(ProblemOptions(&evaluation_)) {}

  bool Build();
  bool Solve(Clock::time_point start);

 private:
  bool CameraOk(int image) const {
    const int c = images_[image].cameraIndex;
    return c >= 0 && c < static_cast<int>(cameras_.size());
  }
  // The range test has to come first, since CameraOk indexes images_ without checking.
  bool InOriented(int image) const {
    return image >= 0 && image < static_cast<int>(images_.size()) && images_[image].oriented && CameraOk(image);
  }
  void AddObservation(int image, double x, double y, double* point);
  void AddImageConstraints(int image);
  void AddCameraBlocks(int c);
  void AddStripBlocks();
  void ImposeDatum();
  void SetHeld(double* block, int size, const std::vector<int>& held);
  void WriteBackBlocks();
  void WriteCovariance(const Eigen::MatrixXd& c);
  // With lever arms switched off, the strip costs still need a block of three values, so they get
  // the camera's zero vector and camera.lever stays untouched. AddCameraBlocks later holds that
  // vector constant.
  double* LeverBlock(int c) { return s_.leverArm ? cameras_[c].lever.data() : zeroLever_[c].data(); }
  std::vector<int> CameraHeld(int c) const;
  // The camera's block in the problem: its free values alone when some are
  // held, else the whole block.
  double* CameraOf(int c) { return cameraFree_[c].empty() ? camera_[c].data() : cameraFree_[c].data(); }
  void ReduceCameras();

  // The problem and the registry keep raw pointers to values inside the tracks, ground points and
  // cameras, so those vectors must not be resized between Build and the end of Solve.
  std::vector<AtImage>& images_;
  std::vector<AtCamera>& cameras_;
  std::vector<Track>& tracks_;
  std::vector<GroundPoint>& groundPoints_;
  const AdjustSettings& s_;
  AdjustReport& report_;

  static ceres::Problem::Options ProblemOptions(ceres::EvaluationCallback* callback) {
    ceres::Problem::Options options;
    options.evaluation_callback = callback;
    // The one reprojection loss is the builder's, shared by every observation.
    options.loss_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    return options;
  }

  // Before the problem: it refers to the evaluation until it is destroyed.
  ParallelEvaluation evaluation_;
  std::unique_ptr<ceres::LossFunction> loss_;
  ceres::Problem problem_;
  // Records which components of a block are held and, once AssignOffsets has run, which covariance
  // column each component has.
  ParameterRegistry registry_;
  std::vector<std::array<double, 6>> pose_;  // rotation (angle-axis), then centre
  // Per image: the rolling-shutter velocity in values 0 to 2, the angular part in 3 to 5.
  std::vector<std::array<double, 6>> motion_;
  std::vector<CameraBlock> camera_;
  std::vector<std::vector<double>> cameraFree_;  // empty: the whole block is the problem's
  std::vector<std::vector<int>> cameraHeld_;
  std::vector<Vec3d> zeroLever_;
  // Per strip: the offset in values 0 to 2. Values 3 to 5 are the drift, or with rigidStrips take
  // the weight of a rotation.
  std::vector<std::array<double, 6>> strip_;
  // Set while observations and image constraints are added. They tell the later steps which blocks
  // really are in the problem, as Ceres aborts when asked to hold a block it does not know.
  std::vector<char> cameraUsed_, leverUsed_, boresightUsed_, stripUsed_;
  // The strip index of each image, or -1 for an image in no strip.
  std::vector<int> stripOf_;
  std::vector<double> stripTimeOf_;
};

// Records the held components in the registry and applies them to the problem: all held makes the
// block constant, some held gives it a subset manifold, none leaves it free. For size 3 and held
// {0, 2}, only value 1 moves. The block must already be part of the problem.
void ProblemBuilder::SetHeld(double* block, int size, const std::vector<int>& held) {
  registry_.blocks[block].held = held;
  if (static_cast<int>(held.size()) == size)
    problem_.SetParameterBlockConstant(block);
  else if (!held.empty())
    problem_.SetManifold(block, new ceres::SubsetManifold(size, held));
}

// Adds one image measurement of a point. This is also what brings the image's pose, its camera and
// the point into the problem, so an image with no accepted measurement has no pose block.
void ProblemBuilder::AddObservation(int image, double x, double y, double* point) {
  const AtImage& im = images_[image];
  const int c = im.cameraIndex;
  const AtCamera& camera = cameras_[c];
  const bool rs = s_.rollingShutter && camera.rollingShutter;
  // The row's place in the frame, from -0.5 at the top to 0.5 at the bottom: y = 3000 in a height
  // of 4000 gives 0.25. It is 0 for a camera without a height or when rolling shutter is not
  // modelled.
  const double tau = rs && camera.heightPx > 0 ? y / camera.heightPx - 0.5 : 0;
  // Decided once, from the starting values: a point that is not in front of the camera now adds no
  // residual for the whole solve and is not counted in the report.
  if (!CameraPoint(camera, im, {point[0], point[1], point[2]}, tau).inFront) return;
  ceres::LossFunction* loss = loss_.get();
  // Expresses residuals in units of the measuring accuracy, which the reading of sigma0 in Solve
  // relies on. The imageSigma must be above zero.
  const double weight = 1 / s_.imageSigma;
  if (rs) {
    const costs::RollingShutterCost f{x, y, weight, im.refraction, tau};
    using Cost = costs::OnPose<costs::RollingShutterCost>;
    // The order must match the sizes 6, 22, 3, 6 of the cost below. The cost is written for all 22
    // camera values although CameraOf may return a shorter block; evaluation_ bridges the two,
    // which is why ReduceCameras has to run before any observation is added.
    const std::vector<double*> blocks{pose_[image].data(), CameraOf(c), point, motion_[image].data()};
    problem_.AddResidualBlock(
        evaluation_.Wrap(new ceres::AutoDiffCostFunction<Cost, 2, 6, 22, 3, 6>(new Cost{f}), blocks,
                         std::make_unique<RollingShutterJacobian>(f)),
        loss, blocks);
  } else {
    const costs::ReprojectionCost f{x, y, weight, im.refraction};
    using Cost = costs::OnPose<costs::ReprojectionCost>;
    const std::vector<double*> blocks{pose_[image].data(), CameraOf(c), point};
    problem_.AddResidualBlock(evaluation_.Wrap(new ceres::AutoDiffCostFunction<Cost, 2, 6, 22, 3>(new Cost{f}), blocks,
                                               std::make_unique<ReprojectionJacobian>(f)),
                              loss, blocks);
  }
  registry_.points.insert(point);
  cameraUsed_[c] = 1;
  ++report_.observations;
}

// Adds the residuals that tie an image to its GNSS position, its measured attitude and its
// rolling-shutter prior. They carry no loss function, so the Cauchy loss acts on image
// measurements alone. The caller passes only images whose pose is already in the problem.
void ProblemBuilder::AddImageConstraints(int i) {
  AtImage& im = images_[i];
  const int c = im.cameraIndex;
  AtCamera& camera = cameras_[c];
  ++report_.images;
  // With both the lever and its prior at zero there is nothing to apply or estimate, so an image
  // outside any strip falls through to the plain position cost, which needs no lever block.
  const bool leverInUse = s_.leverArm && (camera.lever != Vec3d{} || camera.leverPrior != Vec3d{});
  if (s_.useGnss && im.hasGnss) {
    const double w[3] = {InverseOrZero(im.gnssSigma[0]), InverseOrZero(im.gnssSigma[1]), InverseOrZero(im.gnssSigma[2])};
    const int k = stripOf_[i];
    if (k >= 0) {
      if (s_.rigidStrips) {
        using Cost = costs::OnPoseCentreFirst<costs::GnssRigidCost>;
        auto* f = new Cost;
        // Build computes this centre, so its strip loop has to run before any image constraint is
        // added.
        const Vec3d& centre = (*s_.strips)[k].centre;
        for (int a = 0; a < 3; ++a) {
          f->cost.target[a] = im.gnss[a];
          f->cost.weight[a] = w[a];
          f->cost.stripCentre[a] = centre[a];
        }
        problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<Cost, 3, 6, 3, 6>(f), nullptr, pose_[i].data(),
                                  LeverBlock(c), strip_[k].data());
      } else {
        using Cost = costs::OnPoseCentreFirst<costs::GnssStripCost>;
        auto* f = new Cost;
        for (int a = 0; a < 3; ++a) {
          f->cost.target[a] = im.gnss[a];
          f->cost.weight[a] = w[a];
        }
        f->cost.stripTime = stripTimeOf_[i];
        problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<Cost, 3, 6, 3, 6>(f), nullptr, pose_[i].data(),
                                  LeverBlock(c), strip_[k].data());
      }
      stripUsed_[k] = 1;
      // Set even when lever arms are off: the zero vector is then in the problem and must be found
      // and held by AddCameraBlocks.
      leverUsed_[c] = 1;
    } else if (leverInUse) {
      using Cost = costs::OnPoseCentreFirst<costs::GnssMountCost>;
      auto* f = new Cost;
      for (int a = 0; a < 3; ++a) {
        f->cost.target[a] = im.gnss[a];
        f->cost.weight[a] = w[a];
      }
      problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<Cost, 3, 6, 3>(f), nullptr, pose_[i].data(),
                                LeverBlock(c));
      leverUsed_[c] = 1;
    } else {
      using Cost = costs::OnPoseCentre<costs::PositionCost>;
      auto* f = new Cost;
      for (int a = 0; a < 3; ++a) {
        f->cost.prior[a] = im.gnss[a];
        f->cost.weight[a] = w[a];
      }
      problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<Cost, 3, 6>(f), nullptr, pose_[i].data());
    }
  }
  if (s_.imuAttitude && im.hasAttitude) {
    auto* f = new costs::ImuCost;
    const Mat9 t = Transpose(im.attitude);
    for (int a = 0; a < 9; ++a) f->imuTransposed[a] = t[a];
    for (int a = 0; a < 3; ++a) f->weight[a] = InverseOrZero(im.attitudeSigma[a]);
    // The rotation is the first three values of the pose.
    problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::ImuCost, 3, 6, 3>(f), nullptr, pose_[i].data(),
                              camera.boresight.data());
    boresightUsed_[c] = 1;
  }
  // A motion block belongs to a single image, so apart from this prior only that image's own
  // measurements determine it. A sigma of zero removes the restraint, it does not fix the motion.
  if (s_.rollingShutter && camera.rollingShutter) {
    auto* f = new costs::PriorCost<6>;
    for (int a = 0; a < 3; ++a) {
      f->weight[a] = InverseOrZero(s_.rsTranslationSigma);
      f->weight[3 + a] = InverseOrZero(s_.rsRotationSigma);
    }
    problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PriorCost<6>, 6, 6>(f), nullptr,
                              motion_[i].data());
  }
}

// Registers and constrains what belongs to a camera: its 22 values, lever arm and boresight. It
// must follow the observations and image constraints, which set the three usage flags read here.
void ProblemBuilder::AddCameraBlocks(int c) {
  AtCamera& camera = cameras_[c];
  camera.leverEstimated = false;
  camera.boresightEstimated = false;
  if (cameraUsed_[c]) {
    // The registry speaks of the camera's 22 values whichever block stands for
    // them in the problem: the covariance's columns are those values, the held
    // ones pinned.
    double* block = CameraOf(c);
    registry_.Register(block, costs::kCameraBlockSize);
    // A reduced block has no held values left in it, and a manifold over 22 values would not fit
    // its length. The registry therefore only notes the held ones, without touching the problem.
    if (cameraFree_[c].empty())
      SetHeld(block, costs::kCameraBlockSize, cameraHeld_[c]);
    else
      registry_.blocks[block].held = cameraHeld_[c];
    // Each radial node that freeMask releases gets its own one-value prior, on top of what the
    // measurements say about it.
    for (int l = costs::kFirstNodeIndex; l < costs::kCameraBlockSize; ++l)
      if (Bit(s_.freeMask, l)) {
        const std::vector<double*> blocks{block};
        problem_.AddResidualBlock(
            evaluation_.Wrap(
                new ceres::AutoDiffCostFunction<costs::RadialNodePrior, 1, 22>(new costs::RadialNodePrior{l}), blocks),
            nullptr, blocks);
      }
  }
  if (leverUsed_[c]) {
    double* block = LeverBlock(c);
    registry_.Register(block, 3);
    std::vector<int> held;
    // A lever component is estimated only when it has a prior sigma. A leverPrior of {0.02, 0,
    // 0.02} holds component 1 and counts two parameters; with lever arms off all three are held
    // and no prior is added.
    for (int k = 0; k < 3; ++k)
      if (!(s_.leverArm && camera.leverPrior[k] > 0)) held.push_back(k);
    SetHeld(block, 3, held);
    if (held.size() < 3) {
      auto* f = new costs::PriorCost<3>;
      for (int k = 0; k < 3; ++k) {
        // The block still has its incoming value here, so the prior pulls towards the lever arm
        // the caller supplied.
        f->prior[k] = block[k];
        f->weight[k] = InverseOrZero(camera.leverPrior[k]);
      }
      problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PriorCost<3>, 3, 3>(f), nullptr, block);
      camera.leverEstimated = true;
      report_.systematicParameters += 3 - static_cast<int>(held.size());
    }
  }
  if (boresightUsed_[c]) {
    double* block = camera.boresight.data();
    registry_.Register(block, 3);
    // One sigma serves all three angles. Without it the boresight still takes part in the attitude
    // residuals, but as a constant.
    if (camera.boresightPrior > 0) {
      auto* f = new costs::PriorCost<3>;
      for (int k = 0; k < 3; ++k) {
        f->prior[k] = block[k];
        f->weight[k] = 1 / camera.boresightPrior;
      }
      problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PriorCost<3>, 3, 3>(f), nullptr, block);
      camera.boresightEstimated = true;
      report_.systematicParameters += 3;
    } else {
      SetHeld(block, 3, {0, 1, 2});
    }
  }
}

// A value is free only if its freeMask bit is set and its heldMask bit is clear: with low bits 111
// and 010, values 0 and 2 are free and 1 is held. Value 8 is held as well for a camera whose
// rolling-shutter motions are estimated.
std::vector<int> ProblemBuilder::CameraHeld(int c) const {
  const AtCamera& camera = cameras_[c];
  std::vector<int> held;
  for (int k = 0; k < costs::kCameraBlockSize; ++k)
    if (!Bit(s_.freeMask, k) || Bit(camera.heldMask, k) || (k == 8 && s_.rollingShutter && camera.rollingShutter))
      held.push_back(k);
  return held;
}

// A camera with some values held goes to the problem as its free values alone.
// Held by a subset manifold instead, every observation's Jacobian would be
// formed on all 22 values and multiplied down to the free ones by the solver,
// one observation after another on its one thread: most of the Jacobian time
// of a solve. The solver sees the same columns either way.
void ProblemBuilder::ReduceCameras() {
  const std::size_t nc = cameras_.size();
  cameraFree_.assign(nc, {});
  cameraHeld_.assign(nc, {});
  for (std::size_t c = 0; c < nc; ++c) {
    cameraHeld_[c] = CameraHeld(static_cast<int>(c));
    const std::vector<int>& held = cameraHeld_[c];
    // An empty cameraFree_ entry means the whole block is used. That suits both extremes: with
    // nothing held there is nothing to drop, and with all 22 held SetHeld makes the whole block
    // constant.
    if (held.empty() || held.size() == static_cast<std::size_t>(costs::kCameraBlockSize)) continue;
    std::vector<int> free;
    for (int k = 0; k < costs::kCameraBlockSize; ++k)
      if (std::find(held.begin(), held.end(), k) == held.end()) free.push_back(k);
    for (const int k : free) cameraFree_[c].push_back(camera_[c][k]);
    // The free values are complete before their address is handed over. From here on neither
    // cameraFree_ nor camera_ may reallocate, since evaluation_ and the problem refer to their
    // data.
    evaluation_.Reduce(cameraFree_[c].data(), camera_[c].data(), costs::kCameraBlockSize, std::move(free));
  }
}

void ProblemBuilder::AddStripBlocks() {
  if (!s_.strips) return;
  for (std::size_t k = 0; k < s_.strips->size(); ++k) {
    // A strip that no image constraint used has no block in the problem, so it is neither
    // registered nor counted.
    if (!stripUsed_[k]) continue;
    double* block = strip_[k].data();
    registry_.Register(block, 6);
    // The sigma of the last three values: rotation for rigid strips, else drift if enabled, else
    // 0, which becomes weight 0.
    const double rest = s_.rigidStrips ? s_.stripRotationSigma : (s_.stripDrift ? s_.stripDriftSigma : 0);
    auto* f = new costs::PriorCost<6>;
    for (int a = 0; a < 3; ++a) {
      f->weight[a] = InverseOrZero(s_.stripOffsetSigma);
      f->weight[3 + a] = InverseOrZero(rest);
    }
    problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PriorCost<6>, 6, 6>(f), nullptr, block);
    if (!s_.stripDrift && !s_.rigidStrips) {
      // Clears any drift the caller passed in, because the block is about to be held at whatever
      // it contains. The zeros also go back to the strip record after the solve.
      for (int a = 3; a < 6; ++a) block[a] = 0;
      SetHeld(block, 6, {3, 4, 5});
      report_.systematicParameters += 3;
    } else {
      report_.systematicParameters += 6;
    }
  }
}

// Fixes the seven freedoms that image measurements alone leave open, position, rotation and scale:
// the whole pose of the datum image, and one centre coordinate of the scale image. Indices that
// are out of range, equal or of images not oriented leave the problem as it is.
void ProblemBuilder::ImposeDatum() {
  const int n = static_cast<int>(images_.size());
  const int d = s_.datumImage, k = s_.scaleImage;
  if (d < 0 || k < 0 || d >= n || k >= n || d == k || !images_[d].oriented || !images_[k].oriented) return;
  // Scale is held along the axis on which the two centres lie furthest apart, where one fixed
  // coordinate determines it best. For differences of 12, -85 and 3 that is axis 1, so value 4 of
  // the pose is held.
  int axis = 0;
  double largest = -1;
  for (int a = 0; a < 3; ++a) {
    const double diff = std::fabs(images_[d].centre[a] - images_[k].centre[a]);
    if (diff > largest) {
      largest = diff;
      axis = a;
    }
  }
  // An oriented image may have had no accepted measurement and so no pose block. Both are checked
  // before either is fixed, so a datum is never half imposed.
  if (!problem_.HasParameterBlock(pose_[d].data()) || !problem_.HasParameterBlock(pose_[k].data())) return;
  problem_.SetParameterBlockConstant(pose_[d].data());
  // A constant block keeps its registry entry; the covariance holds it whole.
  SetHeld(pose_[k].data(), 6, {3 + axis});
}

// Copies the records into blocks, adds the observations, then the constraints, then the
// registrations and the datum. The arrays that hold blocks get their final size before a pointer
// into them is handed to Ceres, and they must not be resized later.
bool ProblemBuilder::Build() {
  const std::size_t ni = images_.size(), nc = cameras_.size();
  pose_.assign(ni, {0, 0, 0, 0, 0, 0});
  motion_.resize(ni);
  for (std::size_t i = 0; i < ni; ++i) {
    if (images_[i].oriented)
      ceres::RotationMatrixToAngleAxis(
          ceres::RowMajorAdapter3x3(static_cast<const double*>(images_[i].rotation.data())), pose_[i].data());
    for (int a = 0; a < 3; ++a) pose_[i][3 + a] = images_[i].centre[a];
    for (int a = 0; a < 3; ++a) {
      motion_[i][a] = images_[i].rsVelocity[a];
      motion_[i][3 + a] = images_[i].rsAngular[a];
    }
  }
  camera_.resize(nc);
  for (std::size_t c = 0; c < nc; ++c) camera_[c] = ToBlock(cameras_[c].params);
  ReduceCameras();
  zeroLever_.assign(nc, Vec3d{});
  cameraUsed_.assign(nc, 0);
  leverUsed_.assign(nc, 0);
  boresightUsed_.assign(nc, 0);

  for (std::size_t t = 0; t < tracks_.size(); ++t) {
    Track& track = tracks_[t];
    if (!track.valid) continue;
    // A track beyond the end of trackEnabled counts as disabled.
    if (s_.trackEnabled && (t >= s_.trackEnabled->size() || !(*s_.trackEnabled)[t])) continue;
    int seen = 0;
    for (const TrackObservation& o : track.observations) seen += InOriented(o.imageIndex);
    // One ray does not determine a point's depth, so a track needs two usable observations. A
    // ground point below has no such minimum, since its surveyed position constrains it too.
    if (seen < 2) continue;
    for (const TrackObservation& o : track.observations)
      if (InOriented(o.imageIndex)) AddObservation(o.imageIndex, o.x, o.y, track.position.data());
    ++report_.points;
  }
  for (GroundPoint& g : groundPoints_) {
    // Check points stay out of the solve so that they can serve as an independent comparison.
    if (g.isCheck) continue;
    // A ground point with no earlier solution starts at its surveyed position; a solved one
    // continues from its last adjusted value.
    if (!g.solved) {
      g.adjusted = g.local;
      g.solved = true;
    }
    auto* f = new costs::PositionCost;
    for (int a = 0; a < 3; ++a) {
      f->prior[a] = g.local[a];
      f->weight[a] = InverseOrZero(g.sigma[a]);
    }
    problem_.AddResidualBlock(new ceres::AutoDiffCostFunction<costs::PositionCost, 3, 3>(f), nullptr,
                              g.adjusted.data());
    registry_.points.insert(g.adjusted.data());
    for (const TrackObservation& m : g.measurements)
      if (InOriented(m.imageIndex)) AddObservation(m.imageIndex, m.x, m.y, g.adjusted.data());
  }

  stripOf_.assign(ni, -1);
  stripTimeOf_.assign(ni, 0);
  if (s_.strips) {
    strip_.resize(s_.strips->size());
    stripUsed_.assign(s_.strips->size(), 0);
    for (std::size_t k = 0; k < s_.strips->size(); ++k) {
      Strip& strip = (*s_.strips)[k];
      for (int a = 0; a < 3; ++a) {
        strip_[k][a] = strip.offset[a];
        strip_[k][3 + a] = strip.drift[a];
      }
      Vec3d sum{};
      int count = 0;
      for (std::size_t j = 0; j < strip.images.size(); ++j) {
        const int i = strip.images[j];
        if (i < 0 || i >= static_cast<int>(ni)) continue;
        // If an image is listed in several strips, the last one wins.
        stripOf_[i] = static_cast<int>(k);
        // A strip with fewer times than images gives time 0 to the rest.
        stripTimeOf_[i] = j < strip.tau.size() ? strip.tau[j] : 0;
        if (!images_[i].hasGnss) continue;
        for (int a = 0; a < 3; ++a) sum[a] += images_[i].gnss[a];
        ++count;
      }
      // The mean GNSS position of the strip's images. A strip without any GNSS keeps the centre it
      // came with.
      if (count > 0)
        for (int a = 0; a < 3; ++a) strip.centre[a] = sum[a] / count;
    }
  }

  // Having a pose block means that at least one measurement was accepted. Images without one get
  // no constraints, so none is adjusted from GNSS or attitude alone.
  std::vector<int> inProblem;
  for (std::size_t i = 0; i < ni; ++i)
    if (images_[i].oriented && CameraOk(static_cast<int>(i)) && problem_.HasParameterBlock(pose_[i].data()))
      inProblem.push_back(static_cast<int>(i));
  for (const int i : inProblem) AddImageConstraints(i);
  for (const int i : inProblem) {
    registry_.Register(pose_[i].data(), 6);
    if (problem_.HasParameterBlock(motion_[i].data())) {
      registry_.Register(motion_[i].data(), 6);
      report_.systematicParameters += 6;
    }
  }
  // From here the order matters: holding a block requires that the observations and constraints
  // using it have been added.
  for (std::size_t c = 0; c < nc; ++c) AddCameraBlocks(static_cast<int>(c));
  AddStripBlocks();
  ImposeDatum();
  // Only tie-point tracks count towards the ten points; ground points do not.
  if (report_.images < 2 || report_.points < 10) {
    report_.message = "too few oriented images or tie points to adjust";
    return false;
  }
  return true;
}

void ProblemBuilder::WriteBackBlocks() {
  // Brings the reduced cameras' solved free values back into the full blocks, which the next line
  // copies to the records. Without it those cameras would keep their starting values.
  evaluation_.Expand();
  for (std::size_t c = 0; c < cameras_.size(); ++c) FromBlock(camera_[c], cameras_[c].params);
  for (std::size_t i = 0; i < images_.size(); ++i)
    for (int a = 0; a < 3; ++a) {
      if (problem_.HasParameterBlock(pose_[i].data())) images_[i].centre[a] = pose_[i][3 + a];
      images_[i].rsVelocity[a] = motion_[i][a];
      images_[i].rsAngular[a] = motion_[i][3 + a];
    }
  if (s_.strips)
    for (std::size_t k = 0; k < s_.strips->size(); ++k)
      for (int a = 0; a < 3; ++a) {
        (*s_.strips)[k].offset[a] = strip_[k][a];
        (*s_.strips)[k].drift[a] = strip_[k][3 + a];
      }
}

// Distributes the joint covariance matrix over the records. It needs the columns given by
// AssignOffsets, and reports a sigma of 0 for held values and for blocks that have no column.
void ProblemBuilder::WriteCovariance(const Eigen::MatrixXd& cov) {
  const auto at = [&cov](int i, int j) { return i < 0 || j < 0 ? 0.0 : cov(i, j); };
  const auto sigmaOf = [&](const double* block, int k) {
    const int col = registry_.Column(block, k);
    // Rounding can leave a tiny negative variance, which would make the square root a NaN.
    return col < 0 || registry_.IsHeld(block, k) ? 0.0 : std::sqrt(std::max(0.0, at(col, col)));
  };
  for (std::size_t i = 0; i < images_.size(); ++i) {
    AtImage& im = images_[i];
    const double* pose = pose_[i].data();
    if (!im.oriented || registry_.Column(pose, 0) < 0) continue;
    for (int l = 0; l < 3; ++l)
      for (int m = 0; m < 3; ++m) {
        // Entries 0 to 8 are the 3 x 3 covariance of the centre and 9 to 17 that of the rotation;
        // the terms between the two are not kept.
        im.poseCovariance[3 * l + m] = at(registry_.Column(pose, 3 + l), registry_.Column(pose, 3 + m));
        im.poseCovariance[9 + 3 * l + m] = at(registry_.Column(pose, l), registry_.Column(pose, m));
      }
    // The centre's three sigmas, then those of the rotation's angle-axis vector.
    for (int l = 0; l < 3; ++l) {
      // In a row-major 3 x 3 matrix the diagonal lies at 0, 4 and 8.
      im.poseSigma[l] = std::sqrt(std::max(0.0, im.poseCovariance[4 * l]));
      im.poseSigma[3 + l] = std::sqrt(std::max(0.0, im.poseCovariance[9 + 4 * l]));
    }
    im.hasPoseCovariance = true;
    for (int k = 0; k < 6; ++k) im.rsSigma[k] = sigmaOf(motion_[i].data(), k);
  }
  for (std::size_t c = 0; c < cameras_.size(); ++c) {
    AtCamera& camera = cameras_[c];
    const double* block = CameraOf(static_cast<int>(c));
    if (!cameraUsed_[c] || registry_.Column(block, 0) < 0) continue;
    for (int k = 0; k < 9; ++k) camera.sigmas[k] = sigmaOf(block, k);
    for (int k = 0; k < 9; ++k)
      for (int l = 0; l < 9; ++l) {
        // A pair with a held value keeps the identity's entry, 1 on the diagonal and 0 elsewhere.
        // For free values with variances 4 and 9 and covariance 3, the result is 3 / 6 = 0.5.
        double v = k == l ? 1 : 0;
        if (!registry_.IsHeld(block, k) && !registry_.IsHeld(block, l)) {
          const int ck = registry_.Column(block, k), cl = registry_.Column(block, l);
          const double d = std::sqrt(at(ck, ck) * at(cl, cl));
          v = d > 0 ? at(ck, cl) / d : v;
        }
        camera.correlation[9 * k + l] = v;
      }
    camera.hasCovariance = true;
    if (camera.leverEstimated)
      for (int k = 0; k < 3; ++k) {
        const int col = registry_.Column(LeverBlock(static_cast<int>(c)), k);
        camera.leverSigma[k] = std::sqrt(std::max(0.0, at(col, col)));
      }
    if (camera.boresightEstimated)
      for (int k = 0; k < 3; ++k) {
        const int col = registry_.Column(camera.boresight.data(), k);
        camera.boresightSigma[k] = std::sqrt(std::max(0.0, at(col, col)));
      }
  }
  if (s_.strips)
    for (std::size_t k = 0; k < s_.strips->size(); ++k)
      if (stripUsed_[k])
        for (int a = 0; a < 6; ++a) (*s_.strips)[k].sigmas[a] = sigmaOf(strip_[k].data(), a);
}

bool ProblemBuilder::Solve(Clock::time_point start) {
  ceres::Solver::Options options;
  // Up to 2000 images the reduced camera system is factorised directly. Beyond that an iterative
  // solver is used, as the factorisation's time and memory grow steeply with the number of images.
  if (report_.images <= 2000) {
    options.linear_solver_type = ceres::SPARSE_SCHUR;
    options.sparse_linear_algebra_library_type = ceres::EIGEN_SPARSE;
  } else {
    options.linear_solver_type = ceres::ITERATIVE_SCHUR;
    options.preconditioner_type = ceres::SCHUR_JACOBI;
  }
  options.max_num_iterations = s_.maxIterations;
  options.num_threads = kSolverThreads;
  options.function_tolerance = s_.functionTolerance;
  options.parameter_tolerance = 1e-10;
  // Ceres does not own its callbacks, so this object has to outlive the call to ceres::Solve.
  CancelStop cancel(s_.cancel);
  if (s_.cancel) options.callbacks.push_back(&cancel);
  // Tells evaluation_ which components of a block are held, or null if none are. The pointers lead
  // into the registry, so its held lists must stay unchanged until Stop.
  evaluation_.Start(problem_, [this](const double* block) -> const std::vector<int>* {
    const auto it = registry_.blocks.find(block);
    return it == registry_.blocks.end() || it->second.held.empty() ? nullptr : &it->second.held;
  });
  ceres::Solver::Summary summary;
  ceres::Solve(options, &problem_, &summary);
  // The covariance and anything after it evaluate single blocks, unannounced.
  evaluation_.Stop();
  // The flag is read again after the solve, so a cancel that arrives after the last iteration also
  // ends the run here, before any statistics.
  if (s_.cancel && s_.cancel->load()) {
    report_.message = "cancelled";
    WriteBackBlocks();
    return false;
  }
  if (std::getenv("AT_BA_TRACE")) {
    for (const ceres::IterationSummary& it : summary.iterations)
      std::printf("  it %2d cost %.6e dcost %.3e rel %.3e step %.3e grad %.3e tr %.2e ok %d ls %d\n", it.iteration,
                  it.cost, it.cost_change, it.relative_decrease, it.step_norm, it.gradient_max_norm,
                  it.trust_region_radius, it.step_is_successful ? 1 : 0, it.linear_solver_iterations);
  }
  report_.message = summary.BriefReport();
  report_.iterations = static_cast<int>(summary.iterations.size());
  // A solve that stops at the iteration limit can be usable without having converged, so the two
  // are reported separately.
  report_.converged = summary.termination_type == ceres::CONVERGENCE;
  report_.usable = summary.IsSolutionUsable();
  WriteBackBlocks();
  if (!report_.usable) return false;
  for (std::size_t i = 0; i < images_.size(); ++i)
    if (images_[i].oriented)
      ceres::AngleAxisToRotationMatrix(pose_[i].data(), ceres::RowMajorAdapter3x3(images_[i].rotation.data()));

  // Held components and constant blocks are not among the effective parameters, so the redundancy
  // counts only what was really estimated.
  report_.parameters = summary.num_effective_parameters_reduced;
  report_.redundancy = summary.num_residuals_reduced - report_.parameters;
  // Ceres reports half the sum of squares, hence the factor 2. A final cost of 450 with 1000
  // residuals and 100 parameters gives sqrt(900 / 900) = 1, meaning the residuals match the
  // assumed sigmas.
  report_.sigma0 = report_.redundancy > 0 ? std::sqrt(2 * summary.final_cost / report_.redundancy) : 0;
  // The projections on the run's threads, their sum in track order.
  double sum = 0;
  long count = 0;
  // Projects with the updated records, so it must follow the write-back and the rotation
  // conversion. Binding the loop to a member of the returned temporary keeps the whole temporary
  // alive.
  for (const std::optional<Pixel>& r : ComputeObservationResiduals(images_, cameras_, tracks_, s_.threads).residuals) {
    if (!r) continue;
    sum += r->u * r->u + r->v * r->v;
    ++count;
  }
  // The mean is over observations, not coordinates: a single residual of (3, 4) gives 5.
  report_.rmsPx = count ? std::sqrt(sum / count) : 0;

  // Skipped with a Cauchy loss, and a failed or refused covariance does not fail the adjustment:
  // the solved values stand and covarianceMessage tells the reason.
  if (s_.covariance && s_.cauchyScale <= 0) {
    const int oriented = static_cast<int>(
        std::count_if(images_.begin(), images_.end(), [](const AtImage& im) { return im.oriented; }));
    if (oriented > s_.covarianceImageLimit) {
      report_.covarianceMessage = "covariance not computed: " + std::to_string(oriented) + " images (limit " +
                                  std::to_string(s_.covarianceImageLimit) + ")";
    } else {
      // Columns can be assigned only now that every block is registered and its held values are
      // known; both ComputeCovariance and WriteCovariance look them up.
      registry_.AssignOffsets(problem_);
      Eigen::MatrixXd cov;
      if (ComputeCovariance(problem_, registry_, s_.covarianceParameterLimit, report_.sigma0, cov,
                            report_.covarianceMessage, s_.threads)) {
        report_.covarianceDone = true;
        WriteCovariance(cov);
      }
    }
  }
  report_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

}  // namespace

std::uint32_t ClassicCameraMask() { return kClassicMask; }

bool SolveAdjustment(std::vector<AtImage>& images, std::vector<AtCamera>& cameras, std::vector<Track>& tracks,
                     std::vector<GroundPoint>& groundPoints, const AdjustSettings& settings, AdjustReport& report) {
  // Clears earlier results first, since the builder adds to the report's counters while it works.
  report = AdjustReport{};
  const auto start = Clock::now();
  ProblemBuilder builder(images, cameras, tracks, groundPoints, settings, report);
  if (!builder.Build()) return false;
  return builder.Solve(start);
}

void ComputeImageResiduals(std::vector<AtImage>& images, const std::vector<AtCamera>& cameras,
                           const std::vector<Track>& tracks) {
  const ObservationResiduals found = ComputeObservationResiduals(images, cameras, tracks, 1);
  std::vector<double> sum(images.size(), 0);
  for (AtImage& im : images) im.tieObservations = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    // The residuals of all tracks lie in one flat array, and first[t] is where those of track t
    // begin.
    const std::optional<Pixel>* r = found.residuals.data() + found.first[t];
    for (const TrackObservation& o : tracks[t].observations) {
      // The pointer advances for every observation, including those without a residual; skipping
      // one would pair the following residuals with the wrong images.
      const std::optional<Pixel>& residual = *r++;
      if (!residual) continue;
      sum[o.imageIndex] += residual->u * residual->u + residual->v * residual->v;
      ++images[o.imageIndex].tieObservations;
    }
  }
  // An image without any residual gets 0, so tieObservations is needed to tell it from a perfect
  // fit.
  for (std::size_t i = 0; i < images.size(); ++i)
    images[i].rmsPx = images[i].tieObservations ? std::sqrt(sum[i] / images[i].tieObservations) : 0;
}

}  // namespace lumetra::at
