#include "entropy.h"

#include <gtest/gtest.h>

#include <random>

#include "frequency_model.h"
#include "testing/ecw_writer.h"

namespace lumetra::tilewave {
namespace {

struct Opened {
  FileSource source;
  Result<StreamDecoder> decoder;
};

// Opens a stream held in a file source, with `initial` bytes already in hand.
std::unique_ptr<Opened> Open(const std::vector<uint8_t>& bytes, size_t initial = 0) {
  auto o = std::unique_ptr<Opened>(new Opened{FileSource::FromBytes(bytes), Status::Fail({})});
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(std::min(initial, bytes.size())));
  o->decoder = OpenStream(StreamReader(head, &o->source, head.size(), bytes.size()));
  return o;
}

// The same bytes as a view, as a tile held in memory gives them: zero padding after.
struct Viewed {
  std::vector<uint8_t> bytes;
  Result<StreamDecoder> decoder;
};
std::unique_ptr<Viewed> OpenView(const std::vector<uint8_t>& bytes) {
  auto o = std::unique_ptr<Viewed>(new Viewed{bytes, Status::Fail({})});
  o->bytes.resize(bytes.size() + StreamReader::kViewPadding, 0);
  o->decoder = OpenStream(StreamReader::View(o->bytes.data(), bytes.size()));
  return o;
}

// The next `count` coefficients of every viewed stream, decoded together into
// `out` (one vector each), and each stream's outcome.
std::vector<Status> DecodeViewsTogether(const std::vector<std::unique_ptr<Viewed>>& viewed, size_t count,
                                        std::vector<std::vector<int16_t>>& out) {
  const size_t n = viewed.size();
  out.assign(n, std::vector<int16_t>(count));
  std::vector<StreamDecoder*> decoders;
  std::vector<int16_t*> dests;
  std::vector<Status> statuses(n, Ok());
  for (size_t k = 0; k < n; ++k) {
    decoders.push_back(&*viewed[k]->decoder);
    dests.push_back(out[k].data());
  }
  DecodeCoefficientsTogether(decoders.data(), dests.data(), n, count, statuses.data());
  return statuses;
}

std::vector<int16_t> Decode(StreamDecoder& d, size_t n, std::string* error = nullptr) {
  std::vector<int16_t> out(n, 77);
  Status st = DecodeCoefficients(d, out.data(), n);
  if (!st && error) *error = st.message();
  if (!st && !error) ADD_FAILURE() << st.message();
  return out;
}

TEST(FileSource, BoundedReads) {
  FileSource src = FileSource::FromBytes({1, 2, 3, 4});
  uint8_t b[2];
  EXPECT_TRUE(src.ReadAt(4, b, 0));
  EXPECT_EQ(src.ReadAt(5, b, 0).message(), "read beyond end of file");
  EXPECT_EQ(src.ReadAt(3, b, 2).message(), "read beyond end of file");
  EXPECT_EQ(src.ReadAt(UINT64_MAX, b, 2).message(), "read beyond end of file");
  auto r = src.ReadExactAt(1, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], 2);
  EXPECT_EQ(FileSource::Open("/nonexistent/x.ecw").message().rfind("I/O error: ", 0), 0u);
}

TEST(StreamDecoder, OpeningErrors) {
  EXPECT_EQ(Open({0})->decoder.message(), "unknown stream encoding 0");
  EXPECT_EQ(Open({7})->decoder.message(), "unknown stream encoding 7");
  EXPECT_EQ(Open({})->decoder.message(), "stream has no encoding byte");
  EXPECT_EQ(Open({2, 0, 0, 0x45})->decoder.message(), "prefix code tree has too many nodes");
  EXPECT_EQ(Open({2, 3, 0, 0, 0x41})->decoder.message(), "coefficient stream runs past the end of its tile");
}

