#pragma once
// The DWG and DXF drawings that lie beside a project's dataset: the folders to
// search, the drawings in them, the plan extent each one declares in its header
// (a DWG through a temporary DXF made by dwgsmith), and the project's list of
// the drawings already brought into the project drawing. Free functions, safe
// on any thread; none throws for a missing, unreadable or unwritable file.
#include <filesystem>
#include <string>
#include <vector>

namespace lumetra::cadio {

struct HeaderExtent {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool valid = false;
};

// The text by which paths are compared: the lexically normal path in UTF-8,
// without trailing separators (a root keeps its own). Letter case is kept:
// on this system two names that differ only in case are two files.
std::string DrawingPathKey(const std::filesystem::path& path);
// The file name's extension with its dot, lower-cased in ASCII; "" when none.
std::string DrawingFileExtension(const std::filesystem::path& path);

// Appends the path unless it is empty, a bare root or already listed (by key).
void AddNearbyFolder(std::vector<std::filesystem::path>& folders, std::vector<std::string>& keys,
                     const std::filesystem::path& path);
// Each input's folder (the path itself when it is a folder, else its parent)
// and the folder above it, each once, in the order of first appearance.
std::vector<std::filesystem::path> NearbyDrawingFolders(const std::vector<std::filesystem::path>& paths);
// The .dwg and .dxf files directly inside the folders, without those inside
// the excluded folder and without duplicates, sorted.
std::vector<std::filesystem::path> ListDrawingFiles(const std::vector<std::filesystem::path>& folders,
                                                    const std::filesystem::path& excluded);
bool IsInsideFolder(const std::filesystem::path& file, const std::filesystem::path& folder);

// Trailing carriage returns, blanks and tabs removed, then leading blanks and tabs.
std::string TrimDxfLine(std::string line);
// $EXTMIN and $EXTMAX of the header; an invalid extent with the reason otherwise.
HeaderExtent ReadDxfHeaderExtent(const std::filesystem::path& path, std::string* reason = nullptr);
// A DXF's header extent, or a DWG's through a temporary DXF in the system's
// temporary folder ("lumetra_nearby"), removed after reading.
HeaderExtent ReadDrawingExtent(const std::filesystem::path& path, std::string* reason = nullptr);
// dwgsmith dwg2dxf beside the program, at most three minutes; false with the reason.
bool ConvertNearbyDwg(const std::filesystem::path& dwg, const std::filesystem::path& dxf, std::string& reason);

// "disegni_importati.txt" in the project's dataset folder: the drawings
// already imported, one UTF-8 path a line.
std::filesystem::path ImportedDrawingsFile(const std::filesystem::path& projectFolder);
std::vector<std::filesystem::path> ReadImportedDrawings(const std::filesystem::path& projectFolder);
// Appends the drawing unless a listed one has the same key.
void RecordImportedDrawing(const std::filesystem::path& projectFolder, const std::filesystem::path& drawing);

// The folders of the project's images: for each block (the first block first)
// the folders of its active orientation's images, each once, in the order of
// first appearance. Empty for a project without a readable block.
std::vector<std::filesystem::path> ProjectDatasetImageFolders(const std::filesystem::path& projectFolder);

}  // namespace lumetra::cadio
