/*
 * Reads layer, block, linetype and text strings from the engine through whichever getters its
 * function table offers. Names go through EngineRecordName, while texts of free length go through
 * ReadEngineText, which asks for the size first. A null record or an absent getter gives an empty
 * string, so callers can chain lookups without testing each step.
 */
#include "app/cadhost/engine_text.h"

namespace lumetra::cadhost {

std::string EngineLayerName(const DrafcoreApi& api, CadLayer layer) {
  return EngineRecordName(api.CadLayerGetNameSized, api.CadLayerGetName, layer);
}

std::string EngineExportLayerName(const DrafcoreApi& api, CadLayer layer) {
  const std::string name = EngineLayerName(api, layer);
  return name.empty() || name == "?" ? std::string("0") : name;
}

std::string EngineBlockName(const DrafcoreApi& api, CadBlock block) {
  return EngineRecordName(api.CadBlockGetNameSized, api.CadBlockGetName, block);
}

std::string EngineLinetypeName(const DrafcoreApi& api, CadLinetype linetype) {
  return EngineRecordName(api.CadLinetypeGetNameSized, api.CadLinetypeGetName, linetype);
}

std::string EngineLinetypeData(const DrafcoreApi& api, CadLinetype linetype) {
  if (!linetype) return {};
  if (api.CadLinetypeGetDataSized)
    return ReadEngineText([&](char* buffer, int size) { return api.CadLinetypeGetDataSized(linetype, buffer, size); });
  if (!api.CadLinetypeGetData) return {};
  // One byte more than the getter writes at most, so a zero always follows the text.
  std::string buffer(4097, '\0');
  api.CadLinetypeGetData(linetype, 0, buffer.data());
  buffer.resize(::strnlen(buffer.data(), buffer.size()));
  return buffer;
}

std::string EngineEntityLayerName(const DrafcoreApi& api, CadDwg drawing, CadEnt entity) {
  if (!entity || !api.CadEntityGetLayerID || !api.CadGetLayerByID) return {};
  // If the lookup by ID gives a null layer, EngineLayerName turns it into an empty name.
  return EngineLayerName(api, api.CadGetLayerByID(drawing, api.CadEntityGetLayerID(entity)));
}

std::string EngineEntityText(const DrafcoreApi& api, CadEnt text) {
  if (!text || !api.CadTextGetText) return {};
  return ReadEngineText([&](char* buffer, int size) { return api.CadTextGetText(text, buffer, size); });
}

}  // namespace lumetra::cadhost
