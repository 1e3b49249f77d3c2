/*
 * trapdefs.h - the interface of the SNMP trap listener (libtrapwatch.so).
 *
 * The listener is loaded at run time by its plain file name; its users look up the two
 * entry points below and call them through the function pointer types given here.
 *
 * Subscriptions:
 * - A subscription is a class name, a trap number and a callback. Every subscription of a
 *   trap's number is called once for that trap, in the order the subscriptions were made;
 *   a class that subscribes one number twice is called twice per trap.
 * - One unsubscription of a class name and number ends every subscription of that class and
 *   number. Unsubscribing what is not subscribed is not an error.
 * - Class names are compared without regard to case, as CIM class names are.
 * - Subscribe and unsubscribe may be called from any thread, also from inside a callback.
 *   Once an unsubscription has returned, no callback of it starts any more; a callback that
 *   another thread is already running is not waited for (so that an unsubscriber that holds
 *   a lock the callback needs cannot deadlock).
 *
 * Callbacks run on the listener's own thread, one trap after the other. The agent address
 * and the variable list belong to the listener for the length of the call: a callback
 * copies what it keeps, changes neither, and returns promptly.
 */
#ifndef TRAPDEFS_H
#define TRAPDEFS_H

#include <cmpidt.h>
#include <wbemkalixi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One variable binding of a trap.
 * - name: the binding's OID in text form, e.g. "SNMPv2-SMI::enterprises.789.1.2.0".
 * - mDataType CMPI_charsptr: data.mdata_chars holds a text (OCTET STRING values as they are
 *   when printable, else as hex pairs "0A 1B"; IpAddress as dotted text; OID values in the
 *   name form); any other type: data.mdata_int holds the number (CMPI_sint32 for INTEGER,
 *   CMPI_uint32 for Counter32, Gauge32, TimeTicks, CMPI_uint64 for Counter64, CMPI_null
 *   and 0 for a binding without a value).
 * - free_node_data frees a text value (kvrfree). Texts and names are allocated with
 *   kvrstrdup, the node with kvrcalloc. */
typedef struct varListData {
    union {
        char *mdata_chars;
        long mdata_int;
    } data;
    int mDataType;
    char *name;
    void (*free_node_data)(void *value);
} varListData;

/* Called for each trap of a subscribed number: (trap number, sending agent's dotted IPv4
 * address, the subscription's user data, KVRList of varListData in the trap's order).
 * For a v1 trap the number is its specific-trap and the address its agent address (the
 * source address when that is 0.0.0.0); for a v2c notification the number is the last
 * sub-identifier of snmpTrapOID.0 and the address the source address, and the leading
 * sysUpTime.0 and snmpTrapOID.0 bindings are not in the list. */
typedef void (*SNMP_TRAP_CBFPTR)(long trapNumber, const char *agentAddr, void *userData,
                                 KVRList *variables);

/* SNMPTrapSubscribe (broker, class name, trap number, callback, user data, status):
 * the status is CMPI_RC_OK once the subscription holds; CMPI_RC_ERR_FAILED when the listener
 * cannot receive traps (the message names the address and port; the next subscription tries
 * again); CMPI_RC_ERR_INVALID_PARAMETER for a NULL class name or callback. The message is
 * made with the broker's newString when a broker is given (none without a broker). */
typedef void (*SNMP_TRAP_SUBSCRIBE_FPTR)(const CMPIBroker *broker, const char *className,
                                         long trapNumber, SNMP_TRAP_CBFPTR callback,
                                         void *userData, CMPIStatus *status);

/* SNMPTrapUnSubscribe (broker, class name, trap number, status): ends every subscription of
 * that class and number; the status is CMPI_RC_OK (CMPI_RC_ERR_INVALID_PARAMETER for a NULL
 * class name). */
typedef void (*SNMP_TRAP_UNSUBSCRIBE_FPTR)(const CMPIBroker *broker, const char *className,
                                           long trapNumber, CMPIStatus *status);

#ifdef __cplusplus
}
#endif

#endif /* TRAPDEFS_H */
