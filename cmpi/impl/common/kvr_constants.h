/*
 * kvr_constants.h - constants that every model library shares: the RAID-state
 * lists handed to the storage-access library's disk getter as include and
 * exclude lists, and the disk states that the disk extent model answers.
 *
 * The lists are compiled into each model library as its own static,
 * NULL-terminated text arrays; nothing writes to them.
 */
#ifndef KVR_CONSTANTS_H
#define KVR_CONSTANTS_H

#include <stddef.h>

/* A disk's state as the disk extent model's existsImpl answers it. */
typedef enum DiskStateEnum {
    DISK_STATE_INVALID = 0,
    DISK_STATE_SPARE = 1,
    DISK_STATE_PRESENT = 2,
    DISK_STATE_OTHER = 3
} DiskStateEnum;

#if defined(__GNUC__)
#define KVR_CONSTANTS_UNUSED __attribute__((unused))
#else
#define KVR_CONSTANTS_UNUSED
#endif

static const char *gPresentIncludeFilter[] KVR_CONSTANTS_UNUSED = {"present", NULL};
static const char *gSpareIncludeFilter[] KVR_CONSTANTS_UNUSED = {"spare", NULL};
static const char *gOtherExcludeFilter[] KVR_CONSTANTS_UNUSED = {"present", "spare", NULL};
static const char *gChangingIncludeFilter[] KVR_CONSTANTS_UNUSED = {"zeroing", "copy",
                                                                    "reconstructing", "pending",
                                                                    NULL};

#undef KVR_CONSTANTS_UNUSED

#endif /* KVR_CONSTANTS_H */
