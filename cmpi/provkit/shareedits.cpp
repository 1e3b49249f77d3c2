// Creating, changing and releasing CIFS shares and NFS exports on a filer.
// Each operation opens its own connection and closes it before it returns;
// every NFS rule written is persistent, and every CIFS share gets the same
// security mode and creation mask. Nothing a filer accepted is undone.
#include "api_util.h"

#include <kvr_fileshares.h>

#include <cstring>
#include <string>

namespace {

using kvr::api::Connection;
using kvr::api::Element;
using kvr::api::Iterator;

constexpr const char *kNoMemory = "Insufficient memory";
constexpr const char *kNoType = "Exported Share Type unspecified";
constexpr const char *kNoServer = "File Export Subsystem: Failed to create server connection";
constexpr int kCifsUmask = 0644;   // 420 on the wire

// Puts the text on the caller's status. Callers return right after it or test ok() later, as no
// exception or return code carries the failure upward.
void fail(KALIXStatus *status, const char *text) { setKALIXStatus(status, 0, text); }

// checkStatus() gives nonzero for a failed status, so the sense is turned round here. A status
// that arrives already failed therefore reads as a failure of the current step too.
bool ok(const KALIXStatus *status) { return checkStatus(status) == 0; }

// The error text is owned by kvr::Text and handed to fail() before it is freed at the end of the
// function. When no text can be had, a fixed one is used so that the status still ends up failed.
void failWithIP(KALIXStatus *status, const cxElement *result, const cxServerInfo *conn) {
    kvr::Text text(getErrorWithIP(result, conn));
    fail(status, text != nullptr ? text.get() : "Unknown error");
}

// Sends the request; a failed reply sets its text with the filer's address.
void send(cxServerInfo *conn, const cxElement *request, KALIXStatus *status) {
    // The reply is owned here and freed on return, so callers learn the outcome from the status
    // alone. A result other than 1 counts as a failure.
    Element reply(invokeServerElement(conn, request));
    if (checkResultStatus(reply.get()) != 1)
        failWithIP(status, reply.get(), conn);
}

// Adds child to parent; a child that could not be added is freed here.
bool adopt(cxElement *parent, Element &child) {
    // The child is taken by reference because ownership moves only on success. On failure the
    // caller's Element still holds it and frees it when that goes out of scope. A NULL child is
    // refused before the parent is touched.
    if (child == nullptr || addChildElement(parent, child.get()) == 0)
        return false;
    // The parent now frees the child along with itself. Without this release both would free the
    // same element. The caller's Element is empty afterwards and must not be used again.
    child.release();
    return true;
}

// "cifs-share-add" (with the path) or "cifs-share-change" (path NULL).
void cifsShareRequest(const Filer *filer, const ExportManip *manip, const char *path,
                      KALIXStatus *status) {
    // The path decides which call is built: create passes the full path, modify passes NULL. The
    // rest of the request is the same for both.
    Element request(createElement(path != nullptr ? "cifs-share-add" : "cifs-share-change"));
    // The tests run left to right and stop at the first failure, so nothing is added to a NULL
    // request. A NULL share name is sent as an empty string, while a NULL comment is left out
    // altogether; an empty but non-NULL comment is sent as it is.
    if (request == nullptr ||
        addStringElement(request.get(), "share-name",
                         manip->mShareName != nullptr ? manip->mShareName : "") == 0 ||
        (path != nullptr && addStringElement(request.get(), "path", path) == 0) ||
        (manip->mComment != nullptr &&
         addStringElement(request.get(), "comment", manip->mComment) == 0)) {
        fail(status, "Failed to create add/modify API ");
        return;
    }
    // Neither of these two settings returns on failure. Both are tried, and the single ok() test
    // below stops the request before a connection is opened.
    if (addBoolElement(request.get(), "is-symlink-strict-security", 1) == 0)
        fail(status, "Failed to set CIFS creation security mode");
    if (addIntElement(request.get(), "umask", kCifsUmask) == 0)
        fail(status, "Failed to set CIFS creation permission mode");
    if (!ok(status))
        return;
    // Opened only once the request is complete, so a failure while building it costs no connection
    // to the filer.
    Connection conn = kvr::api::open(filer);
    if (conn == nullptr) {
        fail(status, "Failed to create connection to server");
        return;
    }
    send(conn.get(), request.get(), status);
}

// The "root" element of the root access list: hosts up to the first empty
// entry are allowed, every later non-empty host is refused.
Element rootHosts(const KVRList *hosts, KALIXStatus *status) {
    // The holder owns the tree while it is being built, so each early return below frees the root
    // together with the hosts already added to it.
    Element root(createElement("root"));
    if (root == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'exports-rule-info.root'");
        return nullptr;
    }
    // Set by the first empty entry and never cleared. The list "a", "b", "", "c", "", "d" gives a
    // and b with negate 0, and c and d with negate 1; the second empty entry changes nothing.
    bool negate = false;
    // The list functions take a non-const list, hence the casts; the loop only reads. A list
    // without entries yields an empty "root" element, not NULL, so the caller does not take it for
    // a failure.
    for (KVRListIter *p = KVRList_getFirst(const_cast<KVRList *>(hosts)); p != nullptr;
         p = KVRList_getNext(const_cast<KVRList *>(hosts), p)) {
        const char *host = static_cast<const char *>(KVRList_getElement(p));
        // A NULL element counts as an empty entry: it too switches to refusal and adds no host of
        // its own.
        if (host == nullptr || host[0] == '\0') {
            negate = true;
            continue;
        }
        Element info(createElement("exports-hostname-info"));
        if (info == nullptr) {
            fail(status, "File Export Subsystem: Failed to create 'exports-hostname-info'");
            return nullptr;
        }
        if (addStringElement(info.get(), "name", host) == 0) {
            fail(status, "File Export Subsystem: Failed to add 'export-hostname-info.name'");
            return nullptr;
        }
        if (addBoolElement(info.get(), "negate", negate ? 1 : 0) == 0) {
            fail(status, "File Export Subsystem: Failed to add 'export-hostname-info.negate'");
            return nullptr;
        }
        if (!adopt(root.get(), info)) {
            fail(status, "File Export Subsystem: Failed to add 'export-hostname-info' element");
            return nullptr;
        }
    }
    // Ownership passes to the caller, which hangs the element into the rule. NULL is returned just
    // on the failures above, each with the status already set.
    return root;
}

// "sec-flavor" with one "sec-flavor-info" per flavour the filer supports.
Element securityFlavours(cxServerInfo *conn, KALIXStatus *status) {
    // Asks the filer over the caller's open connection and copies the answer into a new element,
    // since the list in the reply belongs to the reply and goes away with it.
    Element request(createElement("nfs-get-supported-sec-flavors"));
    if (request == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'nfs-get-supported-sec-flavors' api");
        return nullptr;
    }
    Element reply(invokeServerElement(conn, request.get()));
    if (checkResultStatus(reply.get()) != 1) {
        failWithIP(status, reply.get(), conn);
        return nullptr;
    }
    // Points into the reply and is not freed here, so the reply has to stay alive until the loop
    // below has finished reading.
    const cxElement *supported = getChildElement(reply.get(), "sec-flavor");
    if (supported == nullptr) {
        fail(status, "File Export Subsystem: Failed to isolate existing flavors");
        return nullptr;
    }
    Element flavours(createElement("sec-flavor"));
    if (flavours == nullptr) {
        fail(status, "File Export Subsystem: Failed to create the 'sec-flavor' element");
        return nullptr;
    }
    Iterator it(createIterator(supported));
    if (it == nullptr) {
        fail(status, "File Export Subsystem: Failed to create flavor iterator");
        return nullptr;
    }
    // Entries are copied in the order the iterator gives them. If one cannot be read or added, the
    // whole list is dropped, so a rule is never written with part of the flavours.
    for (cxElement *child = getNextElement(it.get()); child != nullptr;
         child = getNextElement(it.get())) {
        const char *flavour = getStringElement(child, "flavor");
        if (flavour == nullptr) {
            fail(status, "File Export Subsystem: Failed to find 'flavor' string");
            return nullptr;
        }
        Element info(createElement("sec-flavor-info"));
        if (info == nullptr) {
            fail(status, "File Export Subsystem: Failed to create 'sec-flavor-info' string");
            return nullptr;
        }
        if (addStringElement(info.get(), "flavor", flavour) == 0) {
            fail(status, "File Export Subsystem: Failed to add 'flavor' to 'sec-flavor-info'");
            return nullptr;
        }
        if (!adopt(flavours.get(), info)) {
            fail(status, "File Export Subsystem: Failed to add 'sec-flavor-info' to 'sec-flavor'");
            return nullptr;
        }
    }
    return flavours;
}

// One "exports-rule-info" for the path; NULL with the status failed.
Element ruleInfo(cxServerInfo *conn, const ExportManip *manip, const char *path,
                 KALIXStatus *status) {
    // Builds the rule from the inside out: each part is finished first and then handed to the rule
    // with adopt(). Any early return frees the rule and whatever it has taken over so far.
    Element rule(createElement("exports-rule-info"));
    if (rule == nullptr) {
        fail(status, "File Export Subsystem: Failed to create NFS Export Rule Info");
        return nullptr;
    }
    if (addStringElement(rule.get(), "pathname", path != nullptr ? path : "") == 0) {
        fail(status, "File Export Subsystem: Failed to 'exports-rules-info.pathname'");
        return nullptr;
    }
    // Without a default user the "anon" element is left out, and the request then says nothing
    // about it.
    if (manip->mDefaultUser != nullptr &&
        addStringElement(rule.get(), "anon", manip->mDefaultUser) == 0) {
        fail(status, "File Export Subsystem: Failed to 'exports-rules-info.anon'");
        return nullptr;
    }
    // A NULL list leaves "root" out of the rule, whereas a list without hosts adds an empty
    // "root". Callers must keep the two apart.
    if (manip->mRootAccessHosts != nullptr) {
        Element root = rootHosts(manip->mRootAccessHosts, status);
        if (root == nullptr)
            return nullptr;
        if (!adopt(rule.get(), root)) {
            fail(status, "File Export Subsystem: Failed to add exports-rule-info.root");
            return nullptr;
        }
    }
    // This is a round trip to the filer, the reason ruleInfo() needs a connection.
    // securityFlavours() has already set the status when it returns NULL, so the caller just
    // passes the NULL on.
    Element flavours = securityFlavours(conn, status);
    if (flavours == nullptr)
        return nullptr;
    if (!adopt(rule.get(), flavours)) {
        fail(status, "File Export Subsystem: Failed to add the 'sec-flavor' element");
        return nullptr;
    }
    return rule;
}

// Appends (wrapper "rules") or changes (wrapper "rule") the NFS rule of path.
void writeNfsRule(const Filer *filer, const ExportManip *manip, const char *path, bool append,
                  KALIXStatus *status) {
    // Opened before anything is built, unlike in the CIFS and delete paths, because ruleInfo() has
    // to query the filer. The same connection then carries the write itself.
    Connection conn = kvr::api::open(filer);
    if (conn == nullptr) {
        fail(status, kNoServer);
        return;
    }
    Element rule = ruleInfo(conn.get(), manip, path, status);
    if (rule == nullptr)
        return;
    // The wrapper name and the call name must change together: "rules" goes with the append call,
    // "rule" with the modify call. The finished request nests as call, wrapper,
    // "exports-rule-info".
    const char *wrapperName = append ? "rules" : "rule";
    Element wrapper(createElement(wrapperName));
    if (wrapper == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'rule' element");
        return;
    }
    // From here on the rule belongs to the wrapper and the local holder is empty; the same happens
    // to the wrapper when the request adopts it below.
    if (!adopt(wrapper.get(), rule)) {
        fail(status, "File Export Subsystem: Failed to append NFS 'export-info' to 'rule'");
        return;
    }
    Element request(createElement(append ? "nfs-exportfs-append-rules" : "nfs-exportfs-modify-rule"));
    if (request == nullptr) {
        fail(status, append ? "File Export Subsystem: Failed to create 'nfs-exportfs-append-rules' api "
                            : "File Export Subsystem: Failed to create 'nfs-exportfs-modify-rule' api ");
        return;
    }
    if (!adopt(request.get(), wrapper)) {
        fail(status, append ? "File Export Subsystem: Failed to add 'rules' parameter"
                            : "File Export Subsystem: Failed to add 'rule' parameter");
        return;
    }
    if (addBoolElement(request.get(), "persistent", 1) == 0) {
        fail(status, "File Export Subsystem: Failed to set share 'persistent' parmeter");
        return;
    }
    send(conn.get(), request.get(), status);
}

// Removes the rule of one path. The request nests as call, "pathnames", "pathname-info", "name"
// and is built from the innermost element outward. The connection comes last, as nothing here has
// to be asked of the filer first.
void deleteNfsRule(const Filer *filer, const char *path, KALIXStatus *status) {
    Element info(createElement("pathname-info"));
    if (info == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'pathname-info' tag'");
        return;
    }
    if (addStringElement(info.get(), "name", path != nullptr ? path : "") == 0) {
        fail(status, "File Export Subsystem: Failed to add 'Name' to 'pathname-info' tag'");
        return;
    }
    Element paths(createElement("pathnames"));
    if (paths == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'pathnames' tag'");
        return;
    }
    if (!adopt(paths.get(), info)) {
        fail(status, "File Export Subsystem: Failed to add 'pathname-info' to 'pathnames'");
        return;
    }
    Element request(createElement("nfs-exportfs-delete-rules"));
    if (request == nullptr) {
        fail(status, "File Export Subsystem: Failed to create 'nfs-exportfs-delete-rules' api'");
        return;
    }
    if (!adopt(request.get(), paths)) {
        fail(status, "File Export Subsystem: Failed to add 'pathnames' tag to api");
        return;
    }
    if (addBoolElement(request.get(), "persistent", 1) == 0) {
        fail(status, "File Export Subsystem: Failed to add 'persistent' value to api");
        return;
    }
    Connection conn = kvr::api::open(filer);
    if (conn == nullptr) {
        fail(status, kNoServer);
        return;
    }
    send(conn.get(), request.get(), status);
}

// The full path of mFSPath on the volume mVolumeUUID; NULL with the status failed.
char *sharePath(const Filer *filer, const ExportManip *manip, KALIXStatus *status) {
    // The list owns the volume records that getVolumeInfo() puts into it, and it is freed once at
    // the end, on success and failure alike.
    KVRList *list = KVRList_new();
    if (list == nullptr) {
        fail(status, kNoMemory);
        return nullptr;
    }
    char *path = nullptr;
    getVolumeInfo(status, filer, manip->mVolumeUUID, nullptr, nullptr, VOLUME_TYPE_ALL, 0, list);
    if (ok(status)) {
        const auto *volume = static_cast<const VolumeInfo *>(KVRList_getFirstElement(list, nullptr, nullptr));
        // The first volume in the list is the one used. A missing UUID is refused here, so that a
        // share never lands on whichever volume happens to come first.
        if (volume == nullptr || manip->mVolumeUUID == nullptr) {
            fail(status, "Volume Filesystem with UUID specified does not exist");
        } else {
            // Has to run before the list is freed, since the volume's name is part of a record in
            // that list. The resulting string outlives the list, and the caller frees it.
            path = makeAbsolutePath(volume->name, manip->mFSPath);
            if (path == nullptr)
                fail(status, kNoMemory);
        }
    }
    KVRList_free(list, freeVolume);
    return path;
}

} // namespace

