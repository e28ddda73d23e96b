// The engine's pool of small blocks: entities and the arrays they own (a polyline's
// vertices) are cut from it. A large drawing holds millions of each, and the
// general heap spends more time placing and clearing them than the reader spends
// reading them; freed blocks are kept for the next of their size, so a drawing
// opened after another reuses its memory instead of asking the system for more.
#pragma once
#include <cstddef>
#include <new>

// Blocks up to vdPoolMaxBlock bytes come from the pool (16-byte aligned); larger
// ones from the heap. vdPoolGive takes the size that vdPoolTake was given.
constexpr std::size_t vdPoolMaxBlock = 2048;
void* vdPoolTake(std::size_t size);
void vdPoolGive(void* p, std::size_t size) noexcept;

// While a large drawing is read (a file of about expected_bytes), threads of the
// pool's own take the next few slabs from the system ahead of the reader: the
// system clears every fresh page before it hands it over, and that work then runs
// beside the reading instead of in it. Nothing is taken ahead until the reader has
// used up the pool's free blocks (a drawing opened after another reuses those) and
// at most a few slabs wait unused; they serve later drawings. One reader at a time
// is served; the threads end with the object.
class vdPoolFillAhead {
 public:
  explicit vdPoolFillAhead(long long expected_bytes);
  ~vdPoolFillAhead();
  vdPoolFillAhead(const vdPoolFillAhead&) = delete;
  vdPoolFillAhead& operator=(const vdPoolFillAhead&) = delete;

 private:
  bool m_active = false;
};

// The standard allocator interface over the pool, for containers that entities own.
template <class T>
struct vdPoolAllocator {
  using value_type = T;
  vdPoolAllocator() = default;
  template <class U>
  vdPoolAllocator(const vdPoolAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(vdPoolTake(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { vdPoolGive(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const vdPoolAllocator<U>&) const noexcept {
    return true;
  }
};
