/*
 * Writes a synthetic project to disk in two forms: its block file, and a BINGO dataset made of a
 * camera file and an orientation table. The dataset writer first refuses a block with distortion,
 * no pixel size or a camera count other than one. It then builds both texts in memory and only
 * after that touches the disk, so a refused block leaves no files.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "base/atomic_file.h"
#include "synthetic_project.h"

namespace lumetra::synthetic {

bool WriteSyntheticBlockFile(const SyntheticProject& project, std::string* error) {
  return project.block.Write(project.blockFile, error);
}

namespace {

// One BINGO number: fixed decimals, as the supplier's tables give them.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

bool WriteSyntheticBingoDataset(const SyntheticProject& project, std::string* error) {
  const auto fail = [error](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (project.block.cameras.size() != 1) return fail("a BINGO dataset of one camera only");
  const pg::FrameCamera& c = project.block.cameras[0];
  if (c.k1 != 0 || c.k2 != 0 || c.k3 != 0 || c.k4 != 0 || c.p1 != 0 || c.p2 != 0)
    return fail("a BINGO camera file carries no distortion: make the images without it");
  if (c.pixelSizeMm <= 0) return fail("the camera has no pixel size");
  // The focal length goes out in millimetres, as pixels times pixel size: 60 px at 0.01 mm gives
  // 0.600000. The principal point stays in pixels.
  const std::string camera = "v  1\nw  " + std::to_string(c.widthPx) + "\nh  " + std::to_string(c.heightPx) +
                             "\nps  " + Fixed(c.pixelSizeMm, 6) + "\nc  " + Fixed(c.fxPx * c.pixelSizeMm, 6) +
                             "\nppx  " + Fixed(c.cxPx, 4) + "\nppy  " + Fixed(c.cyPx, 4) + "\n";
  // BINGO rows turn the camera by R = Ry(phi) Rx(omega) Rz(kappa), angles in gon.
  const double gon = 200 / std::numbers::pi;
  std::string table = "* BINGO exterior orientations\n";
  for (const pg::BlockImage& image : project.block.images) {
    const pg::Mat3& r = image.pose.rotation;
    // Row 1 of that product is (cos omega sin kappa, cos omega cos kappa, -sin omega). asin keeps
    // cos omega from being negative, so it cancels in both atan2 calls; the clamp stops rounding
    // just past 1 from giving NaN.
    const double omega = std::asin(std::clamp(-r.m[1][2], -1.0, 1.0));
    const double phi = std::atan2(r.m[0][2], r.m[2][2]);
    const double kappa = std::atan2(r.m[1][0], r.m[1][1]);
    // The angle columns run phi, omega, kappa; a kappa of 30 degrees is written as 33.333333.
    table += "ORIA  " + image.label + "  " + Fixed(image.pose.center.x, 4) + "  " + Fixed(image.pose.center.y, 4) +
             "  " + Fixed(image.pose.center.z, 4) + "  " + Fixed(phi * gon, 6) + "  " + Fixed(omega * gon, 6) + "  " +
             Fixed(kappa * gon, 6) + "\n";
  }
  if (!base::WriteFileAtomic(project.folder / "camera.bcc", camera))
    return fail("cannot write " + (project.folder / "camera.bcc").string());
  if (!base::WriteFileAtomic(project.folder / "eo.dat", table))
    return fail("cannot write " + (project.folder / "eo.dat").string());
  return true;
}

}  // namespace lumetra::synthetic
