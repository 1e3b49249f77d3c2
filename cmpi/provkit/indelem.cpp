// Element functions of indications: trap variable copies, association
// instances as elements, and element comparisons.
#include <cstring>

#include <kvr_guards.h>

#include "internal.h"
#include "kvr_indelem.h"

using kvr::assignStatus;
using kvr::dropStatus;

using kvr::KStatus;

namespace {

// Copies and frees trap variables, turns the instances of an association into a list, and compares
// elements. compareAssoIndElements works through two model libraries: it loads both, fetches the
// element of each role from both instances, lets each library compare its own pair by key, then
// frees the elements and unloads the libraries. The two compare functions give 1 for a match and 0
// otherwise, and an error in the association comparison also ends as 0.
void freeElement(KVRAssocElementFree freeFn, void *element) {
    if (freeFn != nullptr)
        freeFn(element);
}

} // namespace

extern "C" {

// Makes a deep copy for free_varListData to release: text and name are duplicated, so the copy
// does not depend on the node's strings. A null node gives null, and so does a lack of memory,
// after the partial copy is freed.
varListData *copy_varListData(const varListData *node) {
    if (node == nullptr)
        return nullptr;
    varListData *copy = static_cast<varListData *>(kvrcalloc(1, sizeof(varListData)));
    if (copy == nullptr)
        return nullptr;
    copy->mDataType = node->mDataType;
    copy->free_node_data = node->free_node_data;
    if (node->mDataType == CMPI_charsptr) {
        copy->data.mdata_chars = kvrstrdup(node->data.mdata_chars);
        // Testing the source first keeps a node whose text is null from being taken for a failed
        // allocation.
        if (node->data.mdata_chars != nullptr && copy->data.mdata_chars == nullptr) {
            kvrfree(copy);
            return nullptr;
        }
    } else {
        copy->data.mdata_int = node->data.mdata_int;
    }
    copy->name = kvrstrdup(node->name);
    if (node->name != nullptr && copy->name == nullptr) {
        free_varListData(copy);
        return nullptr;
    }
    return copy;
}

void free_varListData(varListData *node) {
    if (node == nullptr)
        return;
    if (node->mDataType == CMPI_charsptr && node->free_node_data != nullptr)
        node->free_node_data(node->data.mdata_chars);
    kvrfree(node->name);
    kvrfree(node);
}

KVRList *enumAssoIndElements(const CMPIBroker *broker, const CMPIContext *context,
                             CMPIStatus *status, const CMPIObjectPath *path,
                             const char *modelLib, KVRAssocInstancesCallback instancesCallback) {
    CMPIArray *array = nullptr;
    CMPIStatus result = enumerateAssociationsWithArray(broker, context, &array, path, 1, nullptr,
                                                       modelLib, nullptr, instancesCallback);
    bool failed = result.rc != CMPI_RC_OK;
    assignStatus(status, result);
    if (failed) {
        freeCMPIArray(array);
        return nullptr;
    }
    CMPIStatus local = {CMPI_RC_OK, nullptr};
    // The list conversion gets a usable status even when the caller passed none.
    CMPIStatus *s = status != nullptr ? status : &local;
    KVRList *list = mapCMPIArrayToList(broker, s, array);
    if (list == nullptr) {
        freeCMPIArray(array);
        dropStatus(local);
        return nullptr;
    }
    // The instances now belong to the list; only the array object goes.
    if (array != nullptr)
        array->ft->release(array);
    dropStatus(local);
    return list;
}

int compareAssoIndElements(const CMPIBroker *broker, const CMPIInstance *a,
                           const CMPIInstance *b, const void *reserved, const char *role1,
                           const char *role2, const char *modelLib1, const char *modelLib2,
                           KVRAssocElementMaker make1, KVRAssocElementMaker make2,
                           KVRAssocElementFree free1, KVRAssocElementFree free2) {
    (void)reserved;
    KStatus load1, load2;
    IndImpl lib1 = KVRLoadIndImpl(modelLib1, &load1.s);
    IndImpl lib2 = {};
    // The second library is tried only once the first is loaded; until then lib2 stays empty, and
    // its null handle stops the comparison below.
    if (lib1.mHandle != nullptr)
        lib2 = KVRLoadIndImpl(modelLib2, &load2.s);

    // Failures are logged through a private status; none reaches the caller.
    CMPIStatus priv = {CMPI_RC_OK, nullptr};
    if (lib1.mHandle == nullptr)
        raiseCMPIErrorKALIX(broker, &priv, &load1.s);
    else if (lib2.mHandle == nullptr)
        raiseCMPIErrorKALIX(broker, &priv, &load2.s);
    else if (lib1.implCompareElements == nullptr || lib2.implCompareElements == nullptr)
        raiseCMPIError(broker, &priv, CMPI_RC_ERR_FAILED, "compare function not found");
    dropStatus(priv);

    int same = 0;
    if (lib1.mHandle != nullptr && lib2.mHandle != nullptr &&
        lib1.implCompareElements != nullptr && lib2.implCompareElements != nullptr) {
        CMPIStatus st = {CMPI_RC_OK, nullptr};
        // These start null because a failed fetch skips the later ones, while the frees below run
        // for all four; free1 and free2 may thus be handed null.
        void *a1 = nullptr, *b1 = nullptr, *a2 = nullptr, *b2 = nullptr;
        a1 = retrieveDataFromInstanceProperty(broker, a, role1, make1, &st);
        if (st.rc == CMPI_RC_OK)
            b1 = retrieveDataFromInstanceProperty(broker, b, role1, make1, &st);
        if (st.rc == CMPI_RC_OK)
            a2 = retrieveDataFromInstanceProperty(broker, a, role2, make2, &st);
        if (st.rc == CMPI_RC_OK)
            b2 = retrieveDataFromInstanceProperty(broker, b, role2, make2, &st);
        // Both roles must match by key: role 2 is compared first, by the library of modelLib2, and
        // role 1 only if that matched.
        if (st.rc == CMPI_RC_OK)
            same = (lib2.implCompareElements(a2, b2, 1) != 0 &&
                    lib1.implCompareElements(a1, b1, 1) != 0)
                       ? 1
                       : 0;
        freeElement(free1, a1);
        freeElement(free1, b1);
        freeElement(free2, a2);
        freeElement(free2, b2);
        dropStatus(st);
    }
    KStatus unload;
    // Unloading waits until the last call into the libraries is over. It also runs after a failed
    // load, with whatever IndImpl that left.
    KVRUnloadIndImpl(lib1, &unload.s);
    KVRUnloadIndImpl(lib2, &unload.s);
    return same;
}

// Two nulls match, one null does not. With keysOnly the name alone decides: two groups of the same
// name but a different mOS give 1 then, and 0 in a full comparison.
int compareIGroupElements(const IGroupInfo *a, const IGroupInfo *b, int keysOnly) {
    if (a == nullptr && b == nullptr)
        return 1;
    if (a == nullptr || b == nullptr)
        return 0;
    if (strCompare(a->mName, b->mName) != 0)
        return 0;
    if (keysOnly)
        return 1;
    return (strCompare(a->mRegistryAlias, b->mRegistryAlias) == 0 &&
            strCompare(a->mOS, b->mOS) == 0 && strCompare(a->mType, b->mType) == 0 &&
            a->mALUAenabled == b->mALUAenabled)
               ? 1
               : 0;
}

} // extern "C"
