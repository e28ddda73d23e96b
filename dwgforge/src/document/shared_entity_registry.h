// Shared copies of a document's entities, kept by handle for a holder on the calling
// thread: a pass that changes entities registers each entity's copy first, so that the
// holder keeps the entities as they stood while the document takes changed copies.
// One registry per document and thread, found by the document's identity (its address);
// a document without one is passed over.
#pragma once
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "model/handle.h"

namespace dwgforge {

class CadDocument;
class Entity;

class SharedEntityRegistry {
 public:
  // The copy registered under the handle, or nullptr.
  std::shared_ptr<const Entity> find(Handle handle) const;
  std::size_t size() const { return entries_.size(); }

 private:
  friend void register_shared_entity(SharedEntityRegistry& registry, Handle handle,
                                     std::shared_ptr<const Entity> entity);
  std::unordered_map<Handle, std::shared_ptr<const Entity>> entries_;
};

// Stores the copy under the handle unless the handle is already registered (the
// earlier copy stays). A null copy is not stored.
void register_shared_entity(SharedEntityRegistry& registry, Handle handle, std::shared_ptr<const Entity> entity);

// The registry of the document on this thread, or nullptr.
std::shared_ptr<SharedEntityRegistry> shared_entity_registry(const CadDocument& document);

// Registers a registry for the document on this thread for the scope's lifetime; the
// registration that stood before comes back when the scope ends.
class ScopedSharedEntityRegistry {
 public:
  ScopedSharedEntityRegistry(const CadDocument& document, std::shared_ptr<SharedEntityRegistry> registry);
  ~ScopedSharedEntityRegistry();
  ScopedSharedEntityRegistry(const ScopedSharedEntityRegistry&) = delete;
  ScopedSharedEntityRegistry& operator=(const ScopedSharedEntityRegistry&) = delete;

 private:
  const CadDocument* document_;
  std::shared_ptr<SharedEntityRegistry> previous_;
};

}  // namespace dwgforge
