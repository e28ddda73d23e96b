// Tables written into DWG records: the typed cell values, the model's cell styles,
// the table content that the ACAD_TABLE record holds from AC1024 on, and the older
// ACAD_TABLE body (AC1015 to AC1021) with every cell and its overrides. The layouts
// are the ones table_content_readers.h takes apart.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "entities/table_entity.h"
#include "io/dwg/bit_writer.h"

namespace dwgforge::io::dwg {

// The streams of the record being written and how the file resolves what a table
// names. Texts go through `data`, which hands them to its string stream from AC1021.
struct TableRecordStreams {
  BitWriter& data;
  BitWriter& handles;
  // A reference as the file can hold it: the handle when the file holds that record,
  // else none (0).
  std::function<Handle(std::optional<Handle>)> reference;
  // A text style: the handle when it is set and held, else the style of that name,
  // else none (0).
  std::function<Handle(std::optional<Handle>, const std::string&)> text_style;
  DwgVersion version() const { return data.version(); }
};

// A typed value: flags (AC1021 on), data type, data, then (AC1021 on) unit type,
// format and formatted text. Without `keep_general` bit 512 of the type is cleared.
void write_cell_value(TableRecordStreams& out, const CellValue& value, bool keep_general);

// One model cell style; none writes BL 0 and BS 0.
void write_model_cell_style(TableRecordStreams& out, const std::optional<CellStyle>& style);

// The table content: name, description, columns, rows with their cells, field
// references, base style, merged ranges and the table style.
void write_table_content(TableRecordStreams& out, const Table& table);

// The ACAD_TABLE body after its block-reference part: the grid with its cells and
// overrides before AC1024, the fixed values, table content and break data from AC1024.
void write_table_body(TableRecordStreams& out, const Table& table);

}  // namespace dwgforge::io::dwg
