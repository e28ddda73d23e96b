/*
 * Makes a new record, with id 0, of the class that a table kind calls for; an unknown kind gives
 * null, and only CLayer and CCADUCS are handed the drawing.
 */
#include "db/block.h"
#include "db/dimstyle.h"
#include "db/layer.h"
#include "db/linetype.h"
#include "db/styles.h"
#include "db/ucs.h"

CTableRec* vdNewRecordOfKind(uint8_t kind, CDrawing* dwg) {
  switch (kind) {
    case kTabPages: return new CPage(0);
    case kTabLayers: return new CLayer(0, dwg);
    case kTabLinetypes: return new CLinetype(0);
    case kTabTextStyles: return new CTextStyle(0);
    case kTabDimStyles: return new CDimStyle(0);
    case kTabBlocks: return new CBlock(0);
    case kTabMlineStyles: return new CMlineStyle(0);
    case kTabPntStyles: return new CPntStyle(0);
    case kTabUCS: return new CCADUCS(0, dwg);
    default: return nullptr;
  }
}
