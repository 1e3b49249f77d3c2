/*
 * Serves filer requests as XML over HTTP or HTTPS, with one accept thread per FilerServer and one
 * worker thread per connection. A worker sets up the socket and any TLS session, then loops: it
 * reads a request, checks target, method and login, applies an injected fault if one is due, and
 * otherwise dispatches the request and writes the reply. Callers run listen() before start().
 * Shutdown combines the shared StopSignal, which ends delays and loops, with a wake pipe for the
 * accept thread and socket shutdowns for blocked workers. The list of workers and the set of open
 * sockets are guarded by workersMutex_.
 */
#include "server.hpp"

#include "handlers.hpp"
#include "tls.hpp"
#include "xml.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

namespace filersim {

// The flag is set under the mutex so that a sleeper cannot miss the notification between testing
// the flag and starting to wait.
void StopSignal::raise() {
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    cv_.notify_all();
}

// Returns true when the full time passed and false when the stop was raised, before or during the
// wait. The predicate makes spurious wakeups go back to waiting.
bool StopSignal::sleepFor(long ms) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return raised_.load(); });
}

// Has to run before any server thread starts, because libxml2 wants its global state set up before
// it is used from several threads.
void initServerLibraries() {
    xmlInitParser();
    OPENSSL_init_ssl(0, nullptr);
}

namespace {

// A client connection, plain or TLS; the owner closes it.
class Connection {
public:
    Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
    ~Connection() {
        if (ssl_) SSL_free(ssl_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Some bytes, or 0 at end of stream or on error.
    size_t read(char* buf, size_t n) {
        // An error, a receive timeout and an orderly end all come back as 0, so callers treat a
        // silent client like one that has left.
        if (ssl_) {
            size_t got = 0;
            return SSL_read_ex(ssl_, buf, n, &got) == 1 ? got : 0;
        }
        while (true) {
            ssize_t r = ::recv(fd_, buf, n, 0);
            if (r < 0 && errno == EINTR) continue;
            return r > 0 ? static_cast<size_t>(r) : 0;
        }
    }

    // Loops because one send may take only part of the data. False means the connection is no
    // longer usable, and part of the data may already have gone out.
    bool writeAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            if (ssl_) {
                size_t n = 0;
                if (SSL_write_ex(ssl_, data.data() + done, data.size() - done, &n) != 1) return false;
                done += n;
            } else {
                // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
                // SIGPIPE.
                ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += static_cast<size_t>(n);
            }
        }
        return true;
    }

