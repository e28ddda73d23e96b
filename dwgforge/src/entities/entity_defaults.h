// The starting records of the entity kinds whose readers fill only what a file
// gives: fields a file leaves out keep these values.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "entities/leader_entities.h"
#include "entities/text_entities.h"
#include "entities/placed_entities.h"
#include "entities/polyline_entities.h"
#include "entities/viewport_light_entities.h"

namespace dwgforge {

// Flags 16 (the polygon-mesh bit of the polyline flags), normal (0, 0, 1).
PolygonMesh default_polygon_mesh();
// Dimension style "Standard", text height 2.5, arrow on, horizontal direction (1, 0, 0).
Leader default_leader();
// Scales 1, normal (0, 0, 1), flags 2, contrast 100, fade 0.
Underlay default_underlay(UnderlayType type);
// Flags 1 (it has vertices), justification Zero, style "Standard" of two lines.
MLine default_mline();
// An image of `width` x `height` pixels at `insertion_point`: one unit a pixel along x
// and y, shown (display flags 5), brightness and contrast 50, fade 0, unclipped, its
// clip boundary the rectangle round its pixels from (-0.5, -0.5) to (width - 0.5,
// height - 0.5), no definition and no file path.
RasterImage default_raster_image(const Vector3& insertion_point, double width, double height);
// An A4 sheet (297 x 210), 1000 circle sides, status "on" (256), ambient colour ByBlock.
Viewport default_viewport();
// Tag, prompt and default value as given, text style "Standard", height 2.5, width factor 1.
AttributeDefinition default_attribute_definition(std::string tag, std::string prompt, std::string default_value);

// The lines of an attribute's text: its pieces between "\P" paragraph breaks (an empty
// text is one line), at most 32767.
std::int16_t attribute_line_count(std::string_view text);

}  // namespace dwgforge
