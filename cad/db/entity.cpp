#include "db/entity.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <new>
#include <system_error>
#include <thread>

#include "db/geom.h"
#include "db/pool_alloc.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "db/drawing.h"
#include "db/prop_sink.h"
#include "platform/host_provider.h"

CEntity::CEntity(uint32_t id, uint8_t type) : CVdObj(id), m_type(type) {}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;  // the address checker sees every entity on the heap
#else
constexpr bool kPooled = true;
#endif

// A lock of one exchange: what it guards is a few instructions long (a new slab
// aside), and the system's mutex costs more than that on each entity of a read.
class SpinLock {
 public:
  void lock() {
    while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { m_flag.clear(std::memory_order_release); }

 private:
  std::atomic_flag m_flag = ATOMIC_FLAG_INIT;
};

// Blocks of each size class of 16 bytes up to 2 KiB, cut from slabs of 2 MiB that
// live as long as the process; the classes take their runs of fresh blocks from one
// slab in turn, so that only that slab is partly used (a slab on a huge page is
// resident whole from its first block: one slab for each class a drawing uses
// would leave up to 2 MiB unused beside each). Each thread keeps the blocks it frees and a run of
// fresh ones of each class to itself (see ThreadBlocks), so that taking and giving
// a block costs a few instructions: the lock (an exchange that waits for every
// store before it, the misses of the entity just filled included) is taken only
// once for a batch of blocks. Freed blocks go back to the pool a batch at a time,
// so that a drawing freed on one thread serves a drawing read on another.
class EntityPool {
 public:
  static constexpr std::size_t kGrain = 16, kClasses = 128, kSlab = 2 << 20;
  static_assert(kGrain * kClasses == vdPoolMaxBlock);
  static bool Serves(std::size_t size) { return kPooled && size > 0 && size <= kGrain * kClasses; }

  // A freed block; the first of a batch also links the next batch.
  struct Free {
    Free* next;
    Free* nextBatch;
  };
  static_assert(sizeof(Free) <= kGrain);

  // What one thread holds of each class: its freed blocks (a batch in the making,
  // or one taken from the pool) and a run of fresh blocks.
  struct ThreadBlocks {
    Free* head[kClasses];
    uint32_t count[kClasses];
    char* run[kClasses];
    char* runEnd[kClasses];
    bool live, gone;
  };
  // Freed blocks go back to the pool this many at a time; fresh blocks are cut
  // from a slab a run of this many bytes (one block at least) at a time.
  static constexpr uint32_t kBatch = 64;
  static constexpr std::size_t kRun = 16 << 10;

  // A block that the thread holds itself (one it freed, or the next of its fresh
  // run); null when it holds none of this size.
  static void* TakeOwn(std::size_t size, ThreadBlocks* t) {
    const std::size_t c = (size - 1) / kGrain, block = (c + 1) * kGrain;
    if (Free* f = t->head[c]) {
      t->head[c] = f->next;
      if (t->count[c]) --t->count[c];
      // The next block of this size is the next one asked for (a reader asks for
      // thousands in a row): its lines are on their way while this one is filled.
      // Its first three lines and its last (all of an entity's; a prefetch past a
      // small block's end only fetches a neighbour's line).
      if (const char* n = reinterpret_cast<const char*>(f->next)) PrefetchBlock(n, block);
      return f;
    }
    if (static_cast<std::size_t>(t->runEnd[c] - t->run[c]) < block) return nullptr;
    char* p = t->run[c];
    t->run[c] += block;
    // So is the next fresh block, which follows this one.
    if (static_cast<std::size_t>(t->runEnd[c] - t->run[c]) >= block) PrefetchBlock(t->run[c], block);
    return p;
  }
  static void PrefetchBlock(const char* n, std::size_t block) {
    __builtin_prefetch(n, 1);
    __builtin_prefetch(n + 64, 1);
    __builtin_prefetch(n + 128, 1);
    __builtin_prefetch(n + block - 1, 1);
  }

