// A fake engine in a test hands out its own objects as the handles of the
// engine's interface.
#pragma once
#include <type_traits>

#include "drafcore.h"

template <class Handle, class T>
Handle FakeHandle(T* object) {
  return reinterpret_cast<Handle>(const_cast<std::remove_const_t<T>*>(object));
}

// The fake's object behind a handle it handed out.
template <class T, class Handle>
T* FakeObject(Handle handle) {
  return reinterpret_cast<T*>(handle);
}
