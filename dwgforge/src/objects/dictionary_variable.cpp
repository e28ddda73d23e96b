/*
 * Copies the value by explicit length, so no terminating null is needed.
 */
#include "objects/dictionary_variable.h"

namespace dwgforge {

DictionaryVariable DictionaryVariable::make(std::string_view value) {
  DictionaryVariable v;
  v.value.assign(value.data(), value.size());
  return v;
}

}  // namespace dwgforge
