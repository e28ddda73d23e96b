// Every handle a document gives its records, entities and objects, for the writers
// that number what holds none above them.
#pragma once
#include "document/cad_document.h"
#include "entities/entity.h"

namespace dwgforge {

// Calls see(h) for each handle the document gives a table, table record, block
// entity, entity, sub-record (attribute, vertex, face, sequence end) or object; zeros
// and repeats included.
template <typename See>
void for_each_handle(const CadDocument& d, See see) {
  auto tables = [&](const auto& t) {
    for (const auto& e : t) see(e.record.handle);
  };
  tables(d.layers);
  tables(d.line_types);
  tables(d.text_styles);
  tables(d.dim_styles);
  tables(d.app_ids);
  tables(d.views);
  tables(d.vports);
  tables(d.ucss);
  tables(d.vx_table);
  for (const auto& e : d.block_records) {
    see(e.record.handle);
    see(e.record.block_entity_handle);
    see(e.record.block_end_handle);
  }
  for (std::size_t i = 0; i < d.entity_count(); ++i) {
    const Entity& e = d.entity_at(i);
    see(e.handle());
    if (const Insert* ins = e.get_if<Insert>()) {
      for (const auto& a : ins->attributes) see(a.common.handle);
      if (ins->seqend_handle) see(*ins->seqend_handle);
    } else if (const Polyline2D* p = e.get_if<Polyline2D>()) {
      for (const auto& v : p->vertices) see(v.handle);
      if (p->seqend_handle) see(*p->seqend_handle);
    } else if (const Polyline3D* p = e.get_if<Polyline3D>()) {
      for (const auto& v : p->vertices) see(v.handle);
      if (p->seqend_handle) see(*p->seqend_handle);
    } else if (const PolyfaceMesh* p = e.get_if<PolyfaceMesh>()) {
      for (const auto& v : p->vertices) see(v.common.handle);
      for (const auto& f : p->faces) see(f.common.handle);
      if (p->seqend_handle) see(*p->seqend_handle);
    } else if (const PolygonMesh* p = e.get_if<PolygonMesh>()) {
      for (const auto& v : p->vertices) see(v.common.handle);
      if (p->seqend_handle) see(*p->seqend_handle);
    }
  }
  for (const auto& [h, o] : d.objects()) see(h);
  for (Handle h : {d.layers.handle, d.line_types.handle, d.text_styles.handle, d.block_records.handle,
                   d.dim_styles.handle, d.app_ids.handle, d.views.handle, d.vports.handle, d.ucss.handle,
                   d.vx_table.handle})
    see(h);
  const HeaderVariables& hv = d.header;
  for (Handle h : {hv.layer_table_handle, hv.line_type_table_handle, hv.text_style_table_handle,
                   hv.block_record_table_handle, hv.dim_style_table_handle, hv.app_id_table_handle, hv.view_table_handle,
                   hv.vport_table_handle, hv.ucs_table_handle, hv.vx_table_handle})
    see(h);
}

}  // namespace dwgforge
