/*
 * Converts the plot layout word to flags and back through one table of bits, and narrows a raw
 * scale type to the values kept.
 */
#include "objects/object_records.h"

namespace dwgforge {
namespace {

struct Bit {
  bool PlotLayoutFlags::*flag;
  std::int32_t value;
};

// Skips 256, whose place is in kKeptBits; together the two cover the low 16 bits.
constexpr Bit kBits[] = {
    {&PlotLayoutFlags::plot_viewport_borders, 1},  {&PlotLayoutFlags::show_plot_styles, 2},
    {&PlotLayoutFlags::plot_centered, 4},          {&PlotLayoutFlags::plot_hidden, 8},
    {&PlotLayoutFlags::use_standard_scale, 16},    {&PlotLayoutFlags::plot_plot_styles, 32},
    {&PlotLayoutFlags::scale_lineweights, 64},     {&PlotLayoutFlags::print_lineweights, 128},
    {&PlotLayoutFlags::draw_viewports_first, 512}, {&PlotLayoutFlags::model_type, 1024},
    {&PlotLayoutFlags::update_paper, 2048},        {&PlotLayoutFlags::zoom_to_paper_on_update, 4096},
    {&PlotLayoutFlags::initializing, 8192},        {&PlotLayoutFlags::prev_plot_init, 16384},
};

constexpr std::int32_t kKeptBits = 256 | 32768;

}  // namespace

std::int32_t PlotLayoutFlags::compose() const {
  // Masking again keeps a stray bit in raw_value from setting a flag whose bool is false.
  std::int32_t word = raw_value & kKeptBits;
  for (const Bit& b : kBits) {
    if (this->*b.flag) word |= b.value;
  }
  return word;
}

PlotLayoutFlags PlotLayoutFlags::from_raw(std::int32_t raw) {
  PlotLayoutFlags f;
  f.raw_value = raw & kKeptBits;
  for (const Bit& b : kBits) f.*b.flag = (raw & b.value) != 0;
  return f;
}

std::int16_t standard_scale_type_of(std::int16_t raw) {
  // A raw -1 becomes 65535 here, falls outside 16 to 31 and yields 1.
  const auto v = static_cast<std::uint16_t>(raw);
  return v == 0 || (v >= 16 && v <= 31) ? raw : std::int16_t{1};
}

}  // namespace dwgforge
