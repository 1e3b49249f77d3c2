/*
 * kvr_libnames.h - the fixed file names of every library that the kit and the
 * providers load at run time. Code and wiring rows use these names, never a
 * literal of their own.
 *
 * A library's file name has two forms: lib<name>.so (Linux) and <name>.dll
 * (Windows). The _FILE name is the form of the platform being built; the two
 * forms themselves (_SO, _DLL) are spelled out only where the loader compares
 * a name with both. A model library is named after its class: the class name
 * without "KALIX_", lower-cased, then "model" (KALIX_StorageSystem:
 * libstoragesystemmodel.so).
 *
 * A new model adds one line to the list below, in name order.
 */
#ifndef PROVKIT_KVR_LIBNAMES_H
#define PROVKIT_KVR_LIBNAMES_H

/* ---- The two forms of a file name ---- */
#define KVR_LIB_SO_OF(name)    "lib" name ".so"
/* Windows libraries carry no "lib" prefix, so the two forms differ at both ends and one cannot be
   made from the other by swapping the suffix. As in the .so form, the pieces are joined by the
   compiler's pasting of adjacent string literals. The argument must therefore be a literal: a char
   pointer variable does not compile here. */
#define KVR_LIB_DLL_OF(name)   name ".dll"
/* "model" is appended to the stem before the prefix and suffix go on.
   KVR_MODEL_SO_OF("storagevolume") passes "storagevolume" "model" down and ends as
   "libstoragevolumemodel.so". */
#define KVR_MODEL_SO_OF(name)  KVR_LIB_SO_OF(name "model")
/* The same stem gives "storagevolumemodel.dll" here. */
#define KVR_MODEL_DLL_OF(name) KVR_LIB_DLL_OF(name "model")
#if defined(_WIN32)
/* Windows compilers define _WIN32 for 64-bit targets as well, so both word sizes take this branch. */
#define KVR_LIB_FILE_OF(name)  KVR_LIB_DLL_OF(name)
#else
/* Every target without _WIN32 lands here and gets the .so form, even a platform whose own
   convention is another suffix, such as macOS with .dylib. */
#define KVR_LIB_FILE_OF(name)  KVR_LIB_SO_OF(name)
#endif
/* This builds on KVR_LIB_FILE_OF, so the platform is tested in one place and the model names
   follow it. "battery" becomes "libbatterymodel.so" on Linux and "batterymodel.dll" on Windows.
   Pass the bare stem: a stem that already ends in "model" would get the word twice. */
#define KVR_MODEL_FILE_OF(name) KVR_LIB_FILE_OF(name "model")

/* ---- Libraries of the system loaded by a fixed name ---- */

/* The SNMP trap listener. */
#define KVR_LIB_TRAPWATCH_SO   KVR_LIB_SO_OF("trapwatch")
/* Both forms are defined on every platform, outside the _WIN32 test, so code that compares with
   them needs no conditional of its own. */
#define KVR_LIB_TRAPWATCH_DLL  KVR_LIB_DLL_OF("trapwatch")
/* Equal to the _SO or the _DLL name above, depending on the platform. The stem is written out in
   all three lines, so a renamed library needs all three changed together. KVR_CMPILoadSNMPImpl has
   no name parameter, so its callers cannot make up for a wrong name. */
#define KVR_LIB_TRAPWATCH_FILE KVR_LIB_FILE_OF("trapwatch")

/* The job library. */
#define KVR_LIB_JOBKEEPER_SO   KVR_LIB_SO_OF("jobkeeper")
/* Expands to "jobkeeper.dll", without "model": this library exports the job service functions and
   is not named after a class. */
#define KVR_LIB_JOBKEEPER_DLL  KVR_LIB_DLL_OF("jobkeeper")
/* KVRLoadJobServiceImpl takes just a status, so the library has to be installed under precisely
   this name. If it is not found, getJobServiceImpl returns NULL and the job functions cannot be
   reached. */
#define KVR_LIB_JOBKEEPER_FILE KVR_LIB_FILE_OF("jobkeeper")

/* ---- Models the instance loader recognises by either form ---- */

/* Storage volume model: the instance loader also looks up setInstanceImpl. */
#define KVR_MODEL_STORAGEVOLUME_SO  KVR_MODEL_SO_OF("storagevolume")
/* The stem must stay the same as in KVR_MODEL_STORAGEVOLUME_FILE below. If the two drift apart,
   the library still loads, but KVRLoadInstanceImpl no longer recognises it and mSetInstance is not
   filled in. */
