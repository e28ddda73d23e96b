/*
 * Completes the shapes of a drawing that carry only a number or only a name, using the shape font
 * files their text styles refer to. A style leads to a font path, the file's index is parsed into
 * a map from number to name, and the map is searched in whichever direction the shape needs. Fonts
 * are loaded on first need and kept for the rest of the call, with failed loads remembered as
 * well. Shapes that cannot be completed are left as they are and counted.
 */
#include "tools/dwgsmith/shape_fonts.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace dwgsmith {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShapesSignature = "AutoCAD-86 shapes ";
constexpr std::size_t kMaxFontBytes = 16u << 20;

// Reads a little-endian 16-bit value: bytes 34 12 (hex) give 0x1234. The casts keep bytes above
// 0x7F from being sign-extended, and the caller must make sure that at + 1 lies inside the view.
unsigned u16_at(std::string_view b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8);
}

std::string lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The font file a style names: as written, then by its file name (with
// ".shx" when it has no extension) beside the drawing, letters in any case.
std::optional<fs::path> find_font(const std::string& font_file, const fs::path& drawing) {
  if (font_file.empty()) return std::nullopt;
  std::string name = font_file;
  // With forward slashes filename() can cut off the folders on every platform: "C:\fonts\Symbols"
  // becomes "Symbols", and the search below looks for "symbols.shx".
  std::replace(name.begin(), name.end(), '\\', '/');
  std::error_code ec;
  const fs::path given(name);
  if (fs::is_regular_file(given, ec)) return given;
  std::string wanted = lower(given.filename().string());
  if (given.extension().empty()) wanted += ".shx";
  // A drawing given as a bare file name has an empty parent path, which stands for the current
  // folder.
  const fs::path folder = drawing.parent_path().empty() ? fs::path(".") : drawing.parent_path();
  // The error_code overloads keep a folder that cannot be listed from throwing; the font then
  // counts as not found.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && lower(it->path().filename().string()) == wanted) return it->path();
  }
  return std::nullopt;
}

std::optional<std::map<int, std::string>> load_font(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size > kMaxFontBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return read_shape_font_names(bytes);
}

}  // namespace

std::optional<std::map<int, std::string>> read_shape_font_names(std::string_view b) {
  // The signature line, its line end and end-of-file mark, then the first and
  // last numbers, the count and the index of (number, byte count) pairs.
  if (b.substr(0, kShapesSignature.size()) != kShapesSignature) return std::nullopt;
  const std::size_t mark = b.find('\x1a');
  if (mark == std::string_view::npos || mark > 40) return std::nullopt;
  // Skips the mark and the first and last numbers, two bytes each. With the mark at offset 24 the
  // count is at 29 and the index starts at 31.
  std::size_t at = mark + 1 + 4;
  if (at + 2 > b.size()) return std::nullopt;
  const unsigned count = u16_at(b, at);
  at += 2;
  // The whole index is checked once here, so the reads in the next loop need no test of their own.
  if (at + 4u * count > b.size()) return std::nullopt;
  std::vector<std::pair<unsigned, unsigned>> index;
  for (unsigned i = 0; i < count; ++i, at += 4) index.emplace_back(u16_at(b, at), u16_at(b, at + 2));
  std::map<int, std::string> names;
  // The definitions lie back to back in index order, so each start is the sum of the lengths
  // before it. An entry that is not kept must still move the position on.
  for (const auto& [number, length] : index) {
    if (at + length > b.size()) return std::nullopt;
    const std::string_view definition = b.substr(at, length);
    const std::size_t end = definition.find('\0');
    // A definition without a terminating zero byte, including one of length 0, rejects the whole
    // font, not just that entry.
    if (end == std::string_view::npos) return std::nullopt;
    // Number 0 is not kept because the resolver treats it as "no number"; if a number occurs
    // twice, the later name replaces the earlier.
    if (number != 0 && end > 0) names[static_cast<int>(number)] = std::string(definition.substr(0, end));
    at += length;
  }
  return names;
}

int resolve_shapes_from_fonts(dwgforge::CadDocument& doc, const fs::path& drawing) {
  struct Font {
    dwgforge::Handle style = dwgforge::kNoHandle;
    std::map<int, std::string> names;
  };
  std::vector<Font> fonts;  // every shape-file style whose font was found
  // Holds positions in fonts rather than pointers, because push_back may move the elements. For
  // the same reason a pointer returned by font_of_style is good only until the next call that
  // loads a font.
  std::map<dwgforge::Handle, std::size_t> by_style;
  auto font_of_style = [&](dwgforge::Handle style) -> const Font* {
    auto known = by_style.find(style);
    if (known != by_style.end()) return known->second < fonts.size() ? &fonts[known->second] : nullptr;
    // Marked as failed before the search, so each early return leaves that answer behind and the
    // disk is not searched again for this style. The value lies beyond any position in fonts,
    // which the lookup above turns into null.
    by_style[style] = static_cast<std::size_t>(-1);
    for (const auto& entry : doc.text_styles) {
      if (entry.record.handle != style) continue;
      const auto path = find_font(entry.record.font_file, drawing);
      const auto names = path ? load_font(*path) : std::nullopt;
      if (!names) return nullptr;
      fonts.push_back({style, *names});
      by_style[style] = fonts.size() - 1;
      return &fonts.back();
    }
    return nullptr;
  };
  bool all_loaded = false;
  auto load_all = [&] {
    if (all_loaded) return;
    all_loaded = true;
    for (const auto& entry : doc.text_styles)
      if ((entry.record.flags & 1) != 0) font_of_style(entry.record.handle);
  };
  int unresolved = 0;
  for (std::size_t i = 0; i < doc.entity_count(); ++i) {
    if (doc.entity_at(i).get_if<dwgforge::Shape>() == nullptr) continue;
    dwgforge::Shape* shape = doc.entity_mut_at(i)->get_if<dwgforge::Shape>();
    if (shape == nullptr) continue;
    if (shape->shape_name.empty()) {
      const Font* font =
          shape->style_handle && shape->shape_number != 0 ? font_of_style(*shape->style_handle) : nullptr;
      // The default iterator only fills the other branch; the test of font below comes first, so
      // it is never compared.
      const auto it = font ? font->names.find(shape->shape_number) : std::map<int, std::string>::const_iterator{};
      if (font && it != font->names.end()) {
        shape->shape_name = it->second;
      } else {
        ++unresolved;
      }
    } else if (!shape->shape_name.empty() && shape->shape_number == 0) {
      // A name is looked up in the shape's own font, else in every shape font.
      load_all();
      const std::string wanted = upper(shape->shape_name);
      bool found = false;
      for (const Font& font : fonts) {
        // A shape with a style is matched against that style's font alone; one without takes the
        // first match in loading order.
        if (shape->style_handle && *shape->style_handle != font.style) continue;
        // The map runs in rising number order, so if "Box" is 130 and "BOX" is 132, the shape gets
        // 130.
        for (const auto& [number, name] : font.names) {
          if (upper(name) != wanted) continue;
          shape->shape_number = number;
          // This gives a shape that had no style the one whose font supplied the number, so the
          // two belong together.
          shape->style_handle = font.style;
          found = true;
          break;
        }
        if (found) break;
      }
      if (!found) ++unresolved;
    }
  }
  return unresolved;
}

}  // namespace dwgsmith
