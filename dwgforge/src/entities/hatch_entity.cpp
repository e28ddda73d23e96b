#include "entities/hatch_entity.h"

namespace dwgforge {

Hatch::Hatch() = default;
Hatch::Hatch(const Hatch&) = default;
Hatch::Hatch(Hatch&&) noexcept = default;
Hatch& Hatch::operator=(const Hatch&) = default;
Hatch& Hatch::operator=(Hatch&&) noexcept = default;
Hatch::~Hatch() = default;
bool Hatch::operator==(const Hatch&) const = default;

}  // namespace dwgforge
