// The AC1021 compressor: the exact streams of small inputs, and round trips of
// larger ones through the reader's decompressor.
#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

#include "io/dwg/ac21_compressor.h"
#include "io/dwg/ac21_container.h"

namespace dwgforge::io::dwg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes decompress21(const Bytes& stream, std::size_t size) {
  Bytes out(size + 64, 0);
  decompress_ac21(stream.data(), stream.size(), 0, stream.size(), out.data(), out.size());
  out.resize(size);
  return out;
}

Bytes compress21(const Bytes& in) { return compress_ac21(in.data(), in.size()); }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Ac21Compression, StreamsOfSmallInputs) {
  Bytes letters;
  for (char c = 'a'; c <= 'z'; ++c) letters.push_back(static_cast<std::uint8_t>(c));
  for (char c = '0'; c <= '9'; ++c) letters.push_back(static_cast<std::uint8_t>(c));
  Bytes letters_stream = {0x0F, 0x0D, 0x79, 0x7A, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x71, 0x72, 0x73, 0x74,
                          0x75, 0x76, 0x77, 0x78, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x61, 0x62,
                          0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x36, 0x37, 0x38, 0x39};
  Bytes abc;
  for (int i = 0; i < 7; ++i) abc.insert(abc.end(), {0x41, 0x42, 0x43});
  Bytes twice;
  for (int r = 0; r < 2; ++r) {
    for (std::uint8_t b = 0; b < 0x28; ++b) twice.push_back(b);
  }
  Bytes twice_stream = {0x0F, 0x11};
  // The first 40 bytes: one 32-byte block (groups reversed), then a remainder of 8.
  for (int g = 3; g >= 0; --g) {
    for (std::uint8_t b = 0; b < 8; ++b) twice_stream.push_back(static_cast<std::uint8_t>(8 * g + b));
  }
  for (std::uint8_t b = 32; b < 40; ++b) twice_stream.push_back(b);
  twice_stream.insert(twice_stream.end(), {0x05, 0x27, 0x80});
  Bytes long_a = {0x00};
  long_a.insert(long_a.end(), 8, 0x61);
  long_a.insert(long_a.end(), {0x2F, 0x00, 0x00, 0xFF, 0xF8, 0x29, 0x00, 0x00, 0xED, 0x08});
  const struct {
    const char* what;
    Bytes in, stream;
  } cases[] = {
      {"empty", {}, {0x00}},
      {"five bytes", {0x68, 0x65, 0x6C, 0x6C, 0x6F}, {0x00, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x00, 0x00, 0x00}},
      {"ten bytes in literal order",
       {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A},
       {0x02, 0x4A, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x41}},
      {"eight literals and a short match", abc, {0x00, 0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, 0x42, 0xD2, 0x00}},
      {"36 bytes: a block and four", letters, letters_stream},
      {"a three-byte match after a run", twice, twice_stream},
      {"70,000 equal bytes", Bytes(70000, 0x61), long_a},
      // The position where the first run ends is linked again as its match is taken,
      // to itself: later matches of "abc" find that one alone, not the longer one at 0.
      {"a chain linked to itself where the first run ended",
       bytes_of("abcdefghabcZ12345678abcdefgh"),
       {0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x37, 0x00, 0x01, 0x31, 0x32, 0x33, 0x34, 0x35,
        0x36, 0x37, 0x38, 0x5A, 0x3B, 0x00, 0x53, 0x08}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compress21(c.in), c.stream) << c.what;
    if (!c.in.empty()) EXPECT_EQ(decompress21(c.stream, c.in.size()), c.in) << c.what;
  }
}

TEST(Ac21Compression, LongLiteralRunLengths) {
  for (const auto& [n, head] : {std::pair<std::size_t, Bytes>{278, {0x0F, 0xFF, 0x00, 0x00}},
                                {278 + 0xFFFF, {0x0F, 0xFF, 0xFF, 0xFF, 0x00, 0x00}}}) {
    // A 16-bit count, high byte first: no three bytes repeat, so no match anywhere.
    Bytes in(n);
    for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>(i % 2 == 0 ? (i / 2) >> 8 : (i / 2) & 0xFF);
    const Bytes out = compress21(in);
    ASSERT_EQ(out.size(), head.size() + n) << n;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(head.size())), head) << n;
    EXPECT_EQ(decompress21(out, n), in) << n;
  }
}

TEST(Ac21Compression, RoundTrips) {
  std::mt19937 rng(9);
  auto noise = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  std::vector<Bytes> inputs;
  for (std::size_t n : {1u, 7u, 8u, 9u, 10u, 11u, 31u, 33u, 63u, 0xF800u}) inputs.push_back(noise(n));
  Bytes text;
  for (int i = 0; i < 0xF800; ++i) text.push_back(static_cast<std::uint8_t>("LINE\n  8\n0\n 10\n12.5\n"[i % 22]));
  inputs.push_back(text);
  // Repeats at distances up to the reach of the format, and literal gaps of 1 to 9
  // bytes between matches.
  Bytes mixed;
  const Bytes block = noise(300);
  for (std::size_t gap : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 500u, 5000u, 60000u, 70000u}) {
    mixed.insert(mixed.end(), block.begin(), block.end());
    const Bytes g = noise(gap);
    mixed.insert(mixed.end(), g.begin(), g.end());
  }
  inputs.push_back(mixed);
  Bytes zeros_and_noise(0xF800, 0);
  for (std::size_t i = 0; i < zeros_and_noise.size(); i += 97) zeros_and_noise[i] = static_cast<std::uint8_t>(rng());
  inputs.push_back(zeros_and_noise);
  for (const Bytes& in : inputs) {
    const Bytes out = compress21(in);
    EXPECT_EQ(decompress21(out, in.size()), in) << in.size() << " bytes";
  }
  EXPECT_LT(compress21(text).size(), text.size() / 20);
}

TEST(Ac21Decompression, MalformedStreamsAreTold) {
  Bytes out(64, 0);
  const auto full_then = [](Bytes tail) {
    Bytes b = {0x0F, 64 - 23};
    b.resize(2 + 64, 0x41);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const struct {
    const char* what;
    Bytes stream;
    bool well_formed;
  } cases[] = {
      {"a run of ten bytes in ten", {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
      {"a run of 23 bytes in nine", {0x0F, 0x00, 1, 2, 3, 4, 5, 6, 7}, false},
      {"a run of 80 bytes into 64", [] {
         Bytes b = {0x0F, 80 - 23};
         b.resize(2 + 80, 0x41);
         return b;
       }(), false},
      // Eight literals, then a match of 2000 bytes at distance 1: cut at the end of the output.
      {"a match past the output", {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x2F, 0x00, 0x00, 0xD0, 0x00}, true},
      // 64 literals fill the output; a match of 3 after them is cut, the 8 literals
      // that follow it have nowhere to go.
      {"a match once the output is full", full_then({0x30, 0x00}), true},
      {"literals once the output is full", full_then({0x30, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}), false},
  };
  for (const auto& c : cases) {
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(decompress_ac21(c.stream.data(), c.stream.size(), 0, c.stream.size(), out.data(), out.size()),
              c.well_formed)
        << c.what;
  }
  const Bytes two = {0x02, 0x00};
  EXPECT_FALSE(decompress_ac21(two.data(), two.size(), two.size(), 2, out.data(), out.size()))
      << "a stream that begins past its input";
}

}  // namespace
}  // namespace dwgforge::io::dwg
