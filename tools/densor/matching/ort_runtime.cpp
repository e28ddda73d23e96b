/*
 * Loads ONNX Runtime with dlopen and makes its C function table callable through typed pointers.
 * The first OrtRuntime::Ensure finds the library, asks it for the table, fills OrtCalls, creates
 * the environment and picks the graphics card; the outcome is kept for the life of the process.
 * AppendGpuProvider calls Ensure itself and then applies the runtime's calls to a caller's session
 * options. Failures inside the set-up end as a stored message, while Check turns a failed status
 * into an OrtError.
 */
#include "tools/densor/matching/ort_runtime.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "base/program_path.h"
#include "tools/densor/gpu_sgm.h"

namespace lumetra::dense {

namespace fs = std::filesystem;

namespace {

// The runtime's entry structure: the function table of a wanted version and
// the runtime's version text.
struct OrtApiBaseView {
  // The two members must keep this order: the struct is laid over memory that the runtime owns.
  const void* const* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Ensure asks for this table version; a runtime that does not offer it returns no table, and the
// set-up then fails with the runtime's own version text.
constexpr uint32_t kOrtApiVersion = 24;
constexpr int kOrtLoggingError = 3;
constexpr int kOrtSequential = 0;
constexpr const char* kRuntimeName = "libonnxruntime.so.1";

// The slot's signature is taken from the field alone, so a wrong slot number still compiles and
// shows only when the entry is called.
template <typename Fn>
void BindSlot(const void* const* table, int slot, Fn& fn) {
  fn = reinterpret_cast<Fn>(const_cast<void*>(table[slot]));
}

// The runtime library: next to the executable (any libonnxruntime.so.1*),
// else wherever the system's loader finds it.
void* LoadRuntime(std::string* why) {
  std::vector<fs::path> candidates;
  const fs::path folder = ExecutableFolder();
  std::error_code ec;
  candidates.push_back(folder / kRuntimeName);
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Takes names such as libonnxruntime.so.1.2.3; the plain name is already first in the list.
    if (name.rfind(std::string(kRuntimeName) + ".", 0) == 0) candidates.push_back(it->path());
  }
  for (const fs::path& path : candidates) {
    if (!fs::exists(path, ec)) continue;
    // RTLD_NOW resolves the symbols at once, so a library with missing dependencies fails here and
    // the next candidate gets its turn.
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  // A name without a slash makes dlopen search the system's library path.
  if (void* module = dlopen(kRuntimeName, RTLD_NOW | RTLD_LOCAL)) return module;
  // dlerror describes the latest failure, here that of the system search, not those of the
  // candidates in the folder.
  const char* text = dlerror();
  *why = std::string("cannot load ") + kRuntimeName + (text ? std::string(" (") + text + ")" : std::string());
  return nullptr;
}

}  // namespace

void BindOrtCalls(const void* const* table, OrtCalls& c) {
  using namespace ort_slot;
  BindSlot(table, kGetErrorCode, c.GetErrorCode);
  BindSlot(table, kGetErrorMessage, c.GetErrorMessage);
  BindSlot(table, kCreateEnv, c.CreateEnv);
  BindSlot(table, kCreateSession, c.CreateSession);
  BindSlot(table, kRun, c.Run);
  BindSlot(table, kCreateSessionOptions, c.CreateSessionOptions);
  BindSlot(table, kSetSessionExecutionMode, c.SetSessionExecutionMode);
  BindSlot(table, kDisableMemPattern, c.DisableMemPattern);
  BindSlot(table, kSessionGetInputTypeInfo, c.SessionGetInputTypeInfo);
  BindSlot(table, kCreateTensorWithDataAsOrtValue, c.CreateTensorWithDataAsOrtValue);
  BindSlot(table, kGetTensorMutableData, c.GetTensorMutableData);
  BindSlot(table, kCastTypeInfoToTensorInfo, c.CastTypeInfoToTensorInfo);
  BindSlot(table, kGetDimensionsCount, c.GetDimensionsCount);
  BindSlot(table, kGetDimensions, c.GetDimensions);
  BindSlot(table, kGetTensorShapeElementCount, c.GetTensorShapeElementCount);
  BindSlot(table, kGetTensorTypeAndShape, c.GetTensorTypeAndShape);
  BindSlot(table, kCreateCpuMemoryInfo, c.CreateCpuMemoryInfo);
  BindSlot(table, kReleaseEnv, c.ReleaseEnv);
  BindSlot(table, kReleaseStatus, c.ReleaseStatus);
  BindSlot(table, kReleaseMemoryInfo, c.ReleaseMemoryInfo);
  BindSlot(table, kReleaseSession, c.ReleaseSession);
  BindSlot(table, kReleaseValue, c.ReleaseValue);
  BindSlot(table, kReleaseTypeInfo, c.ReleaseTypeInfo);
  BindSlot(table, kReleaseTensorTypeAndShapeInfo, c.ReleaseTensorTypeAndShapeInfo);
  BindSlot(table, kReleaseSessionOptions, c.ReleaseSessionOptions);
}

fs::path ExecutableFolder() {
  const fs::path exe = base::ProgramPath();
  std::error_code ec;
  // Without a known program path the current folder stands in; if that fails too, the result is an
  // empty path.
  if (exe.empty()) return fs::current_path(ec);
  return exe.parent_path();
}

std::string NarrowAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 128) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // One "?" per character: skip the continuation bytes of a UTF-8 sequence.
    out.push_back('?');
    // The first byte is passed before continuation bytes are skipped, so a two-byte letter such as
    // "é" gives one "?".
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return out;
}

