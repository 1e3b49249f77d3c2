/*
 * kvr_libnames.h - the fixed file names of every library that the kit and the
 * providers load at run time. Code and wiring rows use these names, never a
 * literal of their own.
 *
 * Each name comes in the Linux form (lib<name>.so) and the Windows form
 * (<name>.dll); the _FILE form is the one of the platform being built. The
 * instance loader recognises a model by its whole file name, in either form.
 */
#ifndef PROVKIT_KVR_LIBNAMES_H
#define PROVKIT_KVR_LIBNAMES_H

/* ---- Libraries of the system loaded by a fixed name ---- */

/* The SNMP trap listener. */
#define KVR_LIB_TRAPWATCH_SO   "libtrapwatch.so"
#define KVR_LIB_TRAPWATCH_DLL  "trapwatch.dll"

/* The job library. */
#define KVR_LIB_JOBKEEPER_SO   "libjobkeeper.so"
#define KVR_LIB_JOBKEEPER_DLL  "jobkeeper.dll"

/* ---- Model libraries (lib<class>model.so, <class>model.dll) ---- */

/* Storage volume model: the instance loader also looks up setInstanceImpl. */
#define KVR_MODEL_STORAGEVOLUME_SO   "libstoragevolumemodel.so"
#define KVR_MODEL_STORAGEVOLUME_DLL  "storagevolumemodel.dll"

/* Protocol controller model: setInstanceImpl and deleteInstanceImpl too. */
#define KVR_MODEL_PROTOCOLCONTROLLER_SO   "libprotocolcontrollermodel.so"
#define KVR_MODEL_PROTOCOLCONTROLLER_DLL  "protocolcontrollermodel.dll"

/* ---- The form of the platform being built ---- */
#if defined(_WIN32)
#define KVR_LIB_TRAPWATCH_FILE              KVR_LIB_TRAPWATCH_DLL
#define KVR_LIB_JOBKEEPER_FILE              KVR_LIB_JOBKEEPER_DLL
#define KVR_MODEL_STORAGEVOLUME_FILE        KVR_MODEL_STORAGEVOLUME_DLL
#define KVR_MODEL_PROTOCOLCONTROLLER_FILE   KVR_MODEL_PROTOCOLCONTROLLER_DLL
#else
#define KVR_LIB_TRAPWATCH_FILE              KVR_LIB_TRAPWATCH_SO
#define KVR_LIB_JOBKEEPER_FILE              KVR_LIB_JOBKEEPER_SO
#define KVR_MODEL_STORAGEVOLUME_FILE        KVR_MODEL_STORAGEVOLUME_SO
#define KVR_MODEL_PROTOCOLCONTROLLER_FILE   KVR_MODEL_PROTOCOLCONTROLLER_SO
#endif

#endif /* PROVKIT_KVR_LIBNAMES_H */
