#include "db/vec_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("vecstream_") + name)).string();
}

// A temporary file of size bytes of a pattern (the multiplier picks it); its
// path, empty when it could not be written.
std::string PatternFile(const char* name, size_t size, uint32_t mul, std::vector<uint8_t>* bytes) {
  bytes->resize(size);
  for (size_t i = 0; i < size; ++i) (*bytes)[i] = static_cast<uint8_t>((i * mul) >> 11);
  const std::string path = TempPath((name + std::to_string(getpid())).c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(bytes->data(), 1, size, f) == size;
  if (f && std::fclose(f) != 0) return {};
  return ok ? path : std::string();
}

TEST(VecStream, MemoryAndCountingModes) {
  CVecStream s;
  EXPECT_EQ(0, s.OpenMemory(nullptr, 0));
  EXPECT_STREQ("", s.GetName());

  ASSERT_EQ(1, s.OpenMemory(nullptr, 1));  // counting stream
  EXPECT_EQ(1, s.Write("abcdef", 6));
  EXPECT_EQ(1, s.WriteString("xy"));
  EXPECT_EQ(1, s.Read(nullptr, 0));
  char c;
  EXPECT_EQ(0, s.Read(&c, 1));
  EXPECT_EQ(6 + 4 + 1 + 16, s.Close());
}

TEST(VecStream, WriteThatReachesTheBlockSizeFails) {
  std::vector<uint8_t> block(8);
  CVecStream s;
  ASSERT_EQ(1, s.OpenMemory(block.data(), 8));
  EXPECT_EQ(1, s.Write("1234567", 7));
  EXPECT_EQ(0, s.Write("8", 1));
}

TEST(VecStream, MemoryReadsStopAtTheEndOfTheImage) {
  std::vector<uint8_t> block = {1, 2, 3};
  CVecStream s;
  ASSERT_EQ(1, s.OpenMemory(block.data(), 3));
  uint32_t v;
  EXPECT_EQ(0, s.ReadU32(&v));
}

TEST(VecStream, EmptyStringIsTwoZeroBytes) {
  std::vector<uint8_t> block(16, 0xAA);
  CVecStream s;
  ASSERT_EQ(1, s.OpenMemory(block.data(), 16));
  ASSERT_EQ(1, s.WriteString(""));
  EXPECT_EQ(2, s.GetPosition());
  EXPECT_EQ(0, block[0]);
  EXPECT_EQ(0, block[1]);
  EXPECT_EQ(0xAA, block[2]);
  CVecStream r;
  r.OpenMemory(block.data(), 16);
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  ASSERT_EQ(1, r.ReadString(buf, 8));
  for (char ch : buf) EXPECT_EQ(0, ch);
}

TEST(VecStream, StringsAtTheCapacity) {
  // Narrow and wide texts read with a capacity of 128: from a file a stored text
  // up to the capacity keeps its first 127 characters, a longer one fails; from
  // memory a text at the capacity fails.
  struct Case {
    size_t length;
    bool wide, file;
    int ok;
    size_t kept;
  } cases[] = {{127, false, true, 1, 127},  {128, false, true, 1, 127}, {127, false, false, 1, 127},
               {128, false, false, 0, 0},   {200, false, true, 0, 0},   {127, true, true, 1, 127},
               {128, true, true, 1, 127},   {127, true, false, 1, 127}, {128, true, false, 0, 0},
               {200, true, true, 0, 0}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.length) + (c.wide ? " wide" : " narrow") + (c.file ? " file" : " memory");
    std::vector<uint8_t> image(1024);
    CVecStream w;
    w.OpenMemory(image.data(), 1024);
    if (c.wide) w.WriteStringW(std::u16string(c.length, u'\u00e8').c_str());
    else w.WriteString(std::string(c.length, 'b').c_str());
    w.WriteU8(0x5A);
    int32_t len = w.GetPosition();
    CVecStream r;
    std::string path = TempPath("cap");
    if (c.file) {
      FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(image.data(), 1, static_cast<size_t>(len), f);
      std::fclose(f);
      ASSERT_EQ(1, r.Open(path.c_str(), false));
    } else {
      r.OpenMemory(image.data(), len);
    }
    char buf[128];
    char16_t wbuf[128];
    const int got = c.wide ? r.ReadStringW(wbuf, 128) : r.ReadString(buf, 128);
    EXPECT_EQ(c.ok, got) << what;
    if (c.ok && got) {
      EXPECT_EQ(c.kept, c.wide ? std::u16string(wbuf).size() : std::strlen(buf)) << what;
      uint8_t next = 0;
      EXPECT_EQ(1, r.ReadU8(&next)) << what;  // the whole stored text was consumed
      EXPECT_EQ(0x5A, next) << what;
    }
    r.Close();
    std::remove(path.c_str());
  }
}

