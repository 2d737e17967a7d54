// Objects that last as long as the module holding this copy of the platform library.
//
// `lasting<T>()` builds the object on first use in the module's static storage and never destroys
// it: code that runs while the process exits (other objects' destructors, threads still closing
// handles or freeing blocks) can use it to the end. Being static storage rather than heap, the
// object goes away with the module when the module is unloaded; containers in it give their
// memory back through `release_when_empty`, called from an `AtUnload` (which runs when the module
// is unloaded or the process ends).
#pragma once

#include <new>

namespace nx {

template <class T>
T& lasting() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T;
  return *object;
}

// Frees an empty container's memory (a hash table keeps its buckets after its last element goes);
// a container still holding elements is left as it is.
template <class Container>
void release_when_empty(Container& c) {
  if (c.empty()) Container().swap(c);
}

// Runs `release` when the module holding this copy is unloaded or the process ends: declare one
// at namespace scope, `nx::AtUnload g_release([] { ... });`.
template <class F>
class AtUnload {
 public:
  explicit AtUnload(F release) : release_(release) {}
  ~AtUnload() { release_(); }
  AtUnload(const AtUnload&) = delete;
  AtUnload& operator=(const AtUnload&) = delete;

 private:
  F release_;
};

}  // namespace nx
