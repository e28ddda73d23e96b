/*
 * Joins an image's RPC with the block's geographic grid to map project points to pixels and back,
 * and intersects observations from several scenes. The forward path asks the grid for latitude,
 * longitude and undulation and then evaluates the RPC. The backward path inverts the RPC first and
 * must iterate, because the undulation depends on the point it is looking for. The intersection
 * uses the backward path once, for its start, and the forward path from then on.
 */
#include "pg/rpc_sensor.h"

#include <cmath>
#include <vector>

#include "pg/rpc_eval.h"

namespace lumetra::pg {

// The grid must not be null, since the methods dereference it without a check; MakeRpcSensor
// returns null before it gets that far.
RpcSensor::RpcSensor(const RpcModel& model, std::shared_ptr<const GeoGrid> grid, int widthPx,
                     int heightPx)
    : model_(model), grid_(std::move(grid)), widthPx_(widthPx), heightPx_(heightPx) {}

double RpcSensor::Undulation(double x, double y) const {
  return grid_->heightsAboveSea ? grid_->Interpolate(x, y).z : 0.0;
}

std::optional<Vec2> RpcSensor::GroundToImage(Vec3 g) const {
  const GeoGrid::Node n = grid_->Interpolate(g.x, g.y);
  const double height = g.z + (grid_->heightsAboveSea ? n.z : 0.0);
  const Vec2 image = RpcGroundToImage(model_, n.latitude, n.longitude, height);
  if (!std::isfinite(image.x) || !std::isfinite(image.y)) return std::nullopt;
  return image;
}

std::optional<Vec3> RpcSensor::ImageToGround(Vec2 image, double z) const {
  // The undulation depends on where the ray lands: alternate the RPC inverse and
  // the grid until it settles.
  const GeoGrid& g = *grid_;
  // The first guess is the undulation at the grid's centre. Columns are nodes, so 11 columns at a
  // step of 100 span 1000 and the centre lies 500 from x0.
  double u = Undulation(g.x0 + (g.columns - 1) * g.step / 2, g.y0 + (g.rows - 1) * g.step / 2);
  std::optional<GeoPoint> start;
  for (int attempt = 0; attempt < 6; ++attempt) {
    std::optional<GeoPoint> geo = RpcImageToGround(model_, image, z + u, 1e-7, start);
    if (!geo) return std::nullopt;
    std::optional<Vec2> plan = g.Locate(geo->latitude, geo->longitude);
    if (!plan) return std::nullopt;
    const double next = Undulation(plan->x, plan->y);
    // If u was 40 and the ray lands where the undulation is 40.5, the next pass uses 40.5. Without
    // heightsAboveSea both values are 0 and the first pass returns.
    if (std::abs(next - u) < 1e-6) return Vec3{plan->x, plan->y, z};
    u = next;
    // The last position seeds the next inverse, which differs from it just by the small change in
    // height.
    start = geo;
  }
  return std::nullopt;
}

double RpcSensor::HeightAboveGrid() const {
  std::optional<Vec2> plan = grid_->Locate(model_.latOff, model_.longOff);
  // Undoes the addition in GroundToImage: a height offset of 300 over an undulation of 45 is
  // project height 255. If the grid cannot place the offsets, the RPC height is returned
  // unchanged.
  if (plan && grid_->heightsAboveSea) return model_.heightOff - Undulation(plan->x, plan->y);
  return model_.heightOff;
}

double RpcSensor::GroundPixelSize(Vec3 ground) const {
  std::optional<Vec2> at = GroundToImage(ground);
  if (!at) return 0;
  // The base point goes through the inverse as well, so the three points compared come from the
  // same calculation. Ground steps of 1.0 and 1.1 for the two axes give 1.05.
  std::optional<Vec3> g0 = ImageToGround(*at, ground.z);
  std::optional<Vec3> g1 = ImageToGround({at->x + 1, at->y}, ground.z);
  std::optional<Vec3> g2 = ImageToGround({at->x, at->y + 1}, ground.z);
  if (!g0 || !g1 || !g2) return 0;
  return (std::hypot(g2->x - g0->x, g2->y - g0->y) + std::hypot(g1->x - g0->x, g1->y - g0->y)) / 2;
}

std::shared_ptr<const RpcSensor> MakeRpcSensor(const PhotoBlock& block, int image) {
  if (image < 0 || image >= static_cast<int>(block.images.size()) || !block.geoGrid) return nullptr;
  const BlockImage& im = block.images[static_cast<size_t>(image)];
  const FrameCamera* camera = block.CameraOf(image);
  if (!im.rpc || camera == nullptr) return nullptr;
  // The sensor copies the RPC and shares ownership of the grid, so it stays usable after the block
  // changes or is destroyed.
  return std::make_shared<const RpcSensor>(*im.rpc, block.geoGrid, camera->widthPx,
                                           camera->heightPx);
}

namespace {

// Image residuals (sample, line per observation) of a project point; false when a
// projection is not finite.
bool Residuals(std::span<const RpcObservation> obs, Vec3 p, std::vector<double>& r) {
  // Two entries per observation: observation 3 fills r[6] with its sample and r[7] with its line.
  r.resize(obs.size() * 2);
  for (size_t i = 0; i < obs.size(); ++i) {
    std::optional<Vec2> at = obs[i].sensor->GroundToImage(p);
    if (!at) return false;
    r[2 * i] = at->x - obs[i].sample;
    r[2 * i + 1] = at->y - obs[i].line;
  }
  return true;
}

double Det3(const double n[3][3]) {
  return n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) -
         n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
         n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
}

}  // namespace

