// Allocation functions that fail when asked to: operator new in all its forms and aligned_alloc,
// each asking allocation_fails(), which the file that includes this one defines (in the global
// namespace) before it. Included once in a program: by the fault shim and by a test binary.
#pragma once

#include <cstdlib>
#include <new>

// Sends each form of operator new, and aligned_alloc, through one of two helpers that ask
// allocation_fails() first and only then take memory from malloc or posix_memalign. The helpers
// report failure as null; the throwing forms turn that into std::bad_alloc, the nothrow forms hand
// it on. Both sources give memory that free() takes back, so the deletes need neither size nor
// alignment.
bool allocation_fails();

namespace failing_allocation {

inline void* allocate(std::size_t size) {
  // Asked just once for each request: the fault shim's answer counts its calls, so a second
  // question would shift which allocation fails.
  if (allocation_fails()) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

inline void* allocate_aligned(std::size_t size, std::size_t alignment) {
  if (allocation_fails()) return nullptr;
  void* p = nullptr;
  // posix_memalign rejects an alignment below a pointer's size: with 8-byte pointers, 4 becomes 8.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  return ::posix_memalign(&p, alignment, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

}  // namespace failing_allocation

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return failing_allocation::allocate_aligned(size, alignment);
}

void* operator new(std::size_t size) {
  void* p = failing_allocation::allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Forwards rather than asking again, so an array counts as one allocation.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocation::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return failing_allocation::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = failing_allocation::allocate_aligned(size, std::size_t(alignment));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return failing_allocation::allocate_aligned(size, std::size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return failing_allocation::allocate_aligned(size, std::size_t(alignment));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Memory from posix_memalign goes back through plain free(), whatever its alignment.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
