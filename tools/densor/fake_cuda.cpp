// A stand-in for the NVIDIA driver (built as libcuda.so.1 for the tests only):
// one device whose memory is the process's own, copies and fills done at
// once, and every launch recorded and run on the processor by the kernels'
// own source (fake_cuda_kernels.cpp), so the engines' host sides and the
// kernels can be checked together without a card.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tools/densor/gpu_sgm_kernels.h"
#include "tools/densor/matching/patchmatch_pixel.h"

using namespace lumetra::dense;

// fake_cuda_kernels.cpp: one launch of a known kernel, on the processor.
bool RunKernelOnProcessor(const std::string& name, const unsigned grid[3], unsigned threads, void** args);

namespace {

struct Function {
  std::string name;
};

struct Module {
  const char* image;
  size_t size;
};

struct Launch {
  std::string name;
  unsigned grid[3], block, shared;
  std::string arguments;
};

std::mutex mutex;
std::vector<Launch> launches;
std::vector<Function*> functions;
std::vector<Module*> modules;
std::vector<uint64_t> allocations;
bool failNextAllocation = false;  // in the order made; "b<k>" in the launch lines
std::string text;

// FAKE_CUDA_CAPABILITY: major x 10 + minor (8.6 without it).
int Capability() {
  const char* cc = std::getenv("FAKE_CUDA_CAPABILITY");
  return cc ? std::atoi(cc) : 86;
}

// The launch's arguments as the kernel's signature reads them: device
// pointers as the allocation they are ("b<k>", "b?" for none), integers and
// floats by value, the PatchMatch block by its first row.
std::string Arguments(const std::string& name, void** args) {
  const char* signature = nullptr;
  for (int k = 0; k < kSgmKernelCount; ++k) {
    if (name == kSgmKernelNames[k]) signature = kSgmKernelArguments[k];
  }
  for (int k = 0; k < kPmKernelCount; ++k) {
    if (name == kPmKernelNames[k]) signature = kPmKernelArguments[k];
  }
  std::string out;
  for (int i = 0; signature && signature[i]; ++i) {
    if (i) out += ' ';
    switch (signature[i]) {
      case 'p': {
        const uint64_t pointer = *static_cast<uint64_t*>(args[i]);
        const auto found = std::find(allocations.begin(), allocations.end(), pointer);
        out += found == allocations.end() ? "b?" : "b" + std::to_string(found - allocations.begin());
        break;
      }
      case 'i': out += std::to_string(*static_cast<int*>(args[i])); break;
      case 'f': out += std::to_string(*static_cast<float*>(args[i])); break;
      default: out += "row0=" + std::to_string(static_cast<PmParams*>(args[i])->row0); break;
    }
  }
  return out;
}

}  // namespace

