#pragma once
// The content of the Entity Properties window: the first selected entity's
// type, layer, colour, lineweight, closed state, vertices and property pairs,
// with the changes handed to the entity-edit host. User-interface thread only.
#include <span>
#include <string>

struct CadEntityInspectInfo;

namespace qv3d::ui {

struct CadEntityEditHost;

// info2 gives the lineweight and the vertex count when it is valid (the
// window passes the same read-out twice).
void DrawEntityProperties(const CadEntityEditHost& host, const CadEntityInspectInfo& info,
                          const CadEntityInspectInfo& info2);

// "ByLayer" (-1), "ByBlock" (-2), else "%.2f mm".
std::string LineweightLabel(int lineweight);
// -1 (ByLayer) then the 24 standard widths.
std::span<const int> EntityLineweightChoices();
// The colour index an edited ACI field hands on: 0..256.
int ClampEntityAci(int value);
// The list item marked for a lineweight: its own, else ByLayer.
int MarkedEntityLineweight(int lineweight);

}  // namespace qv3d::ui
