/*
 * Runs a two-part segmentation network over one RGB crop and returns its masks as compact
 * segments. Segment stretches the crop to a fixed square frame, encodes it once, then decodes a
 * grid of prompt points in batches; each batch is screened at once and the survivors of all
 * batches are thinned together at the end. Load must succeed first, and Segment and Describe call
 * it themselves. It makes one attempt per process and keeps the sessions or the error text for
 * later callers. Positions are in frame pixels, 1024 a side, and one mask cell covers 4 x 4 of
 * them.
 */
#include "tools/densor/surface/sam_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/densor/matching/ort_runtime.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

constexpr int kSamFrame = 1024;
constexpr int kSamCells = SamSegment::kSide * SamSegment::kSide;
// Prompts per decoder run. A full batch returns 64 * 3 masks of 65536 floats, about 50 MB, so a
// larger value raises the peak memory in step.
constexpr int kSamBatch = 64;
constexpr int kSamFloat = 1;  // the runtime's element types
constexpr int kSamInt32 = 6;
// Load uses the order: the first file becomes the encoder session, the second the decoder.
const char* const kSamFiles[2] = {"sam2_encoder.onnx", "sam2_decoder.onnx"};

// A point mask must be sized for this raised side, not for the option: pointsPerSide = 1 needs 16
// entries.
int SamGridSide(const SamOptions& options) { return std::max(options.pointsPerSide, 4); }

// Releases the runtime values it holds when it goes out of scope.
struct OrtValues {
  std::vector<OrtValue*> values;
  explicit OrtValues(size_t count) : values(count, nullptr) {}
  ~OrtValues() {
    for (OrtValue* v : values) {
      // Slots stay null until the runtime fills them, so a call that failed half way releases just
      // what exists.
      if (v) OrtRuntime::Get().Calls().ReleaseValue(v);
    }
  }
};

// The float data of an output, which must hold at least `elements` values.
const float* OutputFloats(OrtValue* value, size_t elements, const char* name) {
  OrtRuntime& rt = OrtRuntime::Get();
  const OrtCalls& c = rt.Calls();
  OrtTensorTypeAndShapeInfo* info = nullptr;
  rt.Check(c.GetTensorTypeAndShape(value, &info));
  size_t count = 0;
  OrtStatus* status = c.GetTensorShapeElementCount(info, &count);
  // Released before the status is checked, so a failed check cannot leave the info behind.
  c.ReleaseTensorTypeAndShapeInfo(info);
  rt.Check(status);
  if (count < elements) throw std::runtime_error(std::string("output \"") + name + "\" smaller than expected");
  void* data = nullptr;
  rt.Check(c.GetTensorMutableData(value, &data));
  // The memory belongs to the value: the pointer holds only as long as the OrtValue does.
  return static_cast<const float*>(data);
}

}  // namespace

float SamSegment::LogitAt(double x, double y) const {
  // The lowest value a stored byte can give, so a segment without a mask reads as outside
  // everywhere.
  if (mask.size() != static_cast<size_t>(kSamCells)) return -12.7f;
  // The centre of cell i lies at frame position 4i + 2, so x = 42 gives exactly 10. The upper
  // limit keeps i + 1 within the 256 columns, and positions outside take the border cell.
  const double u = std::clamp(0.25 * x - 0.5, 0.0, 254.999);
  const double v = std::clamp(0.25 * y - 0.5, 0.0, 254.999);
  const int i = static_cast<int>(u), j = static_cast<int>(v);
  const double fu = u - i, fv = v - j;
  auto m = [&](int row, int column) { return static_cast<double>(mask[static_cast<size_t>(row) * kSide + column]); };
  const double top = m(j, i + 1) * fu + m(j, i) * (1 - fu);
  const double bottom = m(j + 1, i + 1) * fu + m(j + 1, i) * (1 - fu);
  return static_cast<float>((top * (1 - fv) + bottom * fv) / 10);
}

