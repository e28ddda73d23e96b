#pragma once
// Reading the text of one RPC file (key-value text in its usual layouts, or XML
// with one value per leaf element) into an RPC model, guided by a format
// description. Conventions and checks are settled afterwards (rpc_checks.h).
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "pg/import/rpc_formats.h"
#include "pg/rpc_model.h"

namespace lumetra::importers {

// One RPC field: its canonical name, whether it is a list of twenty
// coefficients and its built-in aliases (normalised).
struct RpcFieldAlias {
  std::string canonical;
  bool list = false;
  std::vector<std::string> aliases;
};
const std::vector<RpcFieldAlias>& RpcFieldAliases();

struct RpcToken {
  std::string key;
  std::string normalizedKey;
  std::string value;
};

struct RpcParseResult {
  pg::RpcModel model;
  // Empty on success; else the canonical name of the first field not found, or
  // "<name> (<n> values instead of 20)".
  std::string failure;
};

// The longest RPC file read, 4 MiB.
inline constexpr std::size_t kRpcFileLimit = 4194304;

bool ParseRpcText(const std::string& text, const RpcFormatDescription& description, RpcParseResult& out);
// Up to `limit` bytes of the file; empty when it does not open.
std::string ReadFileHead(const std::filesystem::path& path, std::size_t limit);
// Classic decimal conversion at text[pos] (a leading sign and point accepted,
// exponents too; no "inf", "nan" or hexadecimal). *used receives the characters
// read, 0 when no number starts there (the value is then 0).
double ReadDecimal(const std::string& text, std::size_t pos, std::size_t* used);
// ASCII letters (upper-cased) and digits of the text.
std::string NormalizeRpcKey(const std::string& text);
// Every number of the text standing between separators, Fortran "D" exponents
// accepted.
std::vector<double> ScanNumbers(const std::string& text);
std::vector<RpcToken> TokenizeRpcLines(const std::string& text);
std::vector<RpcToken> TokenizeXmlLeaves(const std::string& text);
// The text of the first element named `section` (case-blind), up to its end
// tag; empty when absent; the whole text for an empty name.
std::string ExtractRpcSection(const std::string& text, const std::string& section);

}  // namespace lumetra::importers
