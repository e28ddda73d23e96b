// The consistency steps a document gets right after a DXF read, so that a DWG written
// from it finds every record with a handle of its own and the links in place.
#pragma once
#include <string_view>

namespace dwgforge {

class CadDocument;

// Handle seed, missing handles, "ACAD" first among the application ids, table control
// and block boundary handles off handles in use, objects moved off the handles of
// records and entities (their references following), owners and spaces of entities,
// raster image paths, colour-book links, names of extended-data records, the advanced
// values of materials; the header's seed ends above every handle in use.
// Reports nothing, cannot fail.
void normalize_document_after_read(CadDocument& document);

// The application id "ACAD" (any letter case) moved to the front of its table, the
// others kept in their order under their keys; nothing when there is none.
void move_acad_app_id_first(CadDocument& document);

// Each XRECORD listed by a dictionary takes the entry's name; listed under several
// names, the greatest (byte order) wins. Unlisted ones keep theirs.
void name_xrecords_from_dictionaries(CadDocument& document);

// The advanced lighting values a material keeps in the ADVMATERIAL record (any letter
// case) of its extension dictionary: luminance, global illumination and final gather
// modes (270, 272, 273), two-sided and anonymous (290, 293), the four scales in
// percent (460 to 463) and the luminance (464). A value of another kind is passed over.
// A record under a channel's name (DIFFUSE ... NORMAL) that describes a checker (301)
// with a colour (420) for both its slots (300 "map1", "map2") makes that channel's map
// a procedure of the two colours.
void apply_advanced_material_data(CadDocument& document);

// Whether a dictionary entry of the name (any letter case) is one the material pass
// reads: ADVMATERIAL or a channel's name.
bool is_material_record_name(std::string_view name);

}  // namespace dwgforge
