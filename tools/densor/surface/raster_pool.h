#pragma once
// Whole-grid rasters that the steps of one surface repair take and give back.
// Each raster of the surface model is tens of megabytes: made afresh in every
// step, each one costs its size in new pages from the system, touched once
// and given back. Taken from the pool, a raster reuses the pages an earlier
// step touched. A step holds at once no more than it held before; what the
// pool keeps between steps is at most the most rasters of a kind any step
// held together.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumetra::dense {

template <typename T>
class ScratchRasters {
 public:
  // A raster of n values, each `value`: the largest of those given back when
  // there is one, else a new one.
  std::vector<T> Take(size_t n, T value) {
    std::vector<T> raster;
    if (!idle_.empty()) {
      size_t best = 0;
      for (size_t i = 1; i < idle_.size(); ++i) {
        if (idle_[i].capacity() > idle_[best].capacity()) best = i;
      }
      raster.swap(idle_[best]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
    }
    raster.assign(n, value);
    return raster;
  }
  // A copy of `values` in a raster of the pool.
  std::vector<T> Copy(const std::vector<T>& values) {
    std::vector<T> raster = Take(0, T{});
    raster.assign(values.begin(), values.end());
    return raster;
  }
  // The raster goes back to the pool; `raster` is left empty.
  void Give(std::vector<T>& raster) {
    if (raster.capacity() == 0) return;
    idle_.emplace_back();
    idle_.back().swap(raster);
  }
  void Give(std::vector<T>&& raster) { Give(raster); }
  // What the pool holds goes back to the system.
  void Release() { idle_.clear(); }

 private:
  std::vector<std::vector<T>> idle_;
};

// A raster taken from a pool for a scope, given back when the scope ends.
template <typename T>
struct PooledRaster {
  PooledRaster(ScratchRasters<T>& pool, size_t n, T value) : from(pool), raster(pool.Take(n, value)) {}
  PooledRaster(ScratchRasters<T>& pool, const std::vector<T>& values) : from(pool), raster(pool.Copy(values)) {}
  PooledRaster(const PooledRaster&) = delete;
  PooledRaster& operator=(const PooledRaster&) = delete;
  ~PooledRaster() { from.Give(raster); }
  ScratchRasters<T>& from;
  std::vector<T> raster;
};

// The rasters of the surface steps, by kind: heights and their filters
// (float), masks and classes (bytes).
struct RasterPool {
  ScratchRasters<float> floats;
  ScratchRasters<uint8_t> bytes;
  void Release() {
    floats.Release();
    bytes.Release();
  }
};

}  // namespace lumetra::dense