  void* Take(std::size_t size, ThreadBlocks* t) {
    const std::size_t c = (size - 1) / kGrain, block = (c + 1) * kGrain;
    if (!t) return TakeShared(c, block);
    if (void* p = TakeOwn(size, t)) return p;
    {
      std::lock_guard<SpinLock> lock(m_mu);
      if (Free* b = m_batches[c]) {
        m_batches[c] = b->nextBatch;
        t->head[c] = b->next;
        t->count[c] = 0;  // blocks of a batch taken are not given back as a batch of their own
        return b;
      }
      CutRun(block, &t->run[c], &t->runEnd[c]);
    }
    void* p = t->run[c];
    t->run[c] += block;
    return p;
  }
  void Give(void* p, std::size_t size, ThreadBlocks* t) {
    const std::size_t c = (size - 1) / kGrain;
    if (!t) {
      std::lock_guard<SpinLock> lock(m_mu);
      m_batches[c] = new (p) Free{nullptr, m_batches[c]};
      return;
    }
    t->head[c] = new (p) Free{t->head[c], nullptr};
    if (++t->count[c] >= kBatch) GiveBatch(c, t);
  }
  // The blocks of a thread that ends go back to the pool, its fresh runs cut into blocks.
  void GiveAll(ThreadBlocks* t) {
    for (std::size_t c = 0; c < kClasses; ++c) {
      const std::size_t block = (c + 1) * kGrain;
      while (static_cast<std::size_t>(t->runEnd[c] - t->run[c]) >= block) {
        Give(t->run[c], block, t);
        t->run[c] += block;
      }
      if (t->head[c]) GiveBatch(c, t);
    }
  }

  // The fill-ahead threads (see vdPoolFillAhead): once the readers take slabs,
  // they keep kStock of them at hand, each with its pages already given by the
  // system. Four threads, as clearing fresh pages can take the system several times
  // longer than the reader takes to fill them (with two, the reader still cleared a
  // fifth of its pages itself); fewer where they would take the processors of the
  // reader and its read-ahead thread.
  bool StartFiller() {
    if (m_filling.exchange(true, std::memory_order_acq_rel)) return false;
    m_stop.store(false, std::memory_order_release);
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t count = cores > 2 ? std::min<std::size_t>(kFillers, cores - 2) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      try {
        m_fillers[i] = std::thread([this] { Fill(); });
      } catch (const std::system_error&) {
        break;  // fewer fillers, or none: the readers take their own slabs
      }
    }
    return true;
  }
  void StopFiller() {
    m_stop.store(true, std::memory_order_release);
    m_slabsTaken.fetch_add(1, std::memory_order_release);
    m_slabsTaken.notify_all();
    for (std::thread& t : m_fillers)
      if (t.joinable()) t.join();
    m_filling.store(false, std::memory_order_release);
  }

 private:
  static constexpr std::size_t kStock = 8, kFillers = 4;

  void Fill() {
    uint32_t seen = m_slabsTaken.load(std::memory_order_acquire);
    while (!m_stop.load(std::memory_order_acquire)) {
      m_slabsTaken.wait(seen, std::memory_order_acquire);  // nothing taken yet
      seen = m_slabsTaken.load(std::memory_order_acquire);
      while (!m_stop.load(std::memory_order_acquire)) {
        {
          // A place in the stock is kept for the slab before it is fetched.
          std::lock_guard<SpinLock> lock(m_mu);
          if (m_stocked + m_coming >= kStock) break;
          ++m_coming;
        }
        char* slab = nullptr;
        try {
          slab = NewSlab();
        } catch (const std::bad_alloc&) {
          std::lock_guard<SpinLock> lock(m_mu);
          --m_coming;
          return;  // the readers will see the shortage themselves
        }
        // One write a page has the system supply it (a huge page at the first).
        for (std::size_t at = 0; at < kSlab; at += 4096) reinterpret_cast<volatile char*>(slab)[at] = 0;
        std::lock_guard<SpinLock> lock(m_mu);
        --m_coming;
        m_stock[m_stocked++] = slab;
      }
    }
  }

