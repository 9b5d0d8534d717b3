// Test-only LD_PRELOAD interposer that fails one chosen allocation.
//
//   failalloc_arm(n)   the n-th malloc/calloc/realloc from now on returns NULL
//                      (errno ENOMEM); later ones succeed again
//   failalloc_fired()  1 once the armed failure has happened
//   failalloc_disarm() forget an armed failure that has not happened
//
// Everything else is forwarded to the next definition (the C library, or
// the sanitizer runtime).  The program finds the three controls with
// dlsym(RTLD_DEFAULT, ...), so it runs unchanged without the preload.
#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);

// dlsym may allocate while the real functions are being looked up; those
// requests are served from here and never freed.
alignas(16) unsigned char bootstrap[16384];
std::size_t bootstrap_used = 0;
bool resolving = false;

MallocFn real_malloc;
CallocFn real_calloc;
ReallocFn real_realloc;
FreeFn real_free;

long countdown = 0;  // > 0: allocations left until the failing one
bool fired = false;

void resolve() {
  if (real_free || resolving) return;
  resolving = true;
  real_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  real_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  real_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  real_free = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
}

void* from_bootstrap(std::size_t n) {
  n = (n + 15) & ~std::size_t{15};
  if (bootstrap_used + n > sizeof bootstrap) return nullptr;
  void* p = bootstrap + bootstrap_used;
  bootstrap_used += n;
  return p;  // static storage: already zero
}

bool in_bootstrap(const void* p) {
  auto a = reinterpret_cast<std::uintptr_t>(p);
  auto b = reinterpret_cast<std::uintptr_t>(bootstrap);
  return a >= b && a < b + sizeof bootstrap;
}

// True when this allocation is the one to fail.
bool fail_now() {
  if (countdown <= 0) return false;
  if (--countdown > 0) return false;
  fired = true;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {

void failalloc_arm(long n) {
  countdown = n;
  fired = false;
}
void failalloc_disarm() { countdown = 0; }
int failalloc_fired() { return fired ? 1 : 0; }

void* malloc(std::size_t n) {
  resolve();
  if (!real_malloc) return from_bootstrap(n);
  if (fail_now()) return nullptr;
  return real_malloc(n);
}

void* calloc(std::size_t k, std::size_t n) {
  resolve();
  if (!real_calloc) return n && k > SIZE_MAX / n ? nullptr : from_bootstrap(k * n);
  if (fail_now()) return nullptr;
  return real_calloc(k, n);
}

void* realloc(void* p, std::size_t n) {
  resolve();
  if (in_bootstrap(p) || !real_realloc) return nullptr;
  if (fail_now()) return nullptr;
  return real_realloc(p, n);
}

void free(void* p) {
  if (!p || in_bootstrap(p)) return;
  resolve();
  if (real_free) real_free(p);
}

}  // extern "C"