TEST(StreamDecoder, ZeroRawAndRunLength) {
  auto z = Open({5});
  ASSERT_TRUE(z->decoder);
  EXPECT_EQ(Decode(*z->decoder, 3), (std::vector<int16_t>{0, 0, 0}));

  auto raw = Open({1, 0xFF, 0xFF, 0x05, 0x00, 0x07});
  ASSERT_TRUE(raw->decoder);
  EXPECT_EQ(Decode(*raw->decoder, 2), (std::vector<int16_t>{-1, 5}));
  std::string error;
  Decode(*raw->decoder, 1, &error);
  EXPECT_EQ(error, "coefficient stream runs past the end of its tile");

  auto rle = Open({6, 0x05, 0x80, 0x03, 0x40});
  ASSERT_TRUE(rle->decoder);
  EXPECT_EQ(Decode(*rle->decoder, 3), (std::vector<int16_t>{0, 0, 0}));
  EXPECT_EQ(Decode(*rle->decoder, 3), (std::vector<int16_t>{0, 0, -3}));

  auto bad = Open({6, 0x00, 0x80});
  Decode(*bad->decoder, 1, &error);
  EXPECT_EQ(error, "zero run of length 0");
}

TEST(StreamDecoder, PrefixCode) {
  auto single = Open({2, 1, 0, 0x45, 0xAA});
  ASSERT_TRUE(single->decoder);
  EXPECT_EQ(Decode(*single->decoder, 4), (std::vector<int16_t>{5, 5, 5, 5}));

  auto tree = Open({2, 3, 0, 0x00, 0x41, 0x42, 0x06});
  ASSERT_TRUE(tree->decoder);
  EXPECT_EQ(Decode(*tree->decoder, 3), (std::vector<int16_t>{1, 2, 2}));
  EXPECT_EQ(Decode(*tree->decoder, 5), (std::vector<int16_t>{1, 1, 1, 1, 1}));

  // 0x70: a short run leaf of 16384 zeros, carried across calls.
  auto run = Open({2, 1, 0, 0x70});
  ASSERT_TRUE(run->decoder);
  EXPECT_EQ(Decode(*run->decoder, 2), (std::vector<int16_t>{0, 0}));
}

// A stream whose tile runs past the end of the file: the chunk read fails.
// Each case holds `head` in hand and pulls `count` coefficients after the
// bytes in hand are spent; the failure shows as an I/O error, except where a
// raw stream or a prefix tree's description runs out of bytes.
TEST(StreamDecoder, AFailedChunkReadIsAnIoError) {
  struct Case {
    std::vector<uint8_t> head;
    size_t count;
    const char* open;    // OpenStream's message, "" when it opens
    const char* decode;  // the decoding's message
  } cases[] = {
      {{}, 0, "I/O error while reading tile", ""},
      {{2, 3, 0, 0x00}, 0, "coefficient stream runs past the end of its tile", ""},
      {{1, 0x03, 0x00}, 2, "", "coefficient stream runs past the end of its tile"},
      {{6, 0x03, 0x00}, 2, "", "I/O error while reading tile"},
      {{2, 3, 0, 0x00, 0x41, 0x42}, 1, "", "I/O error while reading tile"},
      {{3}, 1, "", "I/O error while reading tile"},
      {{4}, 1, "", "I/O error while reading tile"},
  };
  for (const Case& c : cases) {
    FileSource source = FileSource::FromBytes(c.head);
    Result<StreamDecoder> d = OpenStream(StreamReader(c.head, &source, c.head.size(), c.head.size() + 64));
    const std::string what = "stream starting with " + std::to_string(c.head.empty() ? -1 : c.head[0]);
    if (*c.open) {
      EXPECT_EQ(d.message(), c.open) << what;
      continue;
    }
    ASSERT_TRUE(d) << what << ": " << d.message();
    std::string error;
    Decode(*d, c.count, &error);
    EXPECT_EQ(error, c.decode) << what;
    // Once failed, the stream keeps failing as a read error.
    if (c.head[0] != 1) {
      Decode(*d, 1, &error);
      EXPECT_EQ(error, "I/O error while reading tile") << what;
    }
  }
}

TEST(StreamDecoder, StreamStartBounds) {
  const uint8_t table[4] = {0, 0, 0, 10};
  EXPECT_EQ(*StreamStart(table, 4, 14, 0), 4u);
  EXPECT_EQ(*StreamStart(table, 4, 14, 1), 14u);
  EXPECT_EQ(StreamStart(table, 4, 13, 1).message(), "stream starts beyond its tile");
}

