// CVecStream: the byte stream of drawing files, memory images and record payloads.
// All numbers are serialised explicitly little-endian; strings carry a u16 length.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_reader.h"

class CVecStream {
 public:
  CVecStream();
  ~CVecStream();  // does not close the file (call Close)
  CVecStream(const CVecStream&) = delete;
  CVecStream& operator=(const CVecStream&) = delete;

  // Opens a file in binary mode; 1 on success, 0 (name emptied) on failure.
  int Open(const char* path, bool for_writing);
  // A memory stream over block[0..length); a null block with length > 0 counts bytes only.
  // Reads never pass length; writes fail when the position reaches length.
  int OpenMemory(void* block, int32_t length);
  // Closes a file stream; returns position + 16 (the size a memory save reports).
  int32_t Close();
  // Hands buffered bytes of a file being written to the system; 0 when that fails
  // (writers call it before Close to learn whether the file is complete).
  int Flush();

  // Reads and writes that fit the stream's buffer (or memory block) are served
  // inline; records are read and written field by field.
  int Read(void* buf, int32_t len) {
    if (len > 0 && m_file && !m_writing && m_bufLen - m_bufPos >= static_cast<size_t>(len)) {
      std::memcpy(buf, m_rd + m_bufPos, static_cast<size_t>(len));
      m_bufPos += static_cast<size_t>(len);
      m_position += len;
      return 1;
    }
    return ReadSlow(buf, len);
  }
  // The next len bytes where the stream holds them in one piece, to be decoded in
  // place; null where it does not (then Read them into an array of the caller's).
  // The position moves past the bytes only when they are given.
  const uint8_t* Take(int32_t len) {
    const uint8_t* p = nullptr;
    if (len <= 0) return nullptr;
    if (m_file) {
      if (m_writing || m_bufLen - m_bufPos < static_cast<size_t>(len)) return nullptr;
      p = m_rd + m_bufPos;
      m_bufPos += static_cast<size_t>(len);
    } else {
      if (!m_cursor || static_cast<int64_t>(m_position) + len > m_blockSize) return nullptr;
      p = m_cursor;
      m_cursor += len;
    }
    m_position += len;
    return p;
  }
  int Write(const void* data, int32_t len) {
    if (len > 0 && m_file && m_writing && !m_writeFailed && m_bufLen + static_cast<size_t>(len) <= kBufSize) {
      std::memcpy(m_buf.data() + m_bufLen, data, static_cast<size_t>(len));
      m_bufLen += static_cast<size_t>(len);
      m_position += len;
      return 1;
    }
    return WriteSlow(data, len);
  }
  int WriteString(const char* text);
  int WriteStringW(const char16_t* text);
  // Reads a counted string into buf[capacity]; the last byte is always zero. Texts
  // are UTF-8; 8-bit text of older files is decoded (see ToUtf8).
  int ReadString(char* buf, int32_t capacity);
  int ReadStringW(char16_t* buf, int32_t capacity);

  // Little-endian scalar helpers; each returns 1 or 0 like Read/Write.
  int WriteU8(uint8_t v) { return Write(&v, 1); }
  int WriteU16(uint16_t v) { return PutLE(v); }
  int WriteU32(uint32_t v) { return PutLE(v); }
  int WriteI16(int16_t v) { return WriteU16(static_cast<uint16_t>(v)); }
  int WriteI32(int32_t v) { return WriteU32(static_cast<uint32_t>(v)); }
  int WriteF32(float v) { return PutLE(std::bit_cast<uint32_t>(v)); }
  int WriteF64(double v) { return PutLE(std::bit_cast<uint64_t>(v)); }
  int WriteZeros(int32_t n);
  // Overwrites the u32 written earlier at position (a count known only once what it
  // counts has been written); 1 on success, and on a counting stream.
  int PatchU32(int32_t position, uint32_t v);
  int ReadU8(uint8_t* v) { return Read(v, 1); }
  int ReadU16(uint16_t* v) { return GetLE(v); }
  int ReadU32(uint32_t* v) { return GetLE(v); }
  int ReadI16(int16_t* v) { return GetLE(v); }
  int ReadI32(int32_t* v) { return GetLE(v); }
  int ReadF32(float* v) {
    uint32_t u;
    if (!GetLE(&u)) return 0;
    *v = std::bit_cast<float>(u);
    return 1;
  }
  int ReadF64(double* v) {
    uint64_t u;
    if (!GetLE(&u)) return 0;
    *v = std::bit_cast<double>(u);
    return 1;
  }
  int Skip(int32_t n);