#define KVR_MODEL_STORAGEVOLUME_DLL KVR_MODEL_DLL_OF("storagevolume")

/* Protocol controller model: setInstanceImpl and deleteInstanceImpl too. */
#define KVR_MODEL_PROTOCOLCONTROLLER_SO  KVR_MODEL_SO_OF("protocolcontroller")
/* Compare with the whole name, not with its end: "protocolcontrollermodel.dll" is also the tail of
   "iscsiprotocolcontrollermodel.dll" and "scsifcprotocolcontrollermodel.dll". A suffix test would
   take those models for this one and look up setInstanceImpl and deleteInstanceImpl in them. */
#define KVR_MODEL_PROTOCOLCONTROLLER_DLL KVR_MODEL_DLL_OF("protocolcontroller")

/* ---- Every model library, by class ---- */

#define KVR_MODEL_AUTHORIZEDPRIVILEGE_FILE                KVR_MODEL_FILE_OF("authorizedprivilege")
/* In this list a misspelt macro name fails at compile time, but a misspelt string compiles and
   shows up at run time, when the load fails and the table comes back all zero. Check the string
   against the name of the library that is built. */
#define KVR_MODEL_AUTHORIZEDSUBJECT_FILE                  KVR_MODEL_FILE_OF("authorizedsubject")
#define KVR_MODEL_BACKENDSYSTEMSTATS_FILE                 KVR_MODEL_FILE_OF("backendsystemstats")
#define KVR_MODEL_BATTERY_FILE                            KVR_MODEL_FILE_OF("battery")
#define KVR_MODEL_BLOCKSTATISTICSCAPABILITIES_FILE        KVR_MODEL_FILE_OF("blockstatisticscapabilities")
#define KVR_MODEL_BLOCKSTATISTICSMANIFEST_FILE            KVR_MODEL_FILE_OF("blockstatisticsmanifest")
/* The stem of the line above is a prefix of this one, but the appended "model" parts the files:
   "blockstatisticsmanifestmodel" against "blockstatisticsmanifestcollectionmodel". */
#define KVR_MODEL_BLOCKSTATISTICSMANIFESTCOLLECTION_FILE  KVR_MODEL_FILE_OF("blockstatisticsmanifestcollection")
#define KVR_MODEL_BLOCKSTATISTICSSERVICE_FILE             KVR_MODEL_FILE_OF("blockstatisticsservice")
#define KVR_MODEL_CAPACITYUTILIZATION_FILE                KVR_MODEL_FILE_OF("capacityutilization")
#define KVR_MODEL_CAPACITYUTILIZATIONCOLLECTION_FILE      KVR_MODEL_FILE_OF("capacityutilizationcollection")
#define KVR_MODEL_CIFSPROTOCOLENDPOINT_FILE               KVR_MODEL_FILE_OF("cifsprotocolendpoint")
#define KVR_MODEL_CONCRETEEXTENT_FILE                     KVR_MODEL_FILE_OF("concreteextent")
#define KVR_MODEL_CONCRETEEXTENTSTATS_FILE                KVR_MODEL_FILE_OF("concreteextentstats")
/* The model of KALIX_ConcreteJob, the class createJobObjectPath builds paths for. It is a separate
   library from the job library: "libconcretejobmodel.so" here, "libjobkeeper.so" there. */
