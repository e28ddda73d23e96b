/*
 * Gives a document a named-object dictionary again when the header's handle leads to no plain
 * Dictionary, and leaves the document alone otherwise. The short way repoints the header at a
 * dictionary without an owner and touches nothing else. The long way works out which handle the
 * lost root had by counting what the dictionaries' reactors name, then builds a new root under a
 * fresh handle. It rehangs the dictionaries the header names first and the orphans second. That
 * order matters: rehanging swaps the lost handle out of a reactor list, so the second search does
 * not meet the same dictionary again.
 */
#include "io/dwg/root_dictionary_repair.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/dwg/builder_lookups.h"
#include "io/dxf/reader/dxf_pair.h"
#include "model/handle.h"
#include "tables/name_key.h"

namespace dwgforge::io::dwg {
namespace {

// A dictionary with a default entry, typed or kept as pairs, does not count here, so a root of
// that kind is treated as missing.
bool is_dictionary(const CadDocument& doc, Handle h) {
  const CadObject* o = doc.object(h);
  return o != nullptr && o->get_if<Dictionary>() != nullptr;
}

// A dictionary with a default entry as a DWG read keeps it: the DXF pairs it stands for.
UnknownObject* kept_default_dictionary(CadObject& o) {
  // The check of raw_dxf_codes belongs to the result: callers dereference the pairs without asking
  // again.
  auto* u = o.get_if<UnknownObject>();
  return u != nullptr && u->raw_dxf_codes && eq_ignore_ascii_case(u->dxf_name, "ACDBDICTIONARYWDFLT") ? u : nullptr;
}

// The reactors of a dictionary, with or without a default entry; none for other kinds.
std::vector<Handle>* reactors_of(CadObject& o) {
  if (auto* d = o.get_if<Dictionary>()) return &d->reactors;
  if (auto* d = o.get_if<DictionaryWithDefault>()) return &d->reactors;
  if (auto* u = kept_default_dictionary(o)) return &u->reactors;
  return nullptr;
}

void replace_in(std::vector<Handle>& list, Handle from, Handle to) {
  for (Handle& h : list)
    if (h == from) h = to;
}

// The owner and the reactors `from` become `to` (a reactor list only where the object
// has one); a kept dictionary's pairs before its first subclass marker follow.
void hang_from(CadObject& o, Handle owner, Handle from, Handle to) {
  if (auto* d = o.get_if<Dictionary>()) d->owner_handle = owner;
  if (auto* d = o.get_if<DictionaryWithDefault>()) d->owner_handle = owner;
  if (std::vector<Handle>* reactors = reactors_of(o)) replace_in(*reactors, from, to);
  UnknownObject* u = kept_default_dictionary(o);
  if (u == nullptr) return;
  u->owner_handle = owner;
  // The open 102 group, empty outside of one. A text such as "{ACAD_REACTORS" opens it and "}"
  // clears it, so a 330 outside is taken as the owner and one inside the reactors group as a
  // reactor. The view stays valid because 102 texts are not rewritten here.
  std::string_view group;
  for (auto& [code, text] : *u->raw_dxf_codes) {
    if (code == 100) break;
    if (code == 102) {
      group = text.starts_with('{') ? std::string_view(text) : std::string_view();
    } else if (code == 330 && group.empty()) {
      text = handle_hex(owner);
    } else if (code == 330 && group == "{ACAD_REACTORS" && io::dxf::handle_text_or_none(text) == from) {
      text = handle_hex(to);
    }
  }
}

bool same_name(std::string_view a, std::string_view b) { return eq_ignore_ascii_case(a, b); }

// The entry name of an orphaned dictionary, from the kinds of the objects it lists.
std::string orphan_name(const CadDocument& doc, const Dictionary& d) {
  static constexpr std::pair<std::string_view, std::string_view> kByKind[] = {
      {"LAYOUT", "ACAD_LAYOUT"},           {"MLINESTYLE", "ACAD_MLINESTYLE"}, {"PLOTSETTINGS", "ACAD_PLOTSETTINGS"},
      {"MLEADERSTYLE", "ACAD_MLEADERSTYLE"}, {"TABLESTYLE", "ACAD_TABLESTYLE"}, {"SCALE", "ACAD_SCALELIST"},
      {"VISUALSTYLE", "ACAD_VISUALSTYLE"}, {"MATERIAL", "ACAD_MATERIAL"},   {"DBCOLOR", "ACAD_COLOR"},
      {"GROUP", "ACAD_GROUP"},
  };
  // The kinds are the outer loop, so table order beats entry order: a dictionary listing a SCALE
  // first and a LAYOUT second becomes ACAD_LAYOUT.
  for (const auto& [kind, name] : kByKind) {
    for (const auto& [entry, h] : d.entries) {
      const CadObject* o = doc.object(h);
      // Entries whose object is gone tell nothing; if all of them dangle, the entry names below
      // decide.
      if (o == nullptr) continue;
      if (same_name(o->record_name(), kind)) return std::string(name);
    }
  }
  for (const auto& [entry, h] : d.entries) {
    if (same_name(entry, "AcDsRecords") || same_name(entry, "AcDsSchemas")) return "ACAD_ACDSRECORDS";
  }
  for (const auto& [entry, h] : d.entries) {
    if (same_name(entry, "CANNOSCALE")) return "AcDbVariableDictionary";
  }
  return "RECOVERED_" + handle_hex(d.handle);
}

}  // namespace

Handle largest_ownerless_dictionary(const CadDocument& doc) {
  Handle best = kNoHandle;
  std::size_t best_entries = 0;
  for (const auto& [h, o] : doc.objects()) {
    const auto* d = o.get_if<Dictionary>();
    if (d == nullptr || d->owner_handle != kNoHandle) continue;
    // Breaking ties by handle keeps the choice independent of the order in which the objects are
    // visited.
    if (best == kNoHandle || d->entries.size() > best_entries || (d->entries.size() == best_entries && h > best)) {
      best = h;
      best_entries = d->entries.size();
    }
  }
  return best;
}

bool repair_named_object_dictionary(CadDocument& doc) {
  HeaderVariables& hv = doc.header;
  const Handle root = hv.named_objects_dictionary_handle;
  if (is_dictionary(doc, root)) return false;
  if (const Handle best = largest_ownerless_dictionary(doc); best != kNoHandle) {
    hv.named_objects_dictionary_handle = best;
    return true;
  }
  // Taken before the new root exists, so the root is not among its own candidates. No object may
  // be removed while this list is in use, as reactor_lists dereferences every handle in it.
  std::vector<Handle> sorted;
  sorted.reserve(doc.objects().size());
  for (const auto& [h, o] : doc.objects()) sorted.push_back(h);
  std::sort(sorted.begin(), sorted.end());

  // The reactor lists of the dictionaries, by handle.
  auto reactor_lists = [&] {
    // The lists are copies, so the objects can be changed while a result is being walked.
    std::map<Handle, std::vector<Handle>> lists;
    for (Handle h : sorted) {
      if (const std::vector<Handle>* reactors = reactors_of(*doc.object_mut(h))) lists.emplace(h, *reactors);
    }
    return lists;
  };
  // The handle the lost root had: the reactor of dictionaries named most often that is
  // no dictionary itself.
  std::map<Handle, std::size_t> counted;
  // With five dictionaries whose reactor is 0xC and no dictionary at 0xC, 0xC gets five votes and
  // is taken as the lost root. Without votes the header's handle stands.
  for (const auto& [h, reactors] : reactor_lists())
    for (Handle r : reactors)
      if (!is_dictionary(doc, r)) ++counted[r];
  Handle old_root = root;
  if (auto most = counts::most_frequent_key(std::move(counted)); most && most->first != kNoHandle) old_root = most->first;

  const Handle n = doc.allocate_handle();
  Dictionary fresh;
  fresh.handle = n;
  fresh.cloning_flag = 1;
  const std::pair<std::string_view, Handle> standard[] = {
      {"ACAD_GROUP", hv.group_dictionary_handle},           {"ACAD_MLINESTYLE", hv.mlinestyle_dictionary_handle},
      {"ACAD_LAYOUT", hv.layout_dictionary_handle},         {"ACAD_PLOTSETTINGS", hv.plot_settings_dictionary_handle},
      {"ACAD_PLOTSTYLENAME", hv.plot_styles_dictionary_handle}, {"ACAD_MATERIAL", hv.materials_dictionary_handle},
      {"ACAD_COLOR", hv.colors_dictionary_handle},          {"ACAD_VISUALSTYLE", hv.visual_styles_dictionary_handle},
  };
  for (const auto& [name, h] : standard) {
    CadObject* o = h != kNoHandle ? doc.object_mut(h) : nullptr;
    // A null handle, a missing object or one that is no dictionary leaves its name out of the new
    // root.
    if (o == nullptr || reactors_of(*o) == nullptr) continue;
    fresh.entries.emplace_back(std::string(name), h);
    hang_from(*o, n, old_root, n);
  }
  // The lists are gathered anew, after the standard dictionaries have given up old_root.
  for (Handle h : handles::keys_listing(reactor_lists(), old_root)) {
    auto* d = doc.object_mut(h)->get_if<Dictionary>();
    if (d == nullptr) continue;
    std::string name = orphan_name(doc, *d);
    // A second dictionary of one kind must not take a name already used: with ACAD_LAYOUT filed,
    // another one at 0x50 that lists layouts becomes RECOVERED_50.
    if (Dictionary::find_entry(fresh.entries, name)) name = "RECOVERED_" + handle_hex(h);
    fresh.entries.emplace_back(std::move(name), h);
    // A dictionary owned by some other object keeps that owner, though the root lists it too.
    if (d->owner_handle == kNoHandle || d->owner_handle == old_root) d->owner_handle = n;
    replace_in(d->reactors, old_root, n);
  }
  doc.set_object(n, CadObject(std::move(fresh)));
  hv.named_objects_dictionary_handle = n;
  return true;
}

}  // namespace dwgforge::io::dwg
