#pragma once
// Texts and names of the engine's drawing, read whole. The engine hands out
// UTF-8, where one character takes one to four bytes, so a buffer sized from a
// count of characters is too short for any text beyond ASCII (and a text
// getter given too short a buffer writes nothing). Every getter that takes a
// buffer and its size answers a call without a buffer (null, size 0) with the
// bytes the whole text needs, its zero included: the text is read into a
// buffer of that size.
#include <algorithm>
#include <cstring>
#include <string>

#include "app/cadhost/drafcore_api.h"

namespace lumetra::cadhost {

// The most bytes taken from one answer of the engine; its longest text, 31,999
// characters, needs at most four bytes a character.
inline constexpr int kEngineTextMaxBytes = 1 << 20;

// `copy(buffer, size)` calls one engine getter of that kind. The whole text,
// empty when the getter has none.
template <class Copy>
std::string ReadEngineText(Copy&& copy) {
  const int need = copy(nullptr, 0);
  if (need <= 1) return {};
  const int size = std::min(need, kEngineTextMaxBytes);
  std::string text(static_cast<size_t>(size), '\0');
  copy(text.data(), size);
  text.resize(::strnlen(text.data(), text.size()));
  return text;
}

// A table record's name (layer, block, linetype, ...) through its getter with
// a size, else through the one without, which writes at most the 128 bytes of
// a name; empty without a record or a getter.
template <class Record>
std::string EngineRecordName(int (*sized)(Record, char*, int), char* (*unsized)(Record, char*), Record record) {
  if (!record) return {};
  if (sized) return ReadEngineText([&](char* buffer, int size) { return sized(record, buffer, size); });
  if (!unsized) return {};
  char buffer[512] = {};
  unsized(record, buffer);
  return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::string EngineLayerName(const DrafcoreApi& api, CadLayer layer);
// A layer's name as the exports write it: the engine's unnamed layer (named
// "?", or not at all) is layer "0".
std::string EngineExportLayerName(const DrafcoreApi& api, CadLayer layer);
std::string EngineBlockName(const DrafcoreApi& api, CadBlock block);
std::string EngineLinetypeName(const DrafcoreApi& api, CadLinetype linetype);
// A linetype's definition text ("A,.5,-.25"): through the getter with a size,
// else through the one without, which writes at most 4096 bytes; empty
// without a record or a getter.
std::string EngineLinetypeData(const DrafcoreApi& api, CadLinetype linetype);
// The name of an entity's layer; empty when the table cannot tell it.
std::string EngineEntityLayerName(const DrafcoreApi& api, CadDwg drawing, CadEnt entity);
// The string of a text entity (kind 5).
std::string EngineEntityText(const DrafcoreApi& api, CadEnt text);

}  // namespace lumetra::cadhost
