#include "db/vec_stream.h"

#include "db/text_convert.h"
#include "db/engine_context.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kBufSize = CVecStream::kBufSize;

// Up to n bytes at offset; fewer only at the file's end or on a failed read.
size_t ReadAt(int fd, uint8_t* out, size_t n, int64_t offset) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = pread(fd, out + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

// n bytes at offset; false (errno the system's reason) when they could not all be written.
bool WriteAt(int fd, const uint8_t* in, size_t n, int64_t offset) {
  size_t put = 0;
  while (put < n) {
    const ssize_t k = pwrite(fd, in + put, n - put, static_cast<off_t>(offset + static_cast<int64_t>(put)));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = EIO;
      return false;
    }
    put += static_cast<size_t>(k);
  }
  return true;
}
}  // namespace

// (Named, as the stream's read-ahead holds these buffers.)
namespace vec_stream_buffers {
constexpr size_t kBufSize = CVecStream::kBufSize;

// Read-ahead buffers kept between streams: a drawing opened after another reads
// through memory the program already has, instead of fresh pages that the system
// would clear again for each file. The kept ones are cut from one region on huge
// pages where the system offers them (a first open then takes four page faults
// for the ring instead of two thousand); more, for streams read at the same time,
// come from the heap.
class BufferShelf;
BufferShelf& Shelf();
struct ShelfDelete {
  void operator()(uint8_t* p) const noexcept;
};
using ShelfBuffer = std::unique_ptr<uint8_t[], ShelfDelete>;

class BufferShelf {
 public:
  static constexpr size_t kKept = 32;
  ShelfBuffer Take() {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      if (!m_spare.empty()) {
        ShelfBuffer b = std::move(m_spare.back());
        m_spare.pop_back();
        return b;
      }
      if (m_carved < kKept && (m_region.load(std::memory_order_relaxed) || MakeRegion()))
        return ShelfBuffer(m_region.load(std::memory_order_relaxed) + kBufSize * m_carved++);
    }
    return ShelfBuffer(new uint8_t[kBufSize]);
  }
  void Give(ShelfBuffer b) {
    if (!b) return;
    std::lock_guard<std::mutex> lock(m_mu);
    // Buffers of the region are always kept (there are never more than kKept).
    if (Holds(b.get()) || m_spare.size() < kKept) m_spare.push_back(std::move(b));
  }
  bool Holds(const uint8_t* p) const {
    const uint8_t* r = m_region.load(std::memory_order_acquire);
    return r && p >= r && p < r + kKept * kBufSize;
  }

 private:
  // The region of the kept buffers, on a 2 MiB boundary; false where the system
  // has none to give (the buffers then come from the heap).
  bool MakeRegion() {
    constexpr size_t kHuge = 2 << 20, kSize = kKept * kBufSize;
    void* p = mmap(nullptr, kSize + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      m_carved = kKept;  // not asked again
      return false;
    }
    auto* raw = static_cast<uint8_t*>(p);
    uint8_t* start = raw + (kHuge - reinterpret_cast<std::uintptr_t>(raw) % kHuge) % kHuge;
    if (start > raw) munmap(raw, static_cast<size_t>(start - raw));
    if (start + kSize < raw + kSize + kHuge) munmap(start + kSize, static_cast<size_t>(raw + kSize + kHuge - (start + kSize)));
    madvise(start, kSize, MADV_HUGEPAGE);
    m_region.store(start, std::memory_order_release);
    return true;
  }

  std::mutex m_mu;
  std::vector<ShelfBuffer> m_spare;
  std::atomic<uint8_t*> m_region{nullptr};
  size_t m_carved = 0;
};

// Never destroyed: a stream may end while static objects are torn down.
BufferShelf& Shelf() {
  static BufferShelf* shelf = new BufferShelf;
  return *shelf;
}

void ShelfDelete::operator()(uint8_t* p) const noexcept {
  if (!Shelf().Holds(p)) delete[] p;
}
}  // namespace vec_stream_buffers

