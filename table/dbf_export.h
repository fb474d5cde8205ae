// What the table module's shared library exports: the calls and types marked
// QUENDAL_TABLE_API. Everything else in it is built with hidden visibility.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define QUENDAL_TABLE_API __attribute__((visibility("default")))
#else
#define QUENDAL_TABLE_API
#endif
