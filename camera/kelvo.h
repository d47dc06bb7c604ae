/* Public interface of the camera control library libkelvo. */
#ifndef KELVO_H
#define KELVO_H

#include <stdint.h>

#include "kelvostatus.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t kelvo32;
typedef uint32_t kelvou32;

#if defined(__GNUC__)
#define KELVO_API __attribute__((visibility("default")))
#else
#define KELVO_API
#endif

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
