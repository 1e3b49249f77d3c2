/*
 * provkit.h - umbrella header of the provider kit (libprovkit.so).
 *
 * Every provider and model library includes this one header. It pulls in the
 * CMPI interface, the storage-access library and one header per area of the kit.
 * Every function declared under it has C linkage.
 */
#ifndef PROVKIT_H
#define PROVKIT_H

#include "kvr_status.h"     /* CMPI status, error raising, broker log/trace, start-up */
#include "kvr_cmpi.h"       /* object paths, keys, arrays, values, WWNs */
#include "kvr_libnames.h"   /* every library file name, in one place */
#include "kvr_loader.h"     /* library loader, entry-point tables, job service */
#include "kvr_filerlist.h"  /* managed filer list and the filer file */
#include "jobkeeper.h"      /* job records and states */
#include "kvr_keys.h"       /* instance-key and ID encodings */
#include "kvr_props.h"      /* property and value functions */
#include "kvr_frames.h"     /* request frames of instance and method providers */
#include "kvr_indmachine.h" /* polled indication machine */
#include "kvr_assoc.h"      /* association engine, filter codes and records */
#include "kvr_indelem.h"    /* indication element functions */
#include "kvr_storagesystem.h" /* storage system record and trap health */
#include "kvr_fcports.h"    /* FC ports from sysconfig, SNMP objects through the API */
#include "kvr_lunpath.h"    /* LUN, clone and disk path functions */
#include "kvr_iscsi.h"      /* iSCSI, TCP and IP endpoint names and IDs */
#include "kvr_pools.h"      /* concrete pools, pool settings and capabilities */
#include "kvr_masking.h"    /* hardware-ID cache, initiators, igroups, masking keys */
#include "kvr_capacity.h"   /* capacity figures of systems, pools and extents */
#include "kvr_fileshares.h" /* file sharing protocols, shares, share IDs, volume paths */
#include "kvr_filesystems.h" /* file system settings and volume operations */
#include "kvr_quotas.h"     /* quota entries, reports, principals, state */

/* Further areas, each added by its owner as it lands:
 * #include "kvr_libnames.h"    every model/library file name, in one place
 * #include "kvr_loader.h"      library loader, entry-point tables, process start-up
 * #include "kvr_filerlist.h"   managed filer list and the filer file
 * #include "kvr_frames.h"      request frames of instance and method providers
 * #include "kvr_assoc.h"       association engine
 * #include "kvr_lunpath.h"     LUN, clone and disk path functions
 * #include "kvr_keys.h"        instance-key and ID encodings
 * #include "kvr_props.h"       property and value functions
 * #include "kvr_indmachine.h"  polled indication machine
 * #include "kvr_iscsi.h"       iSCSI, TCP and IP endpoint names and IDs
 */

#endif /* PROVKIT_H */
