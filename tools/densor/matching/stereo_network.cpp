/*
 * Runs a fixed-size stereo network over a whole raster pair by cutting it into overlapping square
 * tiles and blending their disparities into sixteenth-pixel values. Load sets up the model once
 * and learns its tile side. Match wraps one inference in a function and hands it to
 * MatchWithTileNetwork, which does the tiling without touching the runtime. Tiles follow fixed
 * steps or a disparity band, and TileAccumulator gathers their weighted outputs until Blend makes
 * one plane. An optional pass over the mirrored pair then rejects disparities that disagree.
 */
#include "tools/densor/matching/stereo_network.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "tools/densor/matching/ort_runtime.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

constexpr int kNetContext = 32;  // context and ramp width of a tile, in positions
constexpr int kNetFloatType = 1;  // the runtime's float32 element type
// NaN fails every ordered comparison, so the range tests further down drop absent values without a
// separate check.
constexpr float kNetAbsent = std::numeric_limits<float>::quiet_NaN();

// One tile's place along an axis: where it starts, the span it owns
// [ownStart, ownEnd) and where its contribution ends.
struct NetSpan {
  int origin = 0, ownStart = 0, ownEnd = 0, contributionEnd = 0;
  bool first = false, last = false;
};

// Neighbouring tiles meet where one's ownEnd is the next one's ownStart, and the two ramps add up
// to 1 there. At k positions past the seam the new tile weighs (k + 0.5) / 32 and the old one
// (31.5 - k) / 32. The first and last tiles keep full weight at the raster's edges.
float RampWeight(int p, const NetSpan& s) {
  float w = 1.0f;
  if (!s.first && p < s.ownStart + kNetContext) w = std::min(w, (p - s.ownStart + 0.5f) / kNetContext);
  if (!s.last && p >= s.ownEnd) w = std::min(w, (s.ownEnd - p + 31.5f) / kNetContext);
  return w;
}

// The rows of tiles: the first starts at row 0, each next one T - 96 rows on.
std::vector<NetSpan> NetRowTiles(int T, int height) {
  std::vector<NetSpan> rows;
  // T = 256 and height 400 give two tiles: the first owns rows 0 .. 191 and fades out by row 223,
  // the second starts at row 160 and owns 192 .. 399. T must exceed 96 for the loop to advance,
  // which the 256 minimum ensures.
  for (int y0 = 0;; y0 += T - 96) {
    NetSpan s;
    s.origin = y0;
    s.first = y0 == 0;
    s.last = y0 + T >= height;
    s.ownStart = s.first ? 0 : y0 + kNetContext;
    s.ownEnd = s.last ? height : y0 + T - 64;
    s.contributionEnd = s.last ? height : s.ownEnd + kNetContext;
    rows.push_back(s);
    if (s.last) break;
  }
  return rows;
}

// The pair, the tile buffers and the running totals of one Match.
struct NetTiler {
  int T = 0, width = 0, height = 0;
  const uint8_t* left = nullptr;
  const uint8_t* right = nullptr;
  const NetworkTileFn* run = nullptr;
  std::vector<float> leftTile, rightTile, output;
  NetworkMatchResult* result = nullptr;

  // Copies the grey values unscaled into three equal planes. Origins may lie outside the raster,
  // as band-guided tiles start left of it; with x0 = -40 the tile's columns 0 .. 39 stay zero.
  void Fill(std::vector<float>& tile, const uint8_t* raster, int x0, int y0) const {
    std::fill(tile.begin(), tile.end(), 0.0f);
    const size_t plane = static_cast<size_t>(T) * T;
    for (int ty = 0; ty < T; ++ty) {
      const int y = y0 + ty;
      if (y < 0 || y >= height) continue;
      const int from = std::max(0, -x0), to = std::min(T, width - x0);
      for (int tx = from; tx < to; ++tx) {
        const float v = raster[static_cast<size_t>(y) * width + (x0 + tx)];
        const size_t at = static_cast<size_t>(ty) * T + tx;
        tile[at] = v;
        tile[plane + at] = v;
        tile[2 * plane + at] = v;
      }
    }
  }

  // Overwrites the shared output buffer, so a tile's values must be accumulated before the next
  // call.
  void RunTile(int leftX, int rightX, int y0) {
    Fill(leftTile, left, leftX, y0);
    Fill(rightTile, right, rightX, y0);
    result->inferenceMs += (*run)(leftTile.data(), rightTile.data(), output.data());
    ++result->tiles;
  }

