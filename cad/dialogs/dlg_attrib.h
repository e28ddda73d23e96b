// The attribute dialogs as forms the host draws: the attribute editor of a
// block reference, the attribute manager of a block's definitions with its
// synchronisation options, and the template of a new attribute definition.
#pragma once
#include <cstdint>
#include <string>

#include "platform/win_types.h"

class CDwgEdit;
class CEntAttrib;
class CEntInsBlock;

constexpr int kVdDlgAttSync = 2000;
constexpr int kVdAttSyncCount = 16;

// The answers are the form's: 1 OK, 2 Cancel, 16 closed, 103 (pick another
// reference), and for the template 122, 136 and 138 (pick point, height, rotation).
int vdAskAttEdit(CDwgEdit* d, HWND wnd, CEntInsBlock* ins);
int vdAskAttMan(CDwgEdit* d, HWND wnd, CEntInsBlock* ins);
int vdAskAttdef(CDwgEdit* d, HWND wnd, CEntAttrib* tmpl);

// The synchronisation options, kept for the process in this order: tag, prompt,
// default value, mode, layer, colour, lineweight, linetype, text style,
// alignment, height, rotation, oblique angle, width factor, upside down, backward.
bool& vdAttSyncFlag(int index);
int vdDlgAttSync(CDwgEdit* d, HWND wnd, const CEntAttrib* def);
// Copies the chosen properties of a definition to the attributes of every block
// reference made from it: those with the definition's id, and on references of
// its block those with the tag it had before this edit. The number changed.
int vdAttSynchronise(CDwgEdit* d, const CEntAttrib* def, uint32_t block_id, const std::u16string& old_tag);
