// The processor's vector intrinsics, for the files that hold the vector
// kernels (each picks its kernel at run time, KelvoCpu.h). Nothing on other
// processors.
#ifndef KELVO_UTILITY_KELVOVECTORINTRINSICS_H
#define KELVO_UTILITY_KELVOVECTORINTRINSICS_H

#if defined(__x86_64__)
// The 512-bit intrinsics of GCC 12 start some results from a deliberately
// undefined register, which its uninitialised-use checks report once they
// are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#endif
