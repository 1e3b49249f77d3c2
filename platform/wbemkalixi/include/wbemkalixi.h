/* The storage-access library: everything the providers and models call. C interface. */
#ifndef WBEMKALIXI_H
#define WBEMKALIXI_H

#include "kalixi_status.h"
#include "kalixi_mem.h"
#include "kalixi_list.h"
#include "kalixi_filer.h"
#include "kalixi_api.h"
#include "kalixi_snmp.h"
#include "kalixi_perf.h"
#include "kalixi_storage.h"
#include "kalixi_hostaccess.h"

#endif
