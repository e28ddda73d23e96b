/*
 * Keeps objects in a doubly linked list that owns them, with head and tail both null when it is
 * empty. Removal by id and Detach go through Unlink, which repairs the neighbours and both ends
 * but leaves the cursor alone; its callers then reset the cursor to the head, so it cannot point
 * at a removed object.
 */
#include "db/vd_base.h"

CVdObj::~CVdObj() {
  m_id = 0;
  next = prev = nullptr;
}

CObjList::~CObjList() { DeleteAll(); }

// The object must not be in a list already, since its links are overwritten without telling the
// old neighbours.
void CObjList::AddTail(CVdObj* obj) {
  obj->next = nullptr;
  obj->prev = tail;
  if (tail) tail->next = obj;
  else head = obj;
  tail = obj;
  cursor = obj;
}

uint32_t CObjList::GetCount() const {
  uint32_t n = 0;
  for (CVdObj* o = head; o; o = o->next) ++n;
  return n;
}

int CObjList::Detach(CVdObj* obj) {
  CVdObj* o = head;
  while (o && o != obj) o = o->next;
  if (!o) {
    cursor = head;
    return 0;
  }
  Unlink(o);
  cursor = head;
  return 1;
}

void CObjList::Unlink(CVdObj* o) {
  if (o->prev) o->prev->next = o->next;
  else head = o->next;
  if (o->next) o->next->prev = o->prev;
  else tail = o->prev;
  o->next = o->prev = nullptr;
}

int CObjList::MoveTo(CVdObj* obj, CObjList* other) {
  if (!Detach(obj)) return 0;
  other->AddTail(obj);
  return 1;
}

uint32_t CObjList::RemoveByID(uint32_t id, bool first_only) {
  uint32_t n = 0;
  CVdObj* o = head;
  while (o) {
    // Fetched before the delete, because the destructor clears the links.
    CVdObj* nx = o->next;
    if (o->GetID() == id) {
      Unlink(o);
      delete o;
      ++n;
      if (first_only) break;
    }
    o = nx;
  }
  cursor = head;
  return n;
}

void CObjList::DeleteAll() {
  CVdObj* o = tail;
  while (o) {
    CVdObj* pv = o->prev;
    delete o;
    o = pv;
  }
  head = tail = cursor = nullptr;
}

void CObjList::Sort(int (*compare)(const CVdObj*, const CVdObj*)) {
  if (!head) return;
  // Insertion sort by relinking: each node is moved back past the predecessors
  // that compare greater, so equal nodes keep their order.
  CVdObj* node = head->next;
  // For keys 3, 1, 2: the 1 moves to the head, giving 1, 3, 2; then the 2 passes the 3 and stops
  // behind the 1.
  while (node) {
    CVdObj* nx = node->next;
    CVdObj* p = node->prev;
    if (p && compare(p, node) > 0) {
      // unlink node
      p->next = node->next;
      if (node->next) node->next->prev = p;
      else tail = p;
      while (p && compare(p, node) > 0) p = p->prev;
      // insert after p (or at head)
      node->prev = p;
      // The node lands before its old predecessor at least, so it never becomes the tail here.
      node->next = p ? p->next : head;
      if (node->next) node->next->prev = node;
      if (p) p->next = node;
      else head = node;
    }
    node = nx;
  }
  cursor = head;
}

CVdObj* CObjList::FindByID(uint32_t id) const {
  for (CVdObj* o = head; o; o = o->next)
    if (o->GetID() == id) return o;
  return nullptr;
}
