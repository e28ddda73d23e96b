// Process-wide state of the drawing database, shared by every editor.
// Drawings are read, written and edited from one thread at a time.
#pragma once
#include <cstdint>

class CDwgEdit;

// The native file version of the drawing being read or written (654 when writing).
extern uint32_t g_vdFileVersion;
constexpr uint32_t kVdCurrentVersion = 654;
// Raised when an entity of a block definition changes; every insert then counts as modified.
extern bool g_vdBlocksChanged;
// Layers saved: all when negative, else only layers whose source id equals it.
extern int32_t g_vdSaveSourceFilter;
// The editor that last received input or a file operation.
extern CDwgEdit* g_vdActiveEditor;
// Progress of the file reader: entities read so far and the total announced by the file.
extern uint32_t g_vdReadEntityCounter;
extern uint32_t g_vdReadEntityTotal;