TEST(VecStream, FileWriteFailuresAreReported) {
  CVecStream s;
  ASSERT_EQ(1, s.Open("/dev/full", true));
  std::vector<uint8_t> block(200000, 7);
  EXPECT_EQ(0, s.Write(block.data(), static_cast<int32_t>(block.size())) && s.Flush());
  s.Close();
}

// A failure past the first block (written by the stream's writing thread) fails
// the write or the flush, and leaves the system's reason in errno: here the
// process's limit on file sizes, a little over one block.
TEST(VecStream, FailedWritesOfALargeFileAreReported) {
  rlimit old_limit;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old_limit));
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = CVecStream::kBufSize + 5000;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
  const std::string path = TempPath(("limit_" + std::to_string(getpid())).c_str());
  CVecStream s;
  bool ok = s.Open(path.c_str(), true) != 0;
  std::vector<uint8_t> piece(1000, 7);
  errno = 0;
  for (int i = 0; ok && i < 4000; ++i) ok = s.Write(piece.data(), static_cast<int32_t>(piece.size())) != 0;
  ok = ok && s.Flush();
  const int reason = errno;
  s.Close();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  std::remove(path.c_str());
  EXPECT_FALSE(ok);
  EXPECT_EQ(EFBIG, reason);
}

// A file of many blocks comes out byte for byte as written: pieces of every size,
// large blocks that go straight through, and counts patched afterwards, in the
// stream's buffer or already handed on.
TEST(VecStream, LargeFileWritesEveryByteInOrder) {
  const std::string path = TempPath(("write_" + std::to_string(getpid())).c_str());
  std::vector<uint8_t> want;
  CVecStream w;
  ASSERT_EQ(1, w.Open(path.c_str(), true));
  auto put = [&](const std::vector<uint8_t>& b) {
    ASSERT_EQ(1, w.Write(b.data(), static_cast<int32_t>(b.size())));
    want.insert(want.end(), b.begin(), b.end());
  };
  auto pattern = [](size_t n, uint32_t mul) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * mul) >> 9);
    return b;
  };
  const size_t kBuf = CVecStream::kBufSize;
  const size_t sizes[] = {1, 13, 4096, 70001, 3, kBuf - 5, 2, kBuf + 17, 65, 200000};
  std::vector<std::pair<int32_t, uint32_t>> patches;
  for (int k = 0; k < 60; ++k) {
    if (k % 7 == 0) {
      patches.push_back({w.GetPosition(), 0xA1B2C3D4u + static_cast<uint32_t>(k)});
      put(std::vector<uint8_t>(4, 0));
    }
    put(pattern(sizes[k % std::size(sizes)], 2654435761u + static_cast<uint32_t>(k)));
  }
  for (const auto& [at, v] : patches) {
    ASSERT_EQ(1, w.PatchU32(at, v)) << at;
    for (int i = 0; i < 4; ++i) want[static_cast<size_t>(at) + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  ASSERT_EQ(1, w.Flush());
  w.Close();
  std::vector<uint8_t> got(std::filesystem::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  ASSERT_EQ(got.size(), std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  ASSERT_EQ(want.size(), got.size());
  EXPECT_TRUE(want == got);
}

TEST(VecStream, ScalarsAreLittleEndian) {
  std::vector<uint8_t> block(32);
  CVecStream s;
  s.OpenMemory(block.data(), 32);
  s.WriteU32(0x01020304);
  s.WriteI16(-2);
  s.WriteF64(1.0);
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
            std::vector<uint8_t>(block.begin(), block.begin() + 14));
}

// A file of several of the stream's blocks: every byte comes in file order
// through reads and takes of any size, across block ends, and the stream can be
// closed halfway and opened again.
TEST(VecStream, LargeFileReadsEveryByteInOrder) {
  // More blocks than twice the read-ahead ring (32), so that every slot is filled again.
  const size_t size = 70 * CVecStream::kBufSize + 12345;
  std::vector<uint8_t> bytes;
  const std::string path = PatternFile("large_", size, 2654435761u, &bytes);
  ASSERT_FALSE(path.empty());

  const int32_t pieces[] = {1, 7, 4096, 300000, 13, static_cast<int32_t>(CVecStream::kBufSize), 65, 2};
  CVecStream r;
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(1, r.Open(path.c_str(), false));
    // The second pass stops halfway: the stream opens again from the start.
    const size_t stop_at = pass == 0 ? size : size / 2;
    std::vector<uint8_t> got;
    std::vector<uint8_t> piece;
    size_t k = 0;
    while (got.size() < stop_at) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(pieces[k % std::size(pieces)], size - got.size()));
      if (const uint8_t* p = (k % 3 == 1) ? r.Take(n) : nullptr) {
        got.insert(got.end(), p, p + n);
      } else {
        piece.assign(static_cast<size_t>(n), 0);
        ASSERT_EQ(1, r.Read(piece.data(), n)) << "at " << got.size();
        got.insert(got.end(), piece.begin(), piece.end());
      }
      ++k;
    }
    ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin())) << "pass " << pass;
    if (pass == 0) {
      EXPECT_EQ(0, r.Remaining());
      uint8_t extra;
      EXPECT_EQ(0, r.Read(&extra, 1));
      EXPECT_EQ(0, r.Read(&extra, 1));
    }
    r.Close();
  }
  ASSERT_EQ(1, r.Open(path.c_str(), false));
  uint32_t first = 0;
  ASSERT_EQ(1, r.ReadU32(&first));
  EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24, first);
  r.Close();
  std::remove(path.c_str());
}

