// Management API connections. The transport handles live in a process-wide pool by endpoint:
// each keeps its connection to the filer open, so the next request to that filer, from any
// connection record on any thread, goes out without a new connect.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include <curl/curl.h>

#include "element.h"
#include "internal.h"

struct cxServerInfo {
    std::string host;
    std::string user;
    std::string password;
    int device = 0;
    int transport = CX_HTTP;
    unsigned int port = 0;

    ~cxServerInfo() { kvr::wipe(password); }
    std::string address() const { return host + ":" + std::to_string(port); }
};

namespace {

// Idle handles by endpoint (scheme, host, port). The login travels with every request, so one
// connection serves every user of a filer; libcurl itself refuses a kept connection whose TLS
// settings differ from the request's.
class HandlePool {
public:
    // Enough for every thread of a busy client to keep its own connection to a filer.
    static constexpr size_t kMaxIdlePerEndpoint = 32;

    CURL *take(const std::string &endpoint) {
        if (forked()) return curl_easy_init();
        {
            std::lock_guard<std::mutex> g(lock_);
            auto it = idle_.find(endpoint);
            if (it != idle_.end() && !it->second.empty()) {
                CURL *h = it->second.back();
                it->second.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }

    void give(const std::string &endpoint, CURL *h) {
        if (!forked()) {
            std::lock_guard<std::mutex> g(lock_);
            std::vector<CURL *> &v = idle_[endpoint];
            if (v.size() < kMaxIdlePerEndpoint) {
                v.push_back(h);
                return;
            }
        }
        curl_easy_cleanup(h);
    }

    ~HandlePool() {
        if (forked()) return;   // the parent's connections: closing them here would end its TLS sessions
        for (auto &entry : idle_)
            for (CURL *h : entry.second) curl_easy_cleanup(h);
    }

private:
    // A forked child shares the parent's sockets: it neither uses nor closes the pooled ones.
    bool forked() const { return ::getpid() != owner_; }

    std::mutex lock_;
    std::unordered_map<std::string, std::vector<CURL *>> idle_;
    pid_t owner_ = ::getpid();
};

// Made after the transport's global set-up, so it is torn down before it.
HandlePool &pool() {
    static HandlePool p;
    return p;
}

using Clock = std::chrono::steady_clock;

// What a request may wait for. A management client gives up on a request after a minute or
// two, so no single filer may hold one longer than that: the defaults stay well below it.
struct Limits {
    long connectSeconds;
    long silenceSeconds;   // longest wait for the next byte of a reply
    long totalMs;          // longest whole request
};

// The calling thread's bound on every request it starts (set by a caller that waits itself).
thread_local bool tHasDeadline = false;
thread_local Clock::time_point tDeadline;

// Endpoints that let a request time out, with the time of it. Until such a filer answers again,
// its requests wait only briefly, so that one hung filer costs each later request seconds
// instead of the full timeout. The memory ends a minute after the last timeout, or with the
// first answer.
std::mutex gSilentLock;
std::map<std::string, Clock::time_point> gSilent;
constexpr auto kSilentMemory = std::chrono::seconds(60);

bool recentlySilent(const std::string &endpoint) {
    std::lock_guard g(gSilentLock);
    auto it = gSilent.find(endpoint);
    if (it == gSilent.end()) return false;
    if (Clock::now() - it->second <= kSilentMemory) return true;
    gSilent.erase(it);
    return false;
}

void noteOutcome(const std::string &endpoint, bool timedOut) {
    std::lock_guard g(gSilentLock);
    if (timedOut)
        gSilent[endpoint] = Clock::now();
    else
        gSilent.erase(endpoint);
}

// The limits of one request to endpoint; false when the thread's deadline has already passed.
bool limitsFor(const std::string &endpoint, Limits *out) {
    Limits l{kvr::envSeconds("KALIX_CONNECT_TIMEOUT", 5), kvr::envSeconds("KALIX_REPLY_TIMEOUT", 20),
             kvr::envMillis("KALIX_REQUEST_TIMEOUT", 60000)};
    if (recentlySilent(endpoint)) {
        const long briefMs = kvr::envMillis("KALIX_SILENT_FILER_TIMEOUT", 2000);
        l.connectSeconds = std::min(l.connectSeconds, (briefMs + 999) / 1000);
        l.totalMs = std::min(l.totalMs, briefMs);
    }
    if (tHasDeadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
        if (left <= 0) return false;
        l.totalMs = std::min<long>(l.totalMs, static_cast<long>(left));
    }
    *out = l;
    return true;
}

// The request document, sent with the headers, and how often libcurl set out to send it.
struct Upload {
    const std::string *doc = nullptr;
    int attempts = 0;
};

// libcurl sends a request again on a new connection when a kept one ended without a word.
// The filer may have acted on it (a LUN mapped, an igroup made), so it is never sent twice:
// a second attempt within one transfer is refused and the caller gets the dropped
// connection, as on a connection of its own.
int onPrereq(void *userdata, char *, char *, int, int) {
    Upload *u = static_cast<Upload *>(userdata);
    return u->attempts++ == 0 ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

struct Body {
    std::string data;
    bool tooLarge = false;
};

size_t onData(char *ptr, size_t size, size_t nmemb, void *userdata) {
    Body *b = static_cast<Body *>(userdata);
    size_t n = size * nmemb;
    if (b->data.size() + n > CX_MAX_REPLY_BYTES) {
        b->tooLarge = true;
        return 0;  // aborts the transfer
    }
    try {
        b->data.append(ptr, n);
    } catch (...) {
        return 0;
    }
    return n;
}

std::string transportReason(CURLcode rc, const char *errbuf) {
    std::string what;
    switch (rc) {
        case CURLE_COULDNT_CONNECT: what = "connection refused"; break;
        case CURLE_COULDNT_RESOLVE_HOST: what = "host not found"; break;
        case CURLE_OPERATION_TIMEDOUT: what = "timed out"; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: what = "TLS failure"; break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: what = "connection dropped"; break;
        default: what = "transport failure"; break;
    }
    const char *detail = (errbuf != nullptr && errbuf[0] != '\0') ? errbuf : curl_easy_strerror(rc);
    return what + " (" + detail + ")";
}

bool setup(CURL *h, const cxServerInfo *c, const std::string &url, Upload *doc, Body *body,
           curl_slist *headers, char *errbuf, const Limits &limits) {
    bool https = c->transport == CX_HTTPS;
    bool verify = kvr::envOr("KALIX_TLS_VERIFY", "1") != "0";
    std::string ca = kvr::envOr("KALIX_TLS_CA_FILE", "");
    bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, https ? "https" : "http") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_NOPROXY, "*") == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_USERNAME, c->user.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PASSWORD, c->password.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
              // The document goes out with the headers in one write (a read callback would send it
              // after them, a second wake-up of the filer for every request).
              curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(doc->doc->size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDS, doc->doc->data()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onPrereq) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_PREREQDATA, doc) == CURLE_OK &&
              // A kept connection idle longer than this is closed rather than used: filers end idle
              // connections on their own, and one that ends as a request goes out costs that request.
              // The idle time is counted in whole seconds and only more than the setting retires a
              // connection, so 4 keeps reuse under 5 s, the shortest idle limit a server commonly has.
              curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, 4L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_WRITEDATA, body) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.silenceSeconds) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalMs) == CURLE_OK;
    if (ok && https) {
        ok = curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L) == CURLE_OK;
        if (ok && verify && !ca.empty()) ok = curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK;
    }
    return ok;
}