  // Takes raster coordinates; the caller keeps them inside the tile at x0, y0.
  float At(int x, int y, int x0, int y0) const { return output[static_cast<size_t>(y - y0) * T + (x - x0)]; }
};

// Left and right tiles over the same columns; every output value is taken.
void MatchPlainTiles(NetTiler& t, int R, TileAccumulator& acc) {
  const int T = t.T;
  for (const NetSpan& rows : NetRowTiles(T, t.height)) {
    // A left pixel at x may match as far left as x - R, so each tile after the first owns columns
    // only from R + 32 on. With T = 512 and R = 200 the step is 216: the first tile owns 0 .. 447,
    // the second starts at 216 and owns from 448. T >= R + 160 keeps the step at 64 or more.
    for (int x0 = 0;; x0 = (x0 + T - 64) - R - kNetContext) {
      NetSpan cols;
      cols.origin = x0;
      cols.first = x0 == 0;
      cols.last = x0 + T >= t.width;
      cols.ownStart = cols.first ? 0 : x0 + R + kNetContext;
      cols.ownEnd = cols.last ? t.width : x0 + T - 64;
      cols.contributionEnd = cols.last ? t.width : cols.ownEnd + kNetContext;
      t.RunTile(x0, x0, rows.origin);
      for (int y = rows.ownStart; y < rows.contributionEnd; ++y) {
        const float wy = RampWeight(y, rows);
        for (int x = cols.ownStart; x < cols.contributionEnd; ++x) {
          const float g = t.At(x, y, x0, rows.origin);
          if (std::isnan(g)) continue;
          acc.Add(x, y, wy * RampWeight(x, cols), g);
        }
      }
      if (cols.last) break;
    }
  }
}

// One strip of the band-guided tiling: each right tile is shifted by the
// smallest band start under its tile, so the network sees only the local
// spread of disparities.
bool MatchBandStrip(NetTiler& t, int R, const NetworkBand& band, const NetSpan& rows, TileAccumulator& acc,
                    std::string* error) {
  const int T = t.T, n = band.n;
  // O is the first column not yet owned, starting at R because the band has no columns before it.
  // N is the disparity room reserved on the tile's left side.
  int O = R, N = n;
  for (bool firstTile = true; O < t.width; firstTile = false) {
    int x0 = 0, ownEnd = 0, contributionEnd = 0, Q = 0, M = N;
    bool last = false;
    for (;;) {
      x0 = O - N - kNetContext;
      last = x0 + T >= t.width;
      // Equals x0 + T - 64, as in the plain tiling, so 32 columns of context remain after the
      // fade-out.
      ownEnd = last ? t.width : O - N + T - 96;
      contributionEnd = last ? t.width : std::min(t.width, ownEnd + kNetContext);
      int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
      for (int y = rows.ownStart; y < rows.contributionEnd; ++y) {
        const int16_t* line = band.bandStart + static_cast<size_t>(y) * band.width;
        for (int x = O; x < contributionEnd; ++x) {
          // The band's columns count from R, hence x - R.
          low = std::min(low, static_cast<int>(line[x - R]));
          high = std::max(high, line[x - R] + n);
        }
      }
      if (low > high || high <= low) {
        low = 0;
        high = 1;
      }
      Q = low;
      const int spread = high - low;
      M = std::max(N, spread);
      // Leaves at least 64 owned columns per tile, so O moves forward each time.
      if (T < M + 160) {
        if (error) {
          *error = "local parallax spread " + std::to_string(M) + " px leaves no room in the " + std::to_string(T) +
                   " px tile";
        }
        return false;
      }
      // The tile needs more room than it reserved, so it is placed again with N = spread. That
      // moves its right end left or leaves it at the raster's edge; no new columns come in, the
      // spread cannot grow, and one retry is enough.
      if (spread > N) {
        N = M;
        continue;
      }
      break;
    }
    // Shifting the right tile by Q makes the network see d - Q. With Q = 40, a true disparity of
    // 70 comes out as 30, and Q is added back when the value is stored.
    t.RunTile(x0, x0 - Q, rows.origin);
    NetSpan cols;
    cols.first = firstTile;
    cols.last = last;
    cols.ownStart = O;
    cols.ownEnd = ownEnd;
    for (int y = rows.ownStart; y < rows.contributionEnd; ++y) {
      const float wy = RampWeight(y, rows);
      for (int x = O; x < contributionEnd; ++x) {
        const float g = t.At(x, y, x0, rows.origin);
        // Written as a negation so that NaN is dropped too, along with values outside the reserved
        // room.
        if (!(g >= -0.5f && g <= static_cast<float>(N + 1))) continue;
        acc.Add(x, y, wy * RampWeight(x, cols), g + static_cast<float>(Q));
      }
    }
    if (last) break;
    O = ownEnd;
    // The next tile tries three quarters of this one's room, never less than the band height: n =
    // 64 and M = 200 give 150. A guess that is too small is widened by the retry above.
    N = std::max(n, (3 * M) / 4);
  }
  return true;
}

