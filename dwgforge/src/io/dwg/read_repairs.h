// Repairs a DWG read makes before the drawing is handed on, so that a writer of the
// document can rely on them: the handle seed above every handle of the file, a BLOCK
// and an ENDBLK handle of its own for every block record, the "not loaded" mark of
// underlay definitions taken from their extended data into the definition, and the
// header's current annotation scale taken from the drawing's variable.
#pragma once
#include <cstddef>
#include <optional>
#include <unordered_set>
#include <vector>

#include "io/dwg/eed_decoder.h"
#include "model/handle.h"
#include "xdata/style_extended_data.h"

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dwg {

// The handles of a file's object map, in order, those of the records of each of
// eight symbol tables that its object records gave, and those of the non-graphical
// objects they gave.
struct FileRecordHandles {
  std::vector<Handle> listed;
  std::unordered_set<Handle> layers, line_types, text_styles, dim_styles, views, ucss, vports, app_ids;
  std::unordered_set<Handle> objects;
};

// A record of the layer, line type, text style, dimension style, view, UCS, viewport
// or application id table (in that order) whose handle is not 0, is listed in the
// file's map and is not one the file gave for that table (a new document's standard
// record, most of all) takes a fresh handle: each such handle in table order takes
// one, which every record of the table on it gets, and the header's references of
// that table follow; other references to it stay. Returns how many were taken.
std::size_t move_records_off_file_handles(CadDocument& doc, const FileRecordHandles& file);

// The header's current layer name is that of the first layer on the header's current
// layer handle, empty when no layer holds it.
void name_current_layer(CadDocument& doc);

// The header's seed rises to one above the largest handle of the object map.
void raise_seed_above(CadDocument& doc, Handle largest_in_map);

// Block records whose BLOCK or ENDBLK handle is 0, or repeats a handle of an object,
// an entity (other than the BLOCK and ENDBLK entities), a table or a table record or
// another such handle, get the lowest free handles from the seed up; the seed then
// stands above every handle given out.
void give_block_records_own_boundaries(CadDocument& doc);

// Dimension styles on the handle of a block record, read from the file or not, get
// fresh handles, and the header's current dimension style follows; other references
// to the old handle stay. Returns how many handles were given.
std::size_t separate_dim_styles_from_block_records(CadDocument& doc);

// Underlay definitions marked "NOLOAD" in their "ACAD" extended data are flagged not
// loaded and lose that mark (writers make it again from the flag). Returns how many.
std::size_t mark_unloaded_underlay_definitions(CadDocument& doc);

// Multilines take the name of the multiline style their handle names.
void name_mline_styles(CadDocument& doc);

// A model or paper space that the header names but no block record holds gets its
// record again ("*Model_Space", "*Paper_Space"), under the header's handle or, when
// that is taken by something else, a fresh one that the header, the layouts naming
// the space and the entities it owns follow; the record lists the entities it owns
// and names the layout that names it. Returns how many records were made.
std::size_t restore_space_block_records(CadDocument& doc);

// The header's current annotation scale becomes the value of the CANNOSCALE variable
// the first dictionary naming one lists (a blank value changes nothing), and its
// value paper units / drawing units of the SCALE of that name, when one has drawing
// units other than 0.
void take_current_annotation_scale(CadDocument& doc);

// Every viewport of a paper space block (those of a space record made again among
// them) without an id of its own gets the lowest free one of its block, counting up
// from 1; ids below 32767, 0 once they run out. Every entity a paper space lists is
// taken for change.
void number_paper_space_viewports(CadDocument& doc);

// What a text or dimension style's extended data gives its fields, as a DWG read
// takes it from the record's blocks before they are decoded: the annotative flag of
// the first "AcadAnnotative" block (application `annotative`), the last 16-bit value
// of a block that reads whole; and for a text style the TrueType font of the first
// "ACAD" block (application `acad`), its first text and last 32-bit value (34 without
// one) among the items read before one that stops the walk (texts UTF-16 from
// AC1021, `wide`, else in the code page the item names). Later blocks of either
// application give nothing. The block that gave a font leaves `blocks` (the writers
// make it from the fields again); the others keep their order, the annotative mark
// among them.
struct StyleFields {
  std::optional<bool> annotative;
  std::optional<TrueTypeFont> font;
};
StyleFields take_style_fields(std::vector<RawEedBlock>& blocks, Handle acad, Handle annotative, bool text_style,
                              bool wide);

// The document's baseline copies become those of the objects that keep a raw record,
// as they stand now; copies of earlier states or of other objects go.
void keep_baseline_objects(CadDocument& doc);

}  // namespace dwgforge::io::dwg