TEST(FrequencyModel, InitialState) {
  FrequencyModel m;
  EXPECT_EQ(m.rescale, 36u);
  EXPECT_EQ(m.cf[257], 4096);
  EXPECT_EQ(m.cf[1], 16);
  EXPECT_EQ(m.incr, 50);
  EXPECT_EQ(m.nextleft, 15u);
  EXPECT_EQ(m.left, 21);
  for (uint32_t v = 0; v < 4096; v += 7) {
    const int s = m.Find(v);
    EXPECT_LE(static_cast<uint32_t>(m.cf[s]), v);
    EXPECT_GT(static_cast<uint32_t>(m.cf[s + 1]), v);
  }
}

// Find's table after many rescales of skewed statistics (a few symbols with most
// of the total, runs of symbols of frequency 1, symbol 256 at the top): every
// cumulative value maps to the symbol whose interval holds it.
TEST(FrequencyModel, FindAfterRescales) {
  FrequencyModel m;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    const uint32_t r = rng() % 100;
    const int s = r < 60 ? 0 : r < 80 ? 255 : r < 90 ? 1 : r < 99 ? static_cast<int>(rng() % 8) : 256;
    m.Update(s);
    if (step % 997 != 0) continue;
    for (uint32_t v = 0; v < 4096; ++v) {
      int want = 0;
      while (static_cast<uint32_t>(m.cf[want + 1]) <= v) ++want;
      ASSERT_EQ(m.Find(v), want) << "value " << v << " after " << step << " steps";
    }
  }
}

// The range coder and its quasi-static model step by step as published (32-bit
// cumulative frequencies, a search table of 256 slots and a forward scan), apart
// from the decoder's shared model: the test writer steps that same model, so a
// fault in it would round-trip unseen.
struct PublishedRangeDecoder {
  explicit PublishedRangeDecoder(const std::vector<uint8_t>& stream) : bytes(stream) {
    uint8_t skipped, b = 0;
    if (Fetch(skipped) && !Fetch(b)) b = 0;
    low = b >> 1;
    range = 128;
    buffer = b;
    for (int s = 0; s <= 256; ++s) newf[s] = s <= 240 ? 16 : 15;
    Rescale();
  }
  bool Fetch(uint8_t& b) {
    if (at >= bytes.size()) return false;
    b = bytes[at++];
    return true;
  }
  void Rescale() {
    if (nextleft != 0) {
      ++incr;
      left = static_cast<int32_t>(nextleft);
      nextleft = 0;
      return;
    }
    if (rescale < 2000) rescale = std::min<uint32_t>(2 * rescale, 2000);
    cf[257] = 4096;
    for (int s = 256; s >= 1; --s) cf[s] = cf[s + 1] - newf[s];
    cf[0] = 0;
    for (int j = 0, s = 0; j < 256; ++j) {
      while (s < 257 && cf[s + 1] <= 16 * j) ++s;
      search[j] = static_cast<uint16_t>(std::min(s, 256));
    }
    uint32_t total = 0;
    for (int s = 0; s <= 256; ++s) total += newf[s] = static_cast<uint16_t>((newf[s] >> 1) | 1);
    const uint32_t missing = total > 4096 ? 0 : 4096 - total;
    incr = static_cast<uint16_t>(missing / rescale);
    nextleft = missing % rescale;
    left = static_cast<int32_t>(rescale - nextleft);
  }
  int Symbol() {
    while (range <= (1u << 23)) {
      uint8_t b = 0;
      if (!Fetch(b)) b = 0;
      low = (low << 8) | ((buffer << 7) & 0xFFu) | (b >> 1);
      buffer = b;
      range <<= 8;
    }
    const uint32_t help = range >> 12;
    const uint32_t v = std::min<uint32_t>(low / help, 4095);
    int s = search[v >> 4];
    while (s < 256 && static_cast<uint32_t>(cf[s + 1]) <= v) ++s;
    low -= help * static_cast<uint32_t>(cf[s]);
    if (cf[s + 1] < 4096)
      range = help * static_cast<uint32_t>(cf[s + 1] - cf[s]);
    else
      range -= help * static_cast<uint32_t>(cf[s]);
    if (left <= 0) Rescale();
    --left;
    newf[s] = static_cast<uint16_t>(newf[s] + incr);
    return s;
  }
  // The next coefficient of encoding 3 or 4; false on an end-of-data symbol.
  bool Coefficient(int encoding, int16_t& value) {
    const int a = Symbol();
    if (a == 256) return false;
    if (encoding == 4) {
      running = static_cast<uint16_t>(running + static_cast<int8_t>(a));
      value = static_cast<int16_t>(running);
      return true;
    }
    const int b = Symbol();
    if (b == 256) return false;
    value = static_cast<int16_t>(static_cast<uint16_t>(b * 256 + a));
    return true;
  }