#define KVR_MODEL_CONCRETEJOB_FILE                        KVR_MODEL_FILE_OF("concretejob")
#define KVR_MODEL_CONCRETEPOOL_FILE                       KVR_MODEL_FILE_OF("concretepool")
#define KVR_MODEL_CONCRETEPOOLCONFIGCAPABILITIES_FILE     KVR_MODEL_FILE_OF("concretepoolconfigcapabilities")
#define KVR_MODEL_CONCRETEPOOLSETTING_FILE                KVR_MODEL_FILE_OF("concretepoolsetting")
#define KVR_MODEL_CONCRETEPOOLSTORAGECAPABILITIES_FILE    KVR_MODEL_FILE_OF("concretepoolstoragecapabilities")
#define KVR_MODEL_CONTROLLERCONFIGSERVICE_FILE            KVR_MODEL_FILE_OF("controllerconfigservice")
#define KVR_MODEL_DISKDRIVE_FILE                          KVR_MODEL_FILE_OF("diskdrive")
#define KVR_MODEL_DISKEXTENT_FILE                         KVR_MODEL_FILE_OF("diskextent")
#define KVR_MODEL_DISKEXTENTSTATS_FILE                    KVR_MODEL_FILE_OF("diskextentstats")
#define KVR_MODEL_DISKPHYSICALPACKAGE_FILE                KVR_MODEL_FILE_OF("diskphysicalpackage")
#define KVR_MODEL_DISKPRIMORDIALPOOL_FILE                 KVR_MODEL_FILE_OF("diskprimordialpool")
#define KVR_MODEL_DISKPRIMORDIALPOOLSETTING_FILE          KVR_MODEL_FILE_OF("diskprimordialpoolsetting")
#define KVR_MODEL_DISKSOFTWARE_FILE                       KVR_MODEL_FILE_OF("disksoftware")
#define KVR_MODEL_ETHERNETPORT_FILE                       KVR_MODEL_FILE_OF("ethernetport")
#define KVR_MODEL_ETHERNETPORTSTATS_FILE                  KVR_MODEL_FILE_OF("ethernetportstats")
#define KVR_MODEL_EXPORTEDFILESHARESETTING_FILE           KVR_MODEL_FILE_OF("exportedfilesharesetting")
#define KVR_MODEL_EXPORTEDSHARECAPABILITIES_FILE          KVR_MODEL_FILE_OF("exportedsharecapabilities")
#define KVR_MODEL_FCINITIATORPORT_FILE                    KVR_MODEL_FILE_OF("fcinitiatorport")
#define KVR_MODEL_FCTARGETPORT_FILE                       KVR_MODEL_FILE_OF("fctargetport")
#define KVR_MODEL_FCTARGETPORTSTATS_FILE                  KVR_MODEL_FILE_OF("fctargetportstats")
#define KVR_MODEL_FILEEXPORTCAPS_FILE                     KVR_MODEL_FILE_OF("fileexportcaps")
#define KVR_MODEL_FILEEXPORTSERVICE_FILE                  KVR_MODEL_FILE_OF("fileexportservice")
#define KVR_MODEL_FILESHARE_FILE                          KVR_MODEL_FILE_OF("fileshare")
#define KVR_MODEL_FILESYSTEMSETTING_FILE                  KVR_MODEL_FILE_OF("filesystemsetting")
#define KVR_MODEL_FRONTENDSYSTEMSTATS_FILE                KVR_MODEL_FILE_OF("frontendsystemstats")
#define KVR_MODEL_FSCAPABILITIES_FILE                     KVR_MODEL_FILE_OF("fscapabilities")
#define KVR_MODEL_FSCONFIGCAPABILITIES_FILE               KVR_MODEL_FILE_OF("fsconfigcapabilities")
#define KVR_MODEL_FSCONFIGSERVICE_FILE                    KVR_MODEL_FILE_OF("fsconfigservice")
#define KVR_MODEL_FSQCAPABILITIES_FILE                    KVR_MODEL_FILE_OF("fsqcapabilities")
#define KVR_MODEL_FSQCONFIGENTRY_FILE                     KVR_MODEL_FILE_OF("fsqconfigentry")
#define KVR_MODEL_FSQMANAGEMENTSERVICE_FILE               KVR_MODEL_FILE_OF("fsqmanagementservice")
#define KVR_MODEL_FSQREPORTRECORD_FILE                    KVR_MODEL_FILE_OF("fsqreportrecord")
#define KVR_MODEL_HARDWAREIDCOLLECTION_FILE               KVR_MODEL_FILE_OF("hardwareidcollection")
#define KVR_MODEL_IPPROTOCOLENDPOINT_FILE                 KVR_MODEL_FILE_OF("ipprotocolendpoint")
#define KVR_MODEL_ISCSICAPABILITIES_FILE                  KVR_MODEL_FILE_OF("iscsicapabilities")
#define KVR_MODEL_ISCSICONNECTION_FILE                    KVR_MODEL_FILE_OF("iscsiconnection")
#define KVR_MODEL_ISCSICONNECTIONSETTINGS_FILE            KVR_MODEL_FILE_OF("iscsiconnectionsettings")
#define KVR_MODEL_ISCSINODE_FILE                          KVR_MODEL_FILE_OF("iscsinode")
#define KVR_MODEL_ISCSIPORTALGROUP_FILE                   KVR_MODEL_FILE_OF("iscsiportalgroup")
/* Not one of the two models recognised by name, so KVRLoadInstanceImpl does not look up
   setInstanceImpl or deleteInstanceImpl for it, although its stem ends in "protocolcontroller". */
