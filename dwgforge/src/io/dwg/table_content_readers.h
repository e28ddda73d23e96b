// Tables in DWG records: the typed cell values, cell styles and content formats, the
// cells, rows and columns of a table's content (the TABLECONTENT record and, from
// AC1024, the ACAD_TABLE record), and the older ACAD_TABLE body that carries every
// cell with its overrides. The table's own counts (columns, rows, the cells of a
// row, merged ranges, breaks) that the record cannot hold read as none with a note
// where the caller keeps notes, and the table is kept; without notes, and for other
// counts, they fail the stream, and the caller drops a record whose stream failed.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "entities/table_entity.h"
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

// Whether a value type or unit code names one kind by one bit, up to `highest`: any
// other number is kept only as the raw code.
inline bool single_bit_code(std::int64_t code, std::int64_t highest) {
  return code > 0 && code <= highest && (code & (code - 1)) == 0;
}

// A colour in its AC1018 form, which table styles, cell styles and content formats
// use in every version (an AC1015 style is as long as the same style in AC1018).
Color read_true_color(ObjectBody& in);

// A typed value. `wide` selects the layout of AC1021 and later (flags, unit type,
// format and formatted texts; string data as UTF-16); `keep_general` keeps bit 512 of
// the data type, else it is cleared before the data are read.
CellValue read_cell_value(ObjectBody& in, bool wide, bool keep_general);

// The eleven fields of a content format block.
struct ContentFormat {
  std::int32_t override_flags = 0, property_flags = 0, value_data_type = 0, value_unit_type = 0;
  std::string value_format;
  double rotation = 0.0, scale = 1.0, text_height = 0.18;
  std::int32_t alignment = 0;
  Color color = Color::by_block();
  std::optional<Handle> text_style;
};
ContentFormat read_content_format(ObjectBody& in);

// One border entry of a cell style: its edge flags, and its properties when the flags
// name exactly one of the six edges.
struct CellBorderEntry {
  std::int32_t edge_flags = 0;
  bool has_properties = false;
  std::int32_t override_flags = 0;
  bool double_line = false;
  Color color = Color::by_block();
  LineWeight line_weight = LineWeight::by_layer();
  std::optional<Handle> line_type;
  bool invisible = false;
  double double_spacing = 0.0;
};
// A table's cell border carries its properties only for one of the six edges; a
// border of a table style's or cell style map's named cell style (`any_edge`) for
// every edge flags but 0.
CellBorderEntry read_cell_border_entry(ObjectBody& in, bool any_edge = false);

// A cell-style block; data flags of 0 stand for no style.
std::optional<CellStyle> read_cell_style(ObjectBody& in);

// The content shared by TABLECONTENT and the ACAD_TABLE record from AC1024.
struct TableContentData {
  std::string name, description;
  std::vector<TableColumn> columns;
  std::vector<TableRow> rows;
  std::vector<Handle> field_handles;
  std::optional<CellStyle> base_style;
  std::vector<CellRange> merged_ranges;
  std::optional<Handle> table_style;
};
TableContentData read_table_content(ObjectBody& in);
// The content moved into the table's fields, its style among them.
void take_table_content(Table& t, TableContentData content);

// The ACAD_TABLE body after its block-reference part (whose handles the caller has
// read): the older form before AC1024, the content form from AC1024.
void read_table_body(ObjectBody& in, Table& t);

// A TABLECONTENT object's body: its content laid into an empty table, whose merged
// ranges are then cleaned and written into the cells as a table entity's are.
TableContentData read_table_content_object(ObjectBody& in);
// The content's merged ranges cleaned against its grid (inside it, each once, more
// than one cell) and written into its cells, as a table entity's are.
void normalize_content_merges(TableContentData& content);

// A new cell content (scale 1, text height 0.18, colour by block) and a new cell
// (spanning itself alone, geometry and block scale 1), which a reader then fills.
CellContent default_content();
TableCell default_cell();

// A new border (single, colour by block, weight by layer) and a new cell style (a
// cell's, colours by block, text 0.18 high at scale 1, margins 0.06, default
// borders, filled), which a reader then fills.
CellBorder default_border();
CellStyle default_cell_style();
// A border read for the edges of `edge`: its edges count as applied; one edge's
// border replaces that edge's, any other mask (none, several edges) adds it to the
// further borders.
void place_cell_border(CellStyle& s, std::uint32_t edge, const CellBorder& b);

// A table at `at` with `rows` rows of `columns` default cells and `columns` default
// columns (rows 0.25 high, columns 2.5 wide), which a reader then fills.
Table default_table(const Vector3& at, std::size_t rows, std::size_t columns);

// `ranges` become the table's merged ranges, applied in order: every cell inside a
// range merged, each range's top-left cell unmerged and spanning it. Bounds outside
// the grid change no cell.
void apply_merged_ranges(Table& t, std::vector<CellRange> ranges);

// The merged ranges from the stored list and the cells' spans, written back into the
// table.
void normalize_merged_cells(Table& t);

}  // namespace dwgforge::io::dwg