  const std::vector<uint8_t>& bytes;
  size_t at = 1;  // after the encoding byte
  uint32_t low = 0, range = 0, buffer = 0;
  int32_t cf[258] = {};
  uint16_t newf[257] = {};
  uint16_t search[256] = {};
  uint32_t rescale = 18, nextleft = 0;
  int32_t left = 0;
  uint16_t incr = 0, running = 0;
};

// Streams of random bytes (plain, mostly one value, mostly zero: long stretches
// of one symbol before an end-of-data symbol comes, through every rescale
// interval up to 2000) give the published coder's coefficients, from the file
// and from a view, in calls of any size, up to the same end-of-data failure.
TEST(StreamDecoder, RangeCodedStreamsDecodeAsThePublishedCoder) {
  std::mt19937 rng(5);
  size_t longest = 0;
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> bytes(2 + rng() % 5000);
    for (uint8_t& b : bytes) {
      const uint32_t r = rng();
      b = static_cast<uint8_t>(round % 3 == 0 ? r : round % 3 == 1 ? (r % 4 ? 0x80 : r >> 8) : (r % 8 ? 0 : r >> 8));
    }
    const int encoding = 3 + round % 2;
    bytes[0] = static_cast<uint8_t>(encoding);
    PublishedRangeDecoder published(bytes);
    bool opens = true;
    if (encoding == 4) {
      const int a = published.Symbol(), b = published.Symbol();
      opens = a != 256 && b != 256;
      published.running = static_cast<uint16_t>(a * 256 + b);
    }
    std::vector<int16_t> want;
    int16_t v;
    while (opens && want.size() < 20000 && published.Coefficient(encoding, v)) want.push_back(v);
    const bool ends = want.size() < 20000;
    longest = std::max(longest, want.size());
    for (const bool view : {false, true}) {
      const std::string what = "round " + std::to_string(round) + (view ? " from a view" : " from the file");
      auto from_file = Open(bytes);
      auto from_view = OpenView(bytes);
      Result<StreamDecoder>& d = view ? from_view->decoder : from_file->decoder;
      ASSERT_EQ(static_cast<bool>(d), opens) << what;
      if (!opens) {
        EXPECT_EQ(d.message(), "end-of-data symbol inside arithmetic-coded data") << what;
        continue;
      }
      std::vector<int16_t> got(20000);
      size_t done = 0;
      Status st = Ok();
      while (done < got.size() && st) {
        const size_t n = std::min<size_t>(got.size() - done, 1 + rng() % 700);
        st = DecodeCoefficients(*d, got.data() + done, n);
        if (st) done += n;
      }
      ASSERT_EQ(!st, ends) << what << ", published coder ends at " << want.size() << ", decoded " << done;
      if (ends) {
        EXPECT_EQ(st.message(), "end-of-data symbol inside arithmetic-coded data") << what;
        ASSERT_GE(want.size(), done) << what;  // the failing call holds the end
        got.resize(want.size());
      }
      EXPECT_EQ(got, want) << what;
    }
  }
  EXPECT_EQ(longest, 20000u);  // some streams run through the widest rescale interval
}