extern "C" {

// Returns 1 for a path that may be used and 0 for one that is refused. NULL and the empty string
// both give 1. The text alone is examined; the filer is not asked.
int isSafeSharePath(const char *path) {
    if (path == nullptr)
        return 1;
    for (const char *p = path; *p != '\0'; ++p) {
        // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not negative and
        // thus taken for control characters. Refused are 0x00 to 0x1f, such as tab and newline,
        // and 0x7f.
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f)
            return 0;
    }
    // A ".." between separators (or at either end) climbs out of the volume.
    for (const char *p = path; *p != '\0';) {
        // Cuts out one segment at a time. "a/../b" gives "a", then ".." with length 2, and returns
        // 0. "a..b" and "..." pass, because a segment must be exactly two dots to be refused.
        // Doubled slashes give segments of length 0, which pass.
        const char *end = std::strchr(p, '/');
        const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return 0;
        if (end == nullptr)
            break;
        // After a trailing slash this points at the terminating zero and the loop condition ends
        // the scan.
        p = end + 1;
    }
    return 1;
}

// On success *path receives the full path and the caller owns it; on failure *path is left
// untouched. The path argument may be NULL when the caller does not want the text.
void createExportedShare(const Filer *filer, const ExportManip *manip, char **path,
                         KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        if (manip == nullptr) {
            fail(status, kNoType);
            return 0;
        }
        // Checked before the first call to the filer, so a refused path costs no volume lookup.
        if (isSafeSharePath(manip->mFSPath) == 0) {
            fail(status, "Share path must stay inside its volume");
            return 0;
        }
        // Held by kvr::Text so that it is freed on each way out unless it is released to the
        // caller below. The lookup precedes the type test, so an unknown type is reported only
        // after the volume was found.
        kvr::Text full(sharePath(filer, manip, status));
        if (full == nullptr)
            return 0;
        if (manip->mType == SHARE_TYPE_CIFS) {
            cifsShareRequest(filer, manip, full.get(), status);
        } else if (manip->mType == SHARE_TYPE_NFS) {
            // An NFS rule is written only after the filer could start listing the directory. The
            // CIFS branch makes no such check and sends the path straight away.
            doesDirectoryExist(filer, full.get(), status);
            if (ok(status))
                writeNfsRule(filer, manip, full.get(), true, status);
        } else {
            fail(status, kNoType);
        }
        // Releasing hands the string over without freeing it. If the caller passed no place for
        // it, kvr::Text frees it as usual.
        if (ok(status) && path != nullptr)
            *path = full.release();
        return 0;
    });
}

