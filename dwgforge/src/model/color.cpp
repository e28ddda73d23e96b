/*
 * Converts colours and lineweights between the tagged model types and the numbers that drawing
 * files store. The two tables are indexed directly when a number is looked up and searched when
 * one is written, so an entry's position carries meaning. The colour index, the colour word and
 * the packed cell are separate encodings with their own numbers for the kinds. The packed cell
 * brings every colour back unchanged, while a true colour written as an index comes back as a
 * palette entry.
 */
#include "model/color.h"

#include <array>

namespace dwgforge {
namespace {

// The position is the colour index. Some colours occur twice: 1 and 10 are the same red, 7 and 255
// the same white, so a search by colour depends on the order of the entries.
constexpr std::array<std::uint32_t, 256> kPalette = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xFF0000, 0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F,
    0x4C0000, 0x4C2626, 0x260000, 0x261313, 0xFF3F00, 0xFF9F7F, 0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900, 0x261713, 0xFF7F00, 0xFFBF7F,
    0xA55200, 0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13, 0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152, 0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226,
    0x261C00, 0x262113, 0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00, 0x7F7F3F, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613, 0xBFFF00, 0xDFFF7F, 0x7CA500, 0x91A552,
    0x5F7F00, 0x6F7F3F, 0x394C00, 0x424C26, 0x1C2600, 0x212613, 0x7FFF00, 0xBFFF7F, 0x52A500, 0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00, 0x394C26, 0x132600, 0x1C2613,
    0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26, 0x092600, 0x172613, 0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F,
    0x004C00, 0x264C26, 0x002600, 0x132613, 0x00FF3F, 0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609, 0x132617, 0x00FF7F, 0x7FFFBF,
    0x00A552, 0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13261C, 0x00FFBF, 0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42,
    0x00261C, 0x132621, 0x00FFFF, 0x7FFFFF, 0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C, 0x002626, 0x132626, 0x00BFFF, 0x7FDFFF, 0x007CA5, 0x5291A5,
    0x005F7F, 0x3F6F7F, 0x00394C, 0x26424C, 0x001C26, 0x132126, 0x007FFF, 0x7FBFFF, 0x0052A5, 0x527CA5, 0x003F7F, 0x3F5F7F, 0x00264C, 0x26394C, 0x001326, 0x131C26,
    0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F, 0x3F4F7F, 0x00134C, 0x262F4C, 0x000926, 0x131726, 0x0000FF, 0x7F7FFF, 0x0000A5, 0x5252A5, 0x00007F, 0x3F3F7F,
    0x00004C, 0x26264C, 0x000026, 0x131326, 0x3F00FF, 0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C, 0x2F264C, 0x090026, 0x171326, 0x7F00FF, 0xBF7FFF,
    0x5200A5, 0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39264C, 0x130026, 0x1C1326, 0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C,
    0x1C0026, 0x211326, 0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C, 0x260026, 0x261326, 0xFF00BF, 0xFF7FDF, 0xA5007C, 0xA55291,
    0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C, 0x261321, 0xFF007F, 0xFF7FBF, 0xA50052, 0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x26131C,
    0xFF003F, 0xFF7F9F, 0xA50029, 0xA55267, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x261317, 0x333333, 0x5B5B5B, 0x848484, 0xADADAD, 0xD6D6D6, 0xFFFFFF,
};

// The position is the DWG byte and the entry the width in hundredths of a millimetre: byte 7
// stands for 25, or 0.25 mm. Moving an entry changes the meaning of bytes in both directions.
constexpr std::array<std::uint16_t, 24> kStandardWeights = {0,  5,  9,  13, 15, 18, 20,  25,  30,  35,  40,  50,
                                                            53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

}  // namespace

// Needs no range check, because an 8-bit index cannot pass the 256 entries.
std::uint32_t palette_rgb(std::uint8_t index) { return kPalette[index]; }

Color Color::from_aci(std::int16_t aci) {
  if (aci == 0) return by_block();
  if (aci == 256) return by_layer();
  if (aci == 257) return none();
  if (aci > 0 && aci < 256) return from_index(static_cast<std::uint8_t>(aci));
  if (aci < 0) {
    // The negation is done in int, so -32768 becomes 32768 instead of overflowing 16 bits, and is
    // then capped at 255.
    const int v = -static_cast<int>(aci);
    return from_index(v < 255 ? static_cast<std::uint8_t>(v) : 255);
  }
  return from_index(7);
}

std::int16_t Color::to_aci() const {
  switch (kind) {
    case ColorKind::ByLayer: return 256;
    case ColorKind::None: return 257;
    case ColorKind::ByBlock: return 0;
    case ColorKind::Index: return index;
    case ColorKind::Rgb: break;
  }
  // Only Rgb gets here. The search takes the smallest squared distance over the three channels and
  // starts at 1, since 0 means ByBlock in the result.
  int best = 1;
  long best_distance = -1;
  for (int i = 1; i < 256; ++i) {
    const std::uint32_t p = kPalette[i];
    const long dr = long(r) - long(p >> 16), dg = long(g) - long((p >> 8) & 0xFF), db = long(b) - long(p & 0xFF);
    const long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lower index on a tie: for (250, 0, 0) entries 1 and 10 both
    // lie at distance 25, and 1 stays. A negative best_distance means that nothing has been
    // compared yet.
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
      if (d == 0) break;
    }
  }
  return static_cast<std::int16_t>(best);
}

