#pragma once
// This user's own folder for temporary files. The system's temporary folder is
// shared by every account: a fixed name there can be made beforehand by
// another user, as a folder of theirs or as a link to one of our files, and a
// write would then land where they chose. Everything the suite keeps for a
// while outside a project (pages handed to the browser, prints, converted
// drawings, downloads, support packages) goes below this folder instead.
//
// The folder is $XDG_RUNTIME_DIR/lumetra when $XDG_RUNTIME_DIR is set, is a
// folder (not a link) owned by this user and closed to others (mode 0700);
// otherwise one made for this run with mkdtemp in $TMPDIR (else /tmp),
// mode 0700, kept for the rest of the run and removed with what it holds when
// the program ends normally.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/status.h"

namespace lumetra::base {

// The private folder, or a sub-folder of it ("help", "tutorial"; made 0700,
// each part checked to be a folder of ours and not a link).
Result<std::filesystem::path> PrivateTempFolder(const std::string& sub = {});

// Creates `path` anew with mode 0600 and writes `bytes`: an entry of that name
// is removed first (a link itself, never what it points to) and the file is
// opened with O_CREAT | O_EXCL | O_NOFOLLOW.
Status WritePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// The same with the bytes of the file `from`, streamed.
Status CopyToPrivateFile(const std::filesystem::path& from, const std::filesystem::path& path);

}  // namespace lumetra::base
