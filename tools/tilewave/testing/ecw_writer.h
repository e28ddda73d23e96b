#pragma once
// Test-only ECW writer: lays a synthetic image out exactly as the decoder reads it
// (forward wavelet levels, quantisation, coded streams, tiles, classic or box
// container), and keeps a double-precision reconstruction of what it wrote so that
// tests can compare the decoder against the coded coefficients, not only the source.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::tilewave::testing {

enum class Container { Classic1, Classic2, Box };

struct EcwImage {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<double>> planes;  // one per band, width * height, row-major
};

// Smooth gradients with some texture; bands differ.
EcwImage SyntheticImage(uint32_t width, uint32_t height, uint32_t bands, uint32_t seed = 1);
// Row y of band `band` of that image, `width` values into `row`.
void SyntheticRow(uint32_t width, uint32_t y, uint32_t band, uint32_t seed, double* row);

struct EcwWriteOptions {
  Container container = Container::Box;
  uint8_t colour_model = 1;  // Grey
  uint32_t levels = 3;
  uint16_t block_width = 64, block_height = 64;
  uint32_t bin_size = 1;
  uint16_t divisor = 1;  // classic files only; box files always use 1
  // 0 cycles through raw, prefix, range words, range deltas and run length per
  // stream; 1..6 forces one encoding where it can represent the data.
  int encoding = 0;
  int directory_encoding = 1;
  bool empty_zero_tiles = true;  // write all-zero tiles with no bytes
  // Keep the double-precision reconstruction (reference and levels); large files
  // for benchmarks leave it out, as it needs several times the image in memory.
  bool keep_reference = true;
  // classic version 2
  uint16_t target_ratio = 10;
  uint8_t units = 1;
  double cell_x = 1, cell_y = -1, origin_x = 0, origin_y = 0;
  std::string datum = "RAW", projection = "RAW";
  // box form: the gtif box is written when any of these is set
  std::optional<double> scale_x, scale_y, tie_x, tie_y;
  std::optional<uint16_t> epsg;
  bool geographic = false;
};

struct EcwFile {
  std::vector<uint8_t> bytes;
  uint64_t stage_records_offset = 0;
  uint64_t tile_index_offset = 0;  // box: first tile table entry; classic: directory length field
  uint64_t ecwc_offset = 0;        // box only
  uint64_t tile_count = 0;
  // Reconstruction of the coded coefficients, per band, width * height.
  std::vector<std::vector<double>> reference;
  // The output of every level (2W x 2H of its stage grid), per level and band.
  struct LevelOutput {
    uint32_t width = 0, height = 0;
    std::vector<std::vector<double>> bands;
  };
  std::vector<LevelOutput> levels;
};

EcwFile WriteEcw(const EcwImage& image, const EcwWriteOptions& options);
// The same file from an image handed over a row at a time: rows(band, y, row)
// fills the `width` values of row y of a band. Rows are asked band by band, top to
// bottom, each once; the writer keeps about one band's plane in double precision
// and the quantised coefficients (two bytes a sample) instead of the whole image,
// so that large benchmark images fit in memory.
using RowSource = std::function<void(uint32_t band, uint32_t y, double* row)>;
EcwFile WriteEcw(uint32_t width, uint32_t height, uint32_t bands, const RowSource& rows,
                 const EcwWriteOptions& options);

// The georeference of a box file the tests read back: cells of 0.5 m from the tie
// point (500000, 4000000) of EPSG:32632.
inline void SetTestGeoreference(EcwWriteOptions& o) {
  o.scale_x = 0.5;
  o.scale_y = 0.5;
  o.tie_x = 500000;
  o.tie_y = 4000000;
  o.epsg = 32632;
}

// One coded stream of the given encoding (1..6) holding `values`.
std::vector<uint8_t> EncodeStream(int encoding, const std::vector<int16_t>& values);

// The one-dimensional synthesis of the codec and its exact inverse (length 2 * n).
void Synthesis1D(const double* low, const double* high, size_t n, double* out);
void Analysis1D(const double* in, size_t n, double* low, double* high);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace lumetra::tilewave::testing
