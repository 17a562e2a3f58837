// Inside the library: where the reader's hot path asks the compiler to
// inline a step into its caller, or to keep a rare one out of it. Only
// these two macros say so, for each compiler that takes the request.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TEXTRECORD_ALWAYS_INLINE inline __attribute__((always_inline))
#define TEXTRECORD_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define TEXTRECORD_ALWAYS_INLINE __forceinline
#define TEXTRECORD_NOINLINE __declspec(noinline)
#else
#define TEXTRECORD_ALWAYS_INLINE inline
#define TEXTRECORD_NOINLINE
#endif
