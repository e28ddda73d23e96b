#pragma once
// The pictures of the bundle view's selected images: their files found in the
// project's photo block by name, read at a reduced size on a worker thread,
// turned into textures on the user-interface thread, and at most 48 kept
// beyond those in use.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/worker.h"
#include "pg/bundle_view.h"
#include "pg/photo_block.h"

namespace lumetra::triangulation {

struct RasterTexture {
  unsigned texture = 0;  // 0 while none
  bool loading = false;  // requested and not yet answered
  bool failed = false;   // answered without pixels
  int lastUsed = 0;      // the frame that last asked for it
};

struct RasterRequest {
  int image = -1;
  int generation = 0;
  std::string path;  // UTF-8
};

struct RasterResult {
  int image = -1;
  int generation = 0;
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // rows from the top; empty when the read failed
};

// The size a picture of width x height is read at: at most 1024 pixels on its
// longer side, never enlarged, at least 1 x 1.
void RasterReadSize(int width, int height, int& w, int& h);
// Reads the picture through GDAL at RasterReadSize with bilinear resampling:
// bands 1, 2 and 3 as red, green and blue, a missing band 2 or 3 repeating
// band 1; alpha 255. False (nothing logged) when it gives no pixels.
bool ReadRasterPicture(const std::string& path, RasterResult& result);
// One path per view image: the block image of the same label (letter case
// ignored; a repeated label: the later image) gives its stereo image when
// that exists, else its source image; empty without a match or a block.
std::vector<std::string> MatchRasterPaths(const pg::BundleView& view, const pg::PhotoBlock* block, int* hits);

class BundleRasters {
 public:
  // Texture handling, OpenGL by default; replaced in tests.
  using MakeTexture = std::function<unsigned(unsigned existing, int width, int height, const unsigned char* rgba)>;
  using DeleteTexture = std::function<void(unsigned texture)>;

  BundleRasters();
  ~BundleRasters();
  BundleRasters(const BundleRasters&) = delete;
  BundleRasters& operator=(const BundleRasters&) = delete;

  // A new generation: the queue and the results emptied, every texture deleted.
  void Clear();
  // The texture of the image, 0 while none is ready; the first ask queues a read.
  unsigned Request(int image, const std::string& path, int frame);
  // Takes the finished reads into textures and evicts the unused ones beyond 48.
  void Upload(int frame);
  // True once no read is queued or on the way (tests).
  bool Idle();

  int generation = 0;
  std::map<int, RasterTexture> textures;
  MakeTexture makeTexture;
  DeleteTexture deleteTexture;

 private:
  void Worker();
  // Starts the reader thread when it does not run; false when the system refused it.
  bool StartReader();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<RasterRequest> requests_;
  std::vector<RasterResult> results_;
  bool stop_ = false;
  bool busy_ = false;
  bool refusalLogged_ = false;  // a refused start was said; said again after one that worked
  lumetra::base::Worker worker_;
};

}  // namespace lumetra::triangulation
