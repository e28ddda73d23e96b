#include "objects/material.h"

namespace dwgforge {

Material::Material() = default;
Material::Material(const Material&) = default;
Material::Material(Material&&) noexcept = default;
Material& Material::operator=(const Material&) = default;
Material& Material::operator=(Material&&) noexcept = default;
Material::~Material() = default;
bool Material::operator==(const Material&) const = default;

}  // namespace dwgforge