// No volume is looked up here. A CIFS share is found by its name, and for NFS mShareName itself is
// sent as the pathname, so it must hold the full exported path and not mFSPath.
void modifyExportedShare(const Filer *filer, const ExportManip *manip, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        if (manip != nullptr && manip->mType == SHARE_TYPE_CIFS)
            cifsShareRequest(filer, manip, nullptr, status);
        else if (manip != nullptr && manip->mType == SHARE_TYPE_NFS)
            writeNfsRule(filer, manip, manip->mShareName, false, status);
        else
            fail(status, kNoType);
        return 0;
    });
}

// Identifies the share as modifyExportedShare() does: mShareName is the share name for CIFS and
// the exported path for NFS. A NULL manip or another type fails without contacting the filer.
void releaseExportedShare(const Filer *filer, const ExportManip *manip, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        if (manip != nullptr && manip->mType == SHARE_TYPE_CIFS) {
            Element request(createElement("cifs-share-delete"));
            if (request == nullptr ||
                addStringElement(request.get(), "share-name",
                                 manip->mShareName != nullptr ? manip->mShareName : "") == 0) {
                fail(status, "Failed to create add/modify API ");
                return 0;
            }
            Connection conn = kvr::api::open(filer);
            if (conn == nullptr) {
                fail(status, "Failed to create connection to server");
                return 0;
            }
            send(conn.get(), request.get(), status);
        } else if (manip != nullptr && manip->mType == SHARE_TYPE_NFS) {
            deleteNfsRule(filer, manip->mShareName, status);
        } else {
            fail(status, kNoType);
        }
        return 0;
    });
}