// Bilinear resampling to three separate colour planes. Each axis is scaled on its own, so the
// crop's proportions are not kept. At least 2 rows and 2 columns are needed for the neighbour
// reads; Segment asks for 8.
void SamInputFrame(const uint8_t* rgb, int width, int height, std::vector<float>& frame) {
  static const double kMean[3] = {0.485, 0.456, 0.406};
  static const double kStd[3] = {0.229, 0.224, 0.225};
  const size_t plane = static_cast<size_t>(kSamFrame) * kSamFrame;
  frame.assign(3 * plane, 0.0f);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int Y = 0; Y < kSamFrame; ++Y) {
    // The limit keeps row r0 + 1 inside the image. With height 512 the last frame row falls at
    // 511.25 and is held at 510.999, between rows 510 and 511.
    const double r = std::clamp((Y + 0.5) * height / kSamFrame - 0.5, 0.0, height - 1.001);
    const int r0 = static_cast<int>(r);
    const double fr = r - r0;
    const uint8_t* row0 = rgb + r0 * rowBytes;
    const uint8_t* row1 = rgb + (r0 + 1) * rowBytes;
    for (int X = 0; X < kSamFrame; ++X) {
      const double col = std::clamp((X + 0.5) * width / kSamFrame - 0.5, 0.0, width - 1.001);
      const int c0 = static_cast<int>(col);
      const double fc = col - c0;
      for (int b = 0; b < 3; ++b) {
        const double top = row0[c0 * 3 + b] * (1 - fc) + row0[(c0 + 1) * 3 + b] * fc;
        const double bottom = row1[c0 * 3 + b] * (1 - fc) + row1[(c0 + 1) * 3 + b] * fc;
        const double value = top * (1 - fr) + bottom * fr;
        frame[b * plane + static_cast<size_t>(Y) * kSamFrame + X] =
            static_cast<float>((value / 255 - kMean[b]) / kStd[b]);
      }
    }
  }
}

std::vector<float> SamPromptPoints(const SamOptions& options) {
  const int n = SamGridSide(options);
  // A mask of the wrong length is ignored rather than refused, which means the full grid is asked.
  const bool useMask = options.pointMask && options.pointMask->size() == static_cast<size_t>(n) * n;
  std::vector<float> points;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (useMask && !(*options.pointMask)[static_cast<size_t>(n) * j + i]) continue;
      // Points sit in the middle of their grid squares: with n = 32 they start at 16 and step by
      // 32.
      points.push_back(static_cast<float>((i + 0.5) * kSamFrame / n));
      points.push_back(static_cast<float>((j + 0.5) * kSamFrame / n));
    }
  }
  return points;
}

// Appends to the list without clearing it, because Segment collects all its batches in one vector.
void ScreenSamMasks(const float* logits, const float* ious, int count, const SamOptions& options,
                    std::vector<SamSegment>& segments) {
  const int side = SamSegment::kSide;
  for (int k = 0; k < count; ++k) {
    // Written as a negation so that a NaN quality is dropped too.
    if (!(ious[k] > options.minPredictedIou)) continue;
    const float* m = logits + static_cast<size_t>(k) * kSamCells;
    int area = 0, high = 0, low = 0;
    int x0 = side, y0 = side, x1 = -1, y1 = -1;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const float v = m[y * side + x];
        // Stability compares the mask cut at 1 with the mask cut at -1: 190 cells over 200 give
        // 0.95. A border that shifts much between the two cuts gives a low share.
        if (v > -1) ++low;
        if (v > 1) ++high;
        if (v > 0) {
          ++area;
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
      }
    }
    if (area == 0 || low == 0 || static_cast<float>(high) / static_cast<float>(low) < options.minStability) continue;
    SamSegment s;
    s.mask.resize(kSamCells);
    for (int c = 0; c < kSamCells; ++c) {
      const float v = m[c] * 10.0f;
      // NaN is caught first because lround has no defined result for it, and the clamp keeps the
      // rounded value within a signed byte.
      s.mask[c] = std::isnan(v) ? 0 : static_cast<int8_t>(std::lround(std::clamp(v, -127.0f, 127.0f)));
    }
    s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
    s.area = area;
    s.iou = ious[k];
    segments.push_back(std::move(s));
  }
}