cxElement *invoke(cxServerInfo *c, const cxElement *request) {
    std::string addr = c->address();
    std::string reason;
    if (!kvr::globalInit(&reason)) return kvr::makeFailedResult(CX_ERR_TRANSPORT, addr + ": " + reason);

    std::string h = c->host;
    if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
    const std::string endpoint = std::string(c->transport == CX_HTTPS ? "https://" : "http://") + h + ":" +
                                 std::to_string(c->port);
    std::string url = endpoint + "/kalix/api";
    Limits limits{};
    if (!limitsFor(endpoint, &limits))
        return kvr::makeFailedResult(CX_ERR_TRANSPORT, addr + ": timed out (no time left to ask the filer)");
    std::unique_ptr<CURL, void (*)(CURL *)> handle(pool().take(endpoint), curl_easy_cleanup);
    if (!handle) return kvr::makeFailedResult(CX_ERR_TRANSPORT, addr + ": no transport handle");
    CURL *curl = handle.get();
    std::string docText = kvr::requestDocument(*request);
    Upload doc;
    doc.doc = &docText;
    Body body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    if (headers != nullptr) {
        curl_slist *more = curl_slist_append(headers, "Expect:");
        if (more != nullptr) headers = more;
    }
    if (headers == nullptr || !setup(curl, c, url, &doc, &body, headers, errbuf, limits)) {
        curl_slist_free_all(headers);
        curl_easy_reset(curl);
        pool().give(endpoint, handle.release());
        return kvr::makeFailedResult(CX_ERR_TRANSPORT, addr + ": unable to set up the request");
    }
    CURLcode rc = curl_easy_perform(curl);
    long httpStatus = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
    // The handle must not keep pointers into this call's buffers or the password; its
    // connection stays open for the next request.
    curl_easy_reset(curl);
    curl_slist_free_all(headers);
    pool().give(endpoint, handle.release());
    if (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_OK) noteOutcome(endpoint, rc == CURLE_OPERATION_TIMEDOUT);
    if (doc.attempts > 1 && rc == CURLE_ABORTED_BY_CALLBACK) {
        rc = CURLE_GOT_NOTHING;
        std::snprintf(errbuf, sizeof errbuf, "%s", "Empty reply from server");
    }

    if (body.tooLarge) {
        kvr::debug(addr + " " + request->name + ": reply too large");
        return kvr::makeFailedResult(CX_ERR_BAD_REPLY, addr + ": reply larger than " +
                                     std::to_string(CX_MAX_REPLY_BYTES) + " bytes");
    }
    if (rc != CURLE_OK) {
        std::string why = transportReason(rc, errbuf);
        kvr::debug(addr + " " + request->name + ": " + why);
        return kvr::makeFailedResult(CX_ERR_TRANSPORT, addr + ": " + why);
    }
    if (httpStatus == 401)
        return kvr::makeFailedResult(CX_ERR_LOGIN_REFUSED, addr + ": login refused (HTTP 401)");
    if (httpStatus != 200)
        return kvr::makeFailedResult(CX_ERR_HTTP_STATUS, addr + ": HTTP status " + std::to_string(httpStatus));

    std::string why;
    std::unique_ptr<cxElement> root = kvr::parseDocument(body.data, &why);
    if (!root) return kvr::makeFailedResult(CX_ERR_BAD_REPLY, addr + ": reply does not parse: " + why);
    cxElement *results = nullptr;
    if (root->name == "kalix") {
        for (auto &ch : root->children)
            if (ch->name == "results") {
                results = ch.get();
                break;
            }
    }
    const std::string *st = results != nullptr ? results->attr("status") : nullptr;
    if (st == nullptr || (*st != "passed" && *st != "failed"))
        return kvr::makeFailedResult(CX_ERR_BAD_REPLY, addr + ": reply has no results element with a status");
    for (auto &ch : root->children) {
        if (ch.get() == results) {
            ch.release();
            break;
        }
    }
    results->parent = nullptr;
    kvr::debug(addr + " " + request->name + ": " + *st);
    return results;
}

}  // namespace

