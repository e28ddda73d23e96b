#pragma once
// The font files that can serve as the interface font, best first.
#include <filesystem>
#include <vector>

// The desktop's sans-serif face as fontconfig resolves it (when it is a
// TrueType or OpenType file), then the regular sans faces of the usual Debian
// font packages: DejaVu Sans, Liberation Sans, Noto Sans, FreeSans, DejaVu Sans
// Mono. No path twice; the files are not checked for existence.
std::vector<std::filesystem::path> SystemUiFontFiles();
// The same for a semibold weight: fontconfig's semibold sans-serif face, the
// bold faces of those packages, then the regular list.
std::vector<std::filesystem::path> SystemUiSemiboldFontFiles();