using vec_stream_buffers::Shelf;
using vec_stream_buffers::ShelfBuffer;

// The blocks of a large file after the first, numbered from 0 at base. A thread
// of its own reads them ahead into a ring of buffers (8 MiB: small enough to stay
// in the shared cache, and deep enough that the thread gets well ahead while it
// runs) while the stream decodes. The stream never waits for it: a block that the
// thread has not finished is read by the stream itself, so on a busy machine,
// where the thread may not run for a while, the open costs at most what it costs
// without one. Each block has one reader (whoever claims it first);
// a slot is filled again only after the stream is done with the block it held.
struct CVecStream::ReadAhead {
  static constexpr int64_t kRing = 32;
  int fd = -1;
  int64_t base = 0, blocks = 0;
  struct Slot {
    ShelfBuffer buf;  // kBufSize bytes, from the shelf
    size_t len = 0;
    std::atomic<int64_t> ready{-1};  // the block the buffer holds
  };
  Slot slots[kRing];
  std::atomic<int64_t> claimed{0};   // blocks below have a reader
  std::atomic<int64_t> consumed{0};  // blocks below are done with
  std::atomic<bool> stop{false};
  int64_t next = 0;                  // the stream's next block
  std::thread worker;

  ~ReadAhead() {
    for (Slot& s : slots) Shelf().Give(std::move(s.buf));
  }

  void Run() {
    while (!stop.load(std::memory_order_acquire)) {
      int64_t k = claimed.load(std::memory_order_acquire);
      if (k >= blocks) break;
      const int64_t c = consumed.load(std::memory_order_acquire);
      if (k >= c + kRing) {
        consumed.wait(c, std::memory_order_acquire);  // the ring is full
        continue;
      }
      if (!claimed.compare_exchange_weak(k, k + 1, std::memory_order_acq_rel)) continue;
      Slot& s = slots[k % kRing];
      s.len = ReadAt(fd, s.buf.get(), kBufSize, base + k * static_cast<int64_t>(kBufSize));
      s.ready.store(k, std::memory_order_release);
    }
  }
};

// The blocks of a regular file being written, from its second on: a thread of
// its own hands them to the system, each at its place in the file, while the
// stream encodes the next ones, so that a save costs about what the system takes
// to write the bytes, not that and the encoding one after the other. The stream
// never waits for it: when kDepth blocks are already waiting (the thread is behind,
// or does not get to run on a busy machine), the stream writes its block itself.
// The first failed write ends the writing; the failure (with its errno) reaches
// the stream at its next hand-off, drain or flush.
struct CVecStream::WriteBehind {
  static constexpr size_t kDepth = 4;
  struct Block {
    std::vector<uint8_t> bytes;  // kBufSize long
    size_t len = 0;
    int64_t at = 0;
  };
  int fd = -1;
  std::mutex mu;
  std::condition_variable work, done;
  std::deque<Block> queue;  // handed over, not yet written
  std::vector<std::vector<uint8_t>> spare;
  size_t made = 0;  // buffers made for the queue (at most kDepth)
  bool writing = false, stop = false, failed = false;
  int error = 0;
  std::thread worker;

  void Fail(int reason) {
    if (failed) return;
    failed = true;
    error = reason ? reason : EIO;
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      work.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      Block b = std::move(queue.front());
      queue.pop_front();
      writing = true;
      const bool skip = failed;
      lock.unlock();
      const bool ok = skip || WriteAt(fd, b.bytes.data(), b.len, b.at);
      const int reason = errno;
      lock.lock();
      writing = false;
      if (!ok) Fail(reason);
      spare.push_back(std::move(b.bytes));
      done.notify_all();
    }
  }
};

CVecStream::CVecStream() { m_name[0] = 0; }
CVecStream::~CVecStream() {
  StopReadAhead();
  StopWriteBehind();
}