  // A thread's freed blocks of class c, as a batch for the pool.
  void GiveBatch(std::size_t c, ThreadBlocks* t) {
    Free* b = t->head[c];
    t->head[c] = nullptr;
    t->count[c] = 0;
    std::lock_guard<SpinLock> lock(m_mu);
    b->nextBatch = m_batches[c];
    m_batches[c] = b;
  }
  // A block for a thread that keeps none (its own have been given back as it ended).
  void* TakeShared(std::size_t c, std::size_t block) {
    std::lock_guard<SpinLock> lock(m_mu);
    if (Free* b = m_batches[c]) {
      if (b->next) {
        Free* f = b->next;
        b->next = f->next;
        return f;
      }
      m_batches[c] = b->nextBatch;
      return b;
    }
    char *p = nullptr, *end = nullptr;
    CutRun(block, &p, &end);
    // The rest of the run is kept as a batch for whoever asks next.
    if (end - p > static_cast<std::ptrdiff_t>(block)) {
      Free* rest = nullptr;
      for (char* q = end - block; q > p; q -= block) rest = new (q) Free{rest, nullptr};
      rest->nextBatch = m_batches[c];
      m_batches[c] = rest;
    }
    return p;
  }
  // A run of fresh blocks of one size from the slab the classes share (under the
  // lock); a new slab (from the fillers' stock where they have one) when what is left
  // of it holds no block of that size.
  void CutRun(std::size_t block, char** run, char** end) {
    if (m_left < block) {
      m_next = m_stocked ? m_stock[--m_stocked] : NewSlab();
      m_left = kSlab;
      // The fillers (if they run) learn that slabs are being used up; they are
      // woken only once the stock is half gone, not for every slab.
      m_slabsTaken.fetch_add(1, std::memory_order_release);
      if (m_stocked <= kStock / 2) m_slabsTaken.notify_all();
    }
    const std::size_t n = std::min(m_left, std::max(block, kRun / block * block)) / block * block;
    *run = m_next;
    *end = m_next + n;
    m_next += n;
    m_left -= n;
  }

  // Slabs on huge pages where the system offers them: a large drawing then costs
  // a few hundred page faults instead of a hundred thousand. They are cut from
  // regions of kRegion bytes, each reserved from the system in one call (its pages
  // are given only as they are first touched): a call for each slab would hold the
  // process's address space against the page faults of its other threads (the
  // fill-ahead threads' and the file reader's) every 2 MiB, and the readers' lock
  // while it runs.
  static constexpr std::size_t kRegion = 16 * kSlab;
  static char* NewSlab() {
    static std::mutex mu;
    static char *next = nullptr, *end = nullptr;
    std::lock_guard<std::mutex> lock(mu);
    if (next == end) {
      // One slab more than the region, so that it can start on a slab boundary;
      // the unaligned ends go back at once.
      void* p = mmap(nullptr, kRegion + kSlab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      char* const raw = static_cast<char*>(p);
      const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
      char* const start = raw + ((kSlab - at % kSlab) % kSlab);
      if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
      if (start + kRegion < raw + kRegion + kSlab)
        munmap(start + kRegion, static_cast<std::size_t>(raw + kRegion + kSlab - (start + kRegion)));
      madvise(start, kRegion, MADV_HUGEPAGE);
      next = start;
      end = start + kRegion;
    }
    char* slab = next;
    next += kSlab;
    return slab;
  }
  SpinLock m_mu;
  char* m_stock[kStock] = {};
  std::size_t m_stocked = 0, m_coming = 0;
  std::atomic<uint32_t> m_slabsTaken{0};
  std::atomic<bool> m_filling{false}, m_stop{false};
  std::thread m_fillers[kFillers];
  Free* m_batches[kClasses] = {};
  char* m_next = nullptr;
  std::size_t m_left = 0;
};

// Never destroyed: entities may be freed while static objects are torn down.
EntityPool& Pool() {
  static EntityPool* pool = new EntityPool;
  return *pool;
}

}  // namespace

