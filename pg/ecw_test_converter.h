#pragma once
// Test helper: a stand-in for the ECW converter. It checks the argument vector
// the conversion passes, reports progress, copies the input (a TIFF in
// disguise) to the output, and fails as the real one does for an input whose
// name holds "bad".
#include <filesystem>
#include <fstream>

namespace lumetra::pg::testing {

inline std::filesystem::path WriteFakeTilewave(const std::filesystem::path& folder) {
  const std::filesystem::path script = folder / "tilewave";
  std::ofstream(script, std::ios::binary) << "#!/bin/sh\n"
                                             "case \"$6\" in *bad*) echo 'error: cannot decode the file'; exit 1;; esac\n"
                                             "[ \"$1 $2 $3 $4 $5\" = '--compress jpeg:95 --tile 256 --progress' ] || exit 2\n"
                                             "echo '50%'\n"
                                             "cp \"$6\" \"$7\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

}  // namespace lumetra::pg::testing
