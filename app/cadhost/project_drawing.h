#pragma once
// Making sure a project has a drawing file the engine can open: an existing
// usable file is kept, anything else is replaced by a new empty drawing written
// through the engine.
#include <cstdint>
#include <filesystem>
#include <string>

#include "drafcore.h"

struct DrafcoreApi;

// Every live layer named exactly "?" gets the name "0"; the drawing is marked
// modified when any was renamed. Returns how many were.
uint32_t RenameUnnamedLayers(const DrafcoreApi& api, CadDwg drawing);

// Keeps the drawing at folder / relativePath when it is a usable drawing file;
// otherwise writes a new empty drawing there (its folder created, the file
// written under a temporary name and moved into place). The engine is bound for
// the call unless a bound table is given. False with the error text:
// "project has no CAD output path configured", "libdrafcore.so not found",
// "drafcore create/save API unavailable (rebuild Drafcore)" (the library does
// not bind, or lacks CadCreate or CadFileSaveAs), "CadCreate failed",
// "CAD path too long for Drafcore (max 255 characters)",
// "CadFileSaveAs failed: <path>" (also when the saved file is no drawing).
bool EnsureProjectDrawing(const std::filesystem::path& folder, const std::string& relativePath, std::string* error,
                          const DrafcoreApi* api = nullptr);
