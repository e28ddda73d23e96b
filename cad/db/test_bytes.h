// Test helper: builds little-endian byte fixtures field by field, as the record
// tables of the drawing file lay them out.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each appending call returns the object itself, so a record is written as one chain in file
// order. Integers and the bit patterns of floats all pass through le, which makes the result
// independent of the host's byte order.
class TestBytes {
 public:
  TestBytes& u8(uint8_t v) { b_.push_back(v); return *this; }
  TestBytes& u16(uint16_t v) { return le(v, 2); }
  TestBytes& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
  TestBytes& u32(uint32_t v) { return le(v, 4); }
  TestBytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
  TestBytes& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return le(u, 4); }
  TestBytes& f64(double v) { uint64_t u; std::memcpy(&u, &v, 8); return le(u, 8); }
  TestBytes& pt(double x, double y, double z) { return f64(x).f64(y).f64(z); }
  // The length prefix has 16 bits, so s may hold at most 65535 bytes for prefix and text to agree.
  TestBytes& str(const std::string& s) { u16(static_cast<uint16_t>(s.size())); return raw(s); }
  TestBytes& raw(const std::string& s) { b_.insert(b_.end(), s.begin(), s.end()); return *this; }
  TestBytes& zeros(size_t n) { b_.insert(b_.end(), n, 0); return *this; }
  TestBytes& append(const TestBytes& o) { b_.insert(b_.end(), o.b_.begin(), o.b_.end()); return *this; }
  const std::vector<uint8_t>& bytes() const { return b_; }
  size_t size() const { return b_.size(); }

 private:
  TestBytes& le(uint64_t v, int n) {
    // Low byte first: le(0x1234, 2) appends 0x34, then 0x12.
    for (int i = 0; i < n; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<uint8_t> b_;
};
