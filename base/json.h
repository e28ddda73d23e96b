#pragma once
// nlohmann::json for the suite: include this instead of <nlohmann/json.hpp>.
//
// The library is headers only, so every file that reads or writes JSON used to
// compile its own copy of the parser, the lexer, the writer and the number
// formatting at -O2, and the linker kept one: a fifth of the machine code in
// the objects of the suite outside the CAD libraries (6.4 of 34 MB). The
// declarations below tell the compiler that those pieces are compiled once,
// in json_instances.cpp; small members are still inlined where they are used.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

NLOHMANN_JSON_NAMESPACE_BEGIN
extern template class basic_json<>;
extern template basic_json<>& basic_json<>::operator[](const char*);
extern template const basic_json<>& basic_json<>::operator[](const char*) const;
namespace detail {
using string_input_adapter = iterator_input_adapter<std::string::const_iterator>;
using chars_input_adapter = iterator_input_adapter<const char*>;
extern template class serializer<json>;
extern template class lexer<json, string_input_adapter>;
extern template class lexer<json, input_stream_adapter>;
extern template class lexer<json, chars_input_adapter>;
extern template class parser<json, string_input_adapter>;
extern template class parser<json, input_stream_adapter>;
extern template class parser<json, chars_input_adapter>;
extern template class json_sax_dom_parser<json>;
extern template class json_sax_dom_callback_parser<json>;
extern template bool parser<json, string_input_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
extern template bool parser<json, string_input_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
extern template bool parser<json, input_stream_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
extern template bool parser<json, input_stream_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
extern template bool parser<json, chars_input_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
extern template bool parser<json, chars_input_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END

namespace lumetra::base {

// The deepest nesting of arrays and objects in a JSON text, what strings hold
// left out, counted in one pass without recursion (a text that does not close
// gives the deepest level it reached). Copying, comparing and writing a parsed
// value recurse once per level, so a reader of outside files refuses a text
// nested deeper than its format needs before it parses it.
std::size_t JsonNestingDepth(std::string_view text);

}  // namespace lumetra::base