namespace {
// Zero until the thread first takes or gives a block; no destructor of its own, so
// that it stays usable while the thread's other objects are destroyed.
thread_local EntityPool::ThreadBlocks t_blocks;

// Gives the thread's blocks back to the pool as the thread ends; from then on the
// thread's blocks go through the pool's lock.
struct ThreadBlocksOwner {
  ~ThreadBlocksOwner() {
    Pool().GiveAll(&t_blocks);
    t_blocks.gone = true;
    t_blocks.live = false;  // the inline path of vdPoolTake tests this alone
  }
};

[[gnu::noinline]] EntityPool::ThreadBlocks* StartThreadBlocks() {
  if (t_blocks.gone) return nullptr;
  thread_local ThreadBlocksOwner owner;
  (void)owner;
  t_blocks.live = true;
  return &t_blocks;
}

inline EntityPool::ThreadBlocks* ThreadBlocks() {
  EntityPool::ThreadBlocks* t = &t_blocks;
  return t->live && !t->gone ? t : StartThreadBlocks();
}
}  // namespace

namespace {
[[gnu::noinline]] void* PoolTakeSlow(std::size_t size) { return Pool().Take(size, ThreadBlocks()); }
}  // namespace

void* vdPoolTake(std::size_t size) {
  if (!EntityPool::Serves(size)) return ::operator new(size);
  // The common case inline: a block from the thread's own freed blocks or fresh run
  // (a reader takes one or two for each entity, millions in a row); everything else,
  // the thread's first block and the pool's lock included, in the slow path.
  EntityPool::ThreadBlocks* t = &t_blocks;
  if (t->live) {
    if (void* p = EntityPool::TakeOwn(size, t)) return p;
  }
  return PoolTakeSlow(size);
}

void vdPoolGive(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (EntityPool::Serves(size)) Pool().Give(p, size, ThreadBlocks());
  else ::operator delete(p);
}

vdPoolFillAhead::vdPoolFillAhead(long long expected_bytes) {
  // Below a few slabs' worth the thread would cost more than it saves.
  constexpr long long kWorthIt = 32ll << 20;
  if (kPooled && expected_bytes >= kWorthIt) m_active = Pool().StartFiller();
}

vdPoolFillAhead::~vdPoolFillAhead() {
  if (m_active) Pool().StopFiller();
}

void* CEntity::operator new(std::size_t size) { return vdPoolTake(size); }

void CEntity::operator delete(void* p, std::size_t size) noexcept { vdPoolGive(p, size); }

CEntity::~CEntity() {
  m_layer = nullptr;
  m_id = 0;
  next = prev = nullptr;
}

bool CEntity::Rare::IsDefault() const {
  static const Rare kDefault;
  return vdSameBytes(normal, kDefault.normal) && vdSameBytes(thickness, kDefault.thickness) &&
         vdSameBytes(ltScale, kDefault.ltScale) && userData == kDefault.userData;
}

void CEntity::SetNormal(double x, double y, double z) {
  double l = std::sqrt(x * x + y * y + z * z);
  if (l > 0) StoreNormal({x / l, y / l, z / l});
  else StoreNormal({0, 0, 0});
}