    // An orderly end after an answer; a dropped connection skips this.
    void finish() {
        // Sends the TLS close notice, then ends only the sending direction; the descriptor itself
        // stays open until the worker closes it.
        if (ssl_) SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
    }

private:
    int fd_;
    SSL* ssl_;
};

struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

std::string lower(std::string s) {
    // The unsigned char parameter matters: tolower is undefined for negative values, which plain
    // char can give for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

const char* statusText(int code) {
    switch (code) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// Content-Length is sent even for an empty body, because on a kept connection it is the client's
// only sign of where the answer ends. Each line in extraHeaders must bring its own CRLF.
std::string httpResponse(int code, const std::string& body, const std::string& extraHeaders = {}, bool keepOpen = false) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + statusText(code) + "\r\n";
    if (!body.empty()) out += "Content-Type: text/xml; charset=utf-8\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += extraHeaders;
    out += keepOpen ? "\r\n" : "Connection: close\r\n\r\n";
    out += body;
    return out;
}

// HTTP/1.1 keeps the connection unless the client says close; HTTP/1.0 only when it asks.
bool keepsOpen(const HttpRequest& req) {
    auto it = req.headers.find("connection");
    const std::string token = it == req.headers.end() ? std::string() : lower(it->second);
    if (req.version == "HTTP/1.1") return token.find("close") == std::string::npos;
    return token.find("keep-alive") != std::string::npos;
}

// Closed ends the connection without an answer. serveOne answers TooLarge with 413,
// HeadersTooLarge with 431, NoLength with 411 and Bad with 400.
enum class ReadOutcome { Ok, Closed, TooLarge, HeadersTooLarge, NoLength, Bad };

// buf carries what the client sent beyond the previous request on this connection.
ReadOutcome readRequest(Connection& conn, HttpRequest& req, size_t maxBody, std::string& buf) {
    constexpr size_t kMaxHeaders = 64 * 1024;
    char chunk[8192];
    size_t headerEnd;
    while ((headerEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so buf can pass the limit by one chunk at most: 65,536 + 8,192
        // = 73,728 bytes.
        if (buf.size() > kMaxHeaders) return ReadOutcome::HeadersTooLarge;
        size_t n = conn.read(chunk, sizeof chunk);
        if (n == 0) return ReadOutcome::Closed;
        buf.append(chunk, n);
    }
    std::string head = buf.substr(0, headerEnd);
    // What stays in buf is the start of the body, and perhaps further requests after it.
    buf.erase(0, headerEnd + 4);

    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    // For "POST /kalix/api HTTP/1.1" the spaces are at 4 and 15, which gives a target of 15 - 4 -
    // 1 = 10 characters.
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return ReadOutcome::Bad;
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = requestLine.substr(sp2 + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        // The last header line has no CRLF here, since the search for the blank line cut it off.
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos) return ReadOutcome::Bad;
        // Names are stored in lower case so that the lookups below match any spelling. A repeated
        // header keeps its last value.
        req.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }

    // Chunked bodies are not decoded. The 411 answer closes the connection, so the unread body is
    // never taken for a next request.
    if (req.headers.count("transfer-encoding")) return ReadOutcome::NoLength;
    size_t length = 0;
    if (auto it = req.headers.find("content-length"); it != req.headers.end()) {
        const std::string& v = it->second;
        // Twelve digits at most keep the value below 10^12, so stoull cannot overflow or throw.
        if (v.empty() || v.size() > 12 || v.find_first_not_of("0123456789") != std::string::npos) return ReadOutcome::Bad;
        length = std::stoull(v);
    } else if (req.method == "POST") {
        return ReadOutcome::NoLength;
    }
    // Checked before the body is read and before 100 Continue is sent, so an oversized body is
    // neither invited nor buffered.
    if (length > maxBody) return ReadOutcome::TooLarge;
    if (auto it = req.headers.find("expect"); it != req.headers.end() && lower(it->second) == "100-continue") {
        if (!conn.writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return ReadOutcome::Closed;
    }
    while (buf.size() < length) {
        // Asks only for the missing bytes: with a length of 100 and 30 already buffered, at most
        // 70. Bytes of a following request are thus not pulled in here.
        size_t n = conn.read(chunk, std::min(sizeof chunk, length - buf.size()));
        if (n == 0) return ReadOutcome::Closed;
        buf.append(chunk, n);
    }
    req.body.assign(buf, 0, length);
    buf.erase(0, length);
    return ReadOutcome::Ok;
}

// Collects six bits per character and emits a byte whenever eight are there. "TWE=" gives 12 bits,
// then "M" with 4 left, then 10 bits, then "a" with 2 left, which are dropped. Missing padding is
// accepted; a character outside the alphabet, or anything but "=" after the first "=", gives
// nullopt.
std::optional<std::string> base64Decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    size_t i = 0;
    for (; i < in.size() && in[i] != '='; ++i) {
        size_t d = alphabet.find(in[i]);
        if (d == std::string::npos) return std::nullopt;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xff);
        }
    }
    for (; i < in.size(); ++i) {
        if (in[i] != '=') return std::nullopt;
    }
    return out;
}

// Compares without stopping at the first difference, so timing tells nothing.
bool sameText(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // With different lengths a is compared to itself, which keeps the index in range; diff is
    // already 1, so the result stays false. The loop length follows a, the text from the client.
    const std::string& probe = a.size() == b.size() ? b : a;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ probe[i]);
    return diff == 0;
}

bool loginMatches(const HttpRequest& req, const FilerState& filer) {
    auto it = req.headers.find("authorization");
    if (it == req.headers.end()) return false;
    const std::string& v = it->second;
    // The six characters include the space after the scheme name, which may be in any case.
    if (v.size() < 6 || lower(v.substr(0, 6)) != "basic ") return false;
    auto decoded = base64Decode(trim(v.substr(6)));
    if (!decoded) return false;
    // Splits at the first colon, so a password may contain colons: "admin:a:b" is user "admin"
    // with password "a:b".
    size_t colon = decoded->find(':');
    if (colon == std::string::npos) return false;
    // Both comparisons run before the results are joined, so a wrong user name does not skip the
    // password check.
    const bool userOk = sameText(decoded->substr(0, colon), filer.user);
    const bool passwordOk = sameText(decoded->substr(colon + 1), filer.password);
    return userOk && passwordOk;
}

