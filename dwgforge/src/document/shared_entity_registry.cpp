/*
 * Keeps, for each thread, a map from a document's address to its registry of shared entity copies.
 * A scope object sets or hides an entry and puts the earlier one back on leaving.
 */
#include "document/shared_entity_registry.h"

#include <utility>

namespace dwgforge {
namespace {

using Registrations = std::unordered_map<const CadDocument*, std::shared_ptr<SharedEntityRegistry>>;

// Being thread_local, a registration is unseen by other threads and needs no lock.
Registrations& registrations() {
  thread_local Registrations map;
  return map;
}

}  // namespace

std::shared_ptr<const Entity> SharedEntityRegistry::find(Handle handle) const {
  const auto it = entries_.find(handle);
  return it == entries_.end() ? nullptr : it->second;
}

void register_shared_entity(SharedEntityRegistry& registry, Handle handle, std::shared_ptr<const Entity> entity) {
  if (!entity) return;
  registry.entries_.try_emplace(handle, std::move(entity));
}

std::shared_ptr<SharedEntityRegistry> shared_entity_registry(const CadDocument& document) {
  const Registrations& map = registrations();
  const auto it = map.find(&document);
  return it == map.end() ? nullptr : it->second;
}

ScopedSharedEntityRegistry::ScopedSharedEntityRegistry(const CadDocument& document,
                                                       std::shared_ptr<SharedEntityRegistry> registry)
    : document_(&document), previous_(shared_entity_registry(document)) {
  // A null registry hides an outer one: lookups give nullptr until the scope ends.
  if (registry) registrations()[document_] = std::move(registry);
  else registrations().erase(document_);
}

// Nested scopes for one document must end in reverse order, on the thread that opened them.
ScopedSharedEntityRegistry::~ScopedSharedEntityRegistry() {
  if (previous_) registrations()[document_] = std::move(previous_);
  else registrations().erase(document_);
}

}  // namespace dwgforge
