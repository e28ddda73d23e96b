#pragma once
// The solid surface on the graphics card: one mesh, or the tiles of a surface
// being built each under its tile number, held in chunks and drawn by a small
// shader program of its own into off-screen textures (the plan with the
// highest surface in front, the 3D view with flat shading). User-interface
// thread only, with an OpenGL 3.3 context current.
#include <cstdint>
#include <functional>
#include <vector>

#include "app/dense/mesh_data.h"

namespace lumetra::cloudview {

// The oblique 3D view's orthographic camera.
struct ViewCamera {
  double focal[3] = {0, 0, 0};      // world point at the centre of the view
  double direction[3] = {0, 0, -1};  // viewing direction
  double up[3] = {0, 1, 0};
  double halfHeight = 1;  // world units
  double aspect = 1;      // width over height
  double halfDepth = 1;
};

// An off-screen picture: a framebuffer with its colour texture (RGBA8, rows
// from the bottom) and, for views with depth, a depth renderbuffer.
struct RenderTarget {
  unsigned framebuffer = 0, colour = 0, depth = 0;
  int width = 0, height = 0;
};

// The camera's unit viewing direction, screen right (direction x up) and
// screen up (right x direction).
void CameraAxes(const ViewCamera& camera, double direction[3], double right[3], double up[3]);

class MeshRenderer {
 public:
  using GlLoader = void* (*)(const char*);
  // A mesh of more triangles than this goes up in several chunks.
  static constexpr uint64_t kChunkIndices = 100663296;  // 33,554,432 triangles

  MeshRenderer() = default;
  ~MeshRenderer();
  MeshRenderer(const MeshRenderer&) = delete;
  MeshRenderer& operator=(const MeshRenderer&) = delete;

  bool Setup(GlLoader loader);
  bool Ready() const { return program != 0; }
  bool SetMesh(const MeshData& mesh);
  bool AddMesh(const MeshData& mesh);
  bool ReplaceTile(int32_t tile, const MeshData& mesh);
  void Release();
  // The texture of the drawn target, 0 when nothing was drawn.
  unsigned DrawPlan(double left, double bottom, double right, double top, int width, int height);
  unsigned Draw3d(const ViewCamera& camera, int width, int height);
  uint64_t IndexCount() const { return indexCount; }
  size_t ChunkCount() const { return chunks.size(); }
  const double* Origin() const { return origin; }
  double ZMin() const { return zMin; }
  double ZMax() const { return zMax; }

  // Cutting a mesh into chunks of at most chunkIndices indices, in index
  // order: each chunk has its own vertices (positions, colours) and local
  // indices, and goes to take as soon as it is cut, so that only one chunk's
  // copy exists at a time. The cutting stops at the first chunk take refuses;
  // false then.
  struct ChunkData {
    std::vector<float> positions;
    std::vector<uint8_t> colours;
    std::vector<uint32_t> indices;
  };
  static bool CutChunks(const std::vector<float>& positions, const std::vector<uint8_t>& colours,
                        const std::vector<uint32_t>& indices, uint64_t chunkIndices,
                        const std::function<bool(const ChunkData&)>& take);

 private:
  struct Chunk {
    unsigned vao = 0, positionBuffer = 0, colourBuffer = 0, indexBuffer = 0;
    uint64_t count = 0;
    int32_t tag = -1;
  };
  using Target = RenderTarget;
  bool Upload(const std::vector<float>& positions, const std::vector<uint8_t>& colours,
              const std::vector<uint32_t>& indices);
  bool UploadChunk(const float* positions, const uint8_t* colours, size_t vertices, const uint32_t* indices,
                   size_t count);
  void DeleteChunk(Chunk& chunk);
  unsigned Render(Target& target, int width, int height, int mode, const float uniforms[5][4]);

  int32_t currentTag = -1;
  unsigned program = 0;
  std::vector<Chunk> chunks;
  uint64_t indexCount = 0;
  double origin[3] = {0, 0, 0};
  double zMin = 0, zMax = 0;
  int uMode = -1, uA = -1, uB = -1, uC = -1, uD = -1, uE = -1;
  Target plan, view3d;
};

}  // namespace lumetra::cloudview