#define KVR_MODEL_ISCSIPROTOCOLCONTROLLER_FILE            KVR_MODEL_FILE_OF("iscsiprotocolcontroller")
#define KVR_MODEL_ISCSIPROTOCOLENDPOINT_FILE              KVR_MODEL_FILE_OF("iscsiprotocolendpoint")
#define KVR_MODEL_ISCSISESSION_FILE                       KVR_MODEL_FILE_OF("iscsisession")
#define KVR_MODEL_ISCSISESSIONSETTINGS_FILE               KVR_MODEL_FILE_OF("iscsisessionsettings")
#define KVR_MODEL_ISCSISESSIONSTATISTICS_FILE             KVR_MODEL_FILE_OF("iscsisessionstatistics")
#define KVR_MODEL_LANENDPOINT_FILE                        KVR_MODEL_FILE_OF("lanendpoint")
#define KVR_MODEL_LOCALFILESYSTEM_FILE                    KVR_MODEL_FILE_OF("localfilesystem")
#define KVR_MODEL_LOCATION_FILE                           KVR_MODEL_FILE_OF("location")
#define KVR_MODEL_LOGICALDISK_FILE                        KVR_MODEL_FILE_OF("logicaldisk")
#define KVR_MODEL_LOGICALDISKSETTING_FILE                 KVR_MODEL_FILE_OF("logicaldisksetting")
#define KVR_MODEL_LOGICALDISKSTATS_FILE                   KVR_MODEL_FILE_OF("logicaldiskstats")
#define KVR_MODEL_LOGICALFILE_FILE                        KVR_MODEL_FILE_OF("logicalfile")
#define KVR_MODEL_MASKINGCAPABILITIES_FILE                KVR_MODEL_FILE_OF("maskingcapabilities")
#define KVR_MODEL_NFSPROTOCOLENDPOINT_FILE                KVR_MODEL_FILE_OF("nfsprotocolendpoint")
#define KVR_MODEL_NODE_FILE                               KVR_MODEL_FILE_OF("node")
#define KVR_MODEL_PHYSICALPACKAGE_FILE                    KVR_MODEL_FILE_OF("physicalpackage")
#define KVR_MODEL_PLEXEXTENT_FILE                         KVR_MODEL_FILE_OF("plexextent")
#define KVR_MODEL_PLEXEXTENTSTATS_FILE                    KVR_MODEL_FILE_OF("plexextentstats")
#define KVR_MODEL_PRIMORDIALPOOLCAPABILITIES_FILE         KVR_MODEL_FILE_OF("primordialpoolcapabilities")
#define KVR_MODEL_PRIVILEGEMANAGEMENTSERVICE_FILE         KVR_MODEL_FILE_OF("privilegemanagementservice")
/* Must expand to the same text as KVR_MODEL_PROTOCOLCONTROLLER_SO or _DLL for the platform, or the
   loader skips the set and delete entry points. */