// The answer is in the status: it is left as it was if the filer agrees to list the path, and
// failed otherwise. No entry is read; starting the listing is the whole test.
void doesDirectoryExist(const Filer *filer, const char *path, KALIXStatus *status) {
    kvr::guardKalix(status, 0, [&] {
        Connection conn = kvr::api::open(filer);
        if (conn == nullptr) {
            fail(status, "Failed to create Server connection");
            return 0;
        }
        Element request(createElement("file-list-directory-iter-start"));
        if (request == nullptr) {
            fail(status, "Create API 'file-list-directory-iter-start' failed");
            return 0;
        }
        if (addStringElement(request.get(), "path", path != nullptr ? path : "") == 0) {
            fail(status, "failed to add 'path' parameter");
            return 0;
        }
        Element reply(invokeServerElement(conn.get(), request.get()));
        if (checkResultStatus(reply.get()) != 1) {
            // The text is read out of the reply, so it has to be copied to the status while the
            // reply still exists. Unlike send(), this path uses the plain error text.
            const char *reason = getResultErrorString(reply.get());
            fail(status, reason != nullptr ? reason : "Unknown error");
            return 0;
        }
        // The filer keeps an open listing until it is ended.
        const char *tag = getStringElement(reply.get(), "tag");
        // Ending the listing is best effort. The directory is already known to be there, so a
        // missing tag, a failed allocation or a refused end call does not fail the status. The
        // reply to the end call is freed at once, unread.
        Element end(createElement("file-list-directory-iter-end"));
        if (tag != nullptr && end != nullptr && addStringElement(end.get(), "tag", tag) != 0)
            Element(invokeServerElement(conn.get(), end.get()));
        return 0;
    });
}

} // extern "C"
