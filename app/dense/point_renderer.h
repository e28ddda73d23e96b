#pragma once
// The points of the shown cloud on the graphics card: the nodes a view chose,
// uploaded once each (16 bytes a point) and kept under a budget of points,
// drawn by one shader program into a stereo eye's viewport or into off-screen
// textures for the plan and the 3D view. User-interface thread only, with an
// OpenGL 3.3 context current.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "app/dense/mesh_renderer.h"
#include "app/dense/node_cache.h"

namespace lumetra::cloudview {

// What the renderer needs of the opened octree: the scene origin, a node's
// points once loaded (null before), its point spacing and its children.
struct NodeSource {
  double origin[3] = {0, 0, 0};
  std::function<std::shared_ptr<const NodePoints>(int32_t)> points;
  std::function<double(int32_t)> spacing;
  std::function<std::array<int32_t, 8>(int32_t)> children;
};
NodeSource SourceOf(NodeCache& cache);

// A stereo eye's epipolar view.
struct EyeView {
  double rnt[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
  bool bendOn = false;
  double bend[3] = {1, 0, 0};  // inverse scale, curvature, refraction
  double centre[3] = {0, 0, 0};  // projection centre (world)
  double focal = 1;
  double viewCentre[2] = {0, 0};  // epipolar coordinates at the viewport centre
  double scale = 1;               // epipolar pixels per screen pixel
  int width = 0, height = 0;
};

class PointRenderer {
 public:
  using GlLoader = void* (*)(const char*);
  static constexpr size_t kVertexBytes = 16;

  PointRenderer() = default;
  PointRenderer(const PointRenderer&) = delete;
  PointRenderer& operator=(const PointRenderer&) = delete;

  bool Setup(GlLoader loader);
  bool Ready() const { return program != 0; }
  void DrawEye(NodeCache& cache, const std::vector<int32_t>& nodes, const EyeView& eye, const int viewport[4],
               float pointSize);
  unsigned DrawPlan(NodeCache& cache, const std::vector<int32_t>& nodes, double left, double bottom, double right,
                    double top, int width, int height, float pointSize);
  unsigned Draw3d(NodeCache& cache, const std::vector<int32_t>& nodes, const ViewCamera& camera, int width, int height,
                  float pointSize);
  // The same passes over any source of nodes.
  void DrawEye(const NodeSource& source, const std::vector<int32_t>& nodes, const EyeView& eye,
               const int viewport[4], float pointSize);
  unsigned DrawPlan(const NodeSource& source, const std::vector<int32_t>& nodes, double left, double bottom,
                    double right, double top, int width, int height, float pointSize);
  unsigned Draw3d(const NodeSource& source, const std::vector<int32_t>& nodes, const ViewCamera& camera, int width,
                  int height, float pointSize);
  void ReleaseBuffers();

  // The 16-byte vertices of a node: x, y, z floats, red, green, blue, confidence.
  static std::vector<uint8_t> PackVertices(const NodePoints& points);
  // The colour mode the shader is given for the mode asked.
  static int ShaderColorMode(int mode, bool orthoPass, bool imageValid, unsigned imageTexture);
  // A node's point size in pixels from its spacing (0 unitsPerPixel: the size given).
  static float NodePointSize(double spacing, bool childDrawn, double unitsPerPixel, float minSize, float maxSize,
                             float size);

  // Appearance, set before each pass.
  int32_t colorMode = 0;  // 0 own colours, 1 height ramp, 2 image colours, 3 confidence ramp
  double zMin = 0, zMax = 1;
  bool splat = false;
  bool confFilterOn = false;
  int32_t confMin = 0, confMax = 255, fillKeepFrom = 0;
  int32_t confRampLow = 2, confRampHigh = 10;
  double imageRT[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double imageCentre[3] = {0, 0, 0};
  double imageK[4] = {1, 1, 0, 0};
  double imageSkew = 0, imageWidth = 0, imageHeight = 0;
  unsigned imageTexture = 0;
  bool imageValid = false;

  uint64_t gpuBudget = 40000000;
  uint64_t GpuPoints() const { return gpuPoints; }
  uint64_t DrawnPoints() const { return drawnPoints; }
  size_t BufferCount() const { return buffers.size(); }
  bool HasBuffer(int32_t node) const { return buffers.count(node) != 0; }
  // The plan pass's colour texture, 0 before the first plan pass.
  unsigned PlanTexture() const { return plan.colour; }

 private:
  struct NodeBuffer {
    unsigned name = 0;
    int32_t count = 0;
    std::list<int32_t>::iterator at;
  };
  using Target = RenderTarget;
  void SetAppearance(const NodeSource& source);
  void DrawNodes(const NodeSource& source, const std::vector<int32_t>& nodes);
  NodeBuffer* Upload(int32_t node, const NodePoints& points);

  std::map<void*, unsigned> vertexArrays;
  double unitsPerPixel = 0;
  float minPointSize = 1.0f, maxPointSize = 32.0f;
  float pointSizeNow = 1.0f;
  unsigned program = 0;
  int uBend = -1, uMode = -1, uRnT = -1, uOffset = -1, uFocal = -1, uCentre = -1, uScale = -1, uSize = -1,
      uPlan = -1, uPointSize = -1, uORight = -1, uOUp = -1, uODir = -1, uOOffset = -1, uOHalf = -1,
      uColorMode = -1, uZRange = -1, uSplat = -1, uImgRT = -1, uImgOff = -1, uImgK = -1, uImgS = -1, uImage = -1,
      uConfFilter = -1, uConfRange = -1;
  bool orthoPass = false;
  std::map<int32_t, NodeBuffer> buffers;
  std::list<int32_t> recency;  // most recently drawn first
  uint64_t gpuPoints = 0;
  uint64_t drawnPoints = 0;
  Target plan, view3d;
};

}  // namespace lumetra::cloudview