std::uint32_t Color::color_word() const {
  switch (kind) {
    case ColorKind::ByLayer: return 0xC0000000u;
    case ColorKind::ByBlock: return 0xC1000000u;
    // The true colour fills at most 24 bits, so the kind byte stays intact: (0x12, 0x34, 0x56)
    // gives 0xC2123456.
    case ColorKind::Rgb: return 0xC2000000u | static_cast<std::uint32_t>(true_color_value());
    case ColorKind::Index: return 0xC3000000u | index;
    case ColorKind::None: return 0xC8000000u;
  }
  return 0xC0000000u;
}

std::uint32_t Color::packed() const {
  const std::uint32_t tag = static_cast<std::uint8_t>(kind);
  switch (kind) {
    case ColorKind::Index: return tag | (std::uint32_t(index) << 8);
    // Red sits lowest here, the reverse of the colour word: (1, 2, 3) gives 0x03020104. The
    // channels are widened to unsigned before the shift, so a blue of 128 or more does not run
    // into the sign bit of int.
    case ColorKind::Rgb: return tag | (std::uint32_t(r) << 8) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 24);
    default: return tag;
  }
}

std::optional<Color> Color::from_packed(std::uint32_t cell) {
  const auto b1 = static_cast<std::uint8_t>(cell >> 8), b2 = static_cast<std::uint8_t>(cell >> 16),
             b3 = static_cast<std::uint8_t>(cell >> 24);
  // The labels are the numeric values of ColorKind that packed() writes as the tag, so both must
  // change together. Payload bytes that a kind does not use are ignored.
  switch (cell & 0xFF) {
    case 0: return by_layer();
    case 1: return none();
    case 2: return by_block();
    case 3: return from_index(b1);
    case 4: return rgb(b1, b2, b3);
    default: return std::nullopt;
  }
}

bool Color::operator==(const Color& o) const {
  if (kind != o.kind) return false;
  // Kinds without a payload are equal whatever their leftover fields hold, and index 7 differs
  // from a true white although the palette shows the same colour.
  if (kind == ColorKind::Index) return index == o.index;
  if (kind == ColorKind::Rgb) return r == o.r && g == o.g && b == o.b;
  return true;
}

LineWeight LineWeight::from_dwg_index(std::uint8_t index) {
  if (index < kStandardWeights.size()) return width(static_cast<std::int16_t>(kStandardWeights[index]));
  // Byte 28 is accepted as ByLayer but does not survive a round trip: to_dwg_index() writes 29.
  if (index == 28 || index == 29) return by_layer();
  if (index == 30) return by_block();
  return default_weight();
}

std::uint8_t LineWeight::to_dwg_index() const {
  switch (kind) {
    case LineWeightKind::ByLayer: return 29;
    case LineWeightKind::ByBlock: return 30;
    case LineWeightKind::Default: return 31;
    case LineWeightKind::Value: break;
  }
  // A negative width turns into a large unsigned number, -3 into 65533, and so skips the search. A
  // width must match exactly, without rounding: 25 gives byte 7, but 24 gives 31.
  const auto w = static_cast<std::uint16_t>(value);
  if (w < 212) {
    for (std::size_t i = 0; i < kStandardWeights.size(); ++i) {
      if (kStandardWeights[i] == w) return static_cast<std::uint8_t>(i);
    }
  }
  return 31;
}

}  // namespace dwgforge
