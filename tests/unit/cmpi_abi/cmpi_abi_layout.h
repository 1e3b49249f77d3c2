/* One member's place as a compiler lays it out; the C and the C++ build of
 * the CMPI headers each fill a table of these, and the test compares them. */
#ifndef CMPI_ABI_LAYOUT_H
#define CMPI_ABI_LAYOUT_H

#include <stddef.h>

#include "cmpift.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CmpiAbiLayoutEntry {
    const char *record;
    const char *member;
    size_t offset;
    size_t size;
} CmpiAbiLayoutEntry;

extern const CmpiAbiLayoutEntry cmpi_abi_c_layout[];
extern const size_t cmpi_abi_c_layout_count;
extern const CmpiAbiLayoutEntry cmpi_abi_cxx_layout[];
extern const size_t cmpi_abi_cxx_layout_count;

/* Probes compiled as C (cmpi_abi_probe.c). */

/* Type-code values as a C translation unit evaluates them. */
typedef struct CmpiAbiCValues {
    unsigned int uint32_code;
    unsigned int stringA_code;
    unsigned int nameString_code;
    unsigned int badValue_state;
    unsigned int os_encapsulation;
    unsigned int current_version;
    unsigned int rc_no_such_property;
    size_t data_size;
    size_t broker_size;
    size_t thread_key_size;
} CmpiAbiCValues;
CmpiAbiCValues cmpi_abi_c_values(void);

/* CMReturnWithChars from C: a status whose message the broker made. */
CMPIStatus cmpi_abi_c_return_with_chars(const CMPIBroker *mb, int rc, const char *text);
/* CMSetStatus from C on `st`, which may be NULL; returns 1 when it wrote. */
int cmpi_abi_c_set_status(CMPIStatus *st, int rc);
/* CMIsNullObject, CMIsNullValue, CMIsKeyValue, CMIsArray from C, as bits 0-3. */
int cmpi_abi_c_tests(const void *obj, CMPIData d);
/* The factory that CMInstanceMIStub defines in C. */
CMPIInstanceMI *AbiProbe_Create_InstanceMI(const CMPIBroker *mb, const CMPIContext *ctx,
                                           CMPIStatus *rc);
/* The broker the stub's factory stored. */
const CMPIBroker *cmpi_abi_c_stub_broker(void);
/* The stub's enumerateInstanceNames, to compare with the table's slot. */
CMPIStatus AbiProbeEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op);

#ifdef __cplusplus
}
#endif

#endif /* CMPI_ABI_LAYOUT_H */
