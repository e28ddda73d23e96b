#include "pg/import/kestrio.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "pg/import/table_fields.h"
#include "pg/rotation.h"

#ifndef LUMETRA_KESTRIO_KEY_HEX
#define LUMETRA_KESTRIO_KEY_HEX ""
#endif

namespace lumetra::importers {

namespace fs = std::filesystem;

namespace {

std::string KeyFromHex(const char* hex) {
  if (!hex) return {};
  const std::string text = hex;
  if (text.size() != 30) return {};
  std::string key;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long byte = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return {};
    key += static_cast<char>(byte);
  }
  return key;
}

struct ExpandedKey {
  std::string key;
  BF_KEY schedule{};
};

const ExpandedKey& Expanded() {
  static ExpandedKey expanded;
  static std::once_flag once;
  std::call_once(once, [] {
    expanded.key = KeyFromHex(std::getenv("LUMETRA_KESTRIO_KEY"));
    if (expanded.key.empty()) expanded.key = KeyFromHex(LUMETRA_KESTRIO_KEY_HEX);
    if (!expanded.key.empty()) {
      BF_set_key(&expanded.schedule, static_cast<int>(expanded.key.size()),
                 reinterpret_cast<const unsigned char*>(expanded.key.data()));
    }
  });
  return expanded;
}

std::uint32_t LittleEndian(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void PutLittleEndian(std::uint32_t v, char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const std::string& KestrioKey() { return Expanded().key; }

std::optional<std::string> DecryptKestrioExport(const fs::path& path, std::string* error) {
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) {
    SetError(error, "cannot open " + Utf8OfPath(path));
    return std::nullopt;
  }
  const ExpandedKey& key = Expanded();
  std::string text;
  if (!key.key.empty()) {
    text.resize(bytes->size() / 8 * 8);
    for (std::size_t at = 0; at + 8 <= bytes->size(); at += 8) {
      const auto* block = reinterpret_cast<const unsigned char*>(bytes->data() + at);
      BF_LONG words[2] = {LittleEndian(block), LittleEndian(block + 4)};
      BF_decrypt(words, &key.schedule);
      PutLittleEndian(static_cast<std::uint32_t>(words[0]), &text[at]);
      PutLittleEndian(static_cast<std::uint32_t>(words[1]), &text[at + 4]);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
  }
  if (text.size() < 8 || !StartsWith(text, "version:")) {
    SetError(error, Utf8OfPath(path.filename()) +
                        ": not a Kestrio .q3xt (the decrypted text does not start with "
                        "\"version:\")");
    return std::nullopt;
  }
  return text;
}

std::optional<pg::PhotoBlock> ReadKestrioExport(const fs::path& path, const fs::path& imagesFolder,
                                                OrientationReadReport* reportIn,
                                                std::string* error) {
  OrientationReadReport own;
  OrientationReadReport& report = reportIn ? *reportIn : own;
  report.Reset();
  const std::optional<std::string> text = DecryptKestrioExport(path, error);
  if (!text) return std::nullopt;

  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text->size();) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    lines.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  int version = 0;
  long long count = -1;
  pg::Vec3 offset;
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::string line = TrimBlanks(lines[at++]);
    if (StartsWith(line, "version:")) {
      version = std::atoi(line.c_str() + 8);
    } else if (StartsWith(line, "offset:")) {
      const std::vector<std::string> v = SplitWhitespace(line.substr(7));
      double o[3] = {0, 0, 0};
      for (std::size_t i = 0; i < 3 && i < v.size(); ++i) ParseStrictNumber(v[i], o[i]);
      offset = {o[0], o[1], o[2]};
    } else if (StartsWith(line, "images:")) {
      count = std::atoll(line.c_str() + 7);
      break;
    }
  }
  if (version != 1 || count < 1) {
    SetError(error, "q3xt: version " + std::to_string(version) + " / " + std::to_string(count) +
                        " images: only version 1 with images is known");
    return std::nullopt;
  }
  const fs::path folder = path.parent_path();
  const std::vector<fs::path> folders =
      imagesFolder.empty() ? std::vector<fs::path>{folder / "images", folder}
                           : std::vector<fs::path>{imagesFolder};
  pg::PhotoBlock block;
  block.sourceFormat = "q3xt";
  block.sourcePath = Utf8OfPath(path);
  FolderListingCache cache;
  long long taken = 0;
  while (taken < count && at < lines.size()) {
    const std::vector<std::string> tokens = SplitWhitespace(lines[at++]);
    if (tokens.empty()) continue;
    ++taken;
    ++report.listed;
    double v[26] = {};
    bool usable = tokens.size() == 26;
    for (int i = 1; usable && i < 26; ++i) usable = ParseStrictNumber(tokens[i], v[i]);
    if (!usable) {
      report.warnings.push_back(tokens[0] + ": unreadable image line");
      continue;
    }
    ++report.oriented;
    const fs::path image = FindImageFile(cache, tokens[0], folders);
    if (image.empty()) {
      ++report.notFound;
      report.warnings.push_back(tokens[0] + ": image not found");
      continue;
    }
    pg::Mat3 k;
    for (int i = 0; i < 9; ++i) k.m[i / 3][i % 3] = v[5 + i];
    auto toInt = [](double x) {
      return static_cast<std::int32_t>(std::fmax(-2e9, std::fmin(std::trunc(x), 2e9)));
    };
    const pg::FrameCamera camera =
        MakeFrameCamera("q3xt camera " + tokens[2], toInt(v[3]), toInt(v[4]), k, v[14], v[15],
                        v[16], v[17], v[18], v[19] == 1.0 ? 0.0 : v[19]);
    AddOrientedImage(block, image, camera, pg::Vec3{v[20], v[21], v[22]} + offset,
                     pg::RotationFromAngles(v[23], v[24], v[25], 0));
  }
  while (at < lines.size() && !StartsWith(TrimBlanks(lines[at]), "points:")) ++at;
  if (at < lines.size()) {
    const long long points = std::atoll(TrimBlanks(lines[at]).c_str() + 7);
    ++at;
    for (long long i = 0; i < points && at < lines.size(); ++i) {
      const std::vector<std::string> f = SplitWhitespace(lines[at++]);
      double n[8];
      bool ok = f.size() >= 8;
      for (int j = 0; ok && j < 8; ++j) ok = ParseStrictNumber(f[j], n[j]);
      if (!ok) continue;
      pg::TiePoint point;
      point.position = {n[1] + offset.x, offset.y - n[2], offset.z - n[3]};
      point.triangulated = true;
      point.error = n[7];
      block.tiePoints.push_back(std::move(point));
    }
  }
  if (block.images.empty()) {
    SetError(error, "q3xt: no image of the file was found (" + std::to_string(report.notFound) +
                        " missing)");
    return std::nullopt;
  }
  return block;
}

}  // namespace lumetra::importers