// Every encoding round-trips through the test writer, with the stream either in
// hand or pulled from the file through refills, and with trailing bytes after it.
TEST(StreamDecoder, RoundTripEveryEncoding) {
  std::mt19937 rng(7);
  std::vector<int16_t> values(40000);
  for (size_t i = 0; i < values.size(); ++i) {
    const int r = static_cast<int>(rng() % 100);
    values[i] = r < 50 ? 0 : static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
  }
  for (int enc : {1, 2, 3, 4, 6}) {
    for (size_t initial : {size_t{0}, size_t{100}, size_t{1} << 30}) {
      std::vector<int16_t> wanted = values;
      if (enc == 4)  // deltas must fit a signed byte
        for (int16_t& v : wanted) v = static_cast<int16_t>(v / 2);
      std::vector<uint8_t> bytes = testing::EncodeStream(enc, wanted);
      bytes.insert(bytes.end(), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
      auto o = Open(bytes, initial);
      auto view = OpenView(bytes);
      ASSERT_TRUE(o->decoder && view->decoder) << enc;
      std::vector<int16_t> got, got_view;
      for (size_t done = 0; done < values.size();) {
        const size_t n = std::min<size_t>(values.size() - done, 333);
        auto part = Decode(*o->decoder, n);
        got.insert(got.end(), part.begin(), part.end());
        part = Decode(*view->decoder, n);
        got_view.insert(got_view.end(), part.begin(), part.end());
        done += n;
      }
      EXPECT_EQ(got, wanted) << "encoding " << enc << " initial " << initial;
      EXPECT_EQ(got_view, wanted) << "encoding " << enc << " from a view";
    }
  }
}

TEST(StreamDecoder, RangeCodedStreamCutShortKeepsDecoding) {
  std::vector<int16_t> values(1000, 3);
  std::vector<uint8_t> bytes = testing::EncodeStream(3, values);
  bytes.resize(bytes.size() / 2);
  auto o = Open(bytes);
  ASSERT_TRUE(o->decoder);
  // The bytes in hand decode as before; past them zeros are read, never an I/O or
  // end-of-tile error (only an end-of-data symbol can stop such a stream).
  std::vector<int16_t> out(100);
  ASSERT_TRUE(DecodeCoefficients(*o->decoder, out.data(), out.size()));
  EXPECT_EQ(out, std::vector<int16_t>(100, 3));
  std::vector<int16_t> rest(5000);
  Status st = DecodeCoefficients(*o->decoder, rest.data(), rest.size());
  if (!st) {
    EXPECT_EQ(st.message(), "end-of-data symbol inside arithmetic-coded data");
  }
}

// Streams decoded together give what each gives alone, values and outcome, in
// several calls: range-coded ones of both kinds (more than one group's worth),
// others mixed in, and range streams that end in garbage or run out of bytes.
TEST(StreamDecoder, DecodedTogetherAsAlone) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-300, 300);
  std::vector<std::vector<uint8_t>> streams;
  for (int k = 0; k < 11; ++k) {
    std::vector<int16_t> values(96);
    for (int16_t& v : values) v = static_cast<int16_t>(k % 3 == 0 ? value(rng) / 40 : value(rng));
    const int encoding = k == 4 ? 1 : k == 7 ? 6 : k % 2 == 0 ? 4 : 3;
    streams.push_back(testing::EncodeStream(encoding, values));
  }
  streams[5].resize(streams[5].size() / 3);  // runs out of bytes
  for (size_t i = 8; i < streams[9].size(); ++i) streams[9][i] = static_cast<uint8_t>(rng());  // garbage
  // Alone: read from the file in chunks. Together: the same from the file, and
  // from views, as tiles in memory are decoded (every group size the kernel has).
  std::vector<std::unique_ptr<Opened>> alone, together;
  std::vector<std::unique_ptr<Viewed>> viewed;
  for (const auto& b : streams) {
    alone.push_back(Open(b));
    together.push_back(Open(b));
    viewed.push_back(OpenView(b));
    ASSERT_TRUE(alone.back()->decoder && together.back()->decoder && viewed.back()->decoder);
  }
  const size_t n = streams.size();
  for (size_t count : {size_t{40}, size_t{56}, size_t{200}}) {
    std::vector<std::vector<int16_t>> want(n, std::vector<int16_t>(count)), got = want, got_view = want;
    std::vector<StreamDecoder*> decoders, view_decoders;
    std::vector<int16_t*> dests, view_dests;
    std::vector<Status> statuses(n, Ok()), view_statuses(n, Ok());
    for (size_t k = 0; k < n; ++k) {
      decoders.push_back(&*together[k]->decoder);
      dests.push_back(got[k].data());
      view_decoders.push_back(&*viewed[k]->decoder);
      view_dests.push_back(got_view[k].data());
    }
    DecodeCoefficientsTogether(decoders.data(), dests.data(), n, count, statuses.data());
    DecodeCoefficientsTogether(view_decoders.data(), view_dests.data(), n, count, view_statuses.data());
    for (size_t k = 0; k < n; ++k) {
      const Status st = DecodeCoefficients(*alone[k]->decoder, want[k].data(), count);
      ASSERT_EQ(st.ok(), statuses[k].ok()) << "stream " << k << ", " << count;
      ASSERT_EQ(st.ok(), view_statuses[k].ok()) << "view of stream " << k << ", " << count;
      if (!st) {
        EXPECT_EQ(statuses[k].message(), st.message()) << k;
        EXPECT_EQ(view_statuses[k].message(), st.message()) << k;
        continue;
      }
      EXPECT_EQ(got[k], want[k]) << "stream " << k << ", " << count;
      EXPECT_EQ(got_view[k], want[k]) << "view of stream " << k << ", " << count;
    }
  }
}

