// Readers of the lightweight polyline, single-line text, the point-defined entities
// (SOLID, TRACE, 3DFACE, XLINE, RAY), paper-space viewports, lights, tolerance frames,
// images and wipeouts, and the ACIS bodies (3DSOLID, REGION, BODY). Each starts after the entity's code-0
// pair and pushes back the code-0 pair that ends it; codes of their own set fields,
// every other code goes to the common ones.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "entities/extended_entity.h"
#include "entities/modeler_entities.h"
#include "entities/placed_entities.h"
#include "entities/polyline_entities.h"
#include "entities/simple_entities.h"
#include "entities/text_entities.h"
#include "entities/viewport_light_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// Vertices come from the order of the pairs: a vertex is made when a 20 follows a
// 10; 40, 41, 42 and 91 apply to the vertex made last. Code 90 is not used.
std::variant<LwPolyline, CadError> read_lwpolyline(DxfStreamReader& reader);

std::variant<Text, CadError> read_text(DxfStreamReader& reader);

// The text is the 3 and 1 chunks joined in file order. Columns come from 75 on (in
// column mode a 50 is a column height, not the rotation) or from a 101 section,
// which replaces them. The direction comes from 11/21/31, else from the angle of 50
// on the normal's arbitrary axes.
std::variant<MText, CadError> read_mtext(DxfStreamReader& reader);

// The multiline text embedded in an attribute after its 101 pair: MTEXT geometry and
// text codes only, up to a code 0 or a code of 1000 and above, which is given back.
std::variant<MText, CadError> read_embedded_mtext(DxfStreamReader& reader);

// SOLID and TRACE; the caller sets `is_trace`. A fourth corner without x and y
// copies the third.
std::variant<Solid, CadError> read_solid(DxfStreamReader& reader);
std::variant<Face3D, CadError> read_3dface(DxfStreamReader& reader);

// XLINE and RAY share their fields; the direction is made unit length (zero stays zero).
std::variant<XLine, CadError> read_xline_or_ray(DxfStreamReader& reader);

// The view of a paper-space viewport. The status word 90 sets the flags; 68 keeps
// the stacking order (-1: on but off the screen). Angles are read in degrees.
std::variant<Viewport, CadError> read_viewport(DxfStreamReader& reader);

std::variant<Tolerance, CadError> read_tolerance(DxfStreamReader& reader);

// A shape placed by name; the angles are read in degrees.
std::variant<Shape, CadError> read_shape(DxfStreamReader& reader);

// A subdivision mesh: 92, 93, 94 and 95 open the vertex, face, edge and crease lists,
// whose 10/20/30, 90 and 140 values are read by the list that is open; the counts are
// not trusted. A crease of 0 leaves its edge without one.
std::variant<Mesh, CadError> read_mesh(DxfStreamReader& reader);

// A proxy entity: its graphics (92/160 then 310 chunks), its class data (93/161 bits,
// 96/162 of them text, then chunks) and the handles that follow the data. Class data
// that this library wrote for a registered class comes back as that class's record.
std::variant<ExtendedEntity, CadError> read_acad_proxy_entity(DxfStreamReader& reader);

// A light; the hotspot and falloff angles are read in degrees.
std::variant<Light, CadError> read_light(DxfStreamReader& reader);

// IMAGE and WIPEOUT share their fields; a wipeout's are copied from the image's. A 91
// empties the clip vertices (its count is not used) and each 14 starts one, in file
// order. A wipeout starts shown and clipped, keeps levels within 0 to 100 and takes
// only handles other than 0; only a wipeout takes its class version from a 90.
std::variant<RasterImage, CadError> read_raster_image(DxfStreamReader& reader, bool wipeout);

// 3DSOLID, REGION and BODY: the ACIS text deciphered (1 starts a line, 3 continues
// it), the identifier of later versions (the section loop keeps it on a solid only)
// and the history handle.
std::variant<ModelerBody, CadError> read_modeler_body(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
