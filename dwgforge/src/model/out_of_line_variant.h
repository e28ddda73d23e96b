// Tagged unions of many record kinds whose copy, move, destruction and comparison
// are compiled once, in one source, instead of in every file that copies or drops a
// value: the union's own special members visit every kind and cost seconds of
// compile time in each file that uses them.
//
// DWGFORGE_OUT_OF_LINE_VARIANT(Name, Base) declares Name, a union used as the
// std::variant Base itself (std::get, get_if, holds_alternative, visit, index,
// emplace, assignment of a kind's record); one source defines its members with
// DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(Name, Base). Moves are declared not to throw,
// as the records' moves (texts, lists, numbers) do not. Assigning a kind's record
// builds the new value and moves it in, so that the union's own move assignment
// over every kind is not compiled where a record is assigned. The union's own
// assignments are built from its copy and move construction (a copy is made, then
// moved in; a move destroys the old value and builds the new one in its place, see
// model/rebuild.h), which gives the same value as the variant's assignments without
// compiling every kind's copy and move assignment as well.
#pragma once
#include <type_traits>
#include <utility>

#include "model/out_of_line_record.h"
#include "model/rebuild.h"

#define DWGFORGE_OUT_OF_LINE_VARIANT(Name, Base)                        \
  struct Name : Base {                                                  \
    using Base::Base;                                                   \
    template <typename Record>                                          \
      requires(!std::is_base_of_v<Base, std::remove_cvref_t<Record>> && \
               std::is_constructible_v<Base, Record&&>)                 \
    Name& operator=(Record&& record) {                                  \
      return *this = Name(std::forward<Record>(record));                \
    }                                                                   \
    DWGFORGE_OUT_OF_LINE_RECORD(Name);                                  \
    bool operator==(const Name&) const;                                 \
  }

#define DWGFORGE_OUT_OF_LINE_VARIANT_MEMBERS(Name, Base)  \
  DWGFORGE_OUT_OF_LINE_MEMBERS_BUT_MOVE_ASSIGNMENT(Name); \
  Name& Name::operator=(Name&& o) noexcept {              \
    ::dwgforge::rebuild_from(*this, std::move(o));        \
    return *this;                                         \
  }                                                       \
  bool Name::operator==(const Name& o) const { return static_cast<const Base&>(*this) == static_cast<const Base&>(o); }
