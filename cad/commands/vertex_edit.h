// Direction of lines and polylines.
#pragma once

class CEntity;

// Reverses a line (ends exchanged) or a polyline (vertex order, each arc kept on
// its two points, flags with their vertex; a closed polyline keeps its first
// vertex first); 1 when reversed, 0 for any other entity (a mesh included). No
// undo record.
int vdReverseEntity(CEntity* ent);
