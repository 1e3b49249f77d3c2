/* The storage-access library: everything the providers and models call. C interface. */
#ifndef WBEMKALIXI_H
#define WBEMKALIXI_H

#include "kvr_status.h"
#include "kvr_mem.h"
#include "kvr_list.h"
#include "kvr_filer.h"
#include "kvr_api.h"
#include "kvr_snmp.h"

#endif
