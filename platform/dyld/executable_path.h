#pragma once
// The dynamic loader's answer to "which file is this process running?", as the launcher asks it.
// Here the kernel's /proc/self/exe link supplies it, so the path is already absolute and free of
// symbolic links (the platform's may still hold them; callers resolve it either way).

#include <cstdint>

// Copies the executable's path and a NUL into `buffer`, which holds `*size` bytes, and returns 0.
// When the path and its NUL do not fit, writes nothing, stores the byte count they need in
// `*size` and returns -1. When the path cannot be read at all, returns -1 and leaves `*size` as
// it was. Safe to call from any thread.
extern "C" int _NSGetExecutablePath(char* buffer, std::uint32_t* size);
