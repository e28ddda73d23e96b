// Test helper: entity records as the layer stores them (type byte, base, class
// fields), read back through the class and written again.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/ent_test_util.h"
#include "db/entity.h"
#include "db/test_bytes.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"

// Reads a record (the type byte is the layer's, skipped here) at a file version and
// writes it again at the current one; the bytes written are returned.
inline std::vector<uint8_t> EntityReadWrite(CEntity* e, const std::vector<uint8_t>& in,
                                            uint32_t version = kVdCurrentVersion) {
  vdEngine().file_version = version;
  CVecStream r;
  r.OpenMemory(const_cast<uint8_t*>(in.data()) + 1, static_cast<int32_t>(in.size()) - 1);
  EXPECT_EQ(1, e->Read(&r, nullptr));
  EXPECT_EQ(static_cast<int32_t>(in.size()) - 1, r.GetPosition()) << "the whole record is consumed";
  vdEngine().file_version = kVdCurrentVersion;
  std::vector<uint8_t> out(in.size() + 4096);
  CVecStream w;
  w.OpenMemory(out.data(), static_cast<int32_t>(out.size()));
  EXPECT_EQ(1, e->Write(&w));
  out.resize(static_cast<size_t>(w.GetPosition()));
  return out;
}