extern "C" {

int cuInit(unsigned) { return 0; }
int cuDeviceGetCount(int* n) { return *n = 1, 0; }
int cuDeviceGet(int* d, int) { return *d = 0, 0; }
int cuDeviceGetName(char* name, int size, int) {
  std::strncpy(name, "Fake GPU", size_t(size));
  return 0;
}
int cuDeviceGetAttribute(int* value, int attribute, int) {
  *value = attribute == 75 ? Capability() / 10 : attribute == 76 ? Capability() % 10 : 0;
  return 0;
}
// FAKE_CUDA_MEMORY: the card's memory in bytes (8 GiB without it).
int cuDeviceTotalMem_v2(size_t* bytes, int) {
  const char* memory = std::getenv("FAKE_CUDA_MEMORY");
  return *bytes = memory ? size_t(std::strtoull(memory, nullptr, 10)) : size_t(8) << 30, 0;
}
int cuDevicePrimaryCtxRetain(void** context, int) { return *context = &mutex, 0; }
int cuCtxSetCurrent(void*) { return 0; }
int cuCtxSynchronize() { return 0; }
// The module keeps the image and its size (the ELF headers' extent for a
// binary, the text's length); a function is found when its name is in it.
int cuModuleLoadData(void** module, const void* image) {
  const auto* bytes = static_cast<const unsigned char*>(image);
  size_t size = 0;
  if (std::memcmp(bytes, "\x7f" "ELF", 4) == 0) {
    uint64_t sectionOffset = 0, programOffset = 0;
    uint16_t sectionSize = 0, sections = 0, programSize = 0, programs = 0;
    std::memcpy(&programOffset, bytes + 0x20, 8);
    std::memcpy(&sectionOffset, bytes + 0x28, 8);
    std::memcpy(&programSize, bytes + 0x36, 2);
    std::memcpy(&programs, bytes + 0x38, 2);
    std::memcpy(&sectionSize, bytes + 0x3A, 2);
    std::memcpy(&sections, bytes + 0x3C, 2);
    size = std::max<uint64_t>(sectionOffset + uint64_t(sectionSize) * sections,
                              programOffset + uint64_t(programSize) * programs);
  } else {
    size = std::strlen(static_cast<const char*>(image));
  }
  std::lock_guard<std::mutex> lock(mutex);
  modules.push_back(new Module{static_cast<const char*>(image), size});
  *module = modules.back();
  return 0;
}
int cuModuleGetFunction(void** function, void* module, const char* name) {
  const Module& m = *static_cast<Module*>(module);
  const std::string image(m.image, m.size);
  if (image.find(std::string(name) + '\0') == std::string::npos &&
      image.find(std::string(".entry ") + name + "(") == std::string::npos) {
    return 500;  // CUDA_ERROR_NOT_FOUND
  }
  std::lock_guard<std::mutex> lock(mutex);
  functions.push_back(new Function{name});
  *function = functions.back();
  return 0;
}
int cuMemAlloc_v2(uint64_t* pointer, size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (failNextAllocation) {
      failNextAllocation = false;
      return 2;
    }
  }
  void* memory = std::calloc(1, bytes);
  if (!memory) return 2;  // CUDA_ERROR_OUT_OF_MEMORY
  *pointer = uint64_t(uintptr_t(memory));
  std::lock_guard<std::mutex> lock(mutex);
  allocations.push_back(*pointer);
  return 0;
}
int cuMemFree_v2(uint64_t pointer) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::replace(allocations.begin(), allocations.end(), pointer, ~uint64_t(0));  // an address used again is a new block
  }
  std::free(reinterpret_cast<void*>(uintptr_t(pointer)));
  return 0;
}
int cuMemGetInfo_v2(size_t* free, size_t* total) {
  *free = size_t(6) << 30;
  *total = size_t(8) << 30;
  return 0;
}
int cuMemcpyHtoD_v2(uint64_t to, const void* from, size_t bytes) {
  std::memcpy(reinterpret_cast<void*>(uintptr_t(to)), from, bytes);
  return 0;
}
int cuMemcpyDtoH_v2(void* to, uint64_t from, size_t bytes) {
  std::memcpy(to, reinterpret_cast<const void*>(uintptr_t(from)), bytes);
  return 0;
}
int cuMemsetD8_v2(uint64_t to, unsigned char value, size_t count) {
  std::memset(reinterpret_cast<void*>(uintptr_t(to)), value, count);
  return 0;
}
int cuMemsetD16_v2(uint64_t to, unsigned short value, size_t count) {
  auto* p = reinterpret_cast<unsigned short*>(uintptr_t(to));
  for (size_t i = 0; i < count; ++i) p[i] = value;
  return 0;
}
int cuLaunchKernel(void* f, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by, unsigned bz,
                   unsigned shared, void*, void** args, void** extra) {
  const std::string& name = static_cast<Function*>(f)->name;
  if (by != 1 || bz != 1 || extra) return 1;  // CUDA_ERROR_INVALID_VALUE
  {
    std::lock_guard<std::mutex> lock(mutex);
    launches.push_back({name, {gx, gy, gz}, bx, shared, Arguments(name, args)});
  }
  const unsigned grid[3] = {gx, gy, gz};
  return RunKernelOnProcessor(name, grid, bx, args) ? 0 : 98;  // CUDA_ERROR_INVALID_HANDLE
}
int cuGetErrorName(int code, const char** name) {
  *name = code == 2     ? "CUDA_ERROR_OUT_OF_MEMORY"
          : code == 209 ? "CUDA_ERROR_NO_BINARY_FOR_GPU"
          : code == 500 ? "CUDA_ERROR_NOT_FOUND"
                        : "CUDA_ERROR_FAKE";
  return 0;
}
// FAKE_CUDA_NO_STREAM: the driver has no stream to give.
int cuStreamCreate(void** stream, unsigned) {
  if (std::getenv("FAKE_CUDA_NO_STREAM")) return 2;
  return *stream = &launches, 0;
}
int cuStreamSynchronize(void*) { return 0; }
int cuMemcpyHtoDAsync_v2(uint64_t to, const void* from, size_t bytes, void*) { return cuMemcpyHtoD_v2(to, from, bytes); }
int cuMemcpyDtoHAsync_v2(void* to, uint64_t from, size_t bytes, void*) { return cuMemcpyDtoH_v2(to, from, bytes); }
int cuMemsetD8Async(uint64_t to, unsigned char value, size_t count, void*) { return cuMemsetD8_v2(to, value, count); }
int cuMemsetD16Async(uint64_t to, unsigned short value, size_t count, void*) {
  return cuMemsetD16_v2(to, value, count);
}

// For the tests: the next allocation fails with CUDA_ERROR_OUT_OF_MEMORY.
void fake_cuda_fail_next_allocation() {
  std::lock_guard<std::mutex> lock(mutex);
  failNextAllocation = true;
}

// For the tests: the launches so far, one line each
// ("name gx gy gz block shared: arguments").
const char* fake_cuda_launches() {
  std::lock_guard<std::mutex> lock(mutex);
  text.clear();
  for (const Launch& l : launches) {
    text += l.name + " " + std::to_string(l.grid[0]) + " " + std::to_string(l.grid[1]) + " " +
            std::to_string(l.grid[2]) + " " + std::to_string(l.block) + " " + std::to_string(l.shared) + ": " +
            l.arguments + "\n";
  }
  return text.c_str();
}

}  // extern "C"
