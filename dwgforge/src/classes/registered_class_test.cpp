/*
 * Checks the packed record from both sides: what is encoded must come back equal, and altered,
 * shortened or extended bytes must be refused. The rejection tests start from a valid record,
 * change one thing at a known offset and wrap the bytes in a proxy again. Those offsets follow the
 * field order of the encoder, so a layout change means recalculating them.
 */
#include "classes/registered_class.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace dwgforge {
namespace {

using K = RegisteredClassValue::Kind;

RegisteredClassProperty property(std::string name, std::int32_t code, RegisteredClassValue v) {
  return {std::move(name), code, std::move(v)};
}

// Sets just the kind; the caller fills the matching field, and the others keep their defaults.
RegisteredClassValue value(K kind) {
  RegisteredClassValue v;
  v.kind = kind;
  return v;
}

std::vector<std::uint8_t> bytes_of(const ProxyPayload& p) { return ProxyPayload::to_bytes(p); }
// Declares exactly eight bits per byte, so a rejection comes from the content and not from a bit
// count that outruns the data.
ProxyPayload wrap(const std::vector<std::uint8_t>& b) {
  return ProxyPayload::from_bytes(b, static_cast<std::uint32_t>(8 * b.size()), ProxyEncoding::Bytes);
}

// The 48 bytes are 26 for the marker, 1 for the version, 4 for each of two empty names, 1 for the
// encoding, 4 for the bit count, 4 for the data length and 4 for the property count.
TEST(RegisteredClass, EmptyRecordIs48Bytes) {
  const ProxyPayload packed = registered_class::encode_payload("", "", {}, ProxyPayload{});
  EXPECT_EQ(bytes_of(packed).size(), 48u);
  const auto back = registered_class::decode_payload(packed);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->dxf_name, "");
  EXPECT_EQ(back->payload, ProxyPayload{});
  EXPECT_TRUE(back->properties.empty());
}

TEST(RegisteredClass, RoundTripsEveryKind) {
  std::vector<RegisteredClassProperty> props;
  RegisteredClassValue t = value(K::Text);
  t.text = "wert ä";
  props.push_back(property("AcDbText", 1, t));
  RegisteredClassValue b = value(K::Bool);
  b.integer = 1;
  props.push_back(property("bool", 290, b));
  RegisteredClassValue i16 = value(K::Int16);
  // A negative value shows that the sign survives the two-byte form.
  i16.integer = -5;
  props.push_back(property("i16", 70, i16));
  RegisteredClassValue i64 = value(K::Int64);
  i64.integer = -1234567890123;
  props.push_back(property("i64", 160, i64));
  RegisteredClassValue d = value(K::Double);
  d.real = 2.5;
  props.push_back(property("d", 40, d));
  RegisteredClassValue h = value(K::Handle);
  h.handle = 0xABCDEF;
  props.push_back(property("h", 330, h));
  RegisteredClassValue bin = value(K::Binary);
  bin.bytes = {0, 1, 2};
  props.push_back(property("bin", 310, bin));
  // 13 bits do not fill two bytes, so this payload passes only with the Bits encoding and checks
  // that the exact bit count is kept.
  const ProxyPayload inner = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0xFF, 0xF8}, 13, ProxyEncoding::Bits);
  const auto back = registered_class::decode_payload(registered_class::encode_payload("ACDBX", "AcDbX", props, inner));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->dxf_name, "ACDBX");
  EXPECT_EQ(back->cpp_class_name, "AcDbX");
  EXPECT_EQ(back->properties, props);
  EXPECT_EQ(back->payload, inner);
}

TEST(RegisteredClass, RejectsAnythingElse) {
  const ProxyPayload inner = ProxyPayload::from_bytes(std::vector<std::uint8_t>{0xFF, 0xF8}, 13, ProxyEncoding::Bits);
  std::vector<std::uint8_t> good = bytes_of(registered_class::encode_payload("A", "B", {}, inner));
  // Proves that the unmodified record is accepted, so the failures below are due to the edits.
  ASSERT_TRUE(registered_class::decode_payload(wrap(good)));

  auto bad = good;
  bad[25] = 'X';  // marker without its zero byte
  EXPECT_FALSE(registered_class::decode_payload(wrap(bad)));
  bad = good;
  bad[26] = 2;  // version
  EXPECT_FALSE(registered_class::decode_payload(wrap(bad)));
  bad = good;
  // Offset 37 is 27 for marker and version plus 5 for each name, a four-byte length and one
  // letter.
  bad[27 + 5 + 5] = 0;  // encoding Bytes with 13 bits in 2 bytes
  EXPECT_FALSE(registered_class::decode_payload(wrap(bad)));
  bad = good;
  bad.push_back(0);  // trailing byte
  EXPECT_FALSE(registered_class::decode_payload(wrap(bad)));
  // Truncated anywhere: never reads past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(registered_class::decode_payload(wrap({good.begin(), good.begin() + n}))) << n;
  }
  // A property count above one million fails even before the entries.
  bad = good;
  // With no properties, the record ends in its four-byte count, which is cut off here and
  // replaced.
  bad.resize(bad.size() - 4);
  for (std::uint32_t v = 1000001, i = 0; i < 4; ++i) bad.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  EXPECT_FALSE(registered_class::decode_payload(wrap(bad)));
}

TEST(RegisteredClass, DeclaredBytesThatAreNotCarriedAreNoRecord) {
  // A record whose tail is zeros: the inner payload and the property count.
  const ProxyPayload zeros = ProxyPayload::from_bytes(std::vector<std::uint8_t>(1000, 0), 8000, ProxyEncoding::Bytes);
  const std::vector<std::uint8_t> good = bytes_of(registered_class::encode_payload("A", "B", {}, zeros));
  ASSERT_TRUE(registered_class::decode_payload(wrap(good)));
  // The same bit count with only the head carried: the zeros would come from filler.
  const std::span<const std::uint8_t> head(good.data(), 60);
  // The record is 1050 bytes: 46 up to the inner data, 1000 zeros and a zero count of 4. The 60
  // bytes of the head end within the zeros, so zero filler would rebuild the record exactly and
  // only the check on held bytes can refuse it.
  const auto bits = static_cast<std::uint32_t>(8 * good.size());
  EXPECT_FALSE(registered_class::decode_payload(ProxyPayload::from_bytes(head, bits, ProxyEncoding::Bytes)));
  // A proxy read with the largest bit count and a few bytes is an ordinary proxy.
  EXPECT_FALSE(registered_class::decode_payload(ProxyPayload::from_bytes(head, 0xFFFFFFFFu, ProxyEncoding::Bits)));
}

TEST(RegisteredClass, BoolByteFiveReadsTrue) {
  RegisteredClassValue b = value(K::Bool);
  b.integer = 1;
  std::vector<std::uint8_t> rec = bytes_of(registered_class::encode_payload("A", "B", {property("p", 1, b)}, {}));
  // The Bool value is the last byte of a record with one property. Any nonzero byte must read as
  // 1, so that equality does not depend on the stored number.
  rec.back() = 5;
  const auto back = registered_class::decode_payload(wrap(rec));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->properties[0].value.integer, 1);
}

}  // namespace
}  // namespace dwgforge
