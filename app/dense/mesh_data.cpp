#include "app/dense/mesh_data.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/byte_reader.h"

namespace lumetra::cloudview {
namespace {

constexpr size_t kVertexBytes = 27;  // x, y, z doubles, red, green, blue
constexpr size_t kFaceBytes = 13;    // 3, then three int32 indices
// densor's header is a few hundred bytes; a file whose header runs on longer
// than this is not one of ours (and is not read line by line into memory).
constexpr size_t kMaxHeaderBytes = 64 * 1024;

bool Fail(std::string* error, const char* what, const std::filesystem::path& path) {
  if (error) *error = what + path.string();
  return false;
}

// The first two blank-separated words of a header line, and the third.
void Words(const std::string& line, std::string& a, std::string& b, std::string& c) {
  std::istringstream in(line);
  a.clear();
  b.clear();
  c.clear();
  in >> a >> b >> c;
}

int64_t Count(const std::string& word) {
  int64_t v = -1;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return -1;
  return v;
}

}  // namespace

bool ReadBinaryMesh(const std::filesystem::path& path, MeshData& mesh, std::string* error) {
  mesh = MeshData{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot read ", path);
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return Fail(error, "cannot read ", path);

  int64_t vertexCount = -1, faceCount = -1;
  bool readable = false, ended = false;
  size_t headerBytes = 0;
  std::string line, a, b, c;
  while (headerBytes <= kMaxHeaderBytes) {
    line.clear();
    char ch;
    bool got = false;
    while (in.get(ch)) {
      got = true;
      ++headerBytes;
      if (ch == '\n' || headerBytes > kMaxHeaderBytes) break;
      line.push_back(ch);
    }
    if (!got) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Words(line, a, b, c);
    if (a == "end_header") {
      ended = true;
      break;
    }
    if (a == "format") readable = b == "binary_little_endian";
    if (a == "element" && b == "vertex") vertexCount = Count(c);
    if (a == "element" && b == "face") faceCount = Count(c);
    if (!in) break;
  }
  // A header that runs to the end of the file leaves no vertices: truncated.
  if ((!ended && headerBytes > kMaxHeaderBytes) || !readable || vertexCount <= 0 || faceCount <= 0)
    return Fail(error, "not a Lumetra binary mesh: ", path);

  // The counts come from the file: nothing is allocated for more records than
  // the bytes after the header can hold.
  const uint64_t body = fileSize > headerBytes ? fileSize - headerBytes : 0;
  const uint64_t vertices = static_cast<uint64_t>(vertexCount);
  if (vertices > body / kVertexBytes) return Fail(error, "mesh vertices truncated: ", path);
  std::vector<unsigned char> bytes(vertices * kVertexBytes);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return Fail(error, "mesh vertices truncated: ", path);

  mesh.originX = std::floor(base::LoadLE<double>(bytes.data()));
  mesh.originY = std::floor(base::LoadLE<double>(bytes.data() + 8));
  mesh.originZ = std::floor(base::LoadLE<double>(bytes.data() + 16));
  mesh.positions.resize(vertices * 3);
  mesh.colours.resize(vertices * 3);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  const double origin[3] = {mesh.originX, mesh.originY, mesh.originZ};
  for (uint64_t i = 0; i < vertices; ++i) {
    const unsigned char* p = bytes.data() + i * kVertexBytes;
    for (int k = 0; k < 3; ++k) {
      const double v = base::LoadLE<double>(p + 8 * k);
      mesh.positions[i * 3 + k] = static_cast<float>(v - origin[k]);
      lo[k] = std::min(lo[k], v);
      hi[k] = std::max(hi[k], v);
      mesh.colours[i * 3 + k] = p[24 + k];
    }
  }
  mesh.xMin = lo[0];
  mesh.yMin = lo[1];
  mesh.zMin = lo[2];
  mesh.xMax = hi[0];
  mesh.yMax = hi[1];
  mesh.zMax = hi[2];

  const uint64_t faces = static_cast<uint64_t>(faceCount);
  if (faces > (body - vertices * kVertexBytes) / kFaceBytes) return Fail(error, "mesh faces truncated: ", path);
  bytes.assign(faces * kFaceBytes, 0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
    return Fail(error, "mesh faces truncated: ", path);
  mesh.indices.reserve(faces * 3);
  for (uint64_t f = 0; f < faces; ++f) {
    const unsigned char* p = bytes.data() + f * kFaceBytes;
    if (p[0] != 3) return Fail(error, "mesh face not a triangle: ", path);
    int32_t v[3];
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
      v[k] = base::LoadLE<int32_t>(p + 1 + 4 * k);
      inside = inside && v[k] >= 0 && static_cast<uint64_t>(v[k]) < vertices;
    }
    if (!inside) continue;
    for (int k = 0; k < 3; ++k) mesh.indices.push_back(static_cast<uint32_t>(v[k]));
  }
  return true;
}

}  // namespace lumetra::cloudview