bool MatchBandTiles(NetTiler& t, int R, const NetworkBand& band, TileAccumulator& acc, std::string* error) {
  for (const NetSpan& rows : NetRowTiles(t.T, t.height)) {
    if (!MatchBandStrip(t, R, band, rows, acc, error)) return false;
  }
  return true;
}

}  // namespace

TileAccumulator::TileAccumulator(int w, int h)
    : width(w),
      height(h),
      sum(static_cast<size_t>(w) * h, 0.0f),
      weight(static_cast<size_t>(w) * h, 0.0f),
      low(static_cast<size_t>(w) * h, 1e30f),
      high(static_cast<size_t>(w) * h, -1e30f) {}

// Keeps the extremes beside the weighted sum so that Blend can tell whether overlapping tiles
// agreed.
void TileAccumulator::Add(int x, int y, float w, float v) {
  const size_t at = static_cast<size_t>(y) * width + x;
  sum[at] += w * v;
  weight[at] += w;
  low[at] = std::min(low[at], v);
  high[at] = std::max(high[at], v);
}

std::vector<float> TileAccumulator::Blend() const {
  std::vector<float> out(sum.size(), kNetAbsent);
  for (size_t i = 0; i < out.size(); ++i) {
    // Dividing by the weight matters where a neighbour's value was dropped and the ramps no longer
    // reach 1. Values of 10.2 at weight 0.25 and 10.6 at 0.75 blend to 10.5, while 10 and 12
    // differ by more than a pixel and leave the position absent.
    if (weight[i] > 0 && high[i] - low[i] <= 1.0f) out[i] = sum[i] / weight[i];
  }
  return out;
}

// Expects batch, channels, height, width with a square tile. The runtime reports a side of no
// fixed size as -1, which fails the 256 minimum; 0 means unusable.
int NetworkTileSide(const std::vector<int64_t>& dims) {
  if (dims.size() != 4 || dims[2] != dims[3] || dims[2] < 256) return 0;
  // A side the tiling can hold in memory; larger sides are no model of ours.
  if (dims[2] > 16384) return 0;
  return static_cast<int>(dims[2]);
}

bool MatchWithTileNetwork(int T, const NetworkTileFn& run, const uint8_t* left, const uint8_t* right, int width,
                          int height, int R, int16_t* out, std::string* error, NetworkMatchResult* resultOut,
                          const NetworkBand* band, bool leftRightCheck) {
  NetworkMatchResult result;
  // Called on every way out, so the caller gets the tiles and time spent even when the match
  // fails.
  auto report = [&] {
    if (resultOut) *resultOut = result;
  };
  if (T < 256 || width <= 0 || height <= 0 || R < 0) {
    if (error) *error = "network: no tile side or an empty raster";
    report();
    return false;
  }
  // A band whose width does not match the columns from R on is ignored, and the plain tiling is
  // used if it fits.
  const bool banded = band && band->bandStart && band->width == width - R && band->n > 0;
  const bool plainFits = T >= R + 160;
  if (!banded && !plainFits) {
    if (error) {
      *error = "parallax range " + std::to_string(R) + " px leaves no room in the " + std::to_string(T) + " px tile";
    }
    report();
    return false;
  }
  // The mirrored pass has no band and needs the full range in one tile, so a banded match with a
  // larger R runs unchecked.
  const bool check = leftRightCheck && plainFits;
  try {
    NetTiler t;
    t.T = T;
    t.width = width;
    t.height = height;
    t.run = &run;
    t.result = &result;
    const size_t plane = static_cast<size_t>(T) * T;
    t.leftTile.assign(3 * plane, 0.0f);
    t.rightTile.assign(3 * plane, 0.0f);
    t.output.assign(plane, kNetAbsent);
    t.left = left;
    t.right = right;
    std::vector<float> D;
    {
      // The inner scope frees these four float planes before the mirrored pass allocates its own.
      TileAccumulator acc(width, height);
      if (banded) {
        std::string message;
        if (!MatchBandTiles(t, R, *band, acc, &message)) {
          if (error) *error = message;
          report();
          return false;
        }
      } else {
        MatchPlainTiles(t, R, acc);
      }
      D = acc.Blend();
    }
    std::vector<float> Dr;
    if (check) {
      // The mirrored pair: the right image becomes the left one.
      const size_t count = static_cast<size_t>(width) * height;
      std::vector<uint8_t> mirroredLeft(count), mirroredRight(count);
      for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
          // Swapping and mirroring makes matches run leftwards again, so the same tiling serves
          // with the right image as reference.
          mirroredLeft[row + x] = right[row + (width - 1 - x)];
          mirroredRight[row + x] = left[row + (width - 1 - x)];
        }
      }
      t.left = mirroredLeft.data();
      t.right = mirroredRight.data();
      TileAccumulator acc(width, height);
      MatchPlainTiles(t, R, acc);
      Dr = acc.Blend();
    }
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(y) * width + x;
        int16_t value = -16;
        const float d = D[at];
        // NaN fails here too. Columns before R are dropped, as their full search range would leave
        // the raster.
        if (d >= 0 && d < R && x >= R) {
          bool keep = true;
          if (check) {
            const long r = std::lround(x - d);
            keep = r >= 0 && r < width;
            if (keep) {
              // Right column r sits at width - 1 - r in the mirrored plane: with width 100, x = 60
              // and d = 20, r is 40 and the value is read at column 59. If that value is absent,
              // the comparison below fails and the pixel is dropped.
              const float back = Dr[static_cast<size_t>(y) * width + (width - 1 - r)];
              keep = std::fabs(back - d) <= 1.0f;
            }
          }
          if (keep) value = static_cast<int16_t>(std::lround(16.0 * d));
        }
        // Reached only after all inference is done, so a failed match leaves the caller's output
        // unchanged.
        out[at] = value;
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = std::string("network: ") + e.what();
    report();
    return false;
  }
  report();
  return true;
}

