/*
 * Tests the small value types of the model, mostly against literal expected values. The handle set
 * is compared with std::set after the same inserts, and version codes and packed colours are also
 * sent through their conversion and back. The shared name tests make names on several threads and
 * join them before comparing results. They measure the static count of held texts against its
 * value at the start of the test, so names that live elsewhere do not matter as long as their
 * number stays the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/cad_error.h"
#include "model/color.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "model/handle_set.h"
#include "model/shared_name.h"
#include "model/vector.h"

namespace dwgforge {
namespace {

TEST(DwgVersion, ParsesBothSpellingsOfKnownCodesOnly) {
  EXPECT_EQ(dwg_version_from_code("AC1015"), DwgVersion::AC1015);
  EXPECT_EQ(dwg_version_from_code("AD1015"), DwgVersion::AC1015);
  EXPECT_EQ(dwg_version_from_code("AD1018"), DwgVersion::AC1018);
  EXPECT_EQ(dwg_version_from_code("AC1009"), DwgVersion::AC1009);
  EXPECT_EQ(dwg_version_from_code("AC1032"), DwgVersion::AC1032);
  // "AC1019" has the right shape but is not in the table. The entry with a trailing NUL is built
  // with an explicit length of 7, because a plain literal would end at the NUL and be accepted as
  // "AC1015".
  for (std::string bad : {std::string("AC1019"), std::string("AC1015\0", 7), std::string(), std::string("ac1024"),
                          std::string("AC1024 "), std::string("1024"), std::string("AX1024")}) {
    EXPECT_EQ(dwg_version_from_code(bad), DwgVersion::Unknown) << bad;
  }
}

TEST(DwgVersion, OrderAndNames) {
  EXPECT_LT(DwgVersion::AC1009, DwgVersion::AC1015);
  EXPECT_LT(DwgVersion::AC1027, DwgVersion::AC1032);
  // Unknown sorts after every real version; callers test for it first.
  EXPECT_GT(DwgVersion::Unknown, DwgVersion::AC1032);
  EXPECT_FALSE(dwg_version_is_known(DwgVersion::Unknown));
  EXPECT_EQ(dwg_version_code(DwgVersion::AC1021), "AC1021");
  EXPECT_EQ(dwg_version_code(DwgVersion::Unknown), "");
  EXPECT_EQ(dwg_version_release_name(DwgVersion::AC1018), "R2004");
  // Both directions use the same table, so this loop shows that each code is found again; the
  // literal checks above tie codes to their enumerators.
  for (int v = 1; v <= 9; ++v) {
    const auto version = static_cast<DwgVersion>(v);
    EXPECT_EQ(dwg_version_from_code(dwg_version_code(version)), version);
  }
}

TEST(Handle, HexAndSaturation) {
  EXPECT_EQ(handle_hex(0), "0");
  EXPECT_EQ(handle_hex(0x2A), "2A");
  // The longest result, sixteen digits, fills the conversion buffer exactly.
  EXPECT_EQ(handle_hex(UINT64_MAX), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(handle_next(41), 42u);
  EXPECT_EQ(handle_next(UINT64_MAX), UINT64_MAX);
}

// The set holds what std::set holds after the same inserts: each handle once, the
// null handle and the largest among them, through the table's growth and its probe
// runs (handles of one stride collide in a small table).
TEST(HandleSet, HoldsWhatAnOrderedSetHolds) {
  // Zero needs its own cases because the table marks free slots with it and keeps a real zero in a
  // separate flag.
  std::vector<Handle> inserts = {0, 5, 5, 0, UINT64_MAX, 1, UINT64_MAX};
  for (Handle h = 1; h < 3000; h += 7) inserts.push_back(h * 1024);
  // Seven of the strided handles, 1024 up to 44032, lie in this run as well. With 50426 distinct
  // handles the table doubles from 16 slots to 131072.
  for (Handle h = 0x100; h < 0x100 + 50000; ++h) inserts.push_back(h);
  // Every handle here is already present, so each of these inserts must report false.
  for (Handle h = 0x100; h < 0x100 + 50000; h += 3) inserts.push_back(h);
  HandleSet set;
  std::set<Handle> expected;
  for (Handle h : inserts) EXPECT_EQ(set.insert(h).second, expected.insert(h).second) << h;
  EXPECT_EQ(set.size(), expected.size());
  std::set<Handle> visited;
  // A handle visited twice fails here; one that is left out shows up in the comparison of the two
  // sets below.
  for (Handle h : set) EXPECT_TRUE(visited.insert(h).second) << h;
  EXPECT_EQ(visited, expected);
  // Mixes hits and misses: 8192 is present from both the stride and the run, while 0x100 + 50000
  // is the first handle after the run.
  for (Handle h : {Handle{0}, Handle{5}, Handle{2}, Handle{7 * 1024 + 1024}, Handle{0x100 + 50000}, UINT64_MAX - 1}) {
    EXPECT_EQ(set.count(h), expected.count(h)) << h;
  }
  // A set that never had an insert has no slots at all, so count() has to answer before it
  // computes a slot.
  const HandleSet none;
  EXPECT_EQ(none.count(0), 0u);
  EXPECT_EQ(none.count(42), 0u);
  EXPECT_TRUE(none.begin() == none.end());
}

// Readers name entities on several threads at once: every thread's copy of a text is
// the one copy, the texts stay whole, and renaming one record leaves the others.
TEST(SharedName, NamesMadeOnManyThreadsAreOneCopyEach) {
  // The literal is split before the "e", which would otherwise be read as another digit of the hex
  // escape.
  const std::vector<std::string> texts = {"0", "Walls", "Stra\xC3\x9F" "e", "", "WALLS", std::string(40, 'x')};
  // Sized before any thread starts. Each thread appends to its own vector, so the vectors need no
  // lock and only the making of names is contended.
  std::vector<std::vector<SharedName>> made(4);
  std::vector<std::thread> threads;
  for (auto& out : made) {
    threads.emplace_back([&texts, &out] {
      for (int round = 0; round < 200; ++round) {
        // Even rounds add a "~" before the digit, as in "Walls~4", and odd rounds do not, as in
        // "Walls1". The made-up names repeat every 14 rounds, so most rounds ask for texts that
        // were made before.
        for (const std::string& t : texts) out.emplace_back(t + (round % 2 ? "" : "~") + std::to_string(round % 7));
        for (const std::string& t : texts) out.emplace_back(t);
      }
    });
  }
  for (auto& t : threads) t.join();
  // All threads append in the same order, so position i holds the same text in each vector.
  // Comparing the addresses of str() shows that it is also the same copy.
  for (std::size_t i = 0; i < made[0].size(); ++i) {
    for (const auto& other : made) {
      EXPECT_EQ(&other[i].str(), &made[0][i].str()) << made[0][i];
      EXPECT_EQ(other[i].str(), made[0][i].str());
    }
  }
  SharedName a = "Walls", b = a;
  b = "Doors";
  EXPECT_EQ(a, "Walls");
  EXPECT_EQ(b, std::string("Doors"));
  EXPECT_NE(a, b);
  EXPECT_EQ(SharedName(), "");
  EXPECT_EQ(SharedName("WALLS") == SharedName("Walls"), false);  // names compare as written
}

// A copy of a text lives as long as some name holds it: copies, moves and renames on
// several threads at once leave no text behind once the names are gone, and never
// hand out a copy that its last holder is letting go.
TEST(SharedName, TextsAreReleasedWithTheirLastHolder) {
  const std::size_t before = SharedName::held_texts();
  {
    SharedName walls = "Released walls";
    SharedName copy = walls;
    SharedName moved = std::move(copy);
    EXPECT_EQ(SharedName::held_texts(), before + 1);
    // Renaming walls does not free the old text, since moved still holds it; that makes two held
    // texts. Assigning walls to moved below drops the last holder, and one is left.
    walls = "Released doors";
    EXPECT_EQ(moved, "Released walls");
    EXPECT_EQ(SharedName::held_texts(), before + 2);
    moved = walls;
    EXPECT_EQ(SharedName::held_texts(), before + 1);
    SharedName zero = "0";
    zero = SharedName();
  }
  EXPECT_EQ(SharedName::held_texts(), before);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // All four threads work on the same three texts, so one thread may release a text while
      // another asks for it. In round 0 a goes from "Released 0" to "Released 1" by way of b.
      for (int round = 0; round < 2000; ++round) {
        SharedName a = "Released " + std::to_string(round % 3);
        SharedName b = a;
        b = "Released " + std::to_string((round + 1) % 3);
        a = b;
        EXPECT_EQ(a.str(), "Released " + std::to_string((round + 1) % 3));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(SharedName::held_texts(), before);
}

TEST(CadError, FormatsEveryShape) {
  EXPECT_EQ(format_error(CadError::make(CadErrorKind::Parse, "Invalid binary DXF sentinel")),
            "Parse error: Invalid binary DXF sentinel");
  EXPECT_EQ(format_error(CadError::make(CadErrorKind::UnsupportedVersion, "Unknown")), "Unsupported CAD version: \"Unknown\"");
  // The version text stands as a string literal: quotes, reverse solidi and control
  // characters escaped.
  EXPECT_EQ(format_error(CadError::make(CadErrorKind::UnsupportedVersion, "AC\"10\\99\n\x01")),
            "Unsupported CAD version: \"AC\\\"10\\\\99\\n\\u{1}\"");
  EXPECT_EQ(format_error(CadError::invalid_dxf_code(-1)), "Invalid DXF code: -1");
  EXPECT_EQ(format_error(CadError::invalid_dxf_code(1071)), "Invalid DXF code: 1071");
  // Handles print in upper-case hexadecimal without leading zeros, and the null handle still
  // prints a digit.
  EXPECT_EQ(format_error(CadError::invalid_handle(0x1f)), "Invalid handle: 0x1F");
  EXPECT_EQ(format_error(CadError::invalid_handle(0)), "Invalid handle: 0x0");
  EXPECT_EQ(format_error(CadError::object_not_found(0xabc)), "Object not found: handle 0xABC");
  EXPECT_EQ(format_error(CadError::checksum_mismatch(0xC0C1, 0x10)), "CRC checksum mismatch: expected 0xC0C1, got 0x10");
  // A Custom error has no prefix, so an empty message gives an empty text.
  EXPECT_EQ(format_error(CadError::make(CadErrorKind::Custom, "as is")), "as is");
  EXPECT_EQ(format_error(CadError::make(CadErrorKind::Custom, "")), "");
}

TEST(Color, FromAci) {
  struct Case {
    std::int16_t aci;
    Color expected;
  };
  // The cases sit on the edges of the ranges: -254 is still an exact negation, -255 reaches the
  // cap and -300 passes it. -32768 is the one value whose negation does not fit in 16 bits.
  const Case cases[] = {{0, Color::by_block()},         {256, Color::by_layer()},       {257, Color::none()},
                        {1, Color::from_index(1)},      {255, Color::from_index(255)},  {-7, Color::from_index(7)},
                        {-254, Color::from_index(254)}, {-255, Color::from_index(255)}, {-300, Color::from_index(255)},
                        {-32768, Color::from_index(255)}, {300, Color::from_index(7)}};
  for (const Case& c : cases) EXPECT_EQ(Color::from_aci(c.aci), c.expected) << c.aci;
}

TEST(Color, ToAciFindsNearestPaletteEntryLowestFirst) {
  EXPECT_EQ(Color::by_layer().to_aci(), 256);
  EXPECT_EQ(Color::none().to_aci(), 257);
  EXPECT_EQ(Color::by_block().to_aci(), 0);
  EXPECT_EQ(Color::from_index(42).to_aci(), 42);
  EXPECT_EQ(Color::rgb(255, 0, 0).to_aci(), 1);  // index 10 is the same red
  EXPECT_EQ(Color::rgb(128, 128, 128).to_aci(), 8);
  // The nearest entry is 0x260000 at distance 38 * 38 = 1444. Other entries such as 0x002600 are
  // equally far but come later, and the darkest grey, 0x333333, is at 7803.
  EXPECT_EQ(Color::rgb(0, 0, 0).to_aci(), 18);  // entry 0 is never searched
  EXPECT_EQ(Color::rgb(0xD6, 0xD6, 0xD6).to_aci(), 254);
  EXPECT_EQ(Color::rgb(0x12, 0x34, 0x56).true_color_value(), 0x123456);
}

TEST(Color, EqualityAndPackedCell) {
  EXPECT_EQ(Color::rgb(1, 2, 3), Color::rgb(1, 2, 3));
  EXPECT_NE(Color::from_index(7), Color::rgb(255, 255, 255));
  EXPECT_NE(Color::by_layer(), Color::by_block());
  // One colour of each kind, so every tag takes the round trip.
  for (Color c : {Color::by_layer(), Color::none(), Color::by_block(), Color::from_index(200), Color::rgb(9, 8, 7)}) {
    EXPECT_EQ(Color::from_packed(c.packed()), c);
  }
  EXPECT_EQ(Color::from_index(5).packed(), 0x0503u);
  EXPECT_EQ(Color::rgb(1, 2, 3).packed(), 0x03020104u);
  // 5 is the first tag after the last kind.
  EXPECT_FALSE(Color::from_packed(5).has_value());
}

TEST(LineWeight, DwgIndex) {
  EXPECT_EQ(LineWeight::by_layer().to_dwg_index(), 29);
  EXPECT_EQ(LineWeight::by_block().to_dwg_index(), 30);
  EXPECT_EQ(LineWeight::default_weight().to_dwg_index(), 31);
  // 24 lies next to the standard width 25 but is not rounded to it. 211 is the last table entry
  // and 212 the first width past the search limit. -3 is the code for Default elsewhere, but here
  // it is a plain width and gives 31 because it matches no entry.
  const std::pair<std::int16_t, int> cases[] = {{0, 0},    {25, 7},  {24, 31}, {211, 23},
                                                 {212, 31}, {-3, 31}, {158, 21}, {200, 22}};
  for (auto [w, byte] : cases) EXPECT_EQ(LineWeight::width(w).to_dwg_index(), byte) << w;
}

TEST(Vector, ExactEquality) {
  // Equality follows the comparison of doubles, not of their bytes: the two zeros are equal, and a
  // NaN makes a vector unequal to itself.
  EXPECT_EQ((Vector3{0.0, 1.0, 2.0}), (Vector3{-0.0, 1.0, 2.0}));
  const Vector3 nan{std::nan(""), 0, 0};
  EXPECT_FALSE(nan == nan);
}

}  // namespace
}  // namespace dwgforge
