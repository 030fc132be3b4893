#pragma once

// The sanitizer's allocation hook, for tests that count the heap blocks a piece of work takes:
// it sees every malloc, calloc, realloc and new of the process. Hooks cannot be taken back, so
// a test program installs one for all its tests, which count only while they ask it to.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's runtime has it; the compiler ships no header that declares it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace testsupport
{

// Installs onAllocation (called with each block's size) for the whole program, once; false
// without the sanitizer, whose build the tests' counts need.
inline bool InstallAllocationHook(void (*onAllocation)(const volatile void*, size_t))
{
#if defined(__SANITIZE_ADDRESS__)
    static const bool bInstalled =
        __sanitizer_install_malloc_and_free_hooks(onAllocation, [](const volatile void*) {}) != 0;
    return bInstalled;
#else
    (void)onAllocation;
    return false;
#endif
}

} // namespace testsupport