// The loaded model: its session, tile side and the card it runs on.
struct StereoNetwork::Model {
  OrtSession* session = nullptr;
  int T = 0;
  std::string adapterLabel;
  // Also runs when loading stops halfway, so a session made before a later step fails is still
  // released.
  ~Model() {
    if (session) OrtRuntime::Get().Calls().ReleaseSession(session);
  }
};

StereoNetwork& StereoNetwork::Instance() {
  static StereoNetwork network;
  return network;
}

bool StereoNetwork::Load(std::string* error) {
  std::lock_guard<std::mutex> lock(loadMutex_);
  // Held for the whole load, so concurrent first callers wait for one attempt. The outcome is
  // kept: after a failure, later calls return the stored message and do not try again.
  if (!attempted_) {
    attempted_ = true;
    // Declared outside the try block so that it is released after success and failure alike.
    OrtSessionOptions* options = nullptr;
    try {
      const fs::path path = ExecutableFolder() / kModelFile;
      std::error_code ec;
      const bool present = fs::exists(path, ec);
      if (ec) throw std::runtime_error(ec.message());
      if (!present) throw std::runtime_error(std::string("missing ") + kModelFile + " next to the executable");
      OrtRuntime& rt = OrtRuntime::Get();
      std::string message;
      if (!rt.Ensure(&message)) throw std::runtime_error(message);
      const OrtCalls& c = rt.Calls();
      rt.Check(c.CreateSessionOptions(&options));
      // The provider has to be in the options before the session is created from them.
      if (!AppendGpuProvider(options, true, &message)) throw std::runtime_error(message);
      auto model = std::make_shared<Model>();
      model->adapterLabel = rt.AdapterLabel();
      rt.Check(c.CreateSession(rt.Env(), path.c_str(), options, &model->session));
      OrtTypeInfo* info = nullptr;
      rt.Check(c.SessionGetInputTypeInfo(model->session, 0, &info));
      std::vector<int64_t> dims;
      try {
        const OrtTensorTypeAndShapeInfo* tensor = nullptr;
        rt.Check(c.CastTypeInfoToTensorInfo(info, &tensor));
        size_t count = 0;
        if (tensor) rt.Check(c.GetDimensionsCount(tensor, &count));
        // Any other rank leaves dims empty, which NetworkTileSide turns into 0 and the load into
        // an error.
        if (count > 0 && count <= 16) {
          dims.resize(count);
          rt.Check(c.GetDimensions(tensor, dims.data(), count));
        }
      } catch (...) {
        c.ReleaseTypeInfo(info);
        throw;
      }
      c.ReleaseTypeInfo(info);
      model->T = NetworkTileSide(dims);
      if (model->T == 0) throw std::runtime_error("unexpected network input");
      // Published last, so model_ is set only for a model with a usable tile side.
      model_ = std::move(model);
    } catch (const std::exception& e) {
      loadError_ = e.what();
      model_.reset();
    }
    if (options) OrtRuntime::Get().Calls().ReleaseSessionOptions(options);
  }
  if (!model_ && error) *error = loadError_;
  return model_ != nullptr;
}