// The fault the world injects for a request name ("*" for every request), if any.
// A fault with "times" applies to that many requests only, then the requests run normally;
// a list of faults applies them in turn.
const Json* faultFor(FilerState& filer, const std::string& requestName) {
    auto it = filer.faults.find(requestName);
    // "*" is tried only when the name has no entry of its own; a used-up entry for the name does
    // not fall back to it.
    if (it == filer.faults.end()) it = filer.faults.find("*");
    if (it == filer.faults.end()) return nullptr;
    const bool list = it->is_array();
    const size_t n = list ? it->size() : 1;
    for (size_t i = 0; i < n; ++i) {
        const Json& fault = list ? (*it)[i] : *it;
        // A fault without "times" never runs out, so list entries after it are not reached. With
        // {times: 2} followed by such a fault, two requests get the first and all later ones the
        // second.
        if (!fault.contains("times")) return &fault;
        std::lock_guard lock(filer.mutex);
        // The count is kept per entry, as in "name#0" for the first item of a list. Uses of "*"
        // are counted together for all request names. The lock is needed because several workers
        // can serve the same filer.
        long& used = filer.faultUses[list ? it.key() + "#" + std::to_string(i) : it.key()];
        if (used < fault.value("times", 0L)) {
            ++used;
            return &fault;
        }
    }
    return nullptr;
}

// One request and its answer; false when the connection ends after it.
bool serveOne(FilerState& filer, const ServerOptions& options, StopSignal& stop, Connection& conn,
              std::string& pending) {
    // Stays false until a request has been read in full. After a failed read the position in the
    // stream is unknown, so those answers must close the connection. The lambda sees the value at
    // the time of each call.
    bool keep = false;
    auto answer = [&](int code, const std::string& body, const std::string& extra = {}) {
        if (!conn.writeAll(httpResponse(code, body, extra, keep))) return false;
        if (!keep) conn.finish();
        return keep;
    };
    auto log = [&](const std::string& what) {
        if (options.verbose) std::cerr << "filersim " << filer.id << ": " << what << std::endl;
    };

    HttpRequest req;
    switch (readRequest(conn, req, options.maxBody, pending)) {
        case ReadOutcome::Ok: break;
        case ReadOutcome::Closed: return false;
        case ReadOutcome::TooLarge: return answer(413, {});
        case ReadOutcome::HeadersTooLarge: return answer(431, {});
        case ReadOutcome::NoLength: return answer(411, {});
        case ReadOutcome::Bad: return answer(400, {});
    }
    keep = keepsOpen(req);
    // The match is exact, so a query string also gives 404. The body has already been consumed, so
    // the connection can be kept after this and the following refusals.
    if (req.target != "/kalix/api") return answer(404, {});
    if (req.method != "POST") return answer(405, {}, "Allow: POST\r\n");
    if (!loginMatches(req, filer)) {
        log("login refused");
        return answer(401, {}, "WWW-Authenticate: Basic realm=\"kalix\"\r\n");
    }
    std::string why;
    auto request = parseRequest(req.body, why);
    if (!request) {
        log("bad request: " + why);
        return answer(400, {});
    }

    // Looked up only after login and parsing, so refused requests do not use up a fault's "times".
    if (const Json* fault = faultFor(filer, request->name)) {
        const long delay = fault->value("delay_ms", 0L);
        // The delay comes first and combines with any other effect; a fault with only a delay goes
        // on to the normal dispatch. If the stop is raised meanwhile, the connection ends
        // unanswered.
        if (delay > 0 && !stop.sleepFor(delay)) return false;
        if (fault->value("drop", false)) {
            log(request->name + ": dropped");
            return false;  // the caller closes the socket without a word
        }
        if (fault->value("malformed", false)) {
            log(request->name + ": malformed reply");
            return answer(200, "this is not <xml");
        }
        if (fault->contains("errno")) {
            Result r = Result::failed(fault->value("errno", 0), fault->value("reason", std::string("Injected fault")));
            log(request->name + ": failed " + std::to_string(r.errnum) + " (injected)");
            return answer(200, writeReply(r));
        }
    }

    const std::filesystem::path* stateDir = options.stateDir ? &*options.stateDir : nullptr;
    Result r = dispatch(filer, *request, stateDir);
    log(request->name + (r.passed ? ": passed" : ": failed " + std::to_string(r.errnum)));
    // A failed result also goes out with status 200; HTTP error codes are kept for requests that
    // never reached dispatch.
    return answer(200, writeReply(r));
}

}  // namespace