// The reason for an empty device list is dropped here; Ensure reports its own message for -1.
int PickCudaAdapter(std::string* label) {
  std::string why;
  return PickLargestDevice(ListCudaDevices(&why), label);
}

int PickLargestDevice(const std::vector<CudaDeviceInfo>& devices, std::string* label) {
  int taken = -1;
  size_t largest = 0;
  for (const CudaDeviceInfo& d : devices) {
    if (!d.described) continue;  // a device the driver cannot describe is not one to run on
    if (d.bytes > largest) {
      largest = d.bytes;
      taken = d.ordinal;
      if (label) {
        char gb[32];
        // Rounded to whole units of 1024 cubed: 8,589,934,592 bytes give ", 8 GB".
        std::snprintf(gb, sizeof gb, ", %.0f GB", static_cast<double>(d.bytes) / (1024.0 * 1024.0 * 1024.0));
        *label = NarrowAscii(d.name) + gb;
      }
    }
  }
  return taken;
}

OrtRuntime& OrtRuntime::Get() {
  static OrtRuntime* runtime = new OrtRuntime();  // never destroyed: the modules stay loaded
  return *runtime;
}

void OrtRuntime::Check(OrtStatus* status) const {
  if (!status) return;
  const char* text = calls_.GetErrorMessage ? calls_.GetErrorMessage(status) : nullptr;
  // The text belongs to the status, so it is copied before the status is released.
  const std::string message = text ? text : "ONNX Runtime error";
  const int code = calls_.GetErrorCode ? calls_.GetErrorCode(status) : -1;
  if (calls_.ReleaseStatus) calls_.ReleaseStatus(status);
  throw OrtError(message, code);
}

bool OrtRuntime::Ensure(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!attempted_) {
    // Set before the work starts, so a failed set-up is not tried again and later calls get the
    // stored error.
    attempted_ = true;
    try {
      std::string why;
      module_ = LoadRuntime(&why);
      if (!module_) throw std::runtime_error(why);
      auto getBase = reinterpret_cast<const OrtApiBaseView* (*)()>(dlsym(module_, "OrtGetApiBase"));
      appendGpu_ = reinterpret_cast<OrtStatus* (*)(OrtSessionOptions*, int)>(
          dlsym(module_, "OrtSessionOptionsAppendExecutionProvider_CUDA"));
      if (!getBase || !appendGpu_) throw std::runtime_error(std::string(kRuntimeName) + " without the CUDA provider");
      const OrtApiBaseView* base = getBase();
      const void* const* table = base && base->GetApi ? base->GetApi(kOrtApiVersion) : nullptr;
      if (!table) {
        const char* version = base && base->GetVersionString ? base->GetVersionString() : "?";
        throw std::runtime_error(std::string(kRuntimeName) + " " + (version ? version : "?") +
                                 " older than the headers");
      }
      // The calls must be bound before CreateEnv and Check are used, as both go through them.
      BindOrtCalls(table, calls_);
      OrtEnv* env = nullptr;
      Check(calls_.CreateEnv(kOrtLoggingError, "densor", &env));
      if (env_) calls_.ReleaseEnv(env_);
      env_ = env;
      adapter_ = PickCudaAdapter(&adapterLabel_);
      if (adapter_ < 0) throw std::runtime_error("no NVIDIA graphics card with its own memory");
    } catch (const std::exception& e) {
      error_ = e.what();
    }
  }
  // Both are tested because the environment is created before the card is chosen: without a card,
  // env_ is set and adapter_ is still -1.
  const bool ready = env_ && adapter_ >= 0;
  if (!ready && error) *error = error_;
  return ready;
}

std::string OrtRuntime::AdapterLabel() {
  std::lock_guard<std::mutex> lock(mutex_);
  return adapterLabel_;
}

bool AppendGpuProvider(OrtSessionOptions* options, bool disableGraphFusion, std::string* error) {
  OrtRuntime& rt = OrtRuntime::Get();
  if (!rt.Ensure(error)) return false;
  const OrtCalls& c = rt.Calls();
  // A failure of these two calls throws, unlike one of the provider below, which becomes a false
  // return.
  rt.Check(c.DisableMemPattern(options));
  rt.Check(c.SetSessionExecutionMode(options, kOrtSequential));
  // The CUDA provider fuses no graphs of its own: the request needs no entry.
  (void)disableGraphFusion;
  if (OrtStatus* status = rt.appendGpu_(options, rt.adapter_)) {
    const char* text = c.GetErrorMessage(status);
    if (error) *error = std::string("GPU provider: ") + (text ? text : "");
    c.ReleaseStatus(status);
    return false;
  }
  return true;
}

}  // namespace lumetra::dense
