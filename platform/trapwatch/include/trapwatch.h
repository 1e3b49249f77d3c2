/*
 * trapwatch.h - entry points and test hooks of the SNMP trap listener (libtrapwatch.so).
 *
 * The listener receives SNMP v1 traps and v2c notifications on one UDP socket from the first
 * successful subscription on. Settings, read when the socket is opened:
 *   KALIX_TRAP_PORT       UDP port, default 162; 0 takes any free port (see trapwatchBoundPort)
 *   KALIX_TRAP_ADDRESS    IPv4 address to bind, default all interfaces
 *   KALIX_TRAP_COMMUNITY  when set and not empty, only datagrams of that community are taken
 * A datagram that is not a trap (malformed, another version or PDU type, another community)
 * is dropped and counted; it never stops the listener.
 *
 * The types, the ownership rules and the subscription semantics are in trapdefs.h.
 */
#ifndef TRAPWATCH_H
#define TRAPWATCH_H

#include <trapdefs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The two entry points that users look up by name. */
void SNMPTrapSubscribe(const CMPIBroker *broker, const char *className, long trapNumber,
                       SNMP_TRAP_CBFPTR callback, void *userData, CMPIStatus *status);
void SNMPTrapUnSubscribe(const CMPIBroker *broker, const char *className, long trapNumber,
                         CMPIStatus *status);

/* Test hooks. */

/* Delivers a trap to the subscribers of its number as if it had arrived. While the listener
 * runs, the callbacks run on its thread and this call returns after they have returned;
 * called from inside a callback or while the listener does not run, on the caller's thread.
 * agentAddr and variables stay the caller's. */
void trapwatchInjectTrap(long trapNumber, const char *agentAddr, KVRList *variables);

/* Datagrams dropped since the library was loaded. */
unsigned long trapwatchDroppedCount(void);

/* Traps received from the socket and handed to the subscribers since the library was loaded. */
unsigned long trapwatchReceivedCount(void);

/* The UDP port the listener is bound to, 0 while it does not listen. */
int trapwatchBoundPort(void);

/* Ends every subscription, stops the listener's thread and closes its socket; the next
 * subscription starts it again. Also run when the library is unloaded. Called from inside a
 * callback, the thread stops and closes its socket once that callback has returned. */
void trapwatchShutdown(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAPWATCH_H */
