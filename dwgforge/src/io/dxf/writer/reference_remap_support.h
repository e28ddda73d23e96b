// Test helper of the reference remapping: every handle that the kept pairs of a
// document's objects name is moved far up, the objects' references follow (records and
// kept pairs alike), and each object that keeps pairs must still read back from those
// pairs as the record it now is: a field the remapping missed shows up as a record
// that differs from its own pairs.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "document/cad_document.h"
#include "document/handle_remap.h"
#include "document/record_remap.h"
#include "io/dxf/reader/reader_test_support.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "io/dxf/writer/assoc_object_writer.h"
#include "io/dxf/writer/block_object_writer.h"
#include "io/dxf/writer/proxy_object_writer.h"
#include "objects/stub_objects.h"

namespace dwgforge::io::dxf::testing {

inline constexpr Handle kRemapShift = 0x10000000;

inline const std::optional<std::vector<std::pair<std::int32_t, std::string>>>* kept_pairs_of(const CadObject& o) {
  if (const auto* r = o.get_if<AssocObject>()) return &r->raw_dxf_codes;
  if (const auto* r = o.get_if<DynamicBlockObject>()) return &r->raw_dxf_codes;
  if (const auto* r = o.get_if<ProxyObject>()) return &r->raw_dxf_codes;
  if (const auto* r = o.get_if<StubObject>()) return &r->raw_dxf_codes;
  return nullptr;
}

// Old -> old + kRemapShift for every handle at a reference code of a kept pair.
inline HandleRemap shifted_kept_references(const CadDocument& d) {
  HandleRemap map;
  for (const auto& [h, o] : d.objects()) {
    const auto* pairs = kept_pairs_of(o);
    if (pairs == nullptr || !*pairs) continue;
    for (const auto& [code, text] : **pairs) {
      if (!is_reference_group_code(code)) continue;
      const Handle old = pair_handle(text);
      if (old != kNoHandle) map.emplace(old, old + kRemapShift);
    }
  }
  return map;
}

// Applies the shift to every object that keeps pairs and checks each against its own
// pairs; returns how many objects had a reference moved.
inline int expect_remapped_objects_match_their_pairs(const CadDocument& d, const std::string& where) {
  const HandleRemap map = shifted_kept_references(d);
  int moved = 0;
  for (const auto& [h, original] : d.objects()) {
    const auto* pairs = kept_pairs_of(original);
    if (pairs == nullptr || !*pairs) continue;
    CadObject o = original;
    const std::string what = where + " object " + handle_hex(h);
    if (auto* a = o.get_if<AssocObject>()) {
      const bool current = assoc_kept_pairs_current(*a);
      remap_handles(*a, map);
      if (current) {
        EXPECT_TRUE(assoc_kept_pairs_current(*a)) << what << " " << a->dxf_name;
      }
    } else if (auto* b = o.get_if<DynamicBlockObject>()) {
      const bool current = block_object_kept_pairs_current(*b);
      remap_handles(*b, map);
      if (current) {
        EXPECT_TRUE(block_object_kept_pairs_current(*b)) << what << " " << b->dxf_name;
      }
    } else if (auto* p = o.get_if<ProxyObject>()) {
      const bool current = proxy_object_kept_pairs_current(*p);
      remap_handles(*p, map);
      if (current) {
        EXPECT_TRUE(proxy_object_kept_pairs_current(*p)) << what;
      }
    } else if (auto* s = o.get_if<StubObject>()) {
      remap_handles(*s, map);
      // A stub is written from its pairs: read them again as a record of their own.
      std::string text = "0\n" + std::string(stub_objects::stub_dxf_name(s->kind)) + "\n5\n" + handle_hex(h) + "\n";
      for (const auto& [code, value] : *s->raw_dxf_codes) text += std::to_string(code) + "\n" + value + "\n";
      std::string bytes = objects_text({});
      bytes.insert(bytes.find("0\nENDSEC\n0\nEOF"), text);
      const CadDocument again = read_bytes_ok(bytes);
      const CadObject* back = again.object(h);
      const StubObject* read = back != nullptr ? back->get_if<StubObject>() : nullptr;
      if (read != nullptr) {
        EXPECT_TRUE(read->data == s->data) << what << " " << stub_objects::stub_dxf_name(s->kind);
        EXPECT_EQ(read->owner_handle, s->owner_handle) << what;
        EXPECT_EQ(read->reactors, s->reactors) << what;
      }
    }
    if (!(o == original)) ++moved;
  }
  return moved;
}

}  // namespace dwgforge::io::dxf::testing
