// CSFArray: the engine's growable array of plain values (entity pointers,
// points, segments, numbers). A contiguous block with a count and a capacity,
// grown by one half each time; no element constructor or destructor runs.
// When memory runs out the element being added is dropped (Add returns -1)
// and the array keeps what it had.
#pragma once
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "db/vd_base.h"

// A computed point (the layout of MPOINT) and a computed segment.
struct CGmPoint {
  double x = 0, y = 0, z = 0;
};
struct CGmLine {
  CGmPoint p1, p2;
};

template <typename T>
class CSFArray {
  static_assert(std::is_trivially_copyable<T>::value, "CSFArray holds plain values only");

 public:
  CSFArray() = default;
  CSFArray(const CSFArray&) = delete;
  CSFArray& operator=(const CSFArray&) = delete;
  virtual ~CSFArray() {
    std::free(m_block);
    m_block = nullptr;
    m_count = m_capacity = 0;
  }

  // Room for n elements; an array never shrinks (n below the capacity: true, no
  // change). The first block holds exactly n, later ones at least 12. False when
  // memory runs out, with the array unchanged.
  virtual bool SetCapacity(int n) {
    if (n < m_capacity) return true;
    if (!m_block) {
      void* b = std::malloc(sizeof(T) * size_t(n > 0 ? n : 1));
      if (!b) return false;
      m_block = static_cast<T*>(b);
      m_capacity = n;
      return true;
    }
    const int cap = n < 12 ? 12 : n;
    void* b = std::malloc(sizeof(T) * size_t(cap));
    if (!b) return false;
    if (m_count > 0) std::memcpy(b, m_block, sizeof(T) * size_t(m_count));
    std::free(m_block);
    m_block = static_cast<T*>(b);
    m_capacity = cap;
    return true;
  }
  // Hook for elements first..last before a block is given up (plain values: nothing).
  virtual void DestructRange(int, int) {}

  // Appends; the index of the element, or -1 when growing failed.
  int Add(const T& v) {
    if (m_count >= m_capacity && !Grow(m_count)) return -1;
    m_block[m_count] = v;
    return m_count++;
  }
  // Stores at index (growing first); count becomes at least index + 1. Elements
  // between the old count and index are left as they are in the block.
  void SetAtGrow(int index, const T& v) {
    if (index < 0) return;
    if (index >= m_capacity && (!Grow(index) || index >= m_capacity)) return;
    m_block[index] = v;
    if (index >= m_count) m_count = index + 1;
  }
  void RemoveAll() {
    DestructRange(0, m_count - 1);
    std::free(m_block);
    m_block = nullptr;
    m_count = m_capacity = 0;
  }

  int GetSize() const { return m_count; }
  int GetCapacity() const { return m_capacity; }
  T* GetData() { return m_block; }
  const T* GetData() const { return m_block; }
  T& operator[](int i) { return m_block[i]; }
  const T& operator[](int i) const { return m_block[i]; }
  T* begin() { return m_block; }
  T* end() { return m_block + m_count; }
  const T* begin() const { return m_block; }
  const T* end() const { return m_block + m_count; }

 private:
  // A count that an int cannot hold is a failure like running out of memory.
  bool Grow(int index) {
    long long want = static_cast<long long>(m_capacity) + m_capacity / 2;
    if (static_cast<long long>(index) + 1 > want) want = static_cast<long long>(index) + 1;
    if (want > 0x7fffffff) return false;
    return SetCapacity(static_cast<int>(want));
  }
  int m_count = 0;
  int m_capacity = 0;
  T* m_block = nullptr;
};