  const char* GetName() const { return m_name; }
  int32_t GetPosition() const { return m_position; }
  bool IsFile() const { return m_file != nullptr; }
  bool IsCounting() const { return m_file == nullptr && m_cursor == nullptr; }
  // Bytes left before the end of a memory block or file (-1 when unknown).
  int64_t Remaining() const;

  int32_t reader_notes = 0;  // bit 0: a pre-631 hatch was read
  // A drawing's entity total: where its settings hold it, and what the layer
  // records have written since.
  int32_t entity_total_at = -1;
  uint32_t entities_written = 0;

  static constexpr size_t kBufSize = 1 << 18;

 private:
  struct ReadAhead;
  struct WriteBehind;
  static void ToUtf8(char* buf, int32_t capacity);
  int ReadSlow(void* buf, int32_t len);
  // The next block of a file being read; false at its end.
  bool Refill();
  void StopReadAhead();
  int WriteSlow(const void* data, int32_t len);
  // The buffered bytes of a file being written go to the file: from the second
  // block on through a thread of its own (see WriteBehind), before that in turn.
  bool WriteBuffered();
  // Waits until the writing thread has written every block handed to it; false
  // (errno its reason) when a write failed.
  bool DrainWrites();
  void StopWriteBehind();
  template <class T>
  int PutLE(T v) {
    uint8_t b[sizeof(T)];
    lumetra::base::StoreLE(b, v);
    return Write(b, sizeof(T));
  }
  template <class T>
  int GetLE(T* v) {
    uint8_t b[sizeof(T)];
    if (!Read(b, sizeof(T))) return 0;
    *v = lumetra::base::LoadLE<T>(b);
    return 1;
  }

  char m_name[256];
  FILE* m_file = nullptr;
  uint8_t* m_block = nullptr;
  uint8_t* m_cursor = nullptr;
  int32_t m_position = 0;
  int32_t m_blockSize = 0;
  int64_t m_fileSize = -1;
  // File streams move data through a buffer of their own in large blocks: records
  // are read and written field by field. m_rd is the block being read: the
  // stream's buffer, or one that a thread of its own read ahead.
  std::vector<uint8_t> m_buf;
  const uint8_t* m_rd = nullptr;
  size_t m_bufPos = 0, m_bufLen = 0;
  int64_t m_fetched = 0;  // bytes taken from the file through m_file
  std::unique_ptr<ReadAhead> m_ahead;
  std::unique_ptr<WriteBehind> m_behind;
  // Blocks of a file being written handed on in turn; -1 once it is known that its
  // blocks cannot go through the writing thread.
  int64_t m_blocksWritten = 0;
  bool m_writing = false;
  bool m_writeFailed = false;
};

// A record of fixed layout packed into (or unpacked from) a caller's array, which
// then moves through the stream in one Read or Write instead of field by field.
// The caller sizes the array for the fields it puts or gets.
class CVecRecord {
 public:
  explicit CVecRecord(uint8_t* bytes) : m_begin(bytes), m_p(bytes) {}
  // Over bytes that are only read (Get only).
  explicit CVecRecord(const uint8_t* bytes) : CVecRecord(const_cast<uint8_t*>(bytes)) {}
  template <class T>
  void Put(T v) {
    lumetra::base::StoreLE(m_p, v);
    m_p += sizeof(T);
  }
  template <class T>
  T Get() {
    T v = lumetra::base::LoadLE<T>(m_p);
    m_p += sizeof(T);
    return v;
  }
  template <class T>
  void Get(T* v) {
    *v = Get<T>();
  }
  int32_t Size() const { return static_cast<int32_t>(m_p - m_begin); }

 private:
  uint8_t* m_begin;
  uint8_t* m_p;
};