bool CVecStream::DrainWrites() {
  if (!m_behind) return true;
  WriteBehind& w = *m_behind;
  std::unique_lock<std::mutex> lock(w.mu);
  w.done.wait(lock, [&] { return w.queue.empty() && !w.writing; });
  if (w.failed) {
    m_writeFailed = true;
    errno = w.error;
  }
  return !m_writeFailed;
}

void CVecStream::StopWriteBehind() {
  if (!m_behind) return;
  DrainWrites();
  {
    std::lock_guard<std::mutex> lock(m_behind->mu);
    m_behind->stop = true;
  }
  m_behind->work.notify_all();
  if (m_behind->worker.joinable()) m_behind->worker.join();
  m_behind.reset();
}

bool CVecStream::WriteBuffered() {
  if (m_writeFailed) return false;
  if (!m_bufLen) return true;
  const int64_t at = static_cast<int64_t>(m_position) - static_cast<int64_t>(m_bufLen);
  if (!m_behind && m_blocksWritten >= 1) {
    // Only a regular file takes its blocks at their places; the bytes the stream
    // wrote through its handle are handed to the system first.
    struct stat st;
    if (std::fflush(m_file) != 0) {
      m_writeFailed = true;
      return false;
    }
    if (fstat(fileno(m_file), &st) == 0 && S_ISREG(st.st_mode)) {
      auto w = std::make_unique<WriteBehind>();
      w->fd = fileno(m_file);
      try {
        w->worker = std::thread([p = w.get()] { p->Run(); });
        m_behind = std::move(w);
      } catch (const std::system_error&) {
        // No thread to be had: the file is written in turn, as without one.
      }
    }
    if (!m_behind) m_blocksWritten = -1;  // not asked again
  }
  if (!m_behind) {
    if (std::fwrite(m_buf.data(), 1, m_bufLen, m_file) != m_bufLen) {
      m_writeFailed = true;
      return false;
    }
    m_bufLen = 0;
    if (m_blocksWritten >= 0) ++m_blocksWritten;
    return true;
  }
  WriteBehind& w = *m_behind;
  std::vector<uint8_t> next;
  bool handed = false;
  {
    std::lock_guard<std::mutex> lock(w.mu);
    if (w.failed) {
      m_writeFailed = true;
      errno = w.error;
      return false;
    }
    if (!w.spare.empty() || w.made < WriteBehind::kDepth) {
      if (!w.spare.empty()) {
        next = std::move(w.spare.back());
        w.spare.pop_back();
      } else {
        ++w.made;
      }
      w.queue.push_back({std::move(m_buf), m_bufLen, at});
      handed = true;
    }
  }
  if (handed) {
    w.work.notify_one();
    if (next.size() != kBufSize) next.resize(kBufSize);
    m_buf = std::move(next);
    m_rd = m_buf.data();
  } else if (!WriteAt(w.fd, m_buf.data(), m_bufLen, at)) {
    m_writeFailed = true;
    return false;
  }
  m_bufLen = 0;
  return true;
}

void CVecStream::StopReadAhead() {
  if (!m_ahead) return;
  m_ahead->stop.store(true, std::memory_order_release);
  m_ahead->consumed.fetch_add(ReadAhead::kRing + 1, std::memory_order_acq_rel);
  m_ahead->consumed.notify_all();
  if (m_ahead->worker.joinable()) m_ahead->worker.join();
  m_ahead.reset();
}

