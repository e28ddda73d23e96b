// The one copy of nlohmann::json's parser, writer and value members that
// base/json.h declares.
#include "base/json.h"

// These definitions pair with the extern template declarations in base/json.h. One that is
// declared there but not defined here fails at link time wherever a call to it was not inlined, so
// change both lists together.
NLOHMANN_JSON_NAMESPACE_BEGIN
template class basic_json<>;
// This operator is a member template, which instantiating the class does not cover, so both its
// forms are named separately.
template basic_json<>& basic_json<>::operator[](const char*);
template const basic_json<>& basic_json<>::operator[](const char*) const;
namespace detail {
template class serializer<json>;
// One lexer and one parser for each kind of input: string iterators, a stream and a character
// pointer range.
template class lexer<json, string_input_adapter>;
template class lexer<json, input_stream_adapter>;
template class lexer<json, chars_input_adapter>;
template class parser<json, string_input_adapter>;
template class parser<json, input_stream_adapter>;
template class parser<json, chars_input_adapter>;
template class json_sax_dom_parser<json>;
template class json_sax_dom_callback_parser<json>;
// Again a member template, over the handler this time: two handlers for each of the three inputs.
template bool parser<json, string_input_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
template bool parser<json, string_input_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
template bool parser<json, input_stream_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
template bool parser<json, input_stream_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
template bool parser<json, chars_input_adapter>::sax_parse_internal(json_sax_dom_parser<json>*);
template bool parser<json, chars_input_adapter>::sax_parse_internal(json_sax_dom_callback_parser<json>*);
}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END
