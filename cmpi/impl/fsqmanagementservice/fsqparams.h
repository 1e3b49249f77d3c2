// The arguments of the quota management service's methods: one record per
// call, typed readers that fill it, and the writers of the two composite
// out-parameters (the job reference and the report records).
#pragma once

#include <provkit.h>
#include <kvr_quotas.h>

namespace fsq {

inline constexpr const char *kService = "KALIX_FSQuotaManagementService";

struct Params {
    MEInstance *mME = nullptr;
    int mOnOff = 0;
    char *mEntryID = nullptr;
    ClientQuotaEntry *mQuotaEntry = nullptr;
    char *mGroupInstID = nullptr;
    char *mUserInstID = nullptr;
    char *mTree = nullptr;
    char *mCursor = nullptr;
    CMPIUint64 mNRecords = 0;
    CMPIUint16 mQuotaType = 0;
    char *mIdentityID = nullptr;

    Params() = default;
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;
    ~Params() { clear(); }
    // Frees every member once and sets it back to NULL.
    void clear();
};

// The kinds of managed element each method accepts.
inline constexpr METype kEnableQuotaMEs[] = {ME_TYPE_QUORVELEXTENT, ME_TYPE_LOGICALDISK,
                                             ME_TYPE_LOCALFILESYSTEM};
inline constexpr METype kFindQuotaMEs[] = {ME_TYPE_STORAGESYSTEM};
inline constexpr METype kQuotaReportMEs[] = {ME_TYPE_QUORVELEXTENT, ME_TYPE_LOGICALDISK,
                                             ME_TYPE_LOCALFILESYSTEM, ME_TYPE_STORAGEVOLUME,
                                             ME_TYPE_STORAGESYSTEM};

// The parameter sets; each reads in order and stops at the first failure,
// which stays in status.
void readEnableQuotas(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in, Params &p,
                      CMPIStatus *st);
void readAddQuotaEntry(const CMPIBroker *b, const Filer *filer, const CMPIArgs *in, Params &p,
                       CMPIStatus *st);
void readModifyQuotaEntry(const CMPIBroker *b, const Filer *filer, const CMPIArgs *in,
                          Params &p, CMPIStatus *st);
void readDeleteQuotaEntry(const CMPIBroker *b, const CMPIArgs *in, Params &p, CMPIStatus *st);
void readFindQuotaEntries(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in,
                          Params &p, CMPIStatus *st);
void readGetQuotaReport(const CMPIBroker *b, const CMPIContext *c, const CMPIArgs *in,
                        Params &p, CMPIStatus *st);

// Out "Job": the KALIX_ConcreteJob path of the job ID.
void setQuotaJobParam(const CMPIBroker *b, const CMPIObjectPath *ns, const char *jobID,
                      CMPIArgs *out, CMPIStatus *st);
// Out "ReportRecs": one instance per report record, from the report record model.
void setReportRecsParam(const CMPIBroker *b, const CMPIContext *c, const CMPIObjectPath *ns,
                        const Filer *filer, KVRList *records, CMPIArgs *out, CMPIStatus *st);

} // namespace fsq