int CEntity::GetExtents(CDrawing*, MPOINT*, MPOINT*) { return 0; }
void CEntity::ShowProps(CDrawing*) {}
int CEntity::SetProp(CDrawing*, int, const char*) { return 0; }
int CEntity::GetNumGrips() { return 0; }
// An entity that names its grips one by one gives them all the same way.
void CEntity::GetGrips(MPOINT* pts) {
  const int n = GetNumGrips();
  for (int i = 0; i < n; ++i) {
    int kind = 0;
    if (!GetGrip(i, &pts[i], &kind)) pts[i] = MPOINT{};
  }
}
int CEntity::GetGrip(int, MPOINT*, int*) { return 0; }
void CEntity::MoveGrip(CDisplay*, int, double, double, double) {}
void CEntity::MoveGrips(CDisplay*, const int*, int, double, double, double) {}
void CEntity::Move(CDisplay*, double, double, double) {}
void CEntity::Rotate(CDisplay*, const MPOINT*, double, const MPOINT*) {}
void CEntity::Scale(CDisplay*, const MPOINT*, const MPOINT&) {}
void CEntity::Mirror(CDisplay*, double, double, const MPOINT*) {}

void CEntity::MirrorNormal(double slope, const MPOINT& pn) {
  const MPOINT n = Normal();
  if (std::fabs(n.x - pn.x) <= 1.0 / 64 && std::fabs(n.y - pn.y) <= 1.0 / 64 && std::fabs(n.z - pn.z) <= 1.0 / 64)
    return;
  MPOINT tip = n;
  vdMirrorPointOcs(&tip, slope, 0, pn);
  if (vdNormalize(&tip, 1e-12) != 0) SetNormal(tip.x, tip.y, tip.z);
}
double CEntity::GetDist(const MPOINT&, MPOINT*) { return kVdNoDistance; }

int CEntity::WriteBase(CVecStream* s) const {
  // The modified bit only tells the regeneration what to rebuild; every entity read
  // is rebuilt anyway, so it is stored clear and a drawing saved, opened and saved
  // again keeps its bytes.
  const uint8_t flags = static_cast<uint8_t>(m_flags & ~kEfModified);
  uint8_t bytes[65];
  CVecRecord r(bytes);
  r.Put(m_type);
  r.Put(m_id);
  r.Put(m_layerId);
  r.Put(m_ltypeId);
  r.Put(m_pageId);
  r.Put(m_color);
  r.Put(m_bordColor);
  const Rare& rare = m_rare.Get();
  r.Put(rare.thickness);
  r.Put(rare.normal.x);
  r.Put(rare.normal.y);
  r.Put(rare.normal.z);
  r.Put(rare.ltScale);
  r.Put(flags);
  r.Put(m_lweight);
  r.Put(rare.userData);
  r.Put(m_dynZ);
  r.Put(m_ucsId);
  return s->Write(bytes, r.Size());
}

int CEntity::ReadBase(CVecStream* s, uint32_t v) {
  // The base record's layout is fixed for a file version: it is read in one piece.
  const int32_t size = 16 + 2 + (v >= 622 ? 2 : 0) + 4 + (v >= 648 ? 24 : 12) + 4 + 1 + 2 + 4 + (v >= 642 ? 1 : 0) +
                       (v >= 644 ? 4 : 0);
  uint8_t bytes[64];
  const uint8_t* at = s->Take(size);
  if (!at && !s->Read(bytes, size)) return 0;
  CVecRecord r(at ? at : bytes);
  const uint32_t id = r.Get<uint32_t>();
  r.Get(&m_layerId);
  r.Get(&m_ltypeId);
  r.Get(&m_pageId);
  r.Get(&m_color);
  m_bordColor = v >= 622 ? r.Get<int16_t>() : int16_t{7};
  Rare rare;
  r.Get(&rare.thickness);
  if (v >= 648) {
    r.Get(&rare.normal.x);
    r.Get(&rare.normal.y);
    r.Get(&rare.normal.z);
  } else {
    const float x = r.Get<float>(), y = r.Get<float>(), z = r.Get<float>();
    rare.normal = {x, y, z};
  }
  r.Get(&rare.ltScale);
  r.Get(&m_flags);
  r.Get(&m_lweight);
  r.Get(&rare.userData);
  m_rare.Put(rare);
  m_dynZ = v >= 642 ? r.Get<uint8_t>() : uint8_t{0};
  const uint32_t ucs = v >= 644 ? r.Get<uint32_t>() : 0u;
  m_ucsId = ucs ? ucs : kVdIdStandard;
  m_id = id;
  return 1;
}

