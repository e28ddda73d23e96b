#include "entities/multileader_entity.h"

namespace dwgforge {

MultiLeaderAnnotContext::MultiLeaderAnnotContext() = default;
MultiLeaderAnnotContext::MultiLeaderAnnotContext(const MultiLeaderAnnotContext&) = default;
MultiLeaderAnnotContext::MultiLeaderAnnotContext(MultiLeaderAnnotContext&&) noexcept = default;
MultiLeaderAnnotContext& MultiLeaderAnnotContext::operator=(const MultiLeaderAnnotContext&) = default;
MultiLeaderAnnotContext& MultiLeaderAnnotContext::operator=(MultiLeaderAnnotContext&&) noexcept = default;
MultiLeaderAnnotContext::~MultiLeaderAnnotContext() = default;
bool MultiLeaderAnnotContext::operator==(const MultiLeaderAnnotContext&) const = default;

}  // namespace dwgforge
