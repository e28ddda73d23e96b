// The kernel images this build embeds: where it was built with the CUDA
// compiler, the portable text holds every kernel the engines look up, each
// with the arguments their launchers pass, and ptxas accepts it for the
// lowest architecture; the device binaries sit where the image choice
// expects them. Without the compiler the tables are empty.
#include "tools/densor/kernel_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "base/process.h"
#include "tools/densor/gpu_sgm_kernels.h"
#include "tools/densor/matching/patchmatch_pixel.h"

namespace lumetra::dense {
namespace {

namespace fs = std::filesystem;

std::string PortableText(const std::vector<SgmModuleImage>& table) {
  for (const SgmModuleImage& row : table) {
    if (row.architecture != 0) continue;
    const char* text = static_cast<const char*>(row.image);
    EXPECT_GT(row.bytes, 1u);
    EXPECT_EQ(text[row.bytes - 1], '\0') << "the PTX row counts its terminating zero";
    return std::string(text, row.bytes - 1);
  }
  return {};
}

// Each entry's parameters as one letter per argument: 'p' 64-bit, 'i' 32-bit
// integer, 'f' 32-bit float, 'P' a 72-byte block.
std::map<std::string, std::string> EntrySignatures(const std::string& ptx) {
  std::map<std::string, std::string> entries;
  const std::regex entry(R"(\.entry\s+(\w+)\s*\(([^)]*)\))");
  const std::regex param(R"(\.param\s+(?:\.align\s+\d+\s+)?\.(\w+)\s+\w+(\[(\d+)\])?)");
  for (std::sregex_iterator it(ptx.begin(), ptx.end(), entry), end; it != end; ++it) {
    std::string letters;
    const std::string list = (*it)[2];
    for (std::sregex_iterator p(list.begin(), list.end(), param); p != end; ++p) {
      const std::string type = (*p)[1];
      if ((*p)[3].matched) {
        letters += (*p)[3] == "72" ? 'P' : '?';
      } else if (type == "u64" || type == "b64" || type == "s64") {
        letters += 'p';
      } else if (type == "u32" || type == "s32" || type == "b32") {
        letters += 'i';
      } else if (type == "f32") {
        letters += 'f';
      } else {
        letters += '?';
      }
    }
    entries[(*it)[1]] = letters;
  }
  return entries;
}

std::string FindPtxas() {
  if (fs::exists("/usr/local/cuda/bin/ptxas")) return "/usr/local/cuda/bin/ptxas";
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (size_t start = 0; start <= rest.size();) {
    const size_t colon = std::min(rest.find(':', start), rest.size());
    const fs::path candidate = fs::path(rest.substr(start, colon - start)) / "ptxas";
    if (colon > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = colon + 1;
  }
  return {};
}

TEST(KernelImages, EveryKernelWithTheLaunchersArguments) {
  struct Module {
    const char* what;
    const std::vector<SgmModuleImage>& table;
    const char* const* names;
    const char* const* arguments;
    int count;
  } modules[] = {{"SGM", SgmModuleImages(), kSgmKernelNames, kSgmKernelArguments, kSgmKernelCount},
                 {"PatchMatch", PatchMatchModuleImages(), kPmKernelNames, kPmKernelArguments, kPmKernelCount}};
  if (SgmModuleImages().empty()) GTEST_SKIP() << "this build was made without the CUDA compiler";
  const std::string ptxas = FindPtxas();
  for (const Module& m : modules) {
    SCOPED_TRACE(m.what);
    // Device binaries in the order of the table, then the portable text.
    std::vector<int> architectures;
    for (const SgmModuleImage& row : m.table) architectures.push_back(row.architecture);
    ASSERT_FALSE(architectures.empty());
    EXPECT_EQ(architectures.back(), 0);
    // The binaries are those of 75, 80, 86, 89 and 120 that the toolkit knows, in that order.
    const std::vector<int> all = {75, 80, 86, 89, 120};
    EXPECT_TRUE(std::includes(all.begin(), all.end(), architectures.begin(), architectures.end() - 1));
    for (const SgmModuleImage& row : m.table) {
      if (row.architecture > 0) {
        ASSERT_GT(row.bytes, 4u);
        EXPECT_EQ(std::string(static_cast<const char*>(row.image), 4), "\x7f" "ELF") << row.architecture;
      }
    }

    const std::string ptx = PortableText(m.table);
    EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
    const auto entries = EntrySignatures(ptx);
    EXPECT_EQ(int(entries.size()), m.count);
    for (int k = 0; k < m.count; ++k) {
      const auto found = entries.find(m.names[k]);
      ASSERT_NE(found, entries.end()) << m.names[k];
      EXPECT_EQ(found->second, m.arguments[k]) << m.names[k];
    }

    if (ptxas.empty()) continue;
    char folder[] = "/tmp/kernel_images_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const fs::path source = fs::path(folder) / "kernels.ptx";
    std::ofstream(source) << ptx;
    const base::ProcessResult run =
        base::RunProcess({ptxas, "-arch=sm_75", source.string(), "-o", (fs::path(folder) / "kernels.cubin").string()});
    EXPECT_TRUE(run.Succeeded()) << run.error << run.errors << run.output;
    fs::remove_all(folder);
  }
  // The image choice on the embedded table: capability 8.7 takes sm_86, 9.0 the text.
  EXPECT_EQ(ChooseSgmModuleImage(87, SgmModuleImages())->architecture, SgmModuleImages().size() > 1 ? 86 : 0);
  EXPECT_EQ(ChooseSgmModuleImage(90, SgmModuleImages())->architecture, 0);
}

// pm_iterate's threads cover the pixels of one colour exactly once per band of
// rows, with the launch geometry of the engine (an odd width, 130 rows).
TEST(KernelImages, PatchMatchThreadsCoverOneColour) {
  const int W = 131, H = 130;
  for (int parity = 0; parity < 2; ++parity) {
    std::vector<int> visits(size_t(W) * H, 0);
    const int threads = ((W + 1) / 2 + kPmBlockThreads - 1) / kPmBlockThreads * kPmBlockThreads;
    int bands = 0;
    for (int row0 = 0; row0 < H; row0 += kPmBandRows, ++bands) {
      for (int blockRow = 0; blockRow < std::min(kPmBandRows, H - row0); ++blockRow) {
        for (int t = 0; t < threads; ++t) {
          int x = 0, y = 0;
          PmIterateThreadPixel(t, blockRow, row0, parity, x, y);
          if (x < W && y < H) ++visits[size_t(y) * W + x];
        }
      }
    }
    EXPECT_EQ(bands, 2);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) ASSERT_EQ(visits[size_t(y) * W + x], (x + y) % 2 == parity ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(KernelImages, PatchMatchRegionsInScanningOrder) {
  const int near[4][7][2] = {{{0, -1}, {-1, -2}, {1, -2}, {-2, -3}, {2, -3}, {-3, -4}, {3, -4}},
                             {{0, 1}, {1, 2}, {-1, 2}, {2, 3}, {-2, 3}, {3, 4}, {-3, 4}},
                             {{-1, 0}, {-2, 1}, {-2, -1}, {-3, 2}, {-3, -2}, {-4, 3}, {-4, -3}},
                             {{1, 0}, {2, -1}, {2, 1}, {3, -2}, {3, 2}, {4, -3}, {4, 3}}};
  const int axis[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
  for (int r = 0; r < 8; ++r) {
    ASSERT_EQ(pm::RegionSize(r), r % 2 ? 11 : 7);
    for (int i = 0; i < pm::RegionSize(r); ++i) {
      int dx = 0, dy = 0;
      pm::RegionPosition(r, i, dx, dy);
      const int ex = r % 2 ? axis[r / 2][0] * (3 + 2 * i) : near[r / 2][i][0];
      const int ey = r % 2 ? axis[r / 2][1] * (3 + 2 * i) : near[r / 2][i][1];
      EXPECT_EQ(dx, ex) << r << "/" << i;
      EXPECT_EQ(dy, ey) << r << "/" << i;
      EXPECT_EQ((dx + dy) % 2 != 0, true) << "a region position has the other colour";
    }
  }
}

}  // namespace
}  // namespace lumetra::dense