// Streams read at the same time hold more read-ahead buffers than are kept between
// streams (the ring of each is 32); each still reads its own file's bytes, and so do
// the streams that come after them and reuse what they gave back.
TEST(VecStream, StreamsReadAtTheSameTimeEachReadTheirOwnFile) {
  const size_t size = 36 * CVecStream::kBufSize + 777;
  std::vector<uint8_t> bytes[3];
  std::string paths[3];
  const uint32_t muls[3] = {2654435761u, 40503u, 97u};
  for (int i = 0; i < 3; ++i) {
    paths[i] = PatternFile(("together_" + std::to_string(i) + "_").c_str(), size, muls[i], &bytes[i]);
    ASSERT_FALSE(paths[i].empty());
  }
  for (int round = 0; round < 3; ++round) {
    CVecStream r[3];
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, r[i].Open(paths[i].c_str(), false));
    std::vector<uint8_t> piece(50000);
    for (size_t at = 0; at < size; at += piece.size()) {
      const int32_t n = static_cast<int32_t>(std::min(piece.size(), size - at));
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, r[i].Read(piece.data(), n)) << "round " << round << " stream " << i << " at " << at;
        ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + n, bytes[i].begin() + static_cast<std::ptrdiff_t>(at)))
            << "round " << round << " stream " << i << " at " << at;
      }
    }
    for (CVecStream& s : r) s.Close();
  }
  for (const std::string& p : paths) std::remove(p.c_str());
}

// A file cut short by another program while it is read: the stream gives the
// file's bytes up to where it ends for it, then fails its reads; it neither
// hangs nor gives bytes that were never in the file.
TEST(VecStream, FileCutShortWhileReadEndsTheRead) {
  const size_t size = 40 * CVecStream::kBufSize;
  std::vector<uint8_t> bytes;
  const std::string path = PatternFile("cut_", size, 40503u, &bytes);
  ASSERT_FALSE(path.empty());

  CVecStream r;
  ASSERT_EQ(1, r.Open(path.c_str(), false));
  std::vector<uint8_t> piece(1000);
  size_t got = 0;
  ASSERT_EQ(1, r.Read(piece.data(), 1000));
  got += 1000;
  std::filesystem::resize_file(path, 3 * CVecStream::kBufSize + 100);
  while (got < size && r.Read(piece.data(), 1000)) {
    ASSERT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + static_cast<std::ptrdiff_t>(got))) << got;
    got += 1000;
  }
  EXPECT_LT(got, size) << "the reads end where the file ended";
  r.Close();
  std::remove(path.c_str());
}

}  // namespace