std::optional<Vec3> IntersectRpcObservations(std::span<const RpcObservation> obs, double* rmsPx) {
  if (obs.size() < 2) return std::nullopt;
  const RpcSensor& first = *obs[0].sensor;
  std::optional<Vec3> start = first.ImageToGround({obs[0].sample, obs[0].line}, first.HeightAboveGrid());
  if (!start) return std::nullopt;
  Vec3 p = *start;
  const size_t m = obs.size() * 2;
  std::vector<double> r, plus, minus;
  std::vector<double> J(m * 3);
  for (int iteration = 0; iteration < 20; ++iteration) {
    if (!Residuals(obs, p, r)) return std::nullopt;
    // Central differences: the point moves 0.05 to either side along one axis, hence the division
    // by 0.1. Residuals of 3.05 and 2.95 give a slope of 1 pixel per metre.
    for (int c = 0; c < 3; ++c) {
      Vec3 a = p, b = p;
      double* ac = c == 0 ? &a.x : c == 1 ? &a.y : &a.z;
      double* bc = c == 0 ? &b.x : c == 1 ? &b.y : &b.z;
      *ac += 0.05;
      *bc -= 0.05;
      if (!Residuals(obs, a, plus) || !Residuals(obs, b, minus)) return std::nullopt;
      for (size_t k = 0; k < m; ++k) J[k * 3 + c] = (plus[k] - minus[k]) / 0.1;
    }
    // Normal equations of the linearised problem, N * step = rhs. Two observations give four rows
    // for three unknowns.
    double N[3][3] = {}, rhs[3] = {};
    for (size_t k = 0; k < m; ++k)
      for (int a = 0; a < 3; ++a) {
        rhs[a] -= J[k * 3 + a] * r[k];
        for (int b = 0; b < 3; ++b) N[a][b] += J[k * 3 + a] * J[k * 3 + b];
      }
    const double det = Det3(N);
    // Written as a negated comparison so that a NaN determinant is refused too. Nearly parallel
    // rays push the determinant towards zero.
    if (!(std::abs(det) > 1e-18)) return std::nullopt;
    double step[3];
    for (int c = 0; c < 3; ++c) {  // Cramer's rule
      double Nc[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Nc[i][j] = j == c ? rhs[i] : N[i][j];
      step[c] = Det3(Nc) / det;
    }
    p = {p.x + step[0], p.y + step[1], p.z + step[2]};
    // The step has been applied before this test. Running out of iterations is not an error: the
    // last point is returned, and the RMS tells how well it fits.
    if (std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]) < 1e-6) break;
  }
  // r still holds the residuals from before the last step, so they are computed again at the final
  // point.
  if (!Residuals(obs, p, r)) return std::nullopt;
  if (rmsPx) {
    // The mean runs over single coordinates, not observations: residuals 3, 4, 0, 0 give sqrt(25 /
    // 4) = 2.5.
    double sum = 0;
    for (double v : r) sum += v * v;
    *rmsPx = std::sqrt(sum / static_cast<double>(m));
  }
  return p;
}

}  // namespace lumetra::pg