void CEntity::CopyLook(const CEntity& src) {
  m_ltypeId = src.m_ltypeId;
  m_pageId = src.m_pageId;
  m_color = src.m_color;
  m_bordColor = src.m_bordColor;
  m_rare.Change([&](Rare& r) {
    const Rare& from = src.m_rare.Get();
    r.thickness = from.thickness;
    r.normal = from.normal;
    r.ltScale = from.ltScale;
  });
  m_lweight = src.m_lweight;
}

void CEntity::AssignBase(const CEntity& src) {
  m_type = src.m_type;
  m_layerId = src.m_layerId;
  CopyLook(src);
  m_flags = src.m_flags;
  StoreUserData(src.UserData());
  m_dynZ = src.m_dynZ;
  m_ucsId = src.m_ucsId;
  m_disp = nullptr;
  m_layer = nullptr;
}

void CEntity::CopyBase(uint32_t new_id, const CEntity& src) {
  AssignBase(src);
  m_id = new_id;
  next = prev = nullptr;
}

int CEntity::GetType() const {
  return (m_type == kEntInsBlock && GetXrefID() != 0) ? static_cast<int>(kEntXrefInsert) : static_cast<int>(m_type);
}

int CEntity::IsMergeable() const {
  int t = m_type;
  return (t >= 1 && t <= 6) || (t >= 10 && t <= 14) || (t >= 76 && t <= 80) || t == 100;
}

int CEntity::IsModified() const {
  if (m_type == kEntInsBlock && vdEngine().blocks_changed) return 1;
  return (m_flags & kEfModified) != 0;
}

void CEntity::GetNormal(double* x, double* y, double* z) const {
  *x = Normal().x;
  *y = Normal().y;
  *z = Normal().z;
}

const MPOINT* CEntity::GetNormalPt() const {
  static MPOINT copy;
  copy = Normal();
  return &copy;
}

void CEntity::GetTypeName(char* buf) const {
  int id = 0;
  int k = GetKind();
  switch (m_type) {
    case 1: id = 28501; break;
    case 2: id = k == 0 ? 28502 : k == 1 ? 28519 : k == 2 ? 28520 : 0; break;
    case 3: id = (k == 1 || k == 2) ? 28503 : k == 3 ? 28517 : k == 4 ? 28518 : 0; break;
    case 4: id = k == 1 ? 28504 : k == 2 ? 28505 : k == 3 ? 28506 : 0; break;
    case 5: id = 28507; break;
    case 6: id = GetXrefID() ? 28521 : 28508; break;
    case 7: id = 28509; break;
    case 8: id = 28510; break;
    case 9: id = 28511; break;
    case 10: id = 28512; break;
    case 11: id = 28513; break;
    case 12: id = 28514; break;
    case 13: id = 28515; break;
    case 14: id = 28516; break;
    case 15: id = 28522; break;
    case 17: id = 28523; break;
    case 76: return;
    case 77: id = 28773; break;
    case 78: id = 28775; break;
    case 80: id = 28780; break;
    case 100: {
      // A custom entity is named by its host (the host text 28529 when it gives none).
      vdCustomEntityTypeName(this, buf);
      return;
    }
    default: break;
  }
  if (id) std::snprintf(buf, 320, "%s", vdLoadString(id));
  else buf[0] = 0;
}