bool CVecStream::Refill() {
  m_bufPos = 0;
  m_rd = m_buf.data();
  if (!m_ahead) {
    m_bufLen = std::fread(m_buf.data(), 1, kBufSize, m_file);
    m_fetched += static_cast<int64_t>(m_bufLen);
    const int64_t left = m_fileSize - m_fetched;
    // A file of more than two more blocks is read ahead from here on.
    if (m_bufLen == kBufSize && left > static_cast<int64_t>(2 * kBufSize)) {
      auto a = std::make_unique<ReadAhead>();
      a->fd = fileno(m_file);
      a->base = m_fetched;
      a->blocks = (left + static_cast<int64_t>(kBufSize) - 1) / static_cast<int64_t>(kBufSize);
      for (ReadAhead::Slot& s : a->slots) s.buf = Shelf().Take();
      try {
        a->worker = std::thread([r = a.get()] { r->Run(); });
        m_ahead = std::move(a);
      } catch (const std::system_error&) {
        // No thread to be had: the file is read in turn, as without one.
      }
    }
    return m_bufLen > 0;
  }
  ReadAhead& a = *m_ahead;
  const int64_t k = a.next;
  if (k >= a.blocks) {
    m_bufLen = 0;
    return false;
  }
  // Done with the block before: its slot may be filled again. The thread waits only
  // while the ring is full, and is woken once half of it is free again: it then
  // reads several blocks for each time it is woken instead of one.
  a.consumed.store(k, std::memory_order_release);
  int64_t c = a.claimed.load(std::memory_order_acquire);
  if (c - k <= ReadAhead::kRing / 2) a.consumed.notify_one();
  const bool mine = k >= c && a.claimed.compare_exchange_strong(c, k + 1, std::memory_order_acq_rel);
  ReadAhead::Slot& s = a.slots[k % ReadAhead::kRing];
  if (!mine && s.ready.load(std::memory_order_acquire) == k) {
    m_rd = s.buf.get();
    m_bufLen = s.len;
  } else {
    m_bufLen = ReadAt(a.fd, m_buf.data(), kBufSize, a.base + k * static_cast<int64_t>(kBufSize));
  }
  // A short block is the file's end (or a failed read, which ends it too).
  a.next = m_bufLen == kBufSize ? k + 1 : a.blocks;
  return m_bufLen > 0;
}

int CVecStream::Open(const char* path, bool for_writing) {
  StopReadAhead();
  StopWriteBehind();
  m_blocksWritten = 0;
  m_block = m_cursor = nullptr;
  m_position = 0;
  m_blockSize = 0;
  reader_notes = 0;
  m_fileSize = -1;
  m_file = path ? std::fopen(path, for_writing ? "wb" : "rb") : nullptr;
  m_writing = for_writing;
  m_writeFailed = false;
  m_bufPos = m_bufLen = 0;
  m_fetched = 0;
  m_buf.resize(m_file ? kBufSize : 0);
  m_rd = m_buf.data();
  if (!m_file) {
    m_name[0] = 0;
    return 0;
  }
  std::snprintf(m_name, sizeof m_name, "%s", path);
  if (!for_writing) {
    struct stat st;
    if (fstat(fileno(m_file), &st) == 0) m_fileSize = st.st_size;
  }
  return 1;
}

int CVecStream::OpenMemory(void* block, int32_t length) {
  StopReadAhead();
  StopWriteBehind();
  m_file = nullptr;
  m_block = m_cursor = static_cast<uint8_t*>(block);
  m_position = 0;
  m_blockSize = length;
  reader_notes = 0;
  m_fileSize = -1;
  if (length <= 0) {
    m_name[0] = 0;
    m_block = m_cursor = nullptr;
    return 0;
  }
  std::strcpy(m_name, "Memory");
  return 1;
}

int CVecStream::Flush() {
  if (!m_file || !m_writing) return 1;
  // A failure of the writing thread keeps its errno: nothing is written after it.
  // Its blocks went to their places: the handle's own writes go on after them.
  if (m_behind && DrainWrites() &&
      fseeko(m_file, static_cast<off_t>(m_position) - static_cast<off_t>(m_bufLen), SEEK_SET) != 0)
    m_writeFailed = true;
  if (m_bufLen && !m_writeFailed && std::fwrite(m_buf.data(), 1, m_bufLen, m_file) != m_bufLen)
    m_writeFailed = true;
  m_bufLen = 0;
  if (std::fflush(m_file) != 0) m_writeFailed = true;
  return m_writeFailed ? 0 : 1;
}

