// Annotation-scale context data objects (text, multiline text, block reference,
// dimension, multiline attribute, leader and tolerance contexts) read from the pairs
// of their record, gathered by subclass marker and group code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objects/context_data.h"

namespace dwgforge::io::dxf {

// The record of the class from the pairs after its code-0 name and its handle (the
// caller sets the handle; extended data is not among them): the reactors, extension
// dictionary and owner, then the values each part takes in its order, a value that is
// missing or does not parse giving 0. Leader vertices and column heights are capped
// at 100000.
ContextData context_data_of_pairs(ContextDataClass kind, const std::vector<std::pair<std::int32_t, std::string>>& pairs);

}  // namespace dwgforge::io::dxf
