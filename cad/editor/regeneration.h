// Regeneration into displays other than the editor's own: the selection list,
// and the previews of the style and block dialogs. Each clears the display's
// layers and pages first and finishes its extents at the end; the entities of
// the drawing keep their own display records.
#pragma once

class CDwgEdit;
class CDisplay;
class CBlock;
class CDimStyle;
class CMlineStyle;
class CPntStyle;
class CLinetype;
class CEntity;
class CLayer;
struct CDispItem;

// Colour, second colour, lineweight and linetype id of a top-level entity of d:
// by layer from layer, by block as in model space (259 on a paper page), the
// default lineweight for by block and default, linetypes only outside stereo
// (else, and for by block, the continuous one).
struct vdEntityProps {
  int color, color2;
  short lweight;
  int ltype;
};
vdEntityProps vdResolveEntityProps(CDwgEdit* d, CEntity* e, CLayer* layer, bool stereo);

// A record per entity of the editor's selection, on the current page.
void vdRegenEntityList(CDwgEdit* d, CDisplay* disp);
// The block's members on page 1 ("none"); with show_base a plus and a square
// mark the base point.
void vdRegenBlockPreview(CDwgEdit* d, const CBlock* block, bool show_base, CDisplay* disp);
// A sample outline with a circle and five dimensions in the style.
void vdRegenDimStylePreview(CDwgEdit* d, const CDimStyle* style, CDisplay* disp);
// A three-vertex multiline of the style.
void vdRegenMlineStylePreview(CDwgEdit* d, const CMlineStyle* style, CDisplay* disp);
// A point of the style with the label "Point Text"; without a style two points
// of the drawing's point display mode and size at (10, 10) and (-10, -10).
void vdRegenPointStylePreview(CDwgEdit* d, const CPntStyle* style, CDisplay* disp);
// A horizontal line of the linetype (a record of the drawing or one parsed for
// the sample only) in colour 7 on page 1, long enough for eight repeats of its
// pattern; nothing for no linetype.
void vdRegenLinetypePreview(CDwgEdit* d, const CLinetype* lt, CDisplay* disp);
// The hatch dialog's sample: a rectangle of width x height and a hatch filling it
// with the named pattern of the pattern file (solid without a file or name, or
// when the file does not hold it), scaled to repeat about five times across.
void vdRegenHatchPreview(CDwgEdit* d, const char* file, const char* name, double width, double height,
                         CDisplay* disp);
// Frees the temporary entities a preview built for the display (before it is destroyed).
void vdForgetPreview(const CDisplay* disp);
// The entity's primitives built into the display's scratch record, for an entity
// whose own record keeps none (an extents-only record, or none in a folded run);
// the entity and the display lists stay as they were. Freed by the display's
// FreeScratch or the next scratch record.
CDispItem* vdRegenScratch(CDwgEdit* d, CDisplay* disp, CEntity* e);