int32_t CVecStream::Close() {
  if (m_file) {
    StopReadAhead();
    Flush();
    StopWriteBehind();
    std::fclose(m_file);
    m_buf.clear();
    m_buf.shrink_to_fit();
    m_rd = nullptr;
    m_file = nullptr;
  }
  reader_notes = 0;
  m_position += 16;
  return m_position;
}

int64_t CVecStream::Remaining() const {
  if (m_file) return m_fileSize < 0 ? -1 : m_fileSize - m_position;
  if (m_cursor) return static_cast<int64_t>(m_blockSize) - m_position;
  return -1;
}

int CVecStream::ReadSlow(void* buf, int32_t len) {
  if (len == 0) return 1;
  if (len < 0) return 0;
  if (m_file) {
    auto* out = static_cast<uint8_t*>(buf);
    size_t want = static_cast<size_t>(len);
    while (want) {
      if (m_bufPos == m_bufLen) {
        if (want >= kBufSize && !m_ahead) {  // large blocks go straight through
          const size_t got = std::fread(out, 1, want, m_file);
          m_fetched += static_cast<int64_t>(got);
          if (got != want) return 0;
          break;
        }
        if (!Refill()) return 0;
      }
      size_t k = std::min(want, m_bufLen - m_bufPos);
      std::memcpy(out, m_rd + m_bufPos, k);
      m_bufPos += k;
      out += k;
      want -= k;
    }
    m_position += len;
    return 1;
  }
  if (!m_cursor) {
    m_position += len;
    return 0;
  }
  // A memory image is read only within the length its owner gave.
  if (static_cast<int64_t>(m_position) + len > m_blockSize) {
    m_position += len;
    return 0;
  }
  std::memcpy(buf, m_cursor, static_cast<size_t>(len));
  m_cursor += len;
  m_position += len;
  return 1;
}

int CVecStream::WriteSlow(const void* data, int32_t len) {
  if (len == 0) return 1;
  if (len < 0) return 0;
  if (m_file) {
    if (m_writeFailed) return 0;
    size_t n = static_cast<size_t>(len);
    if (m_bufLen + n > kBufSize) {
      if (n >= kBufSize) {
        // A large block goes straight to the file, after everything before it.
        if (!Flush()) return 0;
        if (std::fwrite(data, 1, n, m_file) != n) return m_writeFailed = true, 0;
        m_position += len;
        return 1;
      }
      if (!WriteBuffered()) return 0;
    }
    std::memcpy(m_buf.data() + m_bufLen, data, n);
    m_bufLen += n;
    m_position += len;
    return 1;
  }
  m_position += len;
  if (!m_cursor) return 1;  // counting stream
  if (m_position >= m_blockSize) return 0;
  std::memcpy(m_cursor, data, static_cast<size_t>(len));
  m_cursor += len;
  return 1;
}

int CVecStream::PatchU32(int32_t position, uint32_t v) {
  uint8_t b[4];
  lumetra::base::StoreLE(b, v);
  if (position < 0 || static_cast<int64_t>(position) + 4 > m_position) return 0;
  if (m_file) {
    if (!m_writing || m_writeFailed) return 0;
    const int64_t buffered_from = static_cast<int64_t>(m_position) - static_cast<int64_t>(m_bufLen);
    if (position >= buffered_from) {
      std::memcpy(m_buf.data() + (position - buffered_from), b, 4);
      return 1;
    }
    // Already handed on: written in place once the system has it, the file's end unmoved.
    if (!DrainWrites() || std::fflush(m_file) != 0 || pwrite(fileno(m_file), b, 4, position) != 4) {
      m_writeFailed = true;
      return 0;
    }
    return 1;
  }
  if (!m_block) return 1;  // counting stream
  std::memcpy(m_block + position, b, 4);
  return 1;
}

