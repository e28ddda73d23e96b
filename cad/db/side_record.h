// A record of members that nearly every object of a kind leaves at their defaults,
// kept apart from the object: one pointer in it, and the record itself (from the
// engine's pool) only while one of its members is not at its default. A large
// drawing holds millions of entities, and bytes that are the same in nearly all of
// them cost the memory and the time of writing them for each.
#pragma once
#include <cstring>
#include <new>
#include <utility>

#include "db/pool_alloc.h"

// Whether two values have the same bytes (unlike ==, a negative zero differs from
// zero): the test of IsDefault below, member by member.
template <class V>
bool vdSameBytes(const V& a, const V& b) {
  return std::memcmp(&a, &b, sizeof(V)) == 0;
}

// T: copyable, its default-constructed value the defaults, and bool IsDefault()
// telling by the members' bytes (so that a negative zero is kept, and a file's
// bytes come back as they were).
template <class T>
class vdSideRecord {
 public:
  vdSideRecord() = default;
  vdSideRecord(const vdSideRecord& o) { Put(o.Get()); }
  vdSideRecord& operator=(const vdSideRecord& o) {
    if (this != &o) Put(o.Get());
    return *this;
  }
  ~vdSideRecord() { Reset(); }

  // The members: the defaults while there is no record.
  const T& Get() const { return m_p ? *m_p : kDefault; }
  // Stores v: a record is made, or given back, as v needs one.
  void Put(const T& v) {
    if (v.IsDefault()) {
      Reset();
    } else if (m_p) {
      *m_p = v;
    } else {
      m_p = new (vdPoolTake(sizeof(T))) T(v);
    }
  }
  void Put(T&& v) {
    if (v.IsDefault()) {
      Reset();
    } else if (m_p) {
      *m_p = std::move(v);
    } else {
      m_p = new (vdPoolTake(sizeof(T))) T(std::move(v));
    }
  }
  // Back to the defaults: the record, if any, is given back.
  void Clear() { Reset(); }
  // The record, made (at the defaults) when there is none, for a change in place;
  // it stays until a Put of the defaults.
  T& Edit() {
    if (!m_p) m_p = new (vdPoolTake(sizeof(T))) T();
    return *m_p;
  }
  // Changes the members through edit(T&), keeping the record only as long as needed.
  template <class F>
  void Change(F&& edit) {
    T v = Get();
    std::forward<F>(edit)(v);
    Put(std::move(v));
  }

 private:
  void Reset() {
    if (!m_p) return;
    m_p->~T();
    vdPoolGive(m_p, sizeof(T));
    m_p = nullptr;
  }
  static inline const T kDefault{};
  T* m_p = nullptr;
};
