// The OBJECTS section: dictionaries become Dictionary records, every other object is
// kept whole as an UnknownObject, so that writing the document again gives back each
// object as it was read.
#include "document/cad_document.h"
#include "io/dxf/reader/section_reader.h"

namespace dwgforge::io::dxf {
namespace {

struct RawObject {
  std::string name;
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  std::optional<Handle> xdictionary;
  std::vector<Handle> reactors;
  std::vector<std::pair<std::int32_t, std::string>> pairs;
};

// The pairs of one object up to the next code-0 pair (pushed back). The first 330
// outside the 102 groups is the owner; the handle is the code-5 value.
std::variant<RawObject, CadError> read_raw_object(DxfStreamReader& reader, std::string name) {
  RawObject o;
  o.name = std::move(name);
  int group = 0;  // 0 outside, 1 reactors, 2 extension dictionary, 3 other application group
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    if (p.code == 0) {
      reader.push_back(std::move(p));
      break;
    }
    if (p.code == 5 && o.handle == kNoHandle) {
      if (auto h = parse_handle_text(p.text)) {
        o.handle = *h;
        continue;
      }
    }
    if (p.code == 102) {
      const std::string_view t = str_trim(p.text);
      group = t == "{ACAD_REACTORS" ? 1 : t == "{ACAD_XDICTIONARY" ? 2 : (!t.empty() && t[0] == '{') ? 3 : 0;
    } else if (group == 1 && p.code == 330) {
      if (auto h = parse_handle_text(p.text)) o.reactors.push_back(*h);
    } else if (group == 2 && p.code == 360) {
      if (auto h = parse_handle_text(p.text)) o.xdictionary = *h;
    } else if (group == 0 && p.code == 330 && o.owner == kNoHandle) {
      if (auto h = parse_handle_text(p.text)) o.owner = *h;
    }
    o.pairs.emplace_back(p.code, std::move(p.text));
  }
  return o;
}

// A DICTIONARY from its pairs: entries are code 3 names, each followed by a 350
// (soft) or 360 (hard) handle.
Dictionary dictionary_of(RawObject& o) {
  Dictionary d;
  d.handle = o.handle;
  d.owner_handle = o.owner;
  d.xdictionary_handle = o.xdictionary;
  d.reactors = std::move(o.reactors);
  std::optional<std::string> pending;
  bool in_group = false;
  for (auto& [code, text] : o.pairs) {
    if (code == 102) {
      in_group = !str_trim(text).empty() && str_trim(text)[0] == '{';
      continue;
    }
    if (in_group) continue;
    if (code == 3) {
      pending = text;
    } else if ((code == 350 || code == 360) && pending) {
      if (auto h = parse_handle_text(text)) {
        d.entries.emplace_back(*pending, *h);
        if (code == 360) d.hard_owned_names.push_back(*pending);
      }
      pending.reset();
    } else if (code == 280) {
      if (auto v = parse_decimal(str_trim(text), 16)) d.hard_owner_flag = static_cast<std::uint8_t>(*v != 0);
    } else if (code == 281) {
      if (auto v = parse_decimal(str_trim(text), 16)) d.cloning_flag = static_cast<std::uint8_t>(*v);
    }
  }
  return d;
}

}  // namespace

DxfStatus read_dxf_objects(SectionReadContext& context, CadDocument& document) {
  DxfStreamReader& reader = context.reader;
  bool first = true;
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return r.error;
    if (!r.pair || r.pair->is(0, "ENDSEC")) break;
    if (r.pair->code != 0) continue;
    auto read = read_raw_object(reader, std::move(r.pair->text));
    if (auto* e = std::get_if<CadError>(&read)) return *e;
    RawObject& o = std::get<RawObject>(read);
    if (o.handle == kNoHandle) o.handle = document.allocate_handle();
    if (o.xdictionary) document.xdictionary_map[o.handle] = *o.xdictionary;
    // The first object of the section is the named-object dictionary.
    if (first && o.name == "DICTIONARY") document.header.named_objects_dictionary_handle = o.handle;
    first = false;
    const Handle h = o.handle;
    if (o.name == "DICTIONARY") {
      document.set_object(h, dictionary_of(o));
    } else {
      UnknownObject u;
      u.handle = h;
      u.owner_handle = o.owner;
      u.xdictionary_handle = o.xdictionary;
      u.reactors = std::move(o.reactors);
      u.dxf_name = std::move(o.name);
      if (!o.pairs.empty()) u.raw_dxf_codes = std::move(o.pairs);
      document.set_object(h, std::move(u));
    }
    context.count();
  }
  if (const CadObject* root = document.object(document.header.named_objects_dictionary_handle)) {
    if (const Dictionary* d = root->get_if<Dictionary>()) {
      if (auto layouts = Dictionary::find_entry(d->entries, "ACAD_LAYOUT")) document.header.layout_dictionary_handle = *layouts;
    }
  }
  return std::nullopt;
}

}  // namespace dwgforge::io::dxf
