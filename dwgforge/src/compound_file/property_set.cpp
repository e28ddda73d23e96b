#include "compound_file/property_set.h"

namespace dwgforge {

bool CompoundPropertyValue::operator==(const CompoundPropertyValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Empty:
    case Kind::Null: return true;
    case Kind::I16:
    case Kind::I32:
    case Kind::I64: return signed_value == o.signed_value;
    case Kind::U16:
    case Kind::U32:
    case Kind::U64:
    case Kind::FileTime: return unsigned_value == o.unsigned_value;
    case Kind::F32: return f32 == o.f32;
    case Kind::F64: return f64 == o.f64;
    case Kind::Bool: return boolean == o.boolean;
    case Kind::AnsiString:
      return text == o.text && code_page == o.code_page && original_value == o.original_value &&
             original_code_page == o.original_code_page && bytes == o.bytes;
    case Kind::UnicodeString: return text == o.text;
    case Kind::ClassId: return class_id == o.class_id;
    case Kind::Blob: return bytes == o.bytes;
    case Kind::Clipboard:
    case Kind::Unsupported: return unsigned_value == o.unsigned_value && bytes == o.bytes;
    case Kind::Dictionary: return dictionary == o.dictionary;
    case Kind::Vector: return element_type == o.element_type && values == o.values;
  }
  return false;
}

}  // namespace dwgforge