FilerServer::FilerServer(FilerState& filer, const ServerOptions& options, StopSignal& stop)
    : filer_(filer), options_(options), stop_(stop) {}

// The threads must be joined before the descriptors they poll are closed.
FilerServer::~FilerServer() {
    stop();
    if (listenFd_ >= 0) ::close(listenFd_);
    for (int fd : wakeFds_) {
        if (fd >= 0) ::close(fd);
    }
}

void FilerServer::listen() {
    // Checked here so that serve() can count on a context for a TLS filer.
    if (filer_.tls && !options_.tls) throw std::runtime_error("filer " + filer_.id + ": TLS requested but no context");
    if (::pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // SO_REUSEADDR lets a restarted server bind its port while old connections are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never anything but loopback
    addr.sin_port = htons(static_cast<uint16_t>(filer_.port));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("filer " + filer_.id + ": cannot bind 127.0.0.1:" + std::to_string(filer_.port) +
                                 ": " + std::strerror(errno));
    }
    if (::listen(listenFd_, 64) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    // Reads the port back from the socket, since a configured port of 0 makes the kernel pick one.
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
}

void FilerServer::start() { acceptThread_ = std::thread([this] { acceptLoop(); }); }

// The accept thread is joined first, so no worker can be added afterwards. A second call, as from
// the destructor after main's own, finds nothing left to join.
void FilerServer::stop() {
    if (wakeFds_[1] >= 0) {
        char c = 'x';
        [[maybe_unused]] ssize_t n = ::write(wakeFds_[1], &c, 1);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    std::list<Worker> workers;
    {
        std::lock_guard lock(workersMutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);  // wakes their blocked reads
        // Splicing moves the list nodes without copying, so each thread's reference to its Worker
        // stays valid. The joins happen after the lock is released, because a worker needs the
        // same mutex to close its socket.
        workers.splice(workers.end(), workers_);
    }
    for (auto& w : workers) {
        if (w.thread.joinable()) w.thread.join();
    }
}

// Moves finished workers out under the lock and joins them outside it. Since done is the last
// thing a worker sets, the joins are short.
void FilerServer::reapFinished() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(workersMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (auto& w : finished) w.thread.join();
}

void FilerServer::acceptLoop() {
    while (!stop_.raised()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
        // The one-second timeout lets finished threads be reaped even when no client connects.
        int n = ::poll(fds, 2, 1000);
        if (n < 0 && errno != EINTR) break;
        // The byte in the wake pipe is never read, so the pipe stays readable and a wakeup sent
        // before this poll still counts.
        if (fds[1].revents) break;
        reapFinished();
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Held until w.thread is assigned. The new thread needs this mutex before it can set done,
        // so reapFinished() never sees a finished Worker whose thread is not yet stored.
        std::lock_guard lock(workersMutex_);
        openFds_.insert(fd);
        Worker& w = workers_.emplace_back();
        w.thread = std::thread([this, fd, &w] {
            // An exception leaving a thread function would end the whole process, so it is logged
            // and costs only this connection.
            try {
                serve(fd);
            } catch (const std::exception& e) {
                std::cerr << "filersim " << filer_.id << ": " << e.what() << std::endl;
            }
            {
                std::lock_guard inner(workersMutex_);
                // Erased and closed under one lock; otherwise stop() could shut down a descriptor
                // number that had been closed and reused.
                openFds_.erase(fd);
                ::close(fd);
            }
            w.done = true;
        });
    }
}

void FilerServer::serve(int fd) {
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500,000 µs. Set
    // before the TLS handshake, so a silent client cannot block that either.
    timeval tv{options_.ioTimeoutMs / 1000, (options_.ioTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    SSL* ssl = nullptr;
    if (filer_.tls) {
        ssl = SSL_new(options_.tls);
        // Returning early leaks no socket, since the worker lambda closes fd however serve() ends.
        if (!ssl) return;
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            // No Connection owns the session yet, so it is freed by hand here.
            SSL_free(ssl);
            return;
        }
    }
    Connection conn(fd, ssl);
    // Lives as long as the connection, because bytes read past one request are the start of the
    // next.
    std::string pending;
    // Answers on a kept connection until the client closes it, falls silent or a reply ends it.
    while (!stop_.raised() && serveOne(filer_, options_, stop_, conn, pending)) {
    }
    ERR_clear_error();
}

}  // namespace filersim
