// The element records that dynamic-block nodes are built from: evaluation
// expressions and their values, named elements, grips, and the small payloads.
#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

// Stands first in BlockEvalValue, so a default-constructed value holds this alternative. It has no
// members, so two of them compare equal.
struct BlockEvalNone {
  bool operator==(const BlockEvalNone&) const = default;
};
// Equality is exact on both doubles. A NaN coordinate makes a point unequal even to its own copy.
struct BlockEvalPoint {
  double x = 0.0, y = 0.0;
  bool operator==(const BlockEvalPoint&) const = default;
};
// Tagged: None, Real, Point, Text, Long, Handle, Short.
using BlockEvalValue = std::variant<BlockEvalNone, double, BlockEvalPoint, std::string, std::int32_t, Handle, std::int16_t>;

// value_code is stored beside value and not derived from it: assigning one leaves the other as it
// was, and equality compares both.
struct BlockEvalExpression {
  std::int32_t parent_id = 0;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int16_t value_code = 0;
  // The alternative is part of the value: 5 held as std::int32_t differs from 5 held as
  // std::int16_t, because the variant compares its index before its content.
  BlockEvalValue value;
  std::int32_t node_id = 0;
  bool operator==(const BlockEvalExpression&) const = default;
};

// major and minor here are separate from eval.major and eval.minor; setting one pair does not
// touch the other.
struct BlockElement {
  BlockEvalExpression eval;
  std::string name;
  std::int32_t major = 0;
  std::int32_t minor = 0;
  std::int32_t eed_1071 = 0;
  bool operator==(const BlockElement&) const = default;
};

struct BlockGripExpression {
  BlockEvalExpression eval;
  std::int32_t grip_type = 0;
  std::string expression;
  bool operator==(const BlockGripExpression&) const = default;
};

struct BlockRepresentationData {
  std::int16_t flags = 0;
  Handle block = kNoHandle;
  bool operator==(const BlockRepresentationData&) const = default;
};

struct BlockParameterDependencyBody {
  std::int16_t dependency_body_version = 0;
  std::int16_t dimension_base_version = 0;
  std::string name;
  std::int16_t class_version = 0;
  bool operator==(const BlockParameterDependencyBody&) const = default;
};

struct SolidHistory {
  std::int32_t major = 0;
  std::int32_t minor = 0;
  Handle owner = kNoHandle;
  std::int32_t history_node_id = 0;
  bool show_history = false;
  bool record_history = false;
  bool operator==(const SolidHistory&) const = default;
};

// Built by containment, not inheritance, so the expression's node id is reached as
// element.eval.node_id.
struct BlockGrip {
  BlockElement element;
  std::int32_t flags_91 = 0;
  std::int32_t flags_92 = 0;
  Vector3 location;
  bool insert_cycling = false;
  std::int32_t insert_cycling_weight = 0;
  bool operator==(const BlockGrip&) const = default;
};

struct BlockOrientedGrip {
  BlockGrip grip;
  Vector3 orientation;
  bool operator==(const BlockOrientedGrip&) const = default;
};

struct BlockFlipGrip {
  BlockGrip grip;
  std::int32_t combined_state = 0;
  Vector3 orientation;
  bool operator==(const BlockFlipGrip&) const = default;
};

}  // namespace dwgforge
