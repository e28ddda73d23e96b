// The document every read starts from: the records a drawing must have (layer "0",
// the line types Continuous, ByLayer and ByBlock, text and dimension style
// "Standard", the model and paper space block records, the standard application ids
// and the "*Active" viewport) with the fixed handles of the format, the table
// control handles 0x01..0x0B, the named-object dictionary 0x0C with its standard
// dictionaries, styles, layouts "Model" and "Layout1" and the "Normal" plot style
// (0x21..0x30), the 260 standard classes, and both handle counters at 0x31.
#pragma once
#include "document/cad_document.h"

namespace dwgforge {

CadDocument new_default_document();

// Where the standard objects of a new document live: sixteen handles from `first`
// (0x21 in a new document), the named-object dictionary being 0x0C.
struct DefaultObjectHandles {
  Handle group = kNoHandle, mline_style_dictionary = kNoHandle, layout_dictionary = kNoHandle,
         plot_settings = kNoHandle, plot_style_names = kNoHandle, materials = kNoHandle, colors = kNoHandle,
         visual_styles = kNoHandle, mleader_style_dictionary = kNoHandle, table_style_dictionary = kNoHandle,
         mline_style = kNoHandle, mleader_style = kNoHandle, table_style = kNoHandle, model_layout = kNoHandle,
         paper_layout = kNoHandle, placeholder = kNoHandle;
};
DefaultObjectHandles default_object_handles(Handle first = 0x21);

// The seventeen standard objects, on sixteen handles taken at once; the header's
// dictionary, multiline style and linetype references and the space records'
// layouts point at them.
void add_default_objects(CadDocument& document);

}  // namespace dwgforge
