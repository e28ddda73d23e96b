/*
 * Checks how a table numbers, reads, writes, finds and sorts its records, and how a record treats
 * names, copies and reference counts. Linetype records are used throughout, and Ids lists a
 * table's ids in link order, so numbering and order are compared together. Stream tests use memory
 * images built by TestBytes, or a counting stream that stores nothing.
 */
#include "db/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/linetype.h"
#include "db/test_bytes.h"
#include "db/engine_context.h"
#include "db/vec_stream.h"
#include "platform/host_provider.h"

namespace {

std::vector<uint32_t> Ids(const CTable& t) {
  std::vector<uint32_t> r;
  for (CTableRec* x = t.First(); x; x = CTable::Next(x)) r.push_back(x->GetID());
  return r;
}

TEST(Table, IdAllocation) {
  CTable t;
  t.kind = kTabLinetypes;
  CTableRec* first = t.Add(new CLinetype(0));
  t.Add(new CLinetype(0));
  // An explicit id moves the counter past itself: 7 is kept and next_id becomes 8, so the
  // following 0 receives 8 and leaves 9.
  t.Add(new CLinetype(7));
  t.Add(new CLinetype(0));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 7, 8}), Ids(t));
  EXPECT_EQ(9u, t.next_id);
  EXPECT_EQ(first, t.GetCurrent());

  CTable u;
  u.Add(new CLinetype(kVdIdStandard));
  EXPECT_EQ(1u, u.First()->GetID());
  u.Add(new CLinetype(0xEE6BA7F8u));
  EXPECT_EQ(0xEE6BA7F9u, u.next_id);
}

TEST(Table, ReadLeavesNextIdAboveTheLargest) {
  vdEngine().file_version = kVdCurrentVersion;
  // Field order and widths must match what the table's Read consumes, or the next record starts at
  // the wrong byte.
  auto lt = [](TestBytes& b, uint32_t id, const char* name) {
    b.u32(id).str(name).u8(0).str("").f64(0).f64(0).f64(1).u8(0).u8(0);
  };
  TestBytes empty;
  empty.u32(0);
  TestBytes two;
  two.u32(2);
  lt(two, 5, "A");
  lt(two, 3, "B");
  CTable t;
  t.kind = kTabLinetypes;
  t.next_id = 40;
  CVecStream s;
  // The stream keeps this pointer without copying, so the fixture must outlive the stream and must
  // not grow meanwhile.
  s.OpenMemory(const_cast<uint8_t*>(empty.bytes().data()), static_cast<int32_t>(empty.size()));
  ASSERT_EQ(1, t.Read(&s, nullptr));
  EXPECT_EQ(40u, t.next_id);
  CVecStream s2;
  s2.OpenMemory(const_cast<uint8_t*>(two.bytes().data()), static_cast<int32_t>(two.size()));
  ASSERT_EQ(1, t.Read(&s2, nullptr));
  // The counter now follows the ids read, 5 + 1 = 6, and drops the 40 that a read of no records
  // left alone.
  EXPECT_EQ(6u, t.next_id);
  EXPECT_EQ((std::vector<uint32_t>{5, 3}), Ids(t));
  EXPECT_STREQ("A", t.GetCurrent()->GetName());

  // A count that the image cannot hold is refused.
  TestBytes lie;
  lie.u32(0x7FFFFFFF);
  CTable u;
  u.kind = kTabLinetypes;
  CVecStream s3;
  s3.OpenMemory(const_cast<uint8_t*>(lie.bytes().data()), static_cast<int32_t>(lie.size()));
  EXPECT_EQ(0, u.Read(&s3, nullptr));
  EXPECT_TRUE(u.IsEmpty());
}

TEST(Table, WriteSkipsRecordsThatCannotBeSaved) {
  CTable t;
  t.Add(new CLinetype(0))->SetDeleted(1);
  t.Add(new CLinetype(0))->SetDeleted(1);
  CVecStream s;
  // A null block with a positive length counts only: writes succeed and move the position, here by
  // the 4-byte record count alone.
  s.OpenMemory(nullptr, 1);
  ASSERT_EQ(1, t.Write(&s));
  EXPECT_EQ(4, s.GetPosition());
}

TEST(TableRec, Names) {
  CLinetype r(0);
  r.SetName("Old");
  r.SetName("");
  EXPECT_STREQ("Old", r.GetName());
  r.SetName(std::string(200, 'n').c_str());
  EXPECT_EQ(126u, std::string(r.GetName()).size());
  r.SetName(0);
  EXPECT_STREQ("No string", r.GetName());
  vdSetHostString(27204, "ByBlock");
  CLinetype bb(kVdIdByBlock);
  EXPECT_STREQ("ByBlock", bb.GetName());
  struct {
    const char* name;
    int temp;
  } temps[] = {{"*H3", 1}, {"H*3", 0}, {"", 0}};
  for (auto& c : temps) {
    CLinetype x(0, c.name, nullptr, nullptr);
    EXPECT_EQ(c.temp, x.IsTemporary()) << c.name;
  }
}

TEST(TableRec, CopiesAndReferences) {
  CLinetype a(4, "Dashed", nullptr, nullptr);
  // The reference tells the copies apart: b, made under a new id, starts with none, while c
  // carries the count over.
  a.AddRef();
  a.SetDeleted(1);
  CLinetype b(9, &a);
  EXPECT_EQ(9u, b.GetID());
  EXPECT_EQ(0u, b.GetNumRefs());
  EXPECT_EQ(1, b.IsDeleted());
  EXPECT_STREQ("Dashed", b.GetName());
  CLinetype c(a);
  EXPECT_EQ(4u, c.GetID());
  EXPECT_EQ(1, c.HasRef());
  c.Release();
  EXPECT_EQ(0, c.HasRef());
}

TEST(Table, LookupAndSorting) {
  vdSetHostString(27203, "ByLayer");
  vdSetHostString(27204, "ByBlock");
  vdSetHostString(27441, "Continuous");
  CTable t;
  t.Add(new CLinetype(0, "Dashed", nullptr, nullptr));
  t.Add(new CLinetype(kVdIdContinuous));
  t.Add(new CLinetype(kVdIdByBlock));
  t.Add(new CLinetype(kVdIdStandard));
  CTableRec* l1 = t.Add(new CLinetype(0, "Layer1", nullptr, nullptr));
  // Deleted records still take part: lookup finds this one whatever the case, and it stays in the
  // sorted result.
  l1->SetDeleted(1);
  EXPECT_EQ(l1, t.GetByName("LAYER1"));
  std::vector<CTableRec*> sorted(t.GetCount());
  t.GetSorted(sorted.data());
  std::vector<std::string> names;
  for (CTableRec* r : sorted) names.push_back(r->GetName());
  EXPECT_EQ((std::vector<std::string>{"ByLayer", "ByBlock", "Continuous", "Dashed", "Layer1"}), names);
}

}  // namespace