#define KVR_MODEL_PROTOCOLCONTROLLER_FILE                 KVR_MODEL_FILE_OF("protocolcontroller")
#define KVR_MODEL_PROTOCOLCONTROLLERFORUNIT_FILE          KVR_MODEL_FILE_OF("protocolcontrollerforunit")
#define KVR_MODEL_QTREE_FILE                              KVR_MODEL_FILE_OF("qtree")
#define KVR_MODEL_QUORVELEXTENT_FILE                      KVR_MODEL_FILE_OF("quorvelextent")
#define KVR_MODEL_QUORVELEXTENTSTATS_FILE                 KVR_MODEL_FILE_OF("quorvelextentstats")
#define KVR_MODEL_RAIDGROUPEXTENT_FILE                    KVR_MODEL_FILE_OF("raidgroupextent")
#define KVR_MODEL_REDUNDANCYSET_FILE                      KVR_MODEL_FILE_OF("redundancyset")
#define KVR_MODEL_REGISTEREDPROFILE_FILE                  KVR_MODEL_FILE_OF("registeredprofile")
#define KVR_MODEL_REGISTEREDSUBPROFILE_FILE               KVR_MODEL_FILE_OF("registeredsubprofile")
#define KVR_MODEL_REMOTESERVICEACCESSPOINT_FILE           KVR_MODEL_FILE_OF("remoteserviceaccesspoint")
#define KVR_MODEL_REPLICATIONSERVICE_FILE                 KVR_MODEL_FILE_OF("replicationservice")
#define KVR_MODEL_REPLICATIONSERVICECAPABILITIES_FILE     KVR_MODEL_FILE_OF("replicationservicecapabilities")
#define KVR_MODEL_REPLICATIONSETTINGDATA_FILE             KVR_MODEL_FILE_OF("replicationsettingdata")
#define KVR_MODEL_SCSIFCPROTOCOLCONTROLLER_FILE           KVR_MODEL_FILE_OF("scsifcprotocolcontroller")
#define KVR_MODEL_SCSIFCPROTOCOLENDPOINT_FILE             KVR_MODEL_FILE_OF("scsifcprotocolendpoint")
/* On Windows this name is the tail of the iSCSI endpoint's: "scsiprotocolendpointmodel.dll" within
   "iscsiprotocolendpointmodel.dll". Tell the two apart by the full name. */
#define KVR_MODEL_SCSIPROTOCOLENDPOINT_FILE               KVR_MODEL_FILE_OF("scsiprotocolendpoint")
#define KVR_MODEL_SMIAGENTSOFTWARE_FILE                   KVR_MODEL_FILE_OF("smiagentsoftware")
#define KVR_MODEL_SNAPSHOT_FILE                           KVR_MODEL_FILE_OF("snapshot")
#define KVR_MODEL_SOFTWAREIDENTITY_FILE                   KVR_MODEL_FILE_OF("softwareidentity")
#define KVR_MODEL_STATISTICSCOLLECTION_FILE               KVR_MODEL_FILE_OF("statisticscollection")
#define KVR_MODEL_STORAGECLIENTSETTINGDATA_FILE           KVR_MODEL_FILE_OF("storageclientsettingdata")
#define KVR_MODEL_STORAGECONFIGSERVICE_FILE               KVR_MODEL_FILE_OF("storageconfigservice")
#define KVR_MODEL_STORAGECONFIGURATIONCAPABILITIES_FILE   KVR_MODEL_FILE_OF("storageconfigurationcapabilities")
#define KVR_MODEL_STORAGEHARDWAREID_FILE                  KVR_MODEL_FILE_OF("storagehardwareid")
/* The longest stem in the list, 34 characters. With "model", "lib" and ".so" the Linux name has 45
   characters, 46 with the terminating zero; the Windows name has 43 and 44. A fixed buffer for
   these names must hold at least that. */
#define KVR_MODEL_STORAGEHARDWAREIDMANAGEMENTSERVICE_FILE KVR_MODEL_FILE_OF("storagehardwareidmanagementservice")
#define KVR_MODEL_STORAGEREPLICATIONCAPABILITIES_FILE     KVR_MODEL_FILE_OF("storagereplicationcapabilities")
/* The plain loaders, such as KVRLoadInstanceImpl, take this file name as it stands. The CMPI
   family starts from the class name and lets the broker resolve it, so a _FILE name is the wrong
   argument there. */
#define KVR_MODEL_STORAGESYSTEM_FILE                      KVR_MODEL_FILE_OF("storagesystem")
#define KVR_MODEL_STORAGEVOLUME_FILE                      KVR_MODEL_FILE_OF("storagevolume")
/* "storagevolumestatsmodel" differs from "storagevolumemodel", so this model is loaded without the
   setInstanceImpl lookup. */
#define KVR_MODEL_STORAGEVOLUMESTATS_FILE                 KVR_MODEL_FILE_OF("storagevolumestats")
#define KVR_MODEL_SYNCHRONIZATIONASPECT_FILE              KVR_MODEL_FILE_OF("synchronizationaspect")
#define KVR_MODEL_TCPPROTOCOLENDPOINT_FILE                KVR_MODEL_FILE_OF("tcpprotocolendpoint")

#endif /* PROVKIT_KVR_LIBNAMES_H */