extern "C" {

cxServerInfo *_createServerInfo(const char *host, const char *user, const char *password,
                                int device, int transport, unsigned int port, const char *, int) {
    if (host == nullptr || *host == '\0' || (transport != CX_HTTP && transport != CX_HTTPS) ||
        port == 0 || port > 65535)
        return nullptr;
    // Nothing that could change the URL may come from the host text.
    for (const char *p = host; *p; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch <= ' ' || ch == '/' || ch == '@' || ch == '?' || ch == '#' || ch == '\\' || ch >= 0x7f)
            return nullptr;
    }
    try {
        auto c = std::make_unique<cxServerInfo>();
        c->host = host;
        c->user = user != nullptr ? user : "";
        c->password = password != nullptr ? password : "";
        c->device = device;
        c->transport = transport;
        c->port = port;
        return c.release();
    } catch (...) {
        return nullptr;
    }
}

void setKALIXRequestDeadline(double seconds) {
    tDeadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    tHasDeadline = true;
}

void clearKALIXRequestDeadline(void) {
    tHasDeadline = false;
}

void destroyServerInfo(cxServerInfo *conn) {
    delete conn;
}

const char *getServerInfoHost(const cxServerInfo *conn) {
    return conn != nullptr ? conn->host.c_str() : nullptr;
}

unsigned int getServerInfoPort(const cxServerInfo *conn) {
    return conn != nullptr ? conn->port : 0;
}

cxElement *_invokeServerElement(cxServerInfo *conn, const cxElement *request, const char *, int) {
    if (request == nullptr) return nullptr;
    if (conn == nullptr) return kvr::makeFailedResult(CX_ERR_TRANSPORT, "(no connection): not connected");
    try {
        return invoke(conn, request);
    } catch (...) {
        return kvr::makeFailedResult(CX_ERR_TRANSPORT, conn->address() + ": insufficient memory");
    }
}

char *getErrorWithIP(const cxElement *result, const cxServerInfo *conn) {
    const char *reason = getResultErrorString(result);
    std::string r = reason != nullptr ? reason : "unknown error";
    if (conn == nullptr) return kvr::dupString(r);
    try {
        if (r.rfind(conn->host, 0) == 0) return kvr::dupString(r);
        return kvr::dupString(conn->address() + ": " + r);
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"