void CEntity::ExtentsOfPoints(const MPOINT* pts, int count, MPOINT* mn, MPOINT* mx) {
  if (count <= 0) return;
  MPOINT lo = pts[0], hi = pts[0];
  for (int i = 1; i < count; ++i) vdGrowExtents(&lo, &hi, pts[i], pts[i]);
  *mn = lo;
  *mx = hi;
}

void CEntity::SetModified(int flag) {
  if (m_flags & kEfInBlock) {
    vdEngine().blocks_changed = true;
    return;
  }
  if (flag) m_flags |= kEfModified;
  else m_flags &= static_cast<uint8_t>(~kEfModified);
}

void CEntity::SetInBlock(int flag) {
  if (flag) m_flags |= kEfInBlock;
  else m_flags &= static_cast<uint8_t>(~kEfInBlock);
}

void CEntity::PutColor(int16_t c) { m_color = c; SetModified(1); }
void CEntity::PutBordColor(int16_t c) { m_bordColor = c; SetModified(1); }
void CEntity::PutLinetypeID(uint32_t id) { m_ltypeId = id; SetModified(1); }
void CEntity::PutLineweight(int16_t w) { m_lweight = w; SetModified(1); }
void CEntity::SetPageID(uint32_t id) { m_pageId = id; SetModified(1); }

static uint8_t PutBit(CEntity* e, uint8_t bit, int flag) {
  uint8_t before = static_cast<uint8_t>(e->m_flags & ~bit);
  if (flag) e->m_flags |= bit;
  else e->m_flags &= static_cast<uint8_t>(~bit);
  e->SetModified(1);
  return before;
}
uint8_t CEntity::PutBorder(int flag) { return PutBit(this, kEfBorder, flag); }
uint8_t CEntity::PutFilled(int flag) { return PutBit(this, kEfFilled, flag); }
uint8_t CEntity::PutHidden(int flag) { return PutBit(this, kEfHidden, flag); }
uint8_t CEntity::PutBlink(int flag) { return PutBit(this, kEfBlink, flag); }

void CEntity::PutDynamicZ(int flag) {
  uint8_t v = flag ? 1 : 0;
  if (v == m_dynZ) return;
  m_dynZ = v;
  SetModified(1);
}

void vdSetEraseHook(uint8_t type, vdEraseHook hook) { vdEngine().erase_hooks[type] = hook; }

void CEntity::Erase() {
  m_flags |= kEfDeleted;
  SetModified(1);
  if (vdEraseHook h = vdEngine().erase_hooks[m_type]) h(this, true);
}

void CEntity::Unerase() {
  m_flags &= static_cast<uint8_t>(~kEfDeleted);
  SetModified(1);
  if (vdEraseHook h = vdEngine().erase_hooks[m_type]) h(this, false);
}

void CEntity::InheritProps(const CEntity& src, bool with_page, bool with_layer, CDrawing* dwg) {
  m_ltypeId = src.m_ltypeId;
  if (with_page) m_pageId = src.m_pageId;
  m_color = src.m_color;
  m_bordColor = src.m_bordColor;
  m_rare = src.m_rare;
  m_ucsId = src.m_ucsId;
  m_flags = src.m_flags;
  m_lweight = src.m_lweight;
  if (with_layer) {
    if (dwg) dwg->MoveEntityToLayer(this, src.m_layerId);
    else m_layerId = src.m_layerId;
  }
  SetModified(1);
}

void vdRegisterEntityType(uint8_t type, vdEntityMaker maker) { vdEngine().entity_makers[type] = maker; }

void vdEnsureEntityTypes() {
  static const bool registered = (vdRegisterCoreEntityTypes(), true);
  (void)registered;
}

CEntity* vdNewEntityOfType(uint8_t type, CDrawing* dwg) {
  vdEnsureEntityTypes();
  return vdNewEntityOfType(type, dwg, vdEngine());
}

