#include "document/default_document.h"

namespace dwgforge {

CadDocument new_default_document() {
  CadDocument d;
  HeaderVariables& h = d.header;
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
  h.layout_dictionary_handle = 0x23;
  d.next_handle = 0x10;
  h.handseed = 1;

  LayerRecord layer;
  layer.name = "0";
  layer.handle = h.current_layer_handle = d.allocate_handle();
  d.layers.insert(std::move(layer));
  for (const char* name : {"Continuous", "ByLayer", "ByBlock"}) {
    LineTypeRecord lt;
    lt.name = name;
    lt.handle = d.allocate_handle();
    if (lt.name == "Continuous") lt.description = "Solid line";
    d.line_types.insert(std::move(lt));
  }
  TextStyleRecord style;
  style.name = "Standard";
  style.font_file = "txt";
  style.handle = h.current_text_style_handle = d.allocate_handle();
  d.text_styles.insert(std::move(style));
  for (const char* name : {"*Model_Space", "*Paper_Space"}) {
    BlockRecord b;
    b.name = name;
    b.handle = d.allocate_handle();
    b.block_entity_handle = d.allocate_handle();
    b.block_end_handle = d.allocate_handle();
    b.layout_handle = b.name == "*Model_Space" ? 0x2E : 0x2F;
    (b.name == "*Model_Space" ? h.model_space_block_handle : h.paper_space_block_handle) = b.handle;
    d.block_records.insert(std::move(b));
  }
  DimStyleRecord dim = DimStyleRecord::standard();
  dim.name = "Standard";
  dim.handle = h.current_dim_style_handle = d.allocate_handle();
  dim.dimtxsty = h.current_text_style_handle;
  dim.text_style_name = "Standard";
  d.dim_styles.insert(std::move(dim));
  for (const char* name : {"ACAD", "AcadAnnotative", "AcCmTransparency", "AcAecLayerStandard"}) {
    AppIdRecord app;
    app.name = name;
    app.handle = d.allocate_handle();
    d.app_ids.insert(std::move(app));
  }
  VPortRecord vport;
  vport.name = "*Active";
  vport.handle = d.allocate_handle();
  d.vports.insert(std::move(vport));
  // The handles 0x21..0x30 belong to the standard dictionaries, styles and layouts.
  d.next_handle = h.handseed = 0x31;
  return d;
}

}  // namespace dwgforge
