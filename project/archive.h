#pragma once
// The project archive: a ZIP file (extension ".qv3d") holding every regular
// file below a project folder. Failures write one line to standard error that
// begins "[project] ERROR step=" and return false.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumetra::project {

// The largest entry ReadArchiveEntry holds in memory and the largest
// manifest.json an extraction writes (a manifest is a few kilobytes), and the
// most an extraction writes in all: a small archive may declare, or inflate
// to, far more than it holds.
inline constexpr uint64_t kArchiveEntryLimit = 16ull << 20;
inline constexpr uint64_t kArchiveUnpackedLimit = 1ull << 40;
// An archive that unpacks to more than this many times its own size, and to
// more than kArchiveExpansionFloor bytes, is refused: photographs, clouds and
// rasters of a project shrink a few times under deflate, an archive bomb a
// thousand times.
inline constexpr uint64_t kArchiveExpansionLimit = 100;
inline constexpr uint64_t kArchiveExpansionFloor = 256ull << 20;

// Called with the fraction done (0 to 1), from the calling thread.
using ArchiveProgress = std::function<void(double fraction)>;

// Packs every regular file below sourceFolder (depth first, folders get no
// entries) into archivePath: entry names relative to the folder with "/"
// separators in UTF-8, deflate level 9, the file's modification time. The
// archive is written as "<archivePath>.tmp" and renamed into place, so an
// existing archive is replaced only when the new one is complete; the archive
// and its temporary file are never entries of themselves. Archive writes into
// one folder take turns, and each first removes the temporaries that a killed
// write of the same archive left ("<archivePath>.tmp", and the library's
// "<archivePath>.tmp.XXXXXX"). A file that goes, cannot be read or shrinks
// while the archive is written fails the whole write (step add_to_archive,
// naming that file).
// Throws std::filesystem::filesystem_error when the folder cannot be walked.
bool CreateArchive(const std::filesystem::path& sourceFolder, const std::filesystem::path& archivePath,
                   const ArchiveProgress& progress = {});
inline bool CreateProjectArchive(const std::filesystem::path& sourceFolder,
                                 const std::filesystem::path& archivePath,
                                 const ArchiveProgress& progress = {}) {
  return CreateArchive(sourceFolder, archivePath, progress);
}

// Unpacks every file entry below destinationFolder (created when missing);
// folder entries are checked like the others but not made, so an archive
// without file entries leaves an empty destination.
// Names without the ZIP UTF-8 flag are decoded as code page 437. The whole
// archive is refused, before anything is written, when one entry would land
// outside the folder (a root, a drive, ".." parts that leave it, or a folder
// inside it that is a link elsewhere). Each file is written under a temporary
// name and renamed into place; on a later failure the files already written stay.
// Refused before anything is written: a manifest.json (at the top, in any
// case) that records more than kArchiveEntryLimit bytes, and entries whose
// sizes add up to more than maxUnpackedBytes, than the space free at the
// destination, or than kArchiveExpansionLimit times the archive's size (above
// kArchiveExpansionFloor). An entry that inflates to more than its recorded
// size stops the extraction before those bytes are written. For these
// refusals `why` (when given) gets a sentence for the user.
bool ExtractArchive(const std::filesystem::path& archivePath,
                    const std::filesystem::path& destinationFolder,
                    const ArchiveProgress& progress = {},
                    uint64_t maxUnpackedBytes = kArchiveUnpackedLimit, std::string* why = nullptr);

// The bytes of one entry, its full name compared ignoring ASCII case. An entry
// larger than maxBytes is refused before it is read.
bool ReadArchiveEntry(const std::filesystem::path& archivePath, const std::string& entryName,
                      std::string& out, uint64_t maxBytes = kArchiveEntryLimit);

// Appends every regular file below the folder, walking sub-folders depth first.
// Throws std::filesystem::filesystem_error when a folder cannot be listed.
void CollectFiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace lumetra::project