void vdSetInsertBlockReader(vdInsertBlockReader reader) { vdEngine().insert_block_reader = reader; }
uint32_t vdInsertBlockID(const CEntity* e) {
  const vdInsertBlockReader read = vdEngine().insert_block_reader;
  return (e && read && (e->m_type == kEntInsBlock)) ? read(e) : 0;
}

void vdSetPropSink(vdPropSink* sink) { vdEngine().prop_sink = sink; }
vdPropSink* vdGetPropSink() { return vdEngine().prop_sink; }

void CEntity::ShowBaseProps(CDrawing* dwg, bool base_only) {
  vdPropSink* w = vdGetPropSink();
  if (w) {
    w->AddHeader(28601);
    w->AddRowInt(201, 28602, m_id, true);
    w->AddRowInt(202, 28617, UserData(), false);
    w->AddRowInt(203, 28603, m_color, false);
    w->AddRowInt(212, 28618, m_bordColor, false);
    w->AddRowInt(204, 28604, m_layerId, false);
    // The layer's description, which the host keeps, when the host keeps descriptions.
    char descr[2048];
    if (auto describe = vdEngine().layer_description; describe && describe(dwg, m_layerId, descr, 0))
      w->AddTextRow(214, 40042, descr, false);
    w->AddRowInt(205, 28605, m_ltypeId, false);
    w->AddRowDouble(206, 28606, LtScale(), false);
    w->AddRowDouble(207, 28607, m_lweight, false);
    w->SetRowMode(212, true);
    w->AddRowInt(213, 28774, m_dynZ, false);
  }
  if (!base_only) ShowProps(dwg);
}

int CEntity::SetBaseProp(CDrawing* dwg, int id, const char* text) {
  vdPropSink* w = vdGetPropSink();
  const char* t = text ? text : "";
  long v = std::strtol(t, nullptr, 10);
  switch (id) {
    case 202:
      StoreUserData(static_cast<int32_t>(v));
      if (w) w->SetRowInt(202, UserData());
      return 1;
    case 203: PutColor(static_cast<int16_t>(v)); return 1;
    case 204: {
      if (!dwg || !dwg->MoveEntityToLayer(this, static_cast<uint32_t>(v))) return 0;
      SetModified(1);
      // The description row follows the entity to its new layer.
      char descr[2048];
      auto describe = vdEngine().layer_description;
      if (w && describe && describe(dwg, m_layerId, descr, 0)) w->SetRowText(214, descr);
      return 1;
    }
    case 205: PutLinetypeID(static_cast<uint32_t>(v)); return 1;
    case 206: {
      double s = std::strtod(t, nullptr);
      if (s >= 1e-4 && s <= 1000) {
        StoreLtScale(static_cast<float>(s));
        SetModified(1);
      }
      if (w) w->SetRowDouble(206, LtScale());
      return 1;
    }
    case 207: PutLineweight(static_cast<int16_t>(v)); return 1;
    case 212: PutBordColor(static_cast<int16_t>(v)); return 1;
    case 213: PutDynamicZ(v != 0); return 1;
    case 214: {
      // The description is the host's record of the layer, not the entity's: a
      // changed text goes to the host and the entity stays as it was.
      char descr[2048];
      auto describe = vdEngine().layer_description;
      if (!describe || !describe(dwg, m_layerId, descr, 0) || std::strcmp(descr, t) == 0) return 0;
      std::snprintf(descr, sizeof descr, "%s", t);
      if (describe(dwg, m_layerId, descr, 1) && w) w->SetRowText(214, descr);
      return 0;
    }
    default: return SetProp(dwg, id, text);
  }
}


MPOINT vdToScreen(const MPOINT& p) {
  return (vdEngine().model_to_screen && vdEngine().active_editor) ? vdEngine().model_to_screen(vdEngine().active_editor, p) : p;
}
MPOINT vdToModel(const MPOINT& p) {
  return (vdEngine().screen_to_model && vdEngine().active_editor) ? vdEngine().screen_to_model(vdEngine().active_editor, p) : p;
}
