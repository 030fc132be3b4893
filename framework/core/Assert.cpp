#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void LumoraAssertFailed(const char* file, int line, const char* condition)
{
    // Name the source file without the build machine's folders.
    const char* name = std::strrchr(file, '/');
    name = name ? name + 1 : file;
    std::fprintf(stderr, "Assertion failed: (%s), file %s, line %d.\n", condition, name, line);
    std::fflush(stderr);
    std::abort();
}