int StereoNetwork::TileSize() {
  Load();
  return model_ ? model_->T : 0;
}

std::string StereoNetwork::Label() {
  if (!Load()) return {};
  return "RAFT-Stereo " + std::to_string(model_->T) + " px, CUDA: " + model_->adapterLabel;
}

bool StereoNetwork::Match(const uint8_t* left, const uint8_t* right, int width, int height, int R, int16_t* out,
                          std::string* error, double* inferenceMs, const NetworkBand* band, bool leftRightCheck,
                          int* tileCount) {
  std::string message;
  // Finishes before runMutex_ is taken, so the two mutexes are never held together. If it fails,
  // the time and tile count are left untouched.
  if (!Load(&message)) {
    if (error) *error = message;
    return false;
  }
  if (inferenceMs) *inferenceMs = 0;
  if (tileCount) *tileCount = 0;
  // Matches run one at a time; waiting callers have already loaded the model.
  std::lock_guard<std::mutex> lock(runMutex_);
  OrtRuntime& rt = OrtRuntime::Get();
  const OrtCalls& c = rt.Calls();
  const int T = model_->T;
  OrtMemoryInfo* memory = nullptr;
  NetworkMatchResult result;
  bool ok = false;
  try {
    rt.Check(c.CreateCpuMemoryInfo(/*arena*/ 1, /*default memory*/ 0, &memory));
    const int64_t shape[4] = {1, 3, T, T};
    const size_t bytes = sizeof(float) * 3 * static_cast<size_t>(T) * T;
    const char* inputNames[2] = {"left", "right"};
    const char* outputNames[1] = {"disparity"};
    OrtSession* session = model_->session;
    NetworkTileFn run = [&](const float* l, const float* r, float* o) -> double {
      OrtValue* inputs[2] = {nullptr, nullptr};
      OrtValue* output = nullptr;
      // Frees whatever exists so far, so it serves both a finished run and one that stopped
      // between the two inputs.
      auto release = [&] {
        for (OrtValue* v : inputs) {
          if (v) c.ReleaseValue(v);
        }
        if (output) c.ReleaseValue(output);
      };
      try {
        // The tensor refers to the tiler's buffer without copying it, so the buffer must outlive
        // the value; the const_cast is needed only for the call's signature.
        rt.Check(c.CreateTensorWithDataAsOrtValue(memory, const_cast<float*>(l), bytes, shape, 4, kNetFloatType,
                                                  &inputs[0]));
        rt.Check(c.CreateTensorWithDataAsOrtValue(memory, const_cast<float*>(r), bytes, shape, 4, kNetFloatType,
                                                  &inputs[1]));
        // Times the inference alone, without tensor setup or the copy of the output.
        const auto start = std::chrono::steady_clock::now();
        rt.Check(c.Run(session, nullptr, inputNames, inputs, 2, outputNames, 1, &output));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The output must hold a whole tile before it is read.
        OrtTensorTypeAndShapeInfo* outInfo = nullptr;
        rt.Check(c.GetTensorTypeAndShape(output, &outInfo));
        size_t elements = 0;
        // The status is kept until the shape info is released, so a failing check cannot leak it.
        OrtStatus* status = c.GetTensorShapeElementCount(outInfo, &elements);
        c.ReleaseTensorTypeAndShapeInfo(outInfo);
        rt.Check(status);
        if (elements < static_cast<size_t>(T) * T) throw std::runtime_error("disparity output smaller than a tile");
        void* data = nullptr;
        rt.Check(c.GetTensorMutableData(output, &data));
        // The copy is needed because the output value and its memory are released before the tiler
        // reads the result.
        std::copy_n(static_cast<const float*>(data), static_cast<size_t>(T) * T, o);
        release();
        return ms;
      } catch (...) {
        release();
        throw;
      }
    };
    // Exceptions from the run function are caught inside this call and come back as false with a
    // message; the handler below covers the setup before it.
    ok = MatchWithTileNetwork(T, run, left, right, width, height, R, out, error, &result, band, leftRightCheck);
  } catch (const std::exception& e) {
    if (error) *error = std::string("network: ") + e.what();
  }
  if (memory) c.ReleaseMemoryInfo(memory);
  if (inferenceMs) *inferenceMs = result.inferenceMs;
  if (tileCount) *tileCount = result.tiles;
  return ok;
}

}  // namespace lumetra::dense
