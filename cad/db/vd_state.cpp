/*
 * Defines the shared globals; at start all layers are saved and no editor is active.
 */
#include "db/vd_state.h"

uint32_t g_vdFileVersion = kVdCurrentVersion;
bool g_vdBlocksChanged = false;
int32_t g_vdSaveSourceFilter = -1;
CDwgEdit* g_vdActiveEditor = nullptr;
uint32_t g_vdReadEntityCounter = 0;
uint32_t g_vdReadEntityTotal = 0;
