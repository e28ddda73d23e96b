#pragma once
// The ONNX Runtime binding of densor's networks. The runtime is not linked:
// libonnxruntime.so.1 is loaded at run time, from the executable's folder
// first and then from the system's library path, the first time a network is
// needed, and stays loaded until the process ends. On Linux the networks run
// on the NVIDIA card through the runtime's CUDA provider; without the runtime,
// the provider or a card the set-up fails once with the reason and the
// callers take their processor road.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra::dense {

struct CudaDeviceInfo;

// Opaque runtime objects, as the runtime's C interface names them.
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtRunOptions;

// A failed runtime call: the runtime's message and error code.
class OrtError : public std::runtime_error {
 public:
  OrtError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The entry points of the runtime's function table that densor calls, bound
// by their position in the table (the C interface keeps positions stable
// across versions; a new version only appends).
struct OrtCalls {
  const char* (*GetErrorMessage)(const OrtStatus*) = nullptr;
  int (*GetErrorCode)(const OrtStatus*) = nullptr;
  OrtStatus* (*CreateEnv)(int level, const char* logId, OrtEnv** out) = nullptr;
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* modelPath, const OrtSessionOptions*, OrtSession** out) = nullptr;
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* inputNames, const OrtValue* const* inputs,
                    size_t inputCount, const char* const* outputNames, size_t outputCount, OrtValue** outputs) = nullptr;
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out) = nullptr;
  OrtStatus* (*SetSessionExecutionMode)(OrtSessionOptions*, int mode) = nullptr;
  OrtStatus* (*DisableMemPattern)(OrtSessionOptions*) = nullptr;
  OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession*, size_t index, OrtTypeInfo** out) = nullptr;
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, size_t bytes, const int64_t* shape,
                                               size_t shapeLength, int elementType, OrtValue** out) = nullptr;
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out) = nullptr;
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo** out) = nullptr;
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, size_t* out) = nullptr;
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, int64_t* values, size_t count) = nullptr;
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, size_t* out) = nullptr;
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out) = nullptr;
  OrtStatus* (*CreateCpuMemoryInfo)(int allocatorType, int memoryType, OrtMemoryInfo** out) = nullptr;
  void (*ReleaseEnv)(OrtEnv*) = nullptr;
  void (*ReleaseStatus)(OrtStatus*) = nullptr;
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*) = nullptr;
  void (*ReleaseSession)(OrtSession*) = nullptr;
  void (*ReleaseValue)(OrtValue*) = nullptr;
  void (*ReleaseTypeInfo)(OrtTypeInfo*) = nullptr;
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*) = nullptr;
  void (*ReleaseSessionOptions)(OrtSessionOptions*) = nullptr;
};

// Positions of those entries in the runtime's function table.
namespace ort_slot {
constexpr int kGetErrorCode = 1, kGetErrorMessage = 2, kCreateEnv = 3, kCreateSession = 7, kRun = 9,
              kCreateSessionOptions = 10, kSetSessionExecutionMode = 13, kDisableMemPattern = 17,
              kSessionGetInputTypeInfo = 33, kCreateTensorWithDataAsOrtValue = 49, kGetTensorMutableData = 51,
              kCastTypeInfoToTensorInfo = 55, kGetDimensionsCount = 61, kGetDimensions = 62,
              kGetTensorShapeElementCount = 64, kGetTensorTypeAndShape = 65, kCreateCpuMemoryInfo = 69,
              kReleaseEnv = 92, kReleaseStatus = 93, kReleaseMemoryInfo = 94, kReleaseSession = 95,
              kReleaseValue = 96, kReleaseTypeInfo = 98, kReleaseTensorTypeAndShapeInfo = 99,
              kReleaseSessionOptions = 100;
}  // namespace ort_slot

// Fills `calls` from a function table (an array of entry points).
void BindOrtCalls(const void* const* table, OrtCalls& calls);

// The process-wide record of the binding; set up once, never torn down.
class OrtRuntime {
 public:
  static OrtRuntime& Get();
  // True when the runtime is ready; the first call does the work, later calls
  // return its outcome (and, on false, its message).
  bool Ensure(std::string* error = nullptr);
  const OrtCalls& Calls() const { return calls_; }
  OrtEnv* Env() const { return env_; }
  std::string AdapterLabel();
  // Throws OrtError for a failed status (and releases it).
  void Check(OrtStatus* status) const;

 private:
  OrtRuntime() = default;
  std::mutex mutex_;
  bool attempted_ = false;
  std::string error_;
  void* module_ = nullptr;
  OrtCalls calls_;
  OrtStatus* (*appendGpu_)(OrtSessionOptions*, int device) = nullptr;
  int adapter_ = -1;
  std::string adapterLabel_;
  OrtEnv* env_ = nullptr;

  friend bool AppendGpuProvider(OrtSessionOptions*, bool, std::string*);
};

// Prepares session options for the card: memory pattern off, sequential
// execution, the CUDA provider on the chosen
// device. False with "GPU provider: " + the runtime's message when the
// provider cannot be appended; other runtime failures throw OrtError.
bool AppendGpuProvider(OrtSessionOptions* options, bool disableGraphFusion, std::string* error = nullptr);

// The folder of the running executable (no trailing separator).
std::filesystem::path ExecutableFolder();

// The CUDA card a network runs on: the device with the most memory, its
// label "<name>, <GB> GB" (characters outside ASCII become "?"); -1 when the
// driver or a card is missing.
int PickCudaAdapter(std::string* label);

// The choice among the driver's devices: the most memory wins, the first of
// equals, and a device without memory of its own, or one the driver could
// not describe, never; -1 when none is taken. The label is that of the
// device taken.
int PickLargestDevice(const std::vector<CudaDeviceInfo>& devices, std::string* label);

// Every character of code 128 or above becomes "?".
std::string NarrowAscii(const std::string& text);

}  // namespace lumetra::dense
