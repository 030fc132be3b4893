#pragma once

// Consistency checks for programming errors (never for bad input from files, peers or
// users, which are failure results). Active in every build type: a failed check prints
// the source file, the line and the condition and stops the process.

[[noreturn]] void LumoraAssertFailed(const char* file, int line, const char* condition);

#define ASSERT(condition) ((condition) ? static_cast<void>(0) : LumoraAssertFailed(__FILE__, __LINE__, #condition))