int CVecStream::Skip(int32_t n) {
  uint8_t tmp[256];
  while (n > 0) {
    int32_t k = n > 256 ? 256 : n;
    if (!Read(tmp, k)) return 0;
    n -= k;
  }
  return 1;
}

int CVecStream::WriteZeros(int32_t n) {
  static const uint8_t zeros[256] = {};
  while (n > 0) {
    int32_t k = n > 256 ? 256 : n;
    if (!Write(zeros, k)) return 0;
    n -= k;
  }
  return 1;
}

int CVecStream::WriteString(const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (!WriteU16(static_cast<uint16_t>(n & 0xFFFF))) return 0;
  return Write(text, static_cast<int32_t>(n & 0xFFFF));
}

int CVecStream::WriteStringW(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  n &= 0xFFFF;
  if (!WriteU16(static_cast<uint16_t>(n))) return 0;
  for (size_t i = 0; i < n; ++i)
    if (!WriteU16(static_cast<uint16_t>(text[i]))) return 0;
  return 1;
}

int CVecStream::ReadString(char* buf, int32_t capacity) {
  if (capacity <= 0) return 0;
  uint16_t n;
  if (IsCounting() || !ReadU16(&n)) return 0;
  std::memset(buf, 0, static_cast<size_t>(capacity));
  if (n < capacity) {
    if (!Read(buf, n)) return 0;
  } else {
    if (!m_file) return 0;
    // A stored text at or over the capacity: accepted when its text up to the first
    // zero byte is not longer than the capacity; the whole stored string is consumed.
    std::string tmp(n, '\0');
    if (!Read(tmp.data(), n)) return 0;
    size_t m = std::strlen(tmp.c_str());
    if (m > static_cast<size_t>(capacity)) return 0;
    std::memcpy(buf, tmp.data(), m < static_cast<size_t>(capacity) ? m : static_cast<size_t>(capacity) - 1);
  }
  buf[capacity - 1] = 0;
  ToUtf8(buf, capacity);
  return 1;
}

// Narrow texts of drawing files are UTF-8 from the current version on. Files of
// older versions, and current ones written by Windows programs, hold 8-bit text of
// a Windows code page: such a file names none, so it is read as Windows-1252.
void CVecStream::ToUtf8(char* buf, int32_t capacity) {
  size_t n = std::strlen(buf);
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; ++i) ascii = static_cast<unsigned char>(buf[i]) < 0x80;
  if (ascii) return;
  const std::string_view raw(buf, n);
  if (vdEngine().file_version >= kVdCurrentVersion && vdtext::IsUtf8(raw)) return;
  const std::string u = vdtext::Cp1252ToUtf8(raw);
  const size_t k = vdtext::Utf8Prefix(u, static_cast<size_t>(capacity) - 1);
  std::memset(buf, 0, static_cast<size_t>(capacity));
  std::memcpy(buf, u.data(), k);
}

int CVecStream::ReadStringW(char16_t* buf, int32_t capacity) {
  if (capacity <= 0) return 0;
  uint16_t n;
  if (IsCounting() || !ReadU16(&n)) return 0;
  std::memset(buf, 0, sizeof(char16_t) * static_cast<size_t>(capacity));
  if (n >= capacity && !m_file) return 0;
  // A stored text at or over the capacity is accepted, as a narrow one is, when
  // its text up to the first zero character is not longer than the capacity.
  size_t measured = 0;
  bool ended = false;
  for (int32_t i = 0; i < n; ++i) {
    uint16_t c;
    if (!ReadU16(&c)) return 0;
    if (c == 0) ended = true;
    if (ended) continue;
    if (i < capacity - 1) buf[i] = static_cast<char16_t>(c);
    ++measured;
  }
  if (measured > static_cast<size_t>(capacity)) return 0;
  buf[capacity - 1] = 0;
  return 1;
}