// Greedy suppression on bounding boxes, not on the masks themselves: the best iou is kept and
// removes later boxes that overlap it by more than the limit.
void SuppressSamDuplicates(std::vector<SamSegment>& segments, double maxOverlap) {
  std::vector<size_t> order(segments.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices so the segments stay in place; equal qualities keep their input order, which
  // makes the result repeatable.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return segments[a].iou > segments[b].iou; });
  std::vector<char> suppressed(segments.size(), 0);
  for (size_t a = 0; a < order.size(); ++a) {
    // A segment already removed may not remove others.
    if (suppressed[order[a]]) continue;
    const SamSegment& s = segments[order[a]];
    const double areaS = static_cast<double>(s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1);
    for (size_t b = a + 1; b < order.size(); ++b) {
      const SamSegment& t = segments[order[b]];
      const int w = std::min(s.x1, t.x1) - std::max(s.x0, t.x0) + 1;
      const int h = std::min(s.y1, t.y1) - std::max(s.y0, t.y0) + 1;
      if (w <= 0 || h <= 0) continue;
      const double inter = static_cast<double>(w) * h;
      const double areaT = static_cast<double>(t.x1 - t.x0 + 1) * (t.y1 - t.y0 + 1);
      // Intersection over union. Two 10 x 10 boxes two columns apart share 80 of 120 cells, 0.67,
      // and both stay under a limit of 0.7.
      if (inter / (areaS + areaT - inter) > maxOverlap) suppressed[order[b]] = 1;
    }
  }
  std::vector<SamSegment> kept;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!suppressed[i]) kept.push_back(std::move(segments[i]));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const SamSegment& a, const SamSegment& b) { return a.area > b.area; });
  segments = std::move(kept);
}

struct SamModel::Sessions {
  OrtSession* encoder = nullptr;
  OrtSession* decoder = nullptr;
  std::string adapter;
  // Also serves a half-finished load: if the decoder cannot be created, the encoder is still
  // released.
  ~Sessions() {
    const OrtCalls& c = OrtRuntime::Get().Calls();
    if (decoder) c.ReleaseSession(decoder);
    if (encoder) c.ReleaseSession(encoder);
  }
};

SamModel& SamModel::Instance() {
  static SamModel model;
  return model;
}

bool SamModel::Load(std::string* error) {
  std::lock_guard<std::mutex> lock(loadMutex_);
  if (!attempted_) {
    // Set before the work begins, so a failure is final for the process and later calls get the
    // stored text.
    attempted_ = true;
    OrtSessionOptions* options = nullptr;
    try {
      const fs::path folder = ExecutableFolder();
      // The files are looked for before the runtime is started, and the first one absent is the
      // one named.
      for (const char* name : kSamFiles) {
        std::error_code ec;
        const bool present = fs::exists(folder / name, ec);
        // A failed lookup is reported as such and not as a missing file.
        if (ec) throw fs::filesystem_error("exists", folder / name, ec);
        if (!present) throw std::runtime_error(std::string("missing ") + name + " next to the executable");
      }
      OrtRuntime& rt = OrtRuntime::Get();
      std::string message;
      if (!rt.Ensure(&message)) throw std::runtime_error(message);
      const OrtCalls& c = rt.Calls();
      rt.Check(c.CreateSessionOptions(&options));
      if (!AppendGpuProvider(options, false, &message)) throw std::runtime_error(message);
      auto sessions = std::make_shared<Sessions>();
      sessions->adapter = rt.AdapterLabel();
      rt.Check(c.CreateSession(rt.Env(), (folder / kSamFiles[0]).c_str(), options, &sessions->encoder));
      rt.Check(c.CreateSession(rt.Env(), (folder / kSamFiles[1]).c_str(), options, &sessions->decoder));
      // Published only once both sessions exist, so a non-null sessions_ means a complete network.
      sessions_ = std::move(sessions);
    } catch (const std::exception& e) {
      error_ = e.what();
      sessions_.reset();
    }
    // Reached after success and failure alike. The options are non-null only if the runtime had
    // already started, so its calls can be used here.
    if (options) OrtRuntime::Get().Calls().ReleaseSessionOptions(options);
  }
  if (!sessions_ && error) *error = error_;
  return sessions_ != nullptr;
}

std::string SamModel::Describe() {
  // The first call may do the whole load. After it sessions_ no longer changes, so it is read
  // without the lock.
  if (!Load()) return {};
  return "SAM 2.1 base+, CUDA: " + sessions_->adapter;
}

