/*
 * Builds a new drawing from nothing: table handles, a first set of records, then sixteen linked
 * dictionaries, styles and layouts, and last the classes. new_default_document numbers the records
 * in sequence and passes the document to add_default_objects, which claims one run of handles and
 * lets default_object_handles assign them. Objects refer to each other by handle, so links can be
 * written before their targets are stored. The header repeats many of these handles and must agree
 * with the tables and objects. The order of allocations fixes the numbers: records take 0x10 to
 * 0x20, objects 0x21 to 0x30.
 */
#include "document/default_document.h"

#include "classes/standard_classes.h"
#include "objects/dictionary.h"
#include "objects/image_objects.h"
#include "objects/layout.h"
#include "objects/multileader_style.h"
#include "objects/style_objects.h"
#include "objects/table_style.h"

namespace dwgforge {

CadDocument new_default_document() {
  CadDocument d;
  HeaderVariables& h = d.header;
  // Each chained assignment gives the table and the header the same handle. These fixed numbers,
  // with the root dictionary at 0x0C, stay below 0x10, where allocation starts, so no record can
  // collide with them.
  d.block_records.handle = h.block_record_table_handle = 0x01;
  d.layers.handle = h.layer_table_handle = 0x02;
  d.text_styles.handle = h.text_style_table_handle = 0x03;
  d.line_types.handle = h.line_type_table_handle = 0x05;
  d.views.handle = h.view_table_handle = 0x06;
  d.ucss.handle = h.ucs_table_handle = 0x07;
  d.vports.handle = h.vport_table_handle = 0x08;
  d.app_ids.handle = h.app_id_table_handle = 0x09;
  d.dim_styles.handle = h.dim_style_table_handle = 0x0A;
  d.vx_table.handle = h.vx_table_handle = 0x0B;
  h.named_objects_dictionary_handle = 0x0C;
  // Equals what add_default_objects computes later: its run starts at 0x21 and the layout
  // dictionary is at offset 2. That function writes the field again.
  h.layout_dictionary_handle = 0x23;
  // allocate_handle takes the larger of the two counters, so 0x10 wins over the seed of 1 and the
  // layer below gets 0x10.
  d.next_handle = 0x10;
  h.handseed = 1;

  LayerRecord layer;
  layer.name = "0";
  layer.handle = h.current_layer_handle = d.allocate_handle();
  d.layers.insert(std::move(layer));
  // These get 0x11 to 0x13. add_default_objects looks all three up by name, so a changed spelling
  // here must be changed there too.
  for (const char* name : {"Continuous", "ByLayer", "ByBlock"}) {
    LineTypeRecord lt;
    lt.name = name;
    lt.handle = d.allocate_handle();
    if (lt.name == "Continuous") lt.description = "Solid line";
    (void)d.line_types.add(std::move(lt));
  }
  TextStyleRecord style;
  style.name = "Standard";
  style.font_file = "txt";
  // Must be set before the dimension style and add_default_objects, which both copy this handle
  // from the header.
  style.handle = h.current_text_style_handle = d.allocate_handle();
  d.text_styles.insert(std::move(style));
  // Each block uses three handles, for the record and its begin and end markers: 0x15 to 0x17 for
  // model space, 0x18 to 0x1A for paper space.
  for (const char* name : {"*Model_Space", "*Paper_Space"}) {
    BlockRecord b;
    b.name = name;
    b.handle = d.allocate_handle();
    b.block_entity_handle = d.allocate_handle();
    b.block_end_handle = d.allocate_handle();
    // These match offsets 13 and 14 of the object run when it starts at 0x21. An allocation added
    // to this function would shift the run; add_default_objects then sets the links from the real
    // numbers.
    b.layout_handle = b.name == "*Model_Space" ? 0x2E : 0x2F;
    (b.name == "*Model_Space" ? h.model_space_block_handle : h.paper_space_block_handle) = b.handle;
    (void)d.block_records.add(std::move(b));
  }
  DimStyleRecord dim = DimStyleRecord::standard();
  dim.name = "Standard";
  dim.handle = h.current_dim_style_handle = d.allocate_handle();
  // The text style is named twice, by handle here and by name on the next line; the two must refer
  // to the same record.
  dim.dimtxsty = h.current_text_style_handle;
  dim.text_style_name = "Standard";
  (void)d.dim_styles.add(std::move(dim));
  for (const char* name : {"ACAD", "AcadAnnotative", "AcCmTransparency", "AcAecLayerStandard"}) {
    AppIdRecord app;
    app.name = name;
    app.handle = d.allocate_handle();
    (void)d.app_ids.add(std::move(app));
  }
  VPortRecord vport;
  vport.name = "*Active";
  // The last record gets 0x20, so the object run begins at 0x21.
  vport.handle = d.allocate_handle();
  d.vports.insert(std::move(vport));
  add_default_objects(d);
  classes::add_new_document_classes(d.classes);
  return d;
}

// Only arithmetic: it reserves nothing, so the caller must own first to first + 15. Starting at
// 0x21, the model layout is 0x2E and the placeholder 0x30. Each offset is used once; a new object
// needs offset 16 and a larger reservation in add_default_objects.
DefaultObjectHandles default_object_handles(Handle first) {
  DefaultObjectHandles o;
  o.group = first;
  o.mline_style_dictionary = first + 1;
  o.layout_dictionary = first + 2;
  o.plot_settings = first + 3;
  o.plot_style_names = first + 4;
  o.materials = first + 5;
  o.colors = first + 6;
  o.visual_styles = first + 7;
  o.mleader_style_dictionary = first + 8;
  o.table_style_dictionary = first + 9;
  o.mline_style = first + 10;
  o.mleader_style = first + 11;
  o.table_style = first + 12;
  o.model_layout = first + 13;
  o.paper_layout = first + 14;
  o.placeholder = first + 15;
  return o;
}

// Expects the three line types in their table, since the lookups are dereferenced unchecked, and
// the header's text style and block handles already set. Objects already stored under the handles
// used here are replaced.
void add_default_objects(CadDocument& d) {
  HeaderVariables& h = d.header;
  // Sixteen handles at once, after the records.
  const Handle first = d.allocate_handle();
  // allocate_handle moved the counters past one handle only; this claims the other fifteen. With
  // first at 0x21 both counters end at 0x31.
  d.next_handle = h.handseed = first + 16;
  const DefaultObjectHandles o = default_object_handles(first);
  const Handle root = h.named_objects_dictionary_handle = 0x0C;
  h.group_dictionary_handle = o.group;
  h.mlinestyle_dictionary_handle = o.mline_style_dictionary;
  h.layout_dictionary_handle = o.layout_dictionary;
  h.plot_settings_dictionary_handle = o.plot_settings;
  h.plot_styles_dictionary_handle = o.plot_style_names;
  h.materials_dictionary_handle = o.materials;
  h.colors_dictionary_handle = o.colors;
  h.visual_styles_dictionary_handle = o.visual_styles;
  h.current_mlstyle_handle = o.mline_style;
  h.current_linetype_handle = h.bylayer_linetype_handle = d.line_types.get("ByLayer")->handle;
  h.byblock_linetype_handle = d.line_types.get("ByBlock")->handle;
  h.continuous_linetype_handle = d.line_types.get("Continuous")->handle;
  h.dim_text_style_handle = h.current_text_style_handle;
  h.dim_linetype_handle = h.dim_ext1_linetype_handle = h.dim_ext2_linetype_handle = h.byblock_linetype_handle;
  // Matches by handle rather than name and leaves other blocks alone. Together with
  // block_record_handle in the layouts below, this makes each layout and its block point at each
  // other.
  for (auto& entry : d.block_records) {
    if (entry.record.handle == h.model_space_block_handle) entry.record.layout_handle = o.model_layout;
    if (entry.record.handle == h.paper_space_block_handle) entry.record.layout_handle = o.paper_layout;
  }

  // Files the dictionary under the handle it carries. Listing an entry does not set the owner of
  // the object listed, so each object below sets owner_handle itself.
  auto dictionary = [&](Handle handle, Handle owner, std::vector<std::pair<std::string, Handle>> entries) {
    Dictionary dict;
    dict.handle = handle;
    dict.owner_handle = owner;
    dict.cloning_flag = 1;
    dict.entries = std::move(entries);
    d.set_object(handle, std::move(dict));
  };
  // The root has no owner. Its entries name handles whose objects are stored further down, so each
  // one needs a matching set_object call.
  dictionary(root, kNoHandle,
             {{"ACAD_GROUP", o.group},
              {"ACAD_MLINESTYLE", o.mline_style_dictionary},
              {"ACAD_LAYOUT", o.layout_dictionary},
              {"ACAD_PLOTSETTINGS", o.plot_settings},
              {"ACAD_PLOTSTYLENAME", o.plot_style_names},
              {"ACAD_MATERIAL", o.materials},
              {"ACAD_COLOR", o.colors},
              {"ACAD_VISUALSTYLE", o.visual_styles},
              {"ACAD_MLEADERSTYLE", o.mleader_style_dictionary},
              {"ACAD_TABLESTYLE", o.table_style_dictionary}});
  // An empty dictionary is still stored, because the root and the header already refer to its
  // handle.
  dictionary(o.group, root, {});
  dictionary(o.mline_style_dictionary, root, {{"Standard", o.mline_style}});
  dictionary(o.mleader_style_dictionary, root, {{"Standard", o.mleader_style}});
  dictionary(o.table_style_dictionary, root, {{"Standard", o.table_style}});
  dictionary(o.layout_dictionary, root, {{"Model", o.model_layout}, {"Layout1", o.paper_layout}});
  dictionary(o.plot_settings, root, {});
  dictionary(o.materials, root, {});
  dictionary(o.colors, root, {});
  dictionary(o.visual_styles, root, {});

  DictionaryWithDefault plot_styles;
  plot_styles.handle = o.plot_style_names;
  plot_styles.owner_handle = root;
  plot_styles.cloning = 1;
  plot_styles.entries = {{"Normal", o.placeholder}};
  // The default is the same placeholder that "Normal" names, so that object must exist and be
  // owned by this dictionary.
  plot_styles.default_handle = o.placeholder;
  d.set_object(o.plot_style_names, std::move(plot_styles));
  PlaceHolder normal;
  normal.handle = o.placeholder;
  normal.owner_handle = o.plot_style_names;
  d.set_object(o.placeholder, std::move(normal));

  MLineStyle mline = MLineStyle::standard();
  mline.handle = o.mline_style;
  mline.owner_handle = o.mline_style_dictionary;
  d.set_object(o.mline_style, std::move(mline));

  MultiLeaderStyle mleader;
  mleader.handle = o.mleader_style;
  mleader.owner_handle = o.mleader_style_dictionary;
  mleader.description.clear();
  mleader.text_style = h.current_text_style_handle;
  mleader.text_attachment_direction = 0;
  mleader.text_bottom_attachment = 0;
  mleader.text_top_attachment = 4;
  d.set_object(o.mleader_style, std::move(mleader));

  TableStyle table("Standard");
  table.handle = o.table_style;
  table.owner_handle = o.table_style_dictionary;
  // All three rows get both handle and name, so neither form of the reference is left at another
  // style.
  for (TableRowStyle* row : {&table.data_row, &table.header_row, &table.title_row}) {
    row->text_style_handle = h.current_text_style_handle;
    row->text_style_name = "Standard";
  }
  d.set_object(o.table_style, std::move(table));

  auto layout = [&](Handle handle, const char* name, std::uint16_t tab, std::int16_t flags, Handle block) {
    Layout l;
    l.handle = handle;
    l.owner_handle = o.layout_dictionary;
    l.name = name;
    l.tab_order = tab;
    l.layout_flags = flags;
    l.block_record_handle = block;
    l.plot_type = 5;
    l.shade_plot_dpi = 300;
    l.extents_max = {12, 9, 0};
    d.set_object(handle, std::move(l));
  };
  // With the standard numbering, "Model" is 0x2E on block 0x15 and "Layout1" is 0x2F on block
  // 0x18. The names and handles must match the entries of the layout dictionary above.
  layout(o.model_layout, "Model", 0, 1, h.model_space_block_handle);
  layout(o.paper_layout, "Layout1", 1, 0, h.paper_space_block_handle);
}

}  // namespace dwgforge