// Range-coded words whose character changes along the stream, as in imagery: long
// stretches of zeros, then small values of either sign, then mostly zeros with a
// few -1s, then large values; the in-memory kernel picks its way of taking the
// outer symbols from what it has just decoded, and every way gives the words the
// symbol-by-symbol decoder gives, stream by stream, in a tile's worth of streams
// and in groups of tiles (where the processor has 512-bit vectors, 16, 32 or 48
// streams of such a group are stepped side by side, the rest four at a time).
TEST(StreamDecoder, WordsOfChangingCharacterDecodeAsFromTheFile) {
  for (const size_t n : {size_t{9}, size_t{25}, size_t{41}, size_t{48}}) {
  SCOPED_TRACE(std::to_string(n) + " streams");
  std::mt19937 rng(41);
  const size_t segment = 3000;
  std::vector<std::vector<int16_t>> values(n);
  std::vector<std::unique_ptr<Opened>> alone;
  std::vector<std::unique_ptr<Viewed>> viewed;
  for (size_t k = 0; k < n; ++k) {
    for (int part = 0; part < 5; ++part)
      for (size_t i = 0; i < segment; ++i) {
        const uint32_t r = rng();
        int v = 0;
        switch ((part + k) % 5) {
          case 0: v = r % 50 == 0 ? static_cast<int>(r % 7) - 3 : 0; break;
          case 1: v = static_cast<int>(r % 61) - 30; break;
          case 2: v = r % 16 == 0 ? -1 : r % 23 == 0 ? 1 : 0; break;
          case 3: v = static_cast<int>(r % 4001) - 2000; break;
          default: v = r % 3 == 0 ? -static_cast<int>(r % 200) : 0; break;
        }
        values[k].push_back(static_cast<int16_t>(v));
      }
    const std::vector<uint8_t> bytes = testing::EncodeStream(3, values[k]);
    alone.push_back(Open(bytes));
    viewed.push_back(OpenView(bytes));
    ASSERT_TRUE(alone.back()->decoder && viewed.back()->decoder);
  }
  std::vector<std::vector<int16_t>> got(n), want(n);
  for (size_t done = 0, call = 0; done < 5 * segment; ++call) {
    const size_t count = std::min<size_t>(5 * segment - done, call % 2 ? 640 : 2048);
    std::vector<std::vector<int16_t>> part, part_want(n, std::vector<int16_t>(count));
    const std::vector<Status> statuses = DecodeViewsTogether(viewed, count, part);
    for (size_t k = 0; k < n; ++k) {
      ASSERT_TRUE(statuses[k]) << "stream " << k << " at " << done;
      ASSERT_TRUE(DecodeCoefficients(*alone[k]->decoder, part_want[k].data(), count));
      got[k].insert(got[k].end(), part[k].begin(), part[k].end());
      want[k].insert(want[k].end(), part_want[k].begin(), part_want[k].end());
    }
    done += count;
  }
  for (size_t k = 0; k < n; ++k) {
    EXPECT_EQ(want[k], values[k]) << "stream " << k;
    EXPECT_EQ(got[k], values[k]) << "stream " << k;
  }
  }
}

