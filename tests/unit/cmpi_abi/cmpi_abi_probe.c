/* The CMPI headers compiled as C11: values, macros and an MI stub, called
 * from the C++ test so that the C view of the interface is exercised. */
#include "cmpidt.h"
#include "cmpift.h"
#include "cmpimacs.h"
#include "cmpios.h"
#include "cmpipl.h"

#include "cmpi_abi_layout.h"

/* Lets the C++ test read constants and sizes as C sees them, run the status and test macros inside
   C functions, and use an instance MI built by the stub macro. The only shared state is
   probeBroker: the generated factory stores its broker there and cmpi_abi_c_stub_broker reads it
   back, so the factory has to run first. Of the MI's operations, only the name enumeration
   succeeds, with an empty result; the others answer not supported. */
CmpiAbiCValues cmpi_abi_c_values(void)
{
    CmpiAbiCValues v;
    v.uint32_code = CMPI_uint32;
    v.stringA_code = CMPI_stringA;
    v.nameString_code = CMPI_nameString;
    v.badValue_state = CMPI_badValue;
    v.os_encapsulation = CMPI_MB_OSEncapsulationSupport;
    v.current_version = CMPICurrentVersion;
    v.rc_no_such_property = CMPI_RC_ERR_NO_SUCH_PROPERTY;
    v.data_size = sizeof(CMPIData);
    v.broker_size = sizeof(CMPIBroker);
    v.thread_key_size = sizeof(CMPI_THREAD_KEY_TYPE);
    return v;
}

CMPIStatus cmpi_abi_c_return_with_chars(const CMPIBroker *mb, int rc, const char *text)
{
    /* The macro contains the return statement, so nothing placed after it would run. */
    CMReturnWithChars(mb, rc, text);
}

int cmpi_abi_c_set_status(CMPIStatus *st, int rc)
{
    CMSetStatus(st, rc);
    /* Worked out from the pointer alone, matching the macro, which leaves a NULL status untouched. */
    return st != NULL;
}

int cmpi_abi_c_tests(const void *obj, CMPIData d)
{
    /* Each test owns one bit, so the results add up without mixing: a non-null object with an
       array value that is a key gives 4 + 8 = 12. */
    return (CMIsNullObject(obj) ? 1 : 0) | (CMIsNullValue(d) ? 2 : 0) |
           (CMIsKeyValue(d) ? 4 : 0) | (CMIsArray(d) ? 8 : 0);
}

/* ---- An instance MI made by the standard stub ----------------------------- */

static const CMPIBroker *probeBroker;

/* NULL until the factory has run, since a static pointer starts out as zero. */
const CMPIBroker *cmpi_abi_c_stub_broker(void)
{
    return probeBroker;
}

static CMPIStatus AbiProbeCleanup(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                  CMPIBoolean terminating)
{
    (void)mi; (void)ctx; (void)terminating;
    CMReturn(CMPI_RC_OK);
}

/* Not static like its neighbours, because the test compares its address with the table's slot.
   Calling done once without any path makes a valid empty answer. */
CMPIStatus AbiProbeEnumInstanceNames(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                     const CMPIResult *rslt, const CMPIObjectPath *op)
{
    (void)mi; (void)ctx; (void)op;
    CMReturnDone(rslt);
    CMReturn(CMPI_RC_OK);
}

/* Leaves the result untouched; the status alone carries the answer. */
static CMPIStatus AbiProbeEnumInstances(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                        const CMPIResult *rslt, const CMPIObjectPath *op,
                                        const char **properties)
{
    (void)mi; (void)ctx; (void)rslt; (void)op; (void)properties;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus AbiProbeGetInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                      const CMPIResult *rslt, const CMPIObjectPath *op,
                                      const char **properties)
{
    (void)mi; (void)ctx; (void)rslt; (void)op; (void)properties;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus AbiProbeCreateInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                         const CMPIResult *rslt, const CMPIObjectPath *op,
                                         const CMPIInstance *inst)
{
    (void)mi; (void)ctx; (void)rslt; (void)op; (void)inst;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus AbiProbeModifyInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                         const CMPIResult *rslt, const CMPIObjectPath *op,
                                         const CMPIInstance *inst, const char **properties)
{
    (void)mi; (void)ctx; (void)rslt; (void)op; (void)inst; (void)properties;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus AbiProbeDeleteInstance(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                         const CMPIResult *rslt, const CMPIObjectPath *op)
{
    (void)mi; (void)ctx; (void)rslt; (void)op;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

static CMPIStatus AbiProbeExecQuery(CMPIInstanceMI *mi, const CMPIContext *ctx,
                                    const CMPIResult *rslt, const CMPIObjectPath *op,
                                    const char *query, const char *lang)
{
    (void)mi; (void)ctx; (void)rslt; (void)op; (void)query; (void)lang;
    CMReturn(CMPI_RC_ERR_NOT_SUPPORTED);
}

/* Has to follow the functions above, since it pastes the prefix onto fixed suffixes to fill the
   function table; renaming one of them breaks the build. The second argument names the factory,
   AbiProbe_Create_InstanceMI, and CMNoHook adds no setup code to it. */
CMInstanceMIStub(AbiProbe, AbiProbe, probeBroker, CMNoHook)
