/*
 * Moves evaluated values, and the dependencies, actions and variables that carry them, between DWG
 * bit streams and the DXF model. Reading turns the streams straight into pairs; writing works from
 * the model, which the last function builds from kept pairs before it picks a record writer. Both
 * directions ask one code table which field follows a group code, so they agree on how much a
 * value takes. Plain data and references lie in two separate streams that carry no names, so each
 * writer must emit its fields and handles in the order the matching reader takes them.
 */
#include "io/dwg/assoc_value_records.h"

#include <string>
#include <variant>

#include "io/dwg/constraint_group_writer.h"
#include "io/dxf/reader/assoc_object_reader.h"

namespace dwgforge::io::dwg {
namespace {

bool code_in(std::int32_t code, std::int32_t low, std::int32_t high) { return code >= low && code <= high; }


void put(DxfPairs& out, std::int32_t code, std::string text) { out.emplace_back(code, std::move(text)); }

// The value's field with the code's type, or that type's zero when the model holds a
// value of another type.
template <typename T>
T value_as(const AssocValue& v) {
  // The fallback keeps the record in step when code and value disagree: a text held under code 40
  // goes out as 0.0, so a reader that sees 40 still finds a real to take.
  if (const auto* x = std::get_if<T>(&v.value)) return *x;
  return T{};
}

// A value reads back by its code alone, so the code written is the one the value's
// field answers to: its own, else its type's default; a value without a field is
// written as code 0 and nothing.
std::int16_t written_code(const AssocValue& v) {
  if (std::holds_alternative<AssocNone>(v.value)) return 0;
  const std::int16_t code = v.dxf_code();
  // A value held under a coordinate code such as 10 has no field, so it goes out as code 0 and its
  // data are dropped.
  return assoc_value_field(code) == AssocValueField::None ? 0 : code;
}

}  // namespace

// The ranges below do not overlap, so the order of the tests does not change the result; only the
// shift of negative codes has to come first.
AssocValueField assoc_value_field(std::int32_t code) {
  using F = AssocValueField;
  // For example -32763 becomes 32773, which the handle test then catches as 32768 or more.
  if (code < 0) code += 65536;  // the 16 bits of a negative DXF code
  if (code == 0) return F::None;
  if (code == 5 || code == 105 || code_in(code, 320, 369) || code_in(code, 390, 399) || code >= 32768) return F::Handle;
  if (code_in(code, 1, 4) || code_in(code, 6, 9) || code_in(code, 100, 102) || code_in(code, 300, 309) ||
      code_in(code, 410, 419) || code_in(code, 430, 439) || code_in(code, 470, 479) || code_in(code, 999, 1009))
    return F::Text;
  if (code == 1070) return F::Short;
  if (code == 1071) return F::Long;
  // The coordinate codes carry no value in the record.
  if (code_in(code, 10, 37) || code_in(code, 110, 139) || code_in(code, 210, 269) || code_in(code, 1010, 1039) ||
      code_in(code, 1043, 1069))
    return F::None;
  if (code_in(code, 38, 59) || code_in(code, 140, 149) || code_in(code, 460, 469) || code_in(code, 1040, 1042))
    return F::Real;
  if (code_in(code, 60, 79) || code_in(code, 170, 179) || code_in(code, 270, 279) || code_in(code, 370, 389) ||
      code_in(code, 400, 409))
    return F::Short;
  if (code_in(code, 80, 99) || code_in(code, 420, 429) || code_in(code, 440, 459)) return F::Long;
  if (code_in(code, 280, 289)) return F::Byte;
  // Codes in the gaps between the ranges, such as 103, 150 or 290, end here and read no bits after
  // the code.
  return F::None;
}

void read_assoc_eval_value_pairs(ObjectBody& in, DxfPairs& out) {
  BitReader& r = in.data;
  // The code is a 16-bit value; codes above 32767 are handle codes.
  const std::int32_t code = static_cast<std::uint16_t>(r.read_bitshort());
  const AssocValueField field = assoc_value_field(code);
  // A value of 3 under code 70 gives the pairs 70/70 and 70/3. Other 16-bit codes, 71 for one, get
  // a single pair.
  if (field == AssocValueField::Short && code == 70) put(out, 70, "70");
  switch (field) {
    case AssocValueField::None: break;
    // A handle code of 32768 or more stands as the negative code its 16 bits make, as
    // DXF group codes are.
    case AssocValueField::Handle: put(out, static_cast<std::int16_t>(code), handle_hex(read_reference(in))); break;
    case AssocValueField::Text: put(out, code, r.read_text()); break;
    case AssocValueField::Real: put(out, code, dxf_real_text(r.read_bitdouble())); break;
    case AssocValueField::Short: put(out, code, std::to_string(r.read_bitshort())); break;
    case AssocValueField::Long: put(out, code, std::to_string(r.read_bitlong())); break;
    case AssocValueField::Byte: put(out, code, std::to_string(r.read_byte())); break;
  }
}

// A zero or negative count adds nothing. The loops test both streams on every turn, so a failure
// ends the reading early and leaves the pairs gathered so far; the caller has to look at the
// streams to know.
void read_assoc_value_params_pairs(ObjectBody& in, DxfPairs& out, std::int64_t count) {
  BitReader& r = in.data;
  for (std::int64_t i = 0; i < count && !r.failed() && !in.handles.failed(); ++i) {
    put(out, 90, std::to_string(r.read_bitlong()));
    put(out, 1, r.read_text());
    put(out, 90, std::to_string(r.read_bitlong()));
    // Every value is at least its code's two bits.
    const std::int64_t values = count_or_note(in, r, r.read_bitlong(), 2);
    // The checked count is stored, not the raw one, so the pair agrees with the number of values
    // the loop sets out to read.
    put(out, 90, std::to_string(values));
    for (std::int64_t k = 0; k < values && !r.failed() && !in.handles.failed(); ++k) {
      // A value of code 0 adds no pair of its own, so only the 330 below then stands for the
      // entry.
      read_assoc_eval_value_pairs(in, out);
      put(out, 330, handle_hex(read_reference(in)));
    }
    put(out, 330, handle_hex(read_reference(in)));
  }
}

void read_assoc_value_dependency(ObjectBody& in, DxfPairs& out) {
  read_assoc_dependency_pairs(in, out);
  BitReader& r = in.data;
  put(out, 100, "AcDbAssocValueDependency");
  put(out, 90, std::to_string(r.read_bitlong()));
  put(out, 1, r.read_text());
  read_assoc_eval_value_pairs(in, out);
}

void read_assoc_variable(ObjectBody& in, DxfPairs& out) {
  read_assoc_action_pairs(in, out);
  // Once the action part has marked the record as not kept, its variable part is not read.
  if (in.not_kept) return;
  BitReader& r = in.data;
  put(out, 100, "AcDbAssocVariable");
  put(out, 90, std::to_string(r.read_bitlong()));
  for (int i = 0; i < 4; ++i) put(out, 1, r.read_text());  // name, expression, evaluator, description
  read_assoc_eval_value_pairs(in, out);
  // The bit decides whether a text follows; reading one without it would shift every later field.
  const bool has_text = r.read_bit();
  put(out, 290, has_text ? "1" : "0");
  if (has_text) put(out, 1, r.read_text());
  put(out, 290, r.read_bit() ? "1" : "0");
  // The closing long is there only when the main data hold one.
  put(out, 90, std::to_string(remaining_main_bits(in) >= 2 ? r.read_bitlong() : 0));
}

// The switch runs on the code just written, not on the type the model holds, because the reader
// will choose the field by that code alone. The reference is a hard pointer (5), unlike the soft
// pointers (4) that follow values in parameter lists.
void write_assoc_eval_value(BlockRecordStreams& out, const AssocValue& v) {
  const std::int16_t code = written_code(v);
  out.data.write_bit_short(code);
  switch (assoc_value_field(code)) {
    case AssocValueField::None: break;
    case AssocValueField::Handle: out.handles.write_handle(5, out.reference(value_as<Handle>(v))); break;
    case AssocValueField::Text: out.data.write_text(value_as<std::string>(v)); break;
    case AssocValueField::Real: out.data.write_bit_double(value_as<double>(v)); break;
    case AssocValueField::Short: out.data.write_bit_short(value_as<std::int16_t>(v)); break;
    case AssocValueField::Long: out.data.write_bit_long(value_as<std::int32_t>(v)); break;
    case AssocValueField::Byte: out.data.write_byte(value_as<std::uint8_t>(v)); break;
  }
}

// The count is written here, while the reading counterpart expects its caller to have taken it
// from the stream already.
void write_assoc_value_params(BlockRecordStreams& out, const std::vector<AssocValueParam>& params) {
  out.data.write_bit_long(static_cast<std::int32_t>(params.size()));
  for (const AssocValueParam& p : params) {
    out.data.write_bit_long(p.class_version);
    out.data.write_text(p.name);
    out.data.write_bit_long(p.flags);
    out.data.write_bit_long(static_cast<std::int32_t>(p.values.size()));
    for (const AssocValueEntry& e : p.values) {
      write_assoc_eval_value(out, e.value);
      out.handles.write_handle(4, out.reference(e.handle));
    }
    // The parameter's own reference comes after those of all its values, since the reader takes it
    // last from the handle stream.
    out.handles.write_handle(4, out.reference(p.handle));
  }
}

void write_assoc_dependency_record(BlockRecordStreams& out, const AssocDependency& d) {
  BitWriter& w = out.data;
  w.write_bit_short(static_cast<std::int16_t>(d.class_version));
  w.write_bit_long(d.status);
  for (bool f : {d.flag_1, d.flag_2, d.flag_3, d.flag_4}) w.write_bit(f);
  w.write_bit_long(d.order);
  out.handles.write_handle(4, out.reference(d.dependent_on_handle));
  // The name is optional: an absent one costs a single false bit, while an empty one is still
  // written as a text.
  w.write_bit(d.name.has_value());
  if (d.name) w.write_text(*d.name);
  out.handles.write_handle(4, out.reference(d.handle_2));
  out.handles.write_handle(4, out.reference(d.handle_3));
  out.handles.write_handle(3, out.reference(d.body_handle));
  w.write_bit_long(d.trailing_value);
}

void write_assoc_action_record(BlockRecordStreams& out, const AssocAction& a) {
  BitWriter& w = out.data;
  const auto version = static_cast<std::int16_t>(a.class_version);
  w.write_bit_short(version);
  w.write_bit_long(a.status);
  out.handles.write_handle(4, out.reference(a.owning_network_handle));
  out.handles.write_handle(3, out.reference(a.action_body_handle));
  w.write_bit_long(a.action_index);
  w.write_bit_long(a.max_dependency_index);
  w.write_bit_long(static_cast<std::int32_t>(a.dependencies.size()));
  for (const AssocDependencyRef& d : a.dependencies) {
    w.write_bit(d.is_owned);
    // Ownership shows only in the handle code: 3 for an owned dependency, 4 for one merely pointed
    // to, in addition to the bit before it.
    out.handles.write_handle(d.is_owned ? 3 : 4, out.reference(d.handle));
  }
  // A record of version 1 or lower ends here, so owned parameters and value parameters in the
  // model are not written for it.
  if (version <= 1) return;
  w.write_bit_long(0);
  w.write_bit_long(static_cast<std::int32_t>(a.owned_param_handles.size()));
  for (Handle h : a.owned_param_handles) out.handles.write_handle(3, out.reference(h));
  w.write_bit_long(0);
  write_assoc_value_params(out, a.value_params);
}

void write_assoc_value_dependency(BlockRecordStreams& out, const AssocValueDependency& d) {
  write_assoc_dependency_record(out, d.dependency);
  out.data.write_bit_long(d.value_version);
  out.data.write_text(d.value_name);
  write_assoc_eval_value(out, d.value);
}

void write_assoc_variable(BlockRecordStreams& out, const AssocVariable& v) {
  write_assoc_action_record(out, v.action);
  BitWriter& w = out.data;
  w.write_bit_long(v.variable_version);
  // The four texts have no markers between them; their order must match the reader's loop of four.
  for (const std::string* t : {&v.name, &v.expression, &v.evaluator_id, &v.description}) w.write_text(*t);
  write_assoc_eval_value(out, v.value);
  w.write_bit(v.has_extra_text);
  if (v.has_extra_text) w.write_text(v.extra_text);
  w.write_bit(v.extra_flag);
  // This long is written every time, so a variable read without one gains a 0.
  w.write_bit_long(v.extra_value);
}

// True means only that the name is one of the three handled here. What is written depends on the
// model type the pairs give.
bool write_assoc_body_of_pairs(BlockRecordStreams& out, DwgVersion version, std::string_view name,
                               const io::dxf::SubclassPairList& pairs, Handle handle,
                               const DwgOnlyFields* dwg_only) {
  const bool group = name == "ACDBASSOC2DCONSTRAINTGROUP";
  if (!group && name != "ACDBASSOCVALUEDEPENDENCY" && name != "ACDBASSOCVARIABLE") return false;
  // A group's node layout follows the version its pairs were made for, which need not
  // be the one written.
  const DwgVersion layout = group ? io::dxf::constraint_group_pairs_layout(pairs, version) : version;
  const io::dxf::GatheredSubclassObject gathered = io::dxf::gather_subclass_object(pairs, handle);
  AssocObject o = io::dxf::assoc_object_of(name, gathered, layout);
  if (const auto* d = std::get_if<AssocValueDependency>(&o.data)) write_assoc_value_dependency(out, *d);
  if (const auto* v = std::get_if<AssocVariable>(&o.data)) write_assoc_variable(out, *v);
  // The group is changed before it is written. Flags {1, 0} on three nodes set the status of the
  // second and third; the root keeps its own, and flags beyond the last node are ignored.
  if (auto* g = std::get_if<AssocConstraintGroup>(&o.data)) {
    // The pairs alone give no nodes for a group holding just its root, so they are read again with
    // the root asked for. This comes before the flags, which need the final node list.
    if (dwg_only != nullptr && dwg_only->lone_root && g->nodes.empty())
      g->nodes = io::dxf::read_constraint_group(gathered.pairs, layout, true).nodes;
    // The flags follow the nodes after the root, as the record's entries did.
    for (std::size_t i = 0; dwg_only != nullptr && i < dwg_only->node_entry_flags.size() && i + 1 < g->nodes.size(); ++i)
      g->nodes[i + 1].status = dwg_only->node_entry_flags[i] ? 1 : 0;
    // The nodes were read by the layout of their pairs but are written for the target version,
    // which is where the two may part.
    write_constraint_group(out, version, *g);
  }
  return true;
}

}  // namespace dwgforge::io::dwg
