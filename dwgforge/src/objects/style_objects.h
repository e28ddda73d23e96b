// Colour-book colours (DBCOLOR) and multiline styles.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/color.h"
#include "model/handle.h"

namespace dwgforge {

struct DbColor {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::optional<std::string> book_name;
  std::optional<std::string> color_name;
  Color color;
  bool operator==(const DbColor&) const = default;
};

struct MLineStyleElement {
  std::string linetype;
  double offset = 0.0;
  Color color;
  std::optional<Handle> linetype_handle;
  bool operator==(const MLineStyleElement&) const = default;
};

struct MLineStyle {
  Handle handle = kNoHandle;
  Handle owner_handle = kNoHandle;
  std::optional<Handle> xdictionary_handle;
  std::vector<Handle> reactors;
  std::string name;
  std::string description;
  std::int16_t flags = 0;
  Color fill_color;
  double start_angle = 0.0;
  double end_angle = 0.0;
  std::vector<MLineStyleElement> elements;

  // The start and end angle of a style that names none: pi / 2, square ends.
  static constexpr double kDefaultAngle = 1.5707963267948966;
  // "Standard": two BYLAYER lines at offsets 0.5 and -0.5, both angles pi / 2.
  static MLineStyle standard();
  bool operator==(const MLineStyle&) const = default;
};

}  // namespace dwgforge