bool SamModel::Segment(const uint8_t* rgb, int width, int height, const SamOptions& options,
                       std::vector<SamSegment>& segments, std::string* error, double* networkMs, int* pointsUsed) {
  // Cleared before any check, so each early return leaves an empty list.
  segments.clear();
  std::string message;
  if (!Load(&message)) {
    if (error) *error = message;
    return false;
  }
  if (!rgb || width <= 7 || height <= 7) {
    if (error) *error = "empty image";
    return false;
  }
  std::vector<float> frame;
  // Done before taking the lock, so several threads can prepare their frames while one uses the
  // network.
  SamInputFrame(rgb, width, height, frame);

  std::lock_guard<std::mutex> lock(runMutex_);
  // Started after the lock is held, so waiting for another caller is not counted.
  const auto start = std::chrono::steady_clock::now();
  OrtRuntime& rt = OrtRuntime::Get();
  const OrtCalls& c = rt.Calls();
  OrtMemoryInfo* memory = nullptr;
  const char* stage = "SAM encoder: ";
  bool ok = false;
  try {
    rt.Check(c.CreateCpuMemoryInfo(/*arena*/ 1, /*default memory*/ 0, &memory));
    // Encoder: once per crop; its three outputs serve every decoder batch.
    OrtValues image(1), encoded(3);
    const int64_t imageShape[4] = {1, 3, kSamFrame, kSamFrame};
    // The tensor refers to the frame's memory without copying it, so the vector must outlive the
    // encoder run.
    rt.Check(c.CreateTensorWithDataAsOrtValue(memory, frame.data(), frame.size() * sizeof(float), imageShape, 4,
                                              kSamFloat, &image.values[0]));
    const char* imageName[1] = {"image"};
    const char* encodedNames[3] = {"embed", "hr0", "hr1"};
    rt.Check(c.Run(sessions_->encoder, nullptr, imageName, image.values.data(), 1, encodedNames, 3,
                   encoded.values.data()));

    stage = "SAM decoder: ";
    const std::vector<float> points = SamPromptPoints(options);
    // Zero when the point mask is empty of ones: no decoder run follows and the call succeeds
    // without segments.
    const int total = static_cast<int>(points.size() / 2);
    if (pointsUsed) *pointsUsed = total;
    const char* decoderInputs[5] = {"embed", "hr0", "hr1", "coords", "labels"};
    const char* decoderOutputs[2] = {"masks", "iou"};
    for (int first = 0; first < total; first += kSamBatch) {
      const int batch = std::min(kSamBatch, total - first);
      // Two floats per point. 100 points make one batch of 64 and one of 36.
      std::vector<float> coords(points.begin() + 2 * first, points.begin() + 2 * (first + batch));
      std::vector<int32_t> labels(batch, 1);
      // Declared inside the loop so that each batch's tensors are released before the next is run.
      OrtValues prompt(2), out(2);
      const int64_t coordShape[3] = {batch, 1, 2};
      const int64_t labelShape[2] = {batch, 1};
      rt.Check(c.CreateTensorWithDataAsOrtValue(memory, coords.data(), coords.size() * sizeof(float), coordShape, 3,
                                                kSamFloat, &prompt.values[0]));
      rt.Check(c.CreateTensorWithDataAsOrtValue(memory, labels.data(), labels.size() * sizeof(int32_t), labelShape,
                                                2, kSamInt32, &prompt.values[1]));
      const OrtValue* inputs[5] = {encoded.values[0], encoded.values[1], encoded.values[2], prompt.values[0],
                                   prompt.values[1]};
      rt.Check(c.Run(sessions_->decoder, nullptr, decoderInputs, inputs, 5, decoderOutputs, 2, out.values.data()));
      // The decoder answers each point with three candidate masks, and each is screened on its
      // own.
      const size_t masks = static_cast<size_t>(batch) * 3;
      const float* logits = OutputFloats(out.values[0], masks * kSamCells, "masks");
      const float* ious = OutputFloats(out.values[1], masks, "iou");
      ScreenSamMasks(logits, ious, static_cast<int>(masks), options, segments);
    }
    ok = true;
  } catch (const std::exception& e) {
    // Drops what earlier batches had added, so a failure never returns part of the result.
    segments.clear();
    if (error) *error = stage + std::string(e.what());
  }
  if (memory) c.ReleaseMemoryInfo(memory);
  // Written after a failed run as well; the time includes the screening but not the suppression
  // below.
  if (networkMs) {
    *networkMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  // Runs over all batches together, since points from different batches can find the same object.
  if (ok) SuppressSamDuplicates(segments, options.maxBoxOverlap);
  return ok;
}

}  // namespace lumetra::dense
