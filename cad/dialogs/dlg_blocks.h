// The block dialogs as forms the host draws: make block, the block manager (with
// its delete confirmation) and the import of blocks from another drawing.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

class CBlock;
class CDwgEdit;
struct vdBlockParams;

constexpr int kVdDlgBlocks = 1925, kVdDlgBlockDelete = 1926, kVdDlgImportBlocks = 1927;
// The preview picture of the block dialogs (field 211).
constexpr int kVdBlockPreviewField = 211, kVdBlockPreviewWidth = 160, kVdBlockPreviewHeight = 120;

// Make block on the editor's record: selected is the number of selected objects.
// 1 OK, 102 pick the base point, 106 select objects, else the closing code. OK
// refuses an empty name, asks before redefining a block and refuses to redefine
// a block the selection refers to; without a selection it only takes the
// description of an existing block.
int vdAskCreBlock(CDwgEdit* d, HWND wnd, vdBlockParams* p, int selected);
// The block manager; 1 when it started the insert or make-block tool.
int vdDlgBlocks(CDwgEdit* d, HWND wnd, bool from_insert);
// Asks for a drawing file and copies the chosen blocks of it; the number copied.
int vdDlgImportBlocks(CDwgEdit* d, HWND wnd);

// The preview of a block: its members (with the base point's marks when asked),
// or only the background for no block or one without members.
std::vector<uint32_t> vdBlockPreview(CDwgEdit* d, const CBlock* block, bool show_base);
// Whether the manager's preview shows the base point (kept for the process).
bool& vdBlockShowBasePoint();
int vdCountBlockRefs(CDwgEdit* d, uint32_t block_id);
// Whether a selected block reference refers to the block of that name, directly
// or through nested blocks.
bool vdSelectionRefersToBlock(CDwgEdit* d, const char* name);
// Marks deleted every listed block without references; the number marked.
int vdPurgeBlocks(CDwgEdit* d);
