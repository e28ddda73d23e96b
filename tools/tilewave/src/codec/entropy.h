#pragma once
// Coded coefficient streams. A stream starts with its encoding byte and then hands
// out signed 16-bit coefficients in stream order, any number per call:
//   1 raw little-endian words, 2 prefix code, 3 range-coded words,
//   4 range-coded byte deltas, 5 all zeros, 6 run-length words.
#include <cstdint>
#include <memory>
#include <vector>

#include "ecw_error.h"
#include "file_source.h"

namespace lumetra::tilewave {

// The bytes of one stream: those already in hand, then chunks of at most 16 KiB
// pulled from the file up to a fixed end offset. A failed chunk read sets `failed`
// for good; the decoder reports it as "I/O error while reading tile". A view reads
// bytes that stay in memory (a whole tile) and pulls nothing from the file.
class StreamReader {
 public:
  StreamReader(std::vector<uint8_t> initial, const FileSource* source, uint64_t next_position,
               uint64_t end_position);
  // Zero bytes a view's owner keeps after the viewed bytes: range-coded streams
  // read them as the zeros that follow the end of a tile, without a bound test.
  static constexpr size_t kViewPadding = 8;
  // The bytes from a stream's start to the end of its tile, followed by
  // kViewPadding zero bytes; the owner keeps them while the stream is in use.
  static StreamReader View(const uint8_t* data, size_t size);

  StreamReader(StreamReader&& other) noexcept { *this = std::move(other); }
  StreamReader& operator=(StreamReader&& other) noexcept;

  bool Fetch(uint8_t& byte) {
    if (index_ < size_) {
      byte = data_[index_++];
      return true;
    }
    if (!Refill()) {
      ran_out_ = true;
      return false;
    }
    byte = data_[index_++];
    return true;
  }
  // Two bytes as a little-endian word.
  bool FetchWord(uint16_t& word) {
    if (index_ + 2 <= size_) {
      word = static_cast<uint16_t>(data_[index_] | (data_[index_ + 1] << 8));
      index_ += 2;
      return true;
    }
    uint8_t lo, hi;
    if (!Fetch(lo) || !Fetch(hi)) return false;
    word = static_cast<uint16_t>(lo | (hi << 8));
    return true;
  }
  bool Refill();
  bool failed() const { return failed_; }
  bool is_view() const { return view_; }
  // Whether a fetch has found no byte (for a view: one has read past its end).
  bool ran_out() const { return ran_out_; }
  const uint8_t* next() const { return data_ + index_; }
  const uint8_t* end() const { return data_ + size_; }

 private:
  StreamReader() = default;
  std::vector<uint8_t> buffer_;
  const uint8_t* data_ = nullptr;  // buffer_, or the viewed bytes
  size_t size_ = 0;
  const FileSource* source_ = nullptr;
  uint64_t next_ = 0;
  uint64_t end_ = 0;
  size_t index_ = 0;
  bool failed_ = false;
  bool ran_out_ = false;
  bool view_ = false;
};

struct RangeDecoderState;

class StreamDecoder {
 public:
  enum class Kind : uint8_t { Raw = 1, Prefix = 2, RangeWords = 3, RangeDeltas = 4, Zero = 5, RunLength = 6 };

  StreamDecoder();
  StreamDecoder(StreamDecoder&&) noexcept;
  StreamDecoder& operator=(StreamDecoder&&) noexcept;
  ~StreamDecoder();

  // A stream of zeros that reads nothing (a tile without data).
  static StreamDecoder Zero();
  Kind kind() const { return kind_; }
  // Asks the processor to bring the coder's state and its next input bytes into
  // its cache: a tile row holds hundreds of streams, more than the cache keeps.
  void Prefetch() const;
  // Decoded from bytes in memory, or all zeros: decoding fails only on an
  // end-of-data symbol, and tells at which coefficient (see EndedAt).
  bool DecodesFromMemory() const { return kind_ == Kind::Zero || in_memory_; }
  // The coefficient, counted from the first of the decode call in which it came,
  // at which an in-memory stream met its end-of-data symbol.
  size_t EndedAt() const { return ended_at_; }

 private:
  friend Result<StreamDecoder> OpenStream(StreamReader reader);
  friend Status DecodeCoefficients(StreamDecoder& decoder, int16_t* dest, size_t count);
  friend void DecodeCoefficientsTogether(StreamDecoder* const* decoders, int16_t* const* dests, size_t n,
                                         size_t count, Status* statuses);
  friend struct InMemoryRangeKernel;
  bool DecodeRangeValue(int16_t& value);  // false on an end-of-data symbol
  Status DecodeRaw(int16_t* dest, size_t count);
  Status DecodeRunLength(int16_t* dest, size_t count);
  Status DecodePrefix(int16_t* dest, size_t count);
  Status DecodeRange(int16_t* dest, size_t count);
  Status ApplySymbol(uint16_t symbol, int16_t* dest, size_t count, size_t& i);
  Status ReadPrefixTree();
  int DecodeSymbol();  // 0..255, or 256 for end of data

  Kind kind_ = Kind::Zero;
  std::unique_ptr<StreamReader> reader_;
  std::vector<uint32_t> nodes_;  // two child references per node
  uint32_t root_ = 0x80000000u;
  uint32_t bits_ = 0;
  uint32_t bits_left_ = 0;
  uint32_t pending_run_ = 0;
  std::unique_ptr<RangeDecoderState> range_;
  uint16_t running_ = 0;
  bool in_memory_ = false;  // range-coded from a view: decoded by the in-memory kernel
  bool end_symbol_ = false;  // an end-of-data symbol came: the stream stays failed
  size_t ended_at_ = 0;
};

// Reads the encoding byte and the encoding's own header; takes the reader.
Result<StreamDecoder> OpenStream(StreamReader reader);
// The next `count` coefficients of the stream into `dest`; state carries over.
Status DecodeCoefficients(StreamDecoder& decoder, int16_t* dest, size_t count);
// The next `count` coefficients of each of `n` streams, stream i into dests[i], with
// stream i's outcome in statuses[i]: the same as DecodeCoefficients on each in turn.
// Range-coded streams are stepped together, a coefficient of each in turn, so that
// their independent chains of arithmetic overlap in the processor.
void DecodeCoefficientsTogether(StreamDecoder* const* decoders, int16_t* const* dests, size_t n, size_t count,
                                Status* statuses);
// How many range-coded streams held in memory DecodeCoefficientsTogether steps at
// once: a group of a multiple of it leaves none to a smaller step.
size_t StreamsSteppedTogether();
// Byte offset of stream k inside a tile whose stream table (S-1 big-endian offsets,
// counted from the table's end) is `table`; "stream starts beyond its tile" past it.
Result<uint64_t> StreamStart(const uint8_t* table, uint64_t table_size, uint64_t tile_bytes, uint64_t k);

}  // namespace lumetra::tilewave
