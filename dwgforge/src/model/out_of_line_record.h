// Large records whose copy, move and destruction are compiled once, in the record's
// own source, instead of in every file that copies or drops one (each such file
// would otherwise compile them again over every member).
//
// Inside the record, DWGFORGE_OUT_OF_LINE_RECORD(Name); declares the members; one
// source defines them with DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Name). A record
// declared so is no longer an aggregate: it is built empty and filled by member.
// Moves are declared not to throw, as the records' moves (texts, lists, numbers)
// do not. A copy assignment copies, then moves the copy in: the same record as a
// member-wise copy assignment, without compiling every member's copy assignment
// (and, through the lists, that of every record they hold) as well.
#pragma once

#define DWGFORGE_OUT_OF_LINE_RECORD(Name) \
  Name();                                 \
  Name(const Name&);                      \
  Name(Name&&) noexcept;                  \
  Name& operator=(const Name&);           \
  Name& operator=(Name&&) noexcept;       \
  ~Name()

// Every member but the move assignment, which the tagged unions of
// model/out_of_line_variant.h define their own way.
#define DWGFORGE_OUT_OF_LINE_MEMBERS_BUT_MOVE_ASSIGNMENT(Name) \
  Name::Name() = default;                                      \
  Name::Name(const Name&) = default;                           \
  Name::Name(Name&&) noexcept = default;                       \
  Name& Name::operator=(const Name& o) {                       \
    if (this != &o) *this = Name(o);                           \
    return *this;                                              \
  }                                                            \
  Name::~Name() = default

#define DWGFORGE_OUT_OF_LINE_RECORD_MEMBERS(Name)      \
  DWGFORGE_OUT_OF_LINE_MEMBERS_BUT_MOVE_ASSIGNMENT(Name); \
  Name& Name::operator=(Name&&) noexcept = default;
