#ifndef VEL_EXPORT_H
#define VEL_EXPORT_H

/* Marks the functions of the public C API; everything else stays hidden. */
#if defined(__GNUC__)
#define VEL_API __attribute__((visibility("default")))
#else
#define VEL_API
#endif

#ifdef __cplusplus
#define VEL_EXTERN_C_BEGIN extern "C" {
#define VEL_EXTERN_C_END }
#else
#define VEL_EXTERN_C_BEGIN
#define VEL_EXTERN_C_END
#endif

#endif
