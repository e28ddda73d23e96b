/*
 * Maps the class name of a constraint or of constrained geometry to its node kind by searching a
 * fixed table from top to bottom. The name is upper-cased first, and a name without a row gives
 * UnknownNode.
 */
#include "objects/assoc_constraints.h"

#include "tables/name_key.h"

namespace dwgforge {
namespace {

struct Row {
  // Views of string literals, which live as long as the program, so a row owns no memory.
  std::string_view name;
  ConstraintNodeKind kind;
};

// Names must be entered in upper case, since only the name looked up is folded; a row in mixed
// case would never match. No name occurs twice, so the order of the rows does not affect the
// result. Sixteen names share the kind Constraint, so the name cannot be recovered from the kind.
constexpr Row kRows[] = {
    {"ACFIXEDCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACNORMALCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACTANGENTCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACMIDPOINTCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACCOLINEARCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACSYMMETRICCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACPOINTCURVECONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACCONCENTRICCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACEQUALRADIUSCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACCENTERPOINTCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACEQUALLENGTHCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACPERPENDICULARCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACEQUALDISTANCECONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACEQUALCURVATURECONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACPOINTCOINCIDENCECONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACEQUALHELPPARAMETERCONSTRAINT", ConstraintNodeKind::Constraint},
    {"ACG2SMOOTHCONSTRAINT", ConstraintNodeKind::SmoothConstraint},
    {"ACHELPPARAMETER", ConstraintNodeKind::HelpParameter},
    {"ACANGLECONSTRAINT", ConstraintNodeKind::AngleConstraint},
    {"AC3POINTANGLECONSTRAINT", ConstraintNodeKind::AngleConstraint},
    {"ACPARALLELCONSTRAINT", ConstraintNodeKind::DirectionConstraint},
    {"ACHORIZONTALCONSTRAINT", ConstraintNodeKind::DirectionConstraint},
    {"ACVERTICALCONSTRAINT", ConstraintNodeKind::DirectionConstraint},
    {"ACDISTANCECONSTRAINT", ConstraintNodeKind::DistanceConstraint},
    {"ACRADIUSDIAMETERCONSTRAINT", ConstraintNodeKind::RadiusDiameterConstraint},
    {"ACCONSTRAINEDIMPLICITPOINT", ConstraintNodeKind::ConstrainedImplicitPoint},
    {"ACCONSTRAINEDPOINT", ConstraintNodeKind::ConstrainedPoint},
    {"ACCONSTRAINEDRIGIDSET", ConstraintNodeKind::ConstrainedRigidSet},
    {"ACCONSTRAINEDLINE", ConstraintNodeKind::ConstrainedLine},
    {"ACCONSTRAINEDDATUMLINE", ConstraintNodeKind::ConstrainedLine},
    {"ACCONSTRAINEDCONSTRUCTIONLINE", ConstraintNodeKind::ConstrainedLine},
    {"ACCONSTRAINED2POINTSCONSTRUCTIONLINE", ConstraintNodeKind::ConstrainedLine},
    {"ACCONSTRAINEDBOUNDEDLINE", ConstraintNodeKind::ConstrainedBoundedLine},
    {"ACCONSTRAINEDCIRCLE", ConstraintNodeKind::ConstrainedCircle},
    {"ACCONSTRAINEDARC", ConstraintNodeKind::ConstrainedArc},
    {"ACCONSTRAINEDELLIPSE", ConstraintNodeKind::ConstrainedEllipse},
    {"ACCONSTRAINEDBOUNDEDELLIPSE", ConstraintNodeKind::ConstrainedBoundedEllipse},
    {"ACCONSTRAINEDSPLINE", ConstraintNodeKind::ConstrainedSpline},
};

}  // namespace

ConstraintNodeKind constraint_node_kind_for_name(std::string_view class_name) {
  // Folded once, before the loop: "AcParallelConstraint" becomes "ACPARALLELCONSTRAINT" and gives
  // DirectionConstraint.
  const std::string upper = ascii_upper(class_name);
  for (const Row& r : kRows) {
    // The whole name must match, so "ACCONSTRAINEDLINE" is not taken for a longer name such as
    // "ACCONSTRAINEDBOUNDEDLINE".
    if (r.name == upper) return r.kind;
  }
  // An empty name ends here too; no error is raised.
  return ConstraintNodeKind::UnknownNode;
}

}  // namespace dwgforge
