#pragma once
// The RPC of one satellite image read from the text file beside it: every
// format description, in order, on its candidate files, until one reads a model
// that passes the checks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pg/import/rpc_formats.h"
#include "pg/rpc_model.h"

namespace lumetra::importers {

struct RpcSidecarResult {
  pg::RpcModel model;  // term order and pixel offsets settled
  std::string formatId;
  // The height reference of the description that read the model: a learned
  // description may carry a built-in one's id with other heights.
  RpcHeights heights = RpcHeights::Ellipsoid;
  std::filesystem::path rpcFile;
  bool checksPassed = false;
  std::string checkMessage;
  double roundTripPx = 0;
  double cornerPx = -1;
  std::vector<std::string> notes;
};

// rpcFile empty: search the candidates of each description; otherwise every
// description is tried on that one file.
std::optional<RpcSidecarResult> ReadRpcSidecar(const std::filesystem::path& image, std::int32_t width,
                                               std::int32_t height,
                                               const std::vector<RpcFormatDescription>& descriptions,
                                               std::string* error = nullptr,
                                               const std::filesystem::path& rpcFile = {});

std::vector<std::filesystem::path> RpcCandidateFiles(const std::filesystem::path& image,
                                                     const RpcFormatDescription& description);

// The usual RPC text file beside an image (".RPB", "_RPC.TXT", ".RPC",
// "_RPC.RPB", an ".XML" holding "<RPB>", "RPC_<rest>.XML", the ALOS "RPC-" and
// ".PASS" names); empty when none.
std::filesystem::path FindRpcSidecar(const std::filesystem::path& image);

}  // namespace lumetra::importers
