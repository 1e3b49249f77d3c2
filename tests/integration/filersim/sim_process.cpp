/*
 * Sends XML management requests as HTTP POSTs through libcurl and hands back either the raw answer
 * or the parsed reply. A test builds an element with request and passes it to call, which
 * serialises it, sends it with post and parses the body. A test that needs the status, the headers
 * or the curl code uses post directly. Each post works on a handle of its own, so no connection or
 * login carries over to the next one.
 */
#include "sim_process.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace filersim::test {

namespace {

// libcurl may deliver the body or the headers in several pieces, so each piece is appended;
// returning any other count would abort the transfer.
size_t appendTo(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

}  // namespace

HttpAnswer post(const Target& target, const std::string& body, long timeoutMs) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    HttpAnswer answer;
    if (!curl) {
        answer.curlCode = CURLE_FAILED_INIT;
        return answer;
    }
    const std::string url = std::string(target.https ? "https" : "http") + "://" + target.host + ":" +
                            std::to_string(target.port) + "/kalix/api";
    std::unique_ptr<curl_slist, SlistFree> headers(
        curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8"));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // libcurl keeps only the pointer, so body has to stay alive until the transfer ends; the
    // explicit size on the next line lets it hold zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    if (!target.user.empty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(c, CURLOPT_USERNAME, target.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, target.password.c_str());
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Bypasses a proxy named in the environment, so that the request goes straight to the target
    // host.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!target.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, appendTo);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.headers);
    answer.curlCode = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_getinfo(c, CURLINFO_TOTAL_TIME, &answer.seconds);
    return answer;
}

std::optional<Element> call(const Target& target, const Element& req) {
    HttpAnswer a = post(target, writeRequest(req));
    // A transport failure and an HTTP error look alike to the caller: both give nullopt without
    // parsing.
    if (a.curlCode != CURLE_OK || a.status != 200) return std::nullopt;
    return parseReply(a.body);
}

Element request(const std::string& name, const std::vector<std::pair<std::string, std::string>>& inputs) {
    Element e{name, {}, {}};
    for (const auto& [k, v] : inputs) e.add(k, v);
    return e;
}

}  // namespace filersim::test