// Range-coded streams of random bytes, short and long, decoded from views (the
// in-memory kernel, in groups) and from the file (the symbol by symbol decoder):
// the same coefficients up to the same end-of-data failure, call after call.
TEST(StreamDecoder, GarbageRangeStreamsFailAsFromTheFile) {
  std::mt19937 rng(23);
  int failures = 0;
  for (int round = 0; round < 40; ++round) {
    const size_t n = 4;
    std::vector<std::vector<uint8_t>> streams(n);
    std::vector<std::unique_ptr<Opened>> alone;
    std::vector<std::unique_ptr<Viewed>> viewed;
    for (size_t k = 0; k < n; ++k) {
      streams[k].resize(2 + rng() % 300);
      for (uint8_t& b : streams[k]) b = static_cast<uint8_t>(rng());
      streams[k][0] = static_cast<uint8_t>(3 + (round + k) % 2);
      alone.push_back(Open(streams[k]));
      viewed.push_back(OpenView(streams[k]));
      ASSERT_EQ(static_cast<bool>(alone.back()->decoder), static_cast<bool>(viewed.back()->decoder));
    }
    if (!alone[0]->decoder || !alone[1]->decoder || !alone[2]->decoder || !alone[3]->decoder) continue;
    for (size_t count : {size_t{1}, size_t{31}, size_t{400}}) {
      std::vector<std::vector<int16_t>> want(n, std::vector<int16_t>(count)), got;
      const std::vector<Status> statuses = DecodeViewsTogether(viewed, count, got);
      for (size_t k = 0; k < n; ++k) {
        const Status st = DecodeCoefficients(*alone[k]->decoder, want[k].data(), count);
        ASSERT_EQ(st.ok(), statuses[k].ok()) << "round " << round << ", stream " << k << ", " << count;
        if (st) {
          EXPECT_EQ(got[k], want[k]) << "round " << round << ", stream " << k << ", " << count;
        }
        failures += !st;
      }
    }
  }
  EXPECT_GT(failures, 20);  // the streams do end in that failure
}

// Forty range-coded streams of random bytes, most of them words, short enough to
// run out of bytes and long enough to pass rescales, decoded together from views
// call after call: each gives the published coder's coefficients, and fails in the
// call that holds the published coder's end-of-data symbol, which it places at
// the coefficient where that symbol came.
TEST(StreamDecoder, ManyGarbageStreamsEndWhereThePublishedCoderEnds) {
  std::mt19937 rng(61);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::unique_ptr<Viewed>> viewed;
    std::vector<std::vector<int16_t>> want;
    std::vector<size_t> ends;  // the published coder's coefficients before its end
    while (viewed.size() < 40) {
      std::vector<uint8_t> bytes(2 + rng() % 3000);
      const uint32_t kind = rng() % 4;
      for (uint8_t& b : bytes) {
        const uint32_t r = rng();
        b = static_cast<uint8_t>(kind == 0 ? r : kind == 1 ? (r % 4 ? 0x80 : r >> 8) : (r % 8 ? 0 : r >> 8));
      }
      const int encoding = rng() % 5 == 0 ? 4 : 3;
      bytes[0] = static_cast<uint8_t>(encoding);
      PublishedRangeDecoder published(bytes);
      if (encoding == 4) {
        const int a = published.Symbol(), b = published.Symbol();
        if (a == 256 || b == 256) continue;
        published.running = static_cast<uint16_t>(a * 256 + b);
      }
      std::vector<int16_t> values;
      int16_t v;
      while (values.size() < 6000 && published.Coefficient(encoding, v)) values.push_back(v);
      viewed.push_back(OpenView(bytes));
      ASSERT_TRUE(viewed.back()->decoder);
      ends.push_back(values.size() < 6000 ? values.size() : SIZE_MAX);
      want.push_back(std::move(values));
    }
    std::vector<bool> failed(viewed.size(), false);
    size_t done = 0;
    for (const size_t count : {size_t{1}, size_t{31}, size_t{400}, size_t{2500}, size_t{3000}}) {
      std::vector<std::vector<int16_t>> got;
      const std::vector<Status> statuses = DecodeViewsTogether(viewed, count, got);
      for (size_t k = 0; k < viewed.size(); ++k) {
        const std::string what = "round " + std::to_string(round) + ", stream " + std::to_string(k) + ", from " +
                                 std::to_string(done);
        const bool ends_here = !failed[k] && ends[k] < done + count;
        ASSERT_EQ(statuses[k].ok(), !failed[k] && !ends_here) << what << ", published end " << ends[k];
        if (failed[k]) continue;
        const size_t good = ends_here ? ends[k] - done : count;
        for (size_t i = 0; i < good; ++i) ASSERT_EQ(got[k][i], want[k][done + i]) << what << " + " << i;
        if (ends_here) {
          EXPECT_EQ(statuses[k].message(), "end-of-data symbol inside arithmetic-coded data") << what;
          EXPECT_EQ(viewed[k]->decoder->EndedAt(), ends[k] - done) << what;
          failed[k] = true;
        }
      }
      done += count;
    }
  }
}

}  // namespace
}  // namespace lumetra::tilewave
