// Loaded before the C library (LD_PRELOAD) by a test: a C library that has
// no iconv converter at all, as one built without glibc's gconv modules.
#include <iconv.h>

#include <cerrno>
#include <cstdint>

extern "C" iconv_t iconv_open(const char*, const char*) noexcept {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
}
