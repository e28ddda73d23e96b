// The surface model shown in stereo: a shaded relief of the DSM around the
// cursor, drawn into each eye with that eye's epipolar geometry so that it
// fuses in depth where the images would. BuildReliefMesh samples the surface
// on a square grid and shades it; ReliefProgram (OpenGL 3.3 core) uploads the
// mesh once and renders it per eye into an offscreen texture with a depth
// buffer. User-interface thread only; the caller's GL state is put back.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/stereo/gl_lookup.h"
#include "app/stereo/stereo_view_geometry.h"
#include "pg/photo_block.h"

namespace lumetra::imagestereo {

struct ReliefMesh {
  pg::Vec3 centre;               // requested x, y and the mid height; 0 when empty
  std::vector<float> vertices;   // per node: x, y, z relative to centre, r, g, b
  std::vector<std::uint32_t> indices;  // 3 per triangle
  double zMin = 0;
  double zMax = 0;
  pg::Vec2 requestCentre;
  double halfSize = 0;
};

using ReliefHeights = std::function<std::optional<double>(double x, double y)>;
using ReliefColours = std::function<std::optional<std::array<float, 3>>(double x, double y)>;

// A (cells + 1)^2-node grid (cells at least 1) over the square of half size
// r around centre; nodes without a height sit at the mid height and the cells
// touching them are holes. Shaded by a light from the north-west at 45
// degrees; tinted grey-green warming with height, or by the colour function
// where it gives a colour.
ReliefMesh BuildReliefMesh(const ReliefHeights& heights, pg::Vec2 centre, double halfSize,
                           int cells, const ReliefColours& colours = {});

// What one eye sees.
struct ReliefCamera {
  std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // world -> eye camera, row-major
  bool bendOn = false;
  std::array<double, 3> bend{};  // inverse scale, curvature, refraction coefficient
  pg::Vec3 camera;               // projection centre, world
  double focal = 1;              // epipolar pixels
  pg::Vec2 imageCentre;          // epipolar image point at the viewport's centre
  double scale = 1;              // epipolar pixels per screen pixel
  int width = 0;
  int height = 0;
};

// The camera of a frame pair's eye showing the window: the pair's epipolar
// camera at the eye's projection centre, bent by the block's metric frame
// (scale, curvature, refraction) as the images are.
ReliefCamera EyeReliefCamera(const pg::StereoPair& pair, int eye, const EyeWindow& window);

class ReliefProgram {
 public:
  bool Init(GlProcLookup lookup);
  void Upload(const ReliefMesh& mesh);
  // The eye's texture (first row = bottom of the screen), 0 on failure (no
  // program, eye not 0 or 1, empty size, incomplete framebuffer).
  unsigned RenderEye(int eye, const ReliefCamera& camera, const float clearColour[3]);
  void Release();

 private:
  struct EyeTarget {
    unsigned framebuffer = 0;
    unsigned texture = 0;
    unsigned depthBuffer = 0;
    int width = 0;
    int height = 0;
  };

  unsigned program_ = 0;
  unsigned vertexArray_ = 0;
  unsigned vertexBuffer_ = 0;
  unsigned indexBuffer_ = 0;
  int indexCount_ = 0;
  pg::Vec3 centre_;
  double zMin_ = 0;
  double zMax_ = 0;
  EyeTarget eyes_[2];
  int uBend_ = -1, uRnT_ = -1, uCam_ = -1, uFocal_ = -1, uCentre_ = -1, uScale_ = -1,
      uViewport_ = -1, uDepth_ = -1;
};

}  // namespace lumetra::imagestereo
