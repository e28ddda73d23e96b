// The multiline text some records carry inside their own data instead of naming an
// MTEXT record: the frame text of a geographic position marker and the text of an
// R2018 multi-line attribute. It is a short entity header, the MTEXT body and the
// annotation and column data, written into the record under construction; it has no
// record and no handle of its own.
#pragma once
#include <string>
#include <vector>

#include "entities/text_entities.h"
#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "model/handle.h"

namespace dwgforge::io::dwg {

// The text a record carries without a text record of its own: an MText with the
// usual defaults (layer "0", reference width 10, attachment top left, line spacing 1)
// holding `value` at `insertion_point`, with the given normal, rotation, height and
// style name.
MText embedded_mtext_default(const std::string& value, const Vector3& insertion_point, const Vector3& normal,
                             double rotation, double height, const std::string& style);

// The X axis direction a multiline text (embedded or not) is written with: the stored
// one when its angle is exactly the rotation, else the direction of the rotation.
Vector3 embedded_mtext_x_direction(const MText& text);

// Writes `text` into a record: numbers, bits and texts to `data` (whose text stream
// takes the texts from AC1021 on), handles to `handles`. `layer` and `style` are the
// handles of the text's layer and text style, 0 when the file has none.
void write_embedded_mtext(BitWriter& data, BitWriter& handles, const MText& text, Handle layer, Handle style);

// The column data of a multiline text: BS type and, for columns, BL the count (the
// number of listed heights for type 2 without automatic height), BD width and gutter,
// B automatic height and reversed flow, then the listed heights.
void write_mtext_columns(BitWriter& data, const MTextColumnData& columns);

struct EmbeddedMText {
  MText text;  // on layer "0" with the default entity data; the style still to be named
  Handle style = kNoHandle;
  // The references its handle stream holds before the style's.
  std::uint32_t handles_before_style = 0;
};

// The part of a multiline text from its background flags on: the background (scale,
// colour and transparency when flagged) and, with `annotation_data` (R2018 texts),
// the annotative flag and, for a text that is not annotative, its frame and columns.
// Returns whether that frame was read: it names a registered application, the next
// reference of the handle stream after the text style, which the caller passes over.
// A column count the record cannot hold (more columns than bits left in the record,
// its other streams included) is 0 (no heights are read), with a note in `notes` when
// given; the text is kept.
bool read_mtext_background_and_columns(BitReader& data, MText& text, bool annotation_data,
                                       std::vector<std::string>* notes = nullptr);

// Reads an embedded text. Its handles come from `handles` (relative ones against
// `self`); with no handle stream given they are passed over, for a record whose
// handles the caller reads later. Short or damaged data leave their failure in the
// streams. With `notes` given, a reactor or column count the record cannot hold is 0
// with a note there and the text reads on; without, such a reactor count fails the
// data stream.
EmbeddedMText read_embedded_mtext(BitReader& data, BitReader* handles, Handle self,
                                  std::vector<std::string>* notes = nullptr);

}  // namespace dwgforge::io::dwg
