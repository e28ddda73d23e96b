// The object base of the drawing database: ids, list links and the owning list.
#pragma once
#include <cstdint>

// A point or vector of three doubles (model coordinates unless stated).
struct MPOINT {
  double x = 0, y = 0, z = 0;
};

// A 3x3 matrix of doubles, row-major (m[0] m[1] m[2] is the first row).
struct vdMat3 {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Reserved record ids: 0xEE6BA7F8 and above are never handed out by a table.
constexpr uint32_t kVdIdReservedFirst = 0xEE6BA7F8u;
constexpr uint32_t kVdIdStandard = 0xEE6BA7FFu;    // the table's standard record (world UCS, ByLayer)
constexpr uint32_t kVdIdByBlock = 0xEE6BA7FEu;     // the ByBlock linetype
constexpr uint32_t kVdIdContinuous = 0xEE6BA7FDu;  // the Continuous linetype

// The classes a client written in C++ may derive its own records from: in the
// shared library their members and virtual tables are exported beside the C
// interface (drafcore.map).
#if defined(DRAFCORE_BUILDING)
#define VD_SHARED_CLASS __attribute__((visibility("default")))
#else
#define VD_SHARED_CLASS
#endif

// Base of entities, table records, tools and list nodes: two list links and an id.
class VD_SHARED_CLASS CVdObj {
 public:
  CVdObj() = default;
  explicit CVdObj(uint32_t id) : m_id(id) {}
  CVdObj(const CVdObj& o) = default;
  CVdObj& operator=(const CVdObj& o) = default;
  virtual ~CVdObj();  // clears id and links

  uint32_t GetID() const { return m_id; }
  void SetID(uint32_t id) { m_id = id; }

  CVdObj* next = nullptr;
  CVdObj* prev = nullptr;

 protected:
  uint32_t m_id = 0;
};

// The owning, doubly linked list of CVdObj; destroying or removing an object
// destroys it through its virtual destructor. An object is in at most one list.
class CObjList {
 public:
  CObjList() = default;
  CObjList(const CObjList&) = delete;
  CObjList& operator=(const CObjList&) = delete;
  virtual ~CObjList();

  CVdObj* head = nullptr;
  CVdObj* tail = nullptr;
  CVdObj* cursor = nullptr;

  bool IsEmpty() const { return head == nullptr; }
  // Links the object after the tail and makes it the cursor.
  void AddTail(CVdObj* obj);
  // Counts by walking from the head.
  uint32_t GetCount() const;
  // Unlinks obj (found by identity) and appends it to other; 0 when not in this list.
  int MoveTo(CVdObj* obj, CObjList* other);
  // Unlinks obj without destroying it (caller takes ownership); 0 when not in the list.
  int Detach(CVdObj* obj);
  // Destroys every object with this id (only the first when first_only); returns the count.
  uint32_t RemoveByID(uint32_t id, bool first_only);
  // Destroys, in one walk from the head, every object for which pred is true; the count.
  template <typename Pred>
  uint32_t RemoveWhere(Pred pred) {
    uint32_t n = 0;
    for (CVdObj* o = head; o;) {
      CVdObj* nx = o->next;
      if (pred(o)) {
        Unlink(o);
        delete o;
        ++n;
      }
      o = nx;
    }
    cursor = head;
    return n;
  }
  // Destroys every object from the tail and empties the list.
  void DeleteAll();
  // Stable insertion sort: a node moves back only past nodes comparing greater (> 0).
  void Sort(int (*compare)(const CVdObj*, const CVdObj*));
  // First object with this id, or null (linear).
  CVdObj* FindByID(uint32_t id) const;

 private:
  void Unlink(CVdObj* o);  // o is in this list
};
