// What the shared library offers: TEXTRECORD_API marks each declaration
// of the library's interface. A shared build hides everything else (a
// program cannot come to rely on the library's internals); a static build
// needs no mark at all.
#pragma once

#if defined(TEXTRECORD_BUILDING_SHARED)
#if defined(_WIN32)
#define TEXTRECORD_API __declspec(dllexport)
#else
#define TEXTRECORD_API __attribute__((visibility("default")))
#endif
#elif defined(TEXTRECORD_SHARED) && defined(_WIN32)
#define TEXTRECORD_API __declspec(dllimport)
#else
#define TEXTRECORD_API
#endif
