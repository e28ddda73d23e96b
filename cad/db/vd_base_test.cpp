/*
 * Tests removal, moving and sorting on CObjList with nodes that count their own destruction. The
 * shared counter shows that the list deletes what it removes and what it still holds at its end.
 * Ids walks the forward links, so separate checks of tail cover the other end.
 */
#include "db/vd_base.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Node : CVdObj {
  Node(uint32_t id, int key, int* deaths) : CVdObj(id), key(key), deaths(deaths) {}
  ~Node() override { ++*deaths; }
  int key;
  int* deaths;
};

std::vector<uint32_t> Ids(const CObjList& l) {
  std::vector<uint32_t> r;
  for (CVdObj* o = l.head; o; o = o->next) r.push_back(o->GetID());
  return r;
}

TEST(ObjList, RemoveByIDFirstOnlyOrAll) {
  // Declared before the lists so that it still exists when their destructors delete nodes.
  int deaths = 0;
  for (bool first_only : {true, false}) {
    CObjList l;
    l.AddTail(new Node(4, 0, &deaths));
    l.AddTail(new Node(9, 0, &deaths));
    l.AddTail(new Node(4, 0, &deaths));
    EXPECT_EQ(first_only ? 1u : 2u, l.RemoveByID(4, first_only));
    EXPECT_EQ(first_only ? (std::vector<uint32_t>{9, 4}) : (std::vector<uint32_t>{9}), Ids(l));
    EXPECT_EQ(l.head, l.cursor);
  }
  EXPECT_EQ(6, deaths);  // the lists destroyed what was left
}

TEST(ObjList, MoveToOfAForeignObjectChangesNothing) {
  int deaths = 0;
  CObjList a, b;
  Node* stranger = new Node(1, 0, &deaths);
  b.AddTail(stranger);
  a.AddTail(new Node(2, 0, &deaths));
  // The stranger is in b, so a cannot detach it, and b must not receive it a second time.
  EXPECT_EQ(0, a.MoveTo(stranger, &b));
  EXPECT_EQ(std::vector<uint32_t>{2}, Ids(a));
  EXPECT_EQ(std::vector<uint32_t>{1}, Ids(b));
  EXPECT_EQ(1, b.MoveTo(stranger, &a));
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), Ids(a));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(nullptr, b.tail);
}

TEST(ObjList, SortIsStable) {
  int deaths = 0;
  CObjList l;
  int keys[] = {3, 1, 2, 1, 3, 0};
  for (uint32_t i = 0; i < 6; ++i) l.AddTail(new Node(i, keys[i], &deaths));
  l.Sort([](const CVdObj* a, const CVdObj* b) {
    return static_cast<const Node*>(a)->key - static_cast<const Node*>(b)->key;
  });
  // Equal keys keep insertion order: ids 1 and 3 share key 1, ids 0 and 4 share key 3. Id 5 leaves
  // the tail for the head, so the tail must fall back to 4.
  EXPECT_EQ((std::vector<uint32_t>{5, 1, 3, 2, 0, 4}), Ids(l));
  EXPECT_EQ(4u, l.tail->GetID());
  EXPECT_EQ(6u, l.GetCount());
}

}  // namespace
