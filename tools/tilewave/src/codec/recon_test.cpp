#include "recon.h"

#include <gtest/gtest.h>

#include "header.h"

namespace lumetra::tilewave {
namespace {

// Two levels over 8 x 8 tiles: level 0 of 8 x 8 subband samples, level 1 of
// 16 x 16 (an output row of 32 columns). One band, bin size 4 over divisor 2.
CodestreamHeader TwoLevels() {
  CodestreamHeader h;
  h.band_count = 1;
  h.block_width = h.block_height = 8;
  h.divisor = 2;
  h.stages = {{8, 8, 1, 1, {4}}, {16, 16, 2, 2, {4}}};
  h.tile_bases = {0, 1};
  return h;
}

struct Span {
  int64_t first, last;
};

// The columns a level holds: one subband column of margin each side of every
// request, a span that would begin at most 5 columns after the previous one's
// last joining it; columns at or beyond the level's output width repeat the
// pair of columns 2W and 2W + 1.
TEST(LevelPlans, SpansMergeWithinFiveColumnsAndColumnsPastTheEdgeRepeat) {
  const CodestreamHeader h = TwoLevels();
  const struct {
    std::vector<ColumnRequest> requests;
    std::vector<Span> spans;
    std::vector<RepeatRun> repeats;
  } cases[] = {
      {{{0, 0, 3}, {4, 16, 19}}, {{-1, 10}}, {}},            // begins 5 after: joins
      {{{0, 0, 3}, {4, 18, 21}}, {{-1, 2}, {8, 11}}, {}},    // begins 6 after: a span of its own
      {{{0, 30, 35}}, {{14, 17}}, {{2, 4, 0}}},               // 30, 31, then 32..35 from even
      {{{0, 33, 34}}, {{15, 17}}, {{0, 2, 1}}},               // only past the edge, from odd
  };
  for (const auto& c : cases) {
    auto plans = BuildLevelPlans(h, 1, c.requests, 1);
    ASSERT_TRUE(plans) << plans.message();
    ASSERT_EQ(plans->size(), 2u);
    const LevelPlan& top = (*plans)[1];
    EXPECT_EQ(top.level, 1u);
    EXPECT_EQ(top.nsub, 3u);
    EXPECT_EQ((*plans)[0].nsub, 4u);
    EXPECT_FLOAT_EQ(top.steps.at(0), 2.0f);
    ASSERT_EQ(top.spans.size(), c.spans.size()) << c.requests.back().first;
    uint64_t offset = 0;
    for (size_t k = 0; k < c.spans.size(); ++k) {
      EXPECT_EQ(top.spans[k].first, c.spans[k].first) << k;
      EXPECT_EQ(top.spans[k].last, c.spans[k].last) << k;
      EXPECT_EQ(top.spans[k].offset, offset);
      offset += uint64_t(top.spans[k].last - top.spans[k].first + 1);
    }
    EXPECT_EQ(top.row_width, offset);
    ASSERT_EQ(top.repeats.size(), c.repeats.size());
    for (size_t k = 0; k < c.repeats.size(); ++k) {
      EXPECT_EQ(top.repeats[k].output_index, c.repeats[k].output_index);
      EXPECT_EQ(top.repeats[k].count, c.repeats[k].count);
      EXPECT_EQ(top.repeats[k].parity, c.repeats[k].parity);
    }
    // With repeats, one more chunk takes columns 32 and 33 into the pair buffer.
    EXPECT_EQ(!top.chunks.empty() && top.chunks.back().extra, !c.repeats.empty());
    if (!c.repeats.empty()) {
      EXPECT_EQ(top.chunks.back().first, 32u);
      EXPECT_EQ(top.chunks.back().last, 33u);
    }
    // The level below is asked for the spans clamped to its plane, each into the
    // span's place in the row buffer: its output indices fall inside the spans.
    const LevelPlan& below = (*plans)[0];
    for (const OutputChunk& chunk : below.chunks) {
      bool inside = false;
      for (const ColumnSpan& s : top.spans) {
        const uint64_t a = s.offset + uint64_t(std::max<int64_t>(s.first, 0) - s.first);
        inside |= chunk.output_index == a && chunk.first == uint64_t(std::max<int64_t>(s.first, 0)) &&
                  chunk.last == uint64_t(std::min<int64_t>(s.last, 15));
      }
      EXPECT_TRUE(inside) << chunk.output_index << " " << chunk.first << ".." << chunk.last;
    }
  }
}

}  // namespace
}  // namespace lumetra::tilewave
