// The management API client against in-test filers: transport, results, limits, TLS,
// elements, SNMP and the filer cache.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "fake_filer.h"

namespace fs = std::filesystem;
using kalixtest::failed;
using kalixtest::FakeFiler;
using kalixtest::passed;

namespace {

// Sends requests to filers running in the same process over loopback and checks the element trees
// that come back. Call covers the usual round trip: it makes a connection record, builds and
// invokes the request, and keeps the result for the status, number and reason accessors. Transport
// failures are expected as result elements too, so the same accessors serve both outcomes. Env
// changes environment settings for a scope, and a request deadline belongs to the thread, so both
// must be put back before the next test runs. The HTTPS tests add a temporary certificate and the
// SNMP tests a small MIB.
struct Reply {
    // Starts null, so a Reply that never received a result passes null to freeElement, a call the
    // ownership test below makes as well.
    cxElement *e = nullptr;
    ~Reply() { freeElement(e); }
};

// One request on a fresh connection to 127.0.0.1:port.
struct Call {
    cxServerInfo *conn;
    Reply out;
    // The default transport and password suit a plain FakeFiler, whose login is root and s3cret,
    // so a test passes a password only to have the login refused.
    Call(int port, const char *request, int transport = CX_HTTP, const char *pwd = "s3cret") {
        conn = createServerInfo("127.0.0.1", "root", pwd, CX_FILER, transport, static_cast<unsigned>(port));
        // A constructor cannot use ASSERT, which returns from the enclosing function, so the code
        // goes on after a null record. invokeServerElement then gets null, a case for which
        // NoConnectionOrBadArguments expects a failed result.
        EXPECT_NE(conn, nullptr);
        cxElement *req = createElement(request);
        out.e = invokeServerElement(conn, req);
        // The result is a tree of its own, so the request can go as soon as the call has returned.
        freeElement(req);
    }
    // This body runs before the members are destroyed, so the connection record goes first and the
    // result tree is freed after it.
    ~Call() { destroyServerInfo(conn); }
    // A result may have no reason, and building a std::string from a null pointer is undefined, so
    // null becomes an empty string.
    std::string reason() const { const char *r = getResultErrorString(out.e); return r ? r : ""; }
};

std::string addr(int port) { return "127.0.0.1:" + std::to_string(port); }

// Sets an environment variable for one scope and puts back the earlier value, or its absence, at
// the end. Several on the same name unwind in reverse order, each restoring what it found.
class Env {
public:
    Env(const char *name, const char *value) : name_(name) {
        const char *old = getenv(name);
        // Remembered apart from the text, because a variable set to an empty string must be
        // restored as empty and not removed.
        had_ = old != nullptr;
        // Copied before setenv, which may overwrite or release the storage that getenv pointed to.
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~Env() { if (had_) setenv(name_.c_str(), old_.c_str(), 1); else unsetenv(name_.c_str()); }
private:
    std::string name_, old_;
    bool had_ = false;
};

// Looks at one exchange from both ends: the handler works on the parsed request, lastBody gives
// the bytes as they were sent, and the reply is read through the accessors.
TEST(Client, RequestCarriesElementsAndReplyIsRead) {
    FakeFiler f;
    f.on("system-get-info", [](const cxElement *req) {
        const char *note = getStringElement(req, "note");
        return passed(std::string("<system-info><system-id>0042</system-id><system-name>f1</system-name>"
                                  "</system-info><echo>") + (note ? "ok" : "missing") + "</echo><count> 7 </count>");
    });
    cxServerInfo *conn = createServerInfo("127.0.0.1", "root", "s3cret", CX_FILER, CX_HTTP, f.port());
    ASSERT_NE(conn, nullptr);
    cxElement *req = createElement("system-get-info");
    ASSERT_NE(addStringElement(req, "note", "a<b & \"c\""), 0);
    ASSERT_NE(addIntElement(req, "maximum", -5), 0);
    ASSERT_NE(addBoolElement(req, "verbose", 1), 0);
    cxElement *out = invokeServerElement(conn, req);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(checkResultStatus(out), 1) << getResultErrorString(out);
    EXPECT_EQ(getResultErrorNum(out), 0);
    cxElement *info = getChildElement(out, "system-info");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(getStringElement(info, "system-id"), "0042");
    EXPECT_STREQ(getStringElement(out, "echo"), "ok");
    // The reply holds " 7 " with a blank on each side, so surrounding white space must not turn
    // the number into the default of -1.
    EXPECT_EQ(getIntElement(out, "count", -1), 7);
    std::string body = f.lastBody();
    EXPECT_NE(body.find("<kalix version=\"1.0\"><system-get-info>"), std::string::npos) << body;
    // In element text the less-than sign and the ampersand have to be escaped, while double quotes
    // may stand as they are.
    EXPECT_NE(body.find("<note>a&lt;b &amp; \"c\"</note>"), std::string::npos) << body;
    // Siblings keep the order in which they were added, with no white space between them, and the
    // boolean 1 is written as "true".
    EXPECT_NE(body.find("<maximum>-5</maximum><verbose>true</verbose>"), std::string::npos) << body;
    EXPECT_EQ(f.lastContentType(), "text/xml; charset=utf-8");
    freeElement(out);
    // The same connection serves the next request of the operation.
    out = invokeServerElement(conn, req);
    EXPECT_EQ(checkResultStatus(out), 1);
    EXPECT_EQ(f.requests("system-get-info"), 2);
    freeElement(out);
    // Two calls have used this request and neither consumed it, so it is still the caller's to
    // free.
    freeElement(req);
    destroyServerInfo(conn);
}

// No handler is registered, so FakeFiler gives its default answer, error 13005 with the request
// name in the reason.
TEST(Client, FilerErrorsPassThrough) {
    FakeFiler f;
    Call c(f.port(), "no-such-api");
    EXPECT_EQ(checkResultStatus(c.out.e), 0);
    EXPECT_EQ(getResultErrorNum(c.out.e), 13005);
    EXPECT_EQ(c.reason(), "Unable to find API: no-such-api");
    char *msg = getErrorWithIP(c.out.e, c.conn);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(std::string(msg), addr(f.port()) + ": Unable to find API: no-such-api");
    kvrfree(msg);
}

TEST(Client, TransportFailuresGiveFailedResultsNamingTheAddress) {
    // The silent server never answers, so this limit is what ends its row, after about a second.
    Env ct("KALIX_REQUEST_TIMEOUT", "1");
    FakeFiler login;
    FakeFiler http500;
    http500.status = 500;
    kalixtest::RawServer drop(kalixtest::RawServer::Drop);
    kalixtest::RawServer hang(kalixtest::RawServer::Hang);
    int dead = kalixtest::deadPort();
    struct Row { const char *what; int port; const char *pwd; int errnum; const char *says; };
    const Row rows[] = {
        {"wrong password", login.port(), "wrong", CX_ERR_LOGIN_REFUSED, "login refused"},
        {"empty password", login.port(), "", CX_ERR_LOGIN_REFUSED, "login refused"},
        {"stopped filer", dead, "s3cret", CX_ERR_TRANSPORT, "connection refused"},
        {"dropped connection", drop.port(), "s3cret", CX_ERR_TRANSPORT, "connection dropped"},
        {"silent filer", hang.port(), "s3cret", CX_ERR_TRANSPORT, "timed out"},
        {"HTTP 500", http500.port(), "s3cret", CX_ERR_HTTP_STATUS, "HTTP status 500"},
    };
    for (const auto &r : rows) {
        Call c(r.port, "system-get-info", CX_HTTP, r.pwd);
        ASSERT_NE(c.out.e, nullptr) << r.what;
        EXPECT_EQ(checkResultStatus(c.out.e), 0) << r.what;
        EXPECT_EQ(getResultErrorNum(c.out.e), r.errnum) << r.what;
        // With position 0, rfind can match only at the very start, so a result of 0 means that the
        // reason begins with the address.
        EXPECT_EQ(c.reason().rfind(addr(r.port) + ": ", 0), 0u) << r.what << ": " << c.reason();
        EXPECT_NE(c.reason().find(r.says), std::string::npos) << r.what << ": " << c.reason();
        char *msg = getErrorWithIP(c.out.e, c.conn);
        EXPECT_EQ(std::string(msg), c.reason()) << "the address is not repeated";
        kvrfree(msg);
    }
    // FakeFiler answers 401 before it parses or counts a request, so the two refused logins leave
    // the count at zero.
    EXPECT_EQ(login.requests("system-get-info"), 0);
}

// A filer that keeps its connections and counts them; on each connection (each on a thread of
// its own) it answers `answered` requests, then reads the next one and closes without a word.
class KeptConnections {
public:
    // The limit applies to each connection by itself. With 1, the first request is answered and
    // the second is read and counted before the connection closes; 1000 is more than any test here
    // sends, so nothing is dropped.
    explicit KeptConnections(int answered) : answered_(answered) {
        fd_ = kalixtest::listenOnLoopback(&port_);
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: stop accepting, join the accept thread so that no worker can be added,
    // wake the workers, join them, and close the listening socket last.
    ~KeptConnections() {
        stop_ = true;
        // Wakes the accept call that the other thread is blocked in; the flag is already set by
        // then, so a connection that slips in is turned away.
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        {
            // Held only while the sockets are shut down. Each worker takes the same lock to remove
            // its socket, so joining the workers with it held would deadlock.
            std::lock_guard<std::mutex> g(lock_);
            for (int c : open_) shutdown(c, SHUT_RDWR);   // the client's pool still holds them
        }
        for (auto &t : workers_) t.join();
        // Closed after the accept thread has ended, so the descriptor number cannot be reused
        // while accept might still be called on it.
        close(fd_);
    }
    int port() const { return port_; }
    int connections() const { return connections_; }
    int requests() const { return requests_; }

private:
    // One whole request from the connection; false when it ends first.
    static bool readRequest(int c, std::string &buf) {
        char chunk[4096];
        size_t end;
        // The buffer may already hold bytes left from the previous read, so it is searched before
        // anything more is read. The blank line marks the end of the headers.
        while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = read(c, chunk, sizeof chunk);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<size_t>(n));
        }
        // The 16 is the length of "Content-Length: ", and stoul stops at the carriage return after
        // the digits. A missing header gives npos, which is never below end, so the length becomes
        // 0; the same text inside the body lies past end and is ignored too.
        size_t at = buf.find("Content-Length: ");
        size_t length = at < end ? std::stoul(buf.substr(at + 16)) : 0;
        // A whole request is the headers, the four bytes of the blank line and the body. With end
        // at 100 and a length of 50, reading goes on until 154 bytes are there.
        while (buf.size() < end + 4 + length) {
            ssize_t n = read(c, chunk, sizeof chunk);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<size_t>(n));
        }
        // Removes just this request; bytes of a following one stay in the buffer for the next
        // call.
        buf.erase(0, end + 4 + length);
        return true;
    }
    void serve(int c) {
        std::string buf;
        for (int served = 0; readRequest(c, buf); ++served) {
            // Counted before the decision to drop, so requests() includes the one that gets no
            // answer.
            ++requests_;
            // served is the number already answered on this connection. With answered_ at 1 it is
            // 0 for the first request, which gets a reply, and 1 for the second, which ends the
            // loop.
            if (served == answered_) break;
            const std::string body = passed("<system-info><system-id>0042</system-id></system-info>");
            // HTTP/1.1 keeps a connection open unless told otherwise, and no Connection header is
            // sent. Content-Length is therefore what tells the client where the reply ends.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            if (write(c, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
        }
        // Removal and close happen under one lock. Otherwise the destructor could shut down a
        // descriptor number that had been closed here and given to another socket.
        std::lock_guard<std::mutex> g(lock_);
        open_.erase(c);
        close(c);
    }
    void run() {
        while (true) {
            int c = accept(fd_, nullptr, nullptr);
            // This is also how the loop normally ends, once the destructor has shut the listening
            // socket down.
            if (c < 0) return;
            std::lock_guard<std::mutex> g(lock_);
            // A connection accepted while the destructor is at work is closed uncounted and gets
            // no worker.
            if (stop_) {
                close(c);
                return;
            }
            ++connections_;
            open_.insert(c);
            // Started under the lock and after the insertion, so the worker's erase cannot come
            // before its socket is in the set.
            workers_.emplace_back([this, c] { serve(c); });
        }
    }
    int answered_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, requests_{0};
    // Guards open_ between the accept thread, the workers and the destructor. workers_ grows on
    // the accept thread alone, and the destructor walks it after joining that thread.
    std::mutex lock_;
    std::set<int> open_;
    std::vector<std::thread> workers_;
    std::thread thread_;
};

// Each Call destroys its record before the next one is made, so a single accepted connection shows
// that a kept connection outlives the record that opened it.
TEST(Client, OneKeptConnectionServesEveryRecordOfAFiler) {
    KeptConnections f(1000);
    for (int i = 0; i < 5; ++i) {
        Call c(f.port(), "system-get-info");   // a record of its own each time, as the getters make
        EXPECT_EQ(checkResultStatus(c.out.e), 1) << c.reason();
    }
    EXPECT_EQ(f.requests(), 5);
    EXPECT_EQ(f.connections(), 1);
}

// The filer may have acted on a request whose answer never came, so it is not sent again.
TEST(Client, ARequestIsNotSentAgainWhenAKeptConnectionDrops) {
    KeptConnections f(1);
    {
        Call first(f.port(), "system-get-info");
        EXPECT_EQ(checkResultStatus(first.out.e), 1) << first.reason();
    }
    {
        Call second(f.port(), "system-get-info");
        EXPECT_EQ(checkResultStatus(second.out.e), 0);
        EXPECT_EQ(getResultErrorNum(second.out.e), CX_ERR_TRANSPORT);
        EXPECT_EQ(second.reason(), addr(f.port()) + ": connection dropped (Empty reply from server)");
    }
    // One request was answered and one was read before the drop. A silent resend would have made
    // it three.
    EXPECT_EQ(f.requests(), 2);
    Call third(f.port(), "system-get-info");   // a new connection answers again
    EXPECT_EQ(checkResultStatus(third.out.e), 1) << third.reason();
    EXPECT_EQ(f.requests(), 3);
}

TEST(Client, ManyThreadsShareOneConnectionRecordAndKeepTheirConnections) {
    KeptConnections f(1000);
    cxServerInfo *conn = createServerInfo("127.0.0.1", "root", "s3cret", CX_FILER, CX_HTTP, f.port());
    ASSERT_NE(conn, nullptr);
    std::atomic<int> good{0};
    // Guards why, which keeps the last failure seen by any thread for the message of the check
    // after the join.
    std::mutex whyLock;
    std::string why;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                cxElement *req = createElement("system-get-info");
                cxElement *out = invokeServerElement(conn, req);
                if (checkResultStatus(out) == 1) {
                    ++good;
                } else {
                    std::lock_guard<std::mutex> g(whyLock);
                    why = getResultErrorString(out) ? getResultErrorString(out) : "?";
                }
                freeElement(out);
                freeElement(req);
            }
        });
    for (auto &t : threads) t.join();
    // The threads all use this one record, so it is destroyed after the last of them has been
    // joined.
    destroyServerInfo(conn);
    // 16 threads with 20 requests each make 320.
    EXPECT_EQ(good.load(), 320) << why;
    EXPECT_EQ(f.requests(), 320);
    EXPECT_LE(f.connections(), 16) << "a connection per thread at most";
}

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// duration.
double secondsOf(const std::function<void()> &f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(Client, AFilerThatTimedOutWaitsBrieflyUntilItAnswersAgain) {
    // The two limits are chosen around the handlers' delays: 2.6 s exceeds the 2 s request
    // timeout, 0.9 s lies between 0.4 s and 2 s, and an immediate answer fits within both.
    Env total("KALIX_REQUEST_TIMEOUT", "2");
    Env brief("KALIX_SILENT_FILER_TIMEOUT", "0.4");
    FakeFiler f;
    auto answerAfter = [](int ms) {
        return [ms](const cxElement *) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return passed("");
        };
    };
    f.on("stall", answerAfter(2600));
    f.on("slow", answerAfter(900));
    f.on("quick", answerAfter(0));
    // "slow" answers well within the request timeout, so it fails only while the filer is
    // remembered as silent.
    struct Step { const char *request; int passes; };
    // slow takes 0.9 s and passes under the 2 s limit; stall runs out of time and marks the filer
    // as silent; slow now fails under the 0.4 s limit; quick answers within it and lifts it; slow
    // passes again.
    const Step steps[] = {{"slow", 1}, {"stall", 0}, {"slow", 0}, {"quick", 1}, {"slow", 1}};
    for (const Step &s : steps) {
        // Neither outcome a step expects, so a step that set no status would fail.
        int status = -1;
        std::string reason;
        const double took = secondsOf([&] {
            Call c(f.port(), s.request);
            status = checkResultStatus(c.out.e);
            reason = c.reason();
        });
        EXPECT_EQ(status, s.passes) << s.request << ": " << reason;
        if (s.passes == 0) {
            EXPECT_NE(reason.find("timed out"), std::string::npos) << reason;
            // The bound lies between the 2 s timeout and the 2.6 s that stall takes to answer, so
            // a client that waited for the answer would be caught.
            EXPECT_LT(took, 2.5) << s.request;
        }
    }
}

TEST(Client, TheThreadsDeadlineBoundsItsRequests) {
    kalixtest::RawServer hang(kalixtest::RawServer::Hang);
    // Counts from this call and applies to the calling thread, so both Calls below share the one
    // deadline of 0.4 s.
    setKALIXRequestDeadline(0.4);
    std::string first, second;
    const double took = secondsOf([&] {
        Call c(hang.port(), "system-get-info");
        first = c.reason();
    });
    // Once the deadline has passed, a request fails without asking the filer.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double after = secondsOf([&] {
        Call c(hang.port(), "system-get-info");
        second = c.reason();
    });
    // Cleared before the checks. The test runner uses the same thread for the next test, whose
    // requests would otherwise fail at once on the expired deadline.
    clearKALIXRequestDeadline();
    // The lower bound shows that the client really waited for the answer until near the deadline
    // instead of giving up early.
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 1.0);
    EXPECT_NE(first.find("timed out"), std::string::npos) << first;
    // The server would stay silent for this request as well, so returning this fast means the
    // client did not wait for it.
    EXPECT_LT(after, 0.1);
    EXPECT_NE(second.find("no time left"), std::string::npos) << second;
}

TEST(Client, HostileRepliesAreRefused) {
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<d>";
    for (int i = 0; i < 2000; ++i) deep += "</d>";
    std::string moderatelyDeep;
    for (int i = 0; i < 100; ++i) moderatelyDeep += "<d>";
    for (int i = 0; i < 100; ++i) moderatelyDeep += "</d>";
    // The expansion is small on purpose: a is 10 characters, b is six of those or 60, and c is
    // seven of those or 420. The size limit is nowhere near, so the refusal has to come from the
    // entities themselves.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE kalix [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]><kalix><results status=\"passed\"><x>&c;</x></results></kalix>";
    // Resolving this entity would put the contents of a local file into the result.
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE kalix [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<kalix><results status=\"passed\"><x>&e;</x></results></kalix>";
    // The filler alone is as long as the limit, so the tags around it take the body past it.
    std::string huge = passed("<x>" + std::string(CX_MAX_REPLY_BYTES, 'a') + "</x>");
    struct Row { const char *what; std::string body; };
    const std::vector<Row> rows = {
        {"not XML", "this is not xml"},
        {"empty", ""},
        {"unclosed", "<kalix><results status=\"passed\"><a>1</a>"},
        {"no results", "<kalix><other/></kalix>"},
        {"results without status", "<kalix><results><a>1</a></results></kalix>"},
        {"wrong document element", "<results status=\"passed\"/>"},
        {"invalid UTF-8", passed("<name>\xff\xfe\xc3</name>")},
        {"deep nesting", passed(deep)},
        {"nesting over the library limit", passed(moderatelyDeep)},
        {"entity expansion", laughs},
        {"external entity", external},
        {"larger than the limit", huge},
    };
    FakeFiler f;
    size_t i = 0;
    // Captures the index by reference, so one handler serves all the rows. The index moves on only
    // between Calls, when no request is being answered.
    f.on("get", [&](const cxElement *) { return rows[i].body; });
    f.on("ok", [&](const cxElement *) { return passed("<a>1</a>"); });
    for (i = 0; i < rows.size(); ++i) {
        Call c(f.port(), "get");
        EXPECT_EQ(checkResultStatus(c.out.e), 0) << rows[i].what;
        // However a reply is malformed, the number is the same, and the reason is what tells the
        // cases apart.
        EXPECT_EQ(getResultErrorNum(c.out.e), CX_ERR_BAD_REPLY) << rows[i].what << ": " << c.reason();
        EXPECT_EQ(c.reason().rfind(addr(f.port()), 0), 0u) << c.reason();
        // The thread's parser is used again: a refused reply leaves nothing behind for the next.
        Call next(f.port(), "ok");
        ASSERT_EQ(checkResultStatus(next.out.e), 1) << "after " << rows[i].what << ": " << next.reason();
        EXPECT_STREQ(getStringElement(next.out.e, "a"), "1") << "after " << rows[i].what;
    }
}

TEST(Client, RepliesWithManyElementNamesReadOneAfterAnother) {
    // More names than one thread's parser keeps: it is replaced between replies.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "<n" + std::to_string(i) + ">" + std::to_string(i) + "</n" + std::to_string(i) + ">";
    FakeFiler f;
    f.on("many", [&](const cxElement *) { return passed(many); });
    // The same names come again in each round, so a parser made to replace a full one must read
    // them as well as the first did.
    for (int round = 0; round < 3; ++round) {
        Call c(f.port(), "many");
        ASSERT_EQ(checkResultStatus(c.out.e), 1) << c.reason();
        EXPECT_STREQ(getStringElement(c.out.e, "n0"), "0");
        EXPECT_STREQ(getStringElement(c.out.e, "n4999"), "4999");
    }
}

TEST(Client, LargeReplyWithinTheLimitIsRead) {
    FakeFiler f;
    std::string inner;
    const int rows = 100000;                           // about 10 MB
    std::string pad(80, 'v');
    // A row with a five-digit number is 129 bytes long, so the whole body comes to nearly 13
    // million bytes, above the size asserted below.
    for (int i = 0; i < rows; ++i) inner += "<disk-info><name>d" + std::to_string(i) + "</name><v>" + pad + "</v></disk-info>";
    std::string body = passed("<disks>" + inner + "</disks>");
    ASSERT_GT(body.size(), 10u * 1000 * 1000);
    f.on("disk-list-info", [&](const cxElement *) { return body; });
    Call c(f.port(), "disk-list-info");
    ASSERT_EQ(checkResultStatus(c.out.e), 1) << c.reason();
    cxIterator *it = createIterator(getChildElement(c.out.e, "disks"));
    int n = 0;
    // n advances only after an element has been returned, so it ends as the number of elements
    // seen.
    for (cxElement *e; (e = getNextElement(it)) != nullptr; ++n) {
        // Checking the name of the last row also shows that the rows arrive in document order and
        // that none was lost before it.
        if (n == rows - 1) {
            EXPECT_STREQ(getStringElement(e, "name"), ("d" + std::to_string(n)).c_str());
        }
    }
    releaseIterator(it);
    EXPECT_EQ(n, rows);
}

TEST(Client, NoConnectionOrBadArguments) {
    cxElement *req = createElement("system-get-info");
    // Without a connection there is still a result element to read and free, so callers need no
    // separate path for null.
    cxElement *out = invokeServerElement(nullptr, req);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(checkResultStatus(out), 0);
    EXPECT_NE(getResultErrorNum(out), 0);
    freeElement(out);
    freeElement(req);
    EXPECT_EQ(createServerInfo(nullptr, "u", "p", CX_FILER, CX_HTTP, 80), nullptr);
    EXPECT_EQ(createServerInfo("", "u", "p", CX_FILER, CX_HTTP, 80), nullptr);
    EXPECT_EQ(createServerInfo("h", "u", "p", CX_FILER, 7, 80), nullptr);
    // A slash, question mark or at sign would change which part of a URL is taken as the host, so
    // such text is refused when the record is made and not when it is used.
    EXPECT_EQ(createServerInfo("evil.com/x?", "u", "p", CX_FILER, CX_HTTP, 80), nullptr);
    EXPECT_EQ(createServerInfo("user@host", "u", "p", CX_FILER, CX_HTTP, 80), nullptr);
    EXPECT_EQ(createServerInfo("h", "u", "p", CX_FILER, CX_HTTP, 0), nullptr);
    // A null result counts as failed and has no reason text, which is why Call::reason tests the
    // pointer.
    EXPECT_EQ(checkResultStatus(nullptr), 0);
    EXPECT_EQ(getResultErrorString(nullptr), nullptr);
}

// ---- HTTPS ------------------------------------------------------------------------------

class Https : public ::testing::Test {
protected:
    // Makes the directory, certificate and key once for the whole suite; TearDownTestSuite removes
    // them after the last test.
    static void SetUpTestSuite() {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/kalix-tls-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        makeCertificate(dir_ + "/cert.pem", dir_ + "/key.pem");
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // A self-signed certificate for 127.0.0.1 and localhost.
    static void makeCertificate(const std::string &certPath, const std::string &keyPath) {
        EVP_PKEY *key = EVP_EC_gen("P-256");
        ASSERT_NE(key, nullptr);
        X509 *x = X509_new();
        // The version field counts from zero, so 2 means version 3, the one that allows the
        // extensions added below.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // The validity runs from one minute before now to one hour after, so the certificate is
        // already valid when the test starts and needs no renewal in the sources.
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key);
        X509_NAME *name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("kalix test"), -1, -1, 0);
        // Issuer and subject are the same name, and the certificate is signed below with its own
        // key, which makes it self-signed.
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        // The tests connect to an address, and an address is matched against the IP entries here,
        // not against the common name.
        const char *exts[][2] = {{"subjectAltName", "IP:127.0.0.1,DNS:localhost"},
                                 {"basicConstraints", "critical,CA:TRUE"}};
        for (auto &e : exts) {
            X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
            ASSERT_NE(ext, nullptr);
            X509_add_ext(x, ext, -1);
            // X509_add_ext stores a copy, so this one has to be freed on each pass.
            X509_EXTENSION_free(ext);
        }
        // Signed after all the fields and extensions are in place, since a later change would make
        // the signature invalid.
        ASSERT_GT(X509_sign(x, key, EVP_sha256()), 0);
        FILE *c = fopen(certPath.c_str(), "w");
        PEM_write_X509(c, x);
        fclose(c);
        FILE *k = fopen(keyPath.c_str(), "w");
        // With no cipher given the key is written unencrypted, so the server can load it without a
        // passphrase.
        PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        fclose(k);
        // The certificate holds its own reference to the public key, so both objects are freed.
        X509_free(x);
        EVP_PKEY_free(key);
    }
    static std::string dir_;
};
std::string Https::dir_;

TEST_F(Https, CertificateIsVerifiedUnlessTurnedOff) {
    FakeFiler f(dir_ + "/cert.pem", dir_ + "/key.pem");
    f.on("system-get-info", [](const cxElement *) { return passed("<system-info><system-id>7</system-id></system-info>"); });
    std::string ca = dir_ + "/cert.pem";
    struct Row { const char *what; const char *caFile; const char *verify; bool passes; };
    // A null in the second or third column leaves that variable as the environment has it. The
    // certificate is its own CA, so naming it as the CA file is enough to pass, and among the
    // verify values tried just "0" turns the check off.
    const Row rows[] = {{"trusted through the CA file", ca.c_str(), nullptr, true},
                        {"unknown to the system store", nullptr, nullptr, false},
                        {"verification explicitly off", nullptr, "0", true},
                        {"any other verify value keeps it on", nullptr, "no", false}};
    for (const auto &r : rows) {
        // Made afresh for each row, so both variables are restored before the next row begins.
        std::unique_ptr<Env> caEnv, verifyEnv;
        if (r.caFile) caEnv = std::make_unique<Env>("KALIX_TLS_CA_FILE", r.caFile);
        if (r.verify) verifyEnv = std::make_unique<Env>("KALIX_TLS_VERIFY", r.verify);
        Call c(f.port(), "system-get-info", CX_HTTPS);
        EXPECT_EQ(checkResultStatus(c.out.e) == 1, r.passes) << r.what << ": " << c.reason();
        if (!r.passes) {
            EXPECT_EQ(getResultErrorNum(c.out.e), CX_ERR_TRANSPORT) << r.what;
            EXPECT_NE(c.reason().find("TLS failure"), std::string::npos) << c.reason();
            EXPECT_EQ(c.reason().rfind(addr(f.port()), 0), 0u);
        }
    }
    // Plain HTTP to the TLS port does not pass either.
    Call plain(f.port(), "system-get-info", CX_HTTP);
    EXPECT_EQ(checkResultStatus(plain.out.e), 0);
}

// ---- elements ---------------------------------------------------------------------------

TEST(Elements, IntegersReadWithDefaults) {
    cxElement *e = getElemFromRawXMLInput(
        "<kalix><r><a>12</a><b>-3</b><c>x</c><d></d><e>2147483648</e><f>-2147483648</f><g>4 2</g></r></kalix>");
    ASSERT_NE(e, nullptr);
    // The kalix element is a wrapper: what comes back is the single element inside it.
    EXPECT_STREQ(getElementName(e), "r");
    struct Row { const char *name; int def; int want; };
    // 2147483648 is one more than an int holds and gives the default, while -2147483648 just fits.
    // Empty text, letters and "4 2" give the default as well, and the two rows for a missing name
    // show that the default is the caller's.
    const Row rows[] = {{"a", 0, 12}, {"b", 0, -3}, {"c", -1, -1}, {"d", 3, 3}, {"e", 1, 1},
                        {"f", 0, INT32_MIN}, {"g", -1, -1}, {"missing", -1, -1}, {"missing", 0, 0}};
    for (const auto &r : rows) EXPECT_EQ(getIntElement(e, r.name, r.def), r.want) << r.name;
    // An element that is present but empty gives an empty string, whereas a missing one gives
    // null.
    EXPECT_STREQ(getStringElement(e, "d"), "");
    EXPECT_EQ(getStringElement(e, "missing"), nullptr);
    EXPECT_EQ(getChildElement(e, "missing"), nullptr);
    freeElement(e);
}

TEST(Elements, TreeOwnershipAndSerialisation) {
    cxElement *req = createElement("igroup-add");
    cxElement *list = createElement("initiators");
    ASSERT_NE(addStringElement(list, "initiator", "iqn.1:a"), 0);
    ASSERT_NE(addStringElement(list, "initiator", "iqn.1:b"), 0);
    // On success req takes over list and frees it together with itself.
    ASSERT_NE(addChildElement(req, list), 0);
    EXPECT_EQ(addChildElement(req, list), 0);           // already has a parent
    // The refused calls below leave ownership with the caller, which is why this element is freed
    // separately at the end.
    cxElement *other = createElement("other");
    // list is already below req, so this would make req its own descendant.
    EXPECT_EQ(addChildElement(list, req), 0);           // no cycles
    EXPECT_EQ(addChildElement(nullptr, other), 0);
    ASSERT_NE(addStringElement(req, "force", "true"), 0);
    // A blank in the name, a control character in the value and a null value are each refused. The
    // text compared below shows that none of them left a partial element behind.
    EXPECT_EQ(addStringElement(req, "bad name", "x"), 0);
    EXPECT_EQ(addStringElement(req, "ctl", "a\x01z"), 0);
    EXPECT_EQ(addStringElement(req, "none", nullptr), 0);
    EXPECT_EQ(createElement("1abc"), nullptr);
    EXPECT_EQ(createElement(""), nullptr);
    freeElement(list);                                   // owned by req: not freed here

    char *xml = getElementAsString(req);
    ASSERT_NE(xml, nullptr);
    EXPECT_STREQ(xml, "<igroup-add><initiators><initiator>iqn.1:a</initiator><initiator>iqn.1:b</initiator>"
                      "</initiators><force>true</force></igroup-add>");
    // This text has no kalix wrapper, and its outermost element is then taken as the request.
    cxElement *back = getElemFromRawXMLInput(xml);       // round trip through the parser
    ASSERT_NE(back, nullptr);
    cxIterator *it = createIterator(getChildElement(back, "initiators"));
    std::vector<std::string> names;
    for (cxElement *c; (c = getNextElement(it)) != nullptr;) names.emplace_back(getElementText(c));
    // An iterator that has reached its end keeps giving null when it is asked again.
    EXPECT_EQ(getNextElement(it), nullptr);
    releaseIterator(it);
    EXPECT_EQ(names, (std::vector<std::string>{"iqn.1:a", "iqn.1:b"}));
    kvrfree(xml);
    freeElement(back);
    freeElement(req);
    freeElement(other);
    EXPECT_EQ(getElemFromRawXMLInput("<kalix><a/><b/></kalix>"), nullptr);  // one request only
    EXPECT_EQ(getElemFromRawXMLInput("<a>"), nullptr);
    EXPECT_EQ(getElemFromRawXMLInput(nullptr), nullptr);
    releaseIterator(nullptr);
    freeElement(nullptr);
}

TEST(Elements, FailedResultSerialisesItsAttributes) {
    FakeFiler f;
    // failed() inserts the reason into an attribute as it is, so the handler has to supply it
    // already escaped.
    f.on("x", [](const cxElement *) { return failed(13003, "Missing input: &lt;name&gt;"); });
    Call c(f.port(), "x");
    char *xml = getElementAsString(c.out.e);
    ASSERT_NE(xml, nullptr);
    // The entities are decoded on reading, so the reason in memory is "Missing input: <name>", and
    // serialising it escapes the text again.
    EXPECT_STREQ(xml, "<results status=\"failed\" errno=\"13003\" reason=\"Missing input: &lt;name&gt;\"/>");
    EXPECT_EQ(c.reason(), "Missing input: <name>");
    kvrfree(xml);
}

// ---- SNMP -------------------------------------------------------------------------------

// A small MIB in OID order, answered as the filer answers snmp-get and snmp-get-next.
class Snmp : public ::testing::Test {
protected:
    void SetUp() override {
        f_.on("snmp-get", [this](const cxElement *req) {
            std::string oid = norm(getStringElement(req, "object-id"));
            auto it = mib_.find(key(oid));
            if (it == mib_.end()) return failed(13001, "No such object: " + oid);
            return passed("<value>" + it->second + "</value>");
        });
        f_.on("snmp-get-next", [this](const cxElement *req) {
            // The fixed answer lies inside the column being walked and ignores the OID asked for,
            // so a second request gets the same OID once more.
            if (stuck_) return passed("<next-object-id>.1.3.6.1.2.1.4.20.1.1.1</next-object-id><value>x</value>");
            // upper_bound finds the first key strictly greater, which is what a get-next needs,
            // and the OID asked for need not exist. A request for ...2.2.1.2 finds ...2.2.1.2.1,
            // and that one finds ...2.2.1.2.2.
            auto it = mib_.upper_bound(key(norm(getStringElement(req, "object-id"))));
            if (it == mib_.end()) return failed(13002, "End of MIB");
            std::string o;
            for (unsigned long a : it->first) o += "." + std::to_string(a);
            return passed("<next-object-id>" + o + "</next-object-id><value>" + it->second + "</value>");
        });
        conn_ = createServerInfo("127.0.0.1", "root", "s3cret", CX_FILER, CX_HTTP, f_.port());
        const std::string isc = ".1.3.6.1.3.9999.1";
        add(".1.3.6.1.2.1.4.20.1.1.10.0.0.5", "10.0.0.5");
        add(".1.3.6.1.2.1.4.20.1.1.127.0.0.1", "127.0.0.1");
        add(".1.3.6.1.2.1.4.20.1.1.192.168.1.9", "192.168.1.9");
        add(".1.3.6.1.2.1.4.20.1.3.10.0.0.5", "255.0.0.0");
        add(".1.3.6.1.2.1.2.2.1.2.1", "e0a");
        add(".1.3.6.1.2.1.2.2.1.2.2", "e0b");
        add(".1.3.6.1.4.1.789.1.2.2.15.0", "3");
        add(".1.3.6.1.4.1.789.1.2.2.16.0", "18446744073709551615");
        add(".1.3.6.1.4.1.789.1.2.2.17.0", "-1");
        // Gives three portals and three target portals, whose rows are numbered from 1 without a
        // break.
        for (int p = 1; p <= 3; ++p) {
            add(isc + ".3.1.1.5.1." + std::to_string(p), "10.0.0." + std::to_string(p));
            add(isc + ".4.1.1.2.1." + std::to_string(p), std::to_string(1000 + p));
        }
        add(isc + ".4.1.1.2.1.5", "1005");               // a gap: not counted
        add(isc + ".6.1.1.6.1.1", "1");
        // Session s gets s + 1 connections, so session 1 has two and session 2 has three. The
        // different numbers show that the count follows the session asked for.
        for (int s = 1; s <= 2; ++s) {
            add(isc + ".11.1.1.6.1.1." + std::to_string(s), std::to_string(s));
            for (int c = 1; c <= s + 1; ++c)
                add(isc + ".12.1.1.2.1.1." + std::to_string(s) + "." + std::to_string(c), std::to_string(c));
        }
    }
    void TearDown() override { destroyServerInfo(conn_); }

    // Adds the leading dot when it is missing, because key() skips the first character; null
    // becomes an empty string.
    static std::string norm(const char *o) { return o == nullptr ? "" : (o[0] == '.' ? o : std::string(".") + o); }
    // Splits the OID into numbers, so ".1.3.10" becomes 1, 3, 10 and an empty string gives an
    // empty key. Each arc has to be numeric, since stoul throws on anything else.
    static std::vector<unsigned long> key(const std::string &o) {
        std::vector<unsigned long> k;
        for (size_t i = 1; i < o.size();) {
            size_t e = o.find('.', i);
            k.push_back(std::stoul(o.substr(i, e - i)));
            if (e == std::string::npos) break;
            i = e + 1;
        }
        return k;
    }
    void add(const std::string &oid, const std::string &v) { mib_[key(oid)] = v; }

    FakeFiler f_;
    // Vectors of numbers compare arc by arc, which is OID order: 2 comes before 10, whereas as
    // text "10" would come before "2".
    std::map<std::vector<unsigned long>, std::string> mib_;
    cxServerInfo *conn_ = nullptr;
    bool stuck_ = false;
};

TEST_F(Snmp, GetsByFullOidAndIndexes) {
    char *v = nullptr;
    ASSERT_EQ(getObjectID(conn_, ".1.3.6.1.2.1.4.20.1.3.10.0.0.5", &v), 1);
    EXPECT_STREQ(v, "255.0.0.0");
    kvrfree(v);
    ASSERT_EQ(getObjectID(conn_, "1.3.6.1.2.1.4.20.1.3.10.0.0.5", &v), 1);   // no leading dot
    kvrfree(v);
    EXPECT_EQ(getObjectID(conn_, ".1.3.6.1.2.1.99", &v), 0);
    // v still held the pointer freed above, so this shows that a failed get sets the output to
    // null and leaves nothing to free.
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(getObjectID(conn_, ".1.3.x", &v), 0);
    ASSERT_EQ(getObjectID1(conn_, ".1.3.6.1.2.1.2.2.1.2", 2, &v), 1);
    EXPECT_STREQ(v, "e0b");
    kvrfree(v);
    EXPECT_EQ(getObjectID1(conn_, ".1.3.6.1.2.1.2.2.1.2", 1, nullptr), 1);   // presence only
    EXPECT_EQ(getObjectID1(conn_, ".1.3.6.1.2.1.2.2.1.2", 3, nullptr), 0);
    // The two indexes are appended in order, here session 2 and connection 3, whose stored value
    // is "3".
    ASSERT_EQ(getObjectID2(conn_, ".1.3.6.1.3.9999.1.12.1.1.2.1.1", 2, 3, &v), 1);
    EXPECT_STREQ(v, "3");
    kvrfree(v);
    char *oid = createCompoundOID(".1.3.6.1.2.1.4.20.1.3", "10.0.0.5");
    ASSERT_NE(oid, nullptr);
    EXPECT_STREQ(oid, ".1.3.6.1.2.1.4.20.1.3.10.0.0.5");
    kvrfree(oid);
    // The address must be four decimal numbers from 0 to 255, so a short one, one with 256, an
    // IPv6 one, letters and an empty string are all refused.
    for (const char *bad : {"10.0.0", "10.0.0.256", "::1", "a.b.c.d", ""})
        EXPECT_EQ(createCompoundOID(".1.3", bad), nullptr) << bad;
    EXPECT_EQ(createCompoundOID(nullptr, "10.0.0.1"), nullptr);
}

TEST_F(Snmp, WalkStaysInsideTheColumn) {
    struct Row { const char *root; std::vector<std::string> want; };
    const Row rows[] = {
        {".1.3.6.1.2.1.4.20.1.1", {"10.0.0.5", "127.0.0.1", "192.168.1.9"}},
        {"1.3.6.1.2.1.4.20.1.3", {"255.0.0.0"}},
        {".1.3.6.1.2.1.2.2.1.2", {"e0a", "e0b"}},
        {".1.3.6.1.2.1.4.20.1.1.1", {}},                  // prefix of an OID text, not of its arcs
        {".1.3.6.1.3.9999.1.12.1.1.2.1.1.2", {"1", "2", "3"}},
        {".1.3.6.1.9", {}},                               // past the end of the MIB
    };
    for (const auto &r : rows) {
        KVRList *l = KVRList_new();
        KALIXStatus s = KALIX_STATUS_INIT;
        // A column without values is a success with an empty list, so the rows that want nothing
        // still expect 1 here.
        ASSERT_EQ(getNextObjectIDValues(&s, conn_, r.root, l), 1) << r.root << ": " << (s.mErrString ? s.mErrString : "");
        std::vector<std::string> got;
        for (KVRListIter *p = KVRList_getFirst(l); p; p = KVRList_getNext(l, p))
            got.emplace_back(static_cast<char *>(KVRList_getElement(p)));
        EXPECT_EQ(got, r.want) << r.root;
        // The list owns its strings. They were copied into got before this, and kvrfree releases
        // each of them.
        KVRList_free(l, kvrfree);
    }
}

TEST_F(Snmp, WalkFailuresAreReported) {
    KVRList *l = KVRList_new();
    KALIXStatus s = KALIX_STATUS_INIT;
    stuck_ = true;                                       // a filer that answers the same OID again
    EXPECT_EQ(getNextObjectIDValues(&s, conn_, ".1.3.6.1.2.1.4.20.1.1", l), 0);
    EXPECT_NE(checkStatus(&s), 0);
    EXPECT_NE(std::string(s.mErrString).find("does not advance"), std::string::npos);
    // Releases the message and prepares the status for the second walk below.
    clearKALIXStatus(&s);
    KVRList_free(l, kvrfree);

    cxServerInfo *dead = createServerInfo("127.0.0.1", "root", "s3cret", CX_FILER, CX_HTTP, kalixtest::deadPort());
    l = KVRList_new();
    EXPECT_EQ(getNextObjectIDValues(&s, dead, ".1.3.6.1.2.1.4.20.1.1", l), 0);
    ASSERT_NE(s.mErrString, nullptr);
    EXPECT_EQ(std::string(s.mErrString).rfind("127.0.0.1:", 0), 0u) << s.mErrString;
    // A walk that fails on its first request adds nothing to the list.
    EXPECT_EQ(KVRList_getLength(l), 0);
    clearKALIXStatus(&s);
    KVRList_free(l, kvrfree);
    destroyServerInfo(dead);
}

TEST_F(Snmp, Uint64AndCounts) {
    uint64_t v = 0;
    ASSERT_EQ(getUINT64ByOID(conn_, ".1.3.6.1.4.1.789.1.2.2.15.0", &v), 1);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(getUINT64ByOID(conn_, ".1.3.6.1.4.1.789.1.2.2.16.0", &v), 1);
    EXPECT_EQ(v, UINT64_MAX);
    EXPECT_EQ(getUINT64ByOID(conn_, ".1.3.6.1.4.1.789.1.2.2.17.0", &v), 0);   // "-1" is no u64
    EXPECT_EQ(getUINT64ByOID(conn_, ".1.3.6.1.4.1.789.9", &v), 0);
    EXPECT_EQ(getUINT64ByOID(conn_, ".1.3.6.1.4.1.789.1.2.2.15.0", nullptr), 0);

    EXPECT_EQ(getNumPortals(conn_), 3);
    EXPECT_EQ(getNumTargetPortals(conn_), 3);            // stops at the gap before row 5
    EXPECT_EQ(getNumNodes(conn_), 1);
    EXPECT_EQ(getNumSessions(conn_), 2);
    EXPECT_EQ(getNumConnectionsPerSession(conn_, 1), 2);
    EXPECT_EQ(getNumConnectionsPerSession(conn_, 2), 3);
    // There is no session 3, and a missing row counts as no connections, not as an error.
    EXPECT_EQ(getNumConnectionsPerSession(conn_, 3), 0);
    EXPECT_EQ(getNumSessions(nullptr), 0);
}

TEST(SnmpSettings, EnterpriseArc) {
    // Removes any value set outside the test, so the built-in default is what shows.
    unsetenv("KALIX_ENTERPRISE_OID");
    const char *def = getEnterpriseOID();
    EXPECT_STREQ(def, ".1.3.6.1.4.1.789");
    {
        Env e("KALIX_ENTERPRISE_OID", "1.3.6.1.4.1.4242");
        EXPECT_STREQ(getEnterpriseOID(), ".1.3.6.1.4.1.4242");
        // Hides the valid value set just above. Text that is not an OID falls back to the default,
        // not to the previous setting.
        Env bad("KALIX_ENTERPRISE_OID", "not an oid");
        EXPECT_STREQ(getEnterpriseOID(), ".1.3.6.1.4.1.789");
    }
    EXPECT_STREQ(def, ".1.3.6.1.4.1.789");               // earlier pointers stay valid
}

// ---- filer cache ------------------------------------------------------------------------

TEST(FilerCache, EntriesFillOnDemandAndDropOnDelete) {
    // The FilerCache functions take no cache argument, so the tests share one; each uses filer
    // names of its own and deletes its entries at the end.
    FakeFiler f;
    f.on("iscsi-node-get-name", [](const cxElement *) {
        return passed("<node-name>iqn.1992-08.com.kalix:sn.42</node-name>");
    });
    Filer *filer = newFiler("cache-1", "127.0.0.1", "root", "s3cret", CX_HTTP, static_cast<unsigned>(f.port()), CX_FILER);
    KALIXStatus s = KALIX_STATUS_INIT;
    // Makes the entry if there is none, fetches the node name from the filer and keeps the entry
    // locked until it is released.
    FilerCacheEntry *e = FilerCache_lockEntry(filer, &s);
    ASSERT_NE(e, nullptr) << (s.mErrString ? s.mErrString : "");
    EXPECT_STREQ(e->mFilerDevices.mISCSINodeName, "iqn.1992-08.com.kalix:sn.42");
    FilerSpecificData *d = FilerCache_getFilerSpecificData(e);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mFileSystemStatus, 5);
    // The refused attempt gives null and an error and leaves the first lock in place, so one
    // release is enough.
    EXPECT_EQ(FilerCache_lockEntry(filer, &s), nullptr);   // no second lock on one thread
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    FilerCache_releaseEntry(filer);
    e = FilerCache_lockEntry(filer, &s);                    // filled once
    ASSERT_NE(e, nullptr);
    FilerCache_releaseEntry(filer);
    // The second lock found the node name stored and did not ask the filer again.
    EXPECT_EQ(f.requests("iscsi-node-get-name"), 1);

    EXPECT_EQ(FilerCache_deleteEntry(filer), 1);
    // A second delete finds nothing and returns 0, which shows that the first one really removed
    // the entry.
    EXPECT_EQ(FilerCache_deleteEntry(filer), 0);
    e = FilerCache_lockEntry(filer, &s);                    // made anew
    ASSERT_NE(e, nullptr);
    FilerCache_releaseEntry(filer);
    EXPECT_EQ(f.requests("iscsi-node-get-name"), 2);
    EXPECT_EQ(FilerCache_deleteVolume(filer, "vol0", &s), 1);
    FilerCache_deleteEntry(filer);
    freeFiler(filer);
}

TEST(FilerCache, FilerWithoutIscsiOrUnreachable) {
    FakeFiler f;  // answers iscsi-node-get-name with "Unable to find API"
    Filer *noIscsi = newFiler("cache-2", "127.0.0.1", "root", "s3cret", CX_HTTP, static_cast<unsigned>(f.port()), CX_FILER);
    Filer *dead = newFiler("cache-3", "127.0.0.1", "root", "s3cret", CX_HTTP,
                           static_cast<unsigned>(kalixtest::deadPort()), CX_FILER);
    KALIXStatus s = KALIX_STATUS_INIT;
    // With 1 as the second argument the filer has to be reachable, and an answer that the API is
    // unknown still counts as reached.
    EXPECT_EQ(FilerCache_addEntry(noIscsi, 1, &s), 1);      // reached: no iSCSI is no failure
    FilerCacheEntry *e = FilerCache_lockEntry(noIscsi, &s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mFilerDevices.mISCSINodeName, nullptr);
    FilerCache_releaseEntry(noIscsi);

    EXPECT_EQ(FilerCache_addEntry(dead, 1, &s), 0);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    // With 0 an unreachable filer still gets an entry, which can be locked but has no node name.
    EXPECT_EQ(FilerCache_addEntry(dead, 0, &s), 1);
    e = FilerCache_lockEntry(dead, &s);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mFilerDevices.mISCSINodeName, nullptr);
    FilerCache_releaseEntry(dead);
    EXPECT_EQ(FilerCache_lockEntry(nullptr, &s), nullptr);
    EXPECT_NE(checkStatus(&s), 0);
    clearKALIXStatus(&s);
    FilerCache_deleteEntry(noIscsi);
    FilerCache_deleteEntry(dead);
    freeFiler(noIscsi);
    freeFiler(dead);
}

TEST(FilerCache, CloningMutexNodes) {
    Filer *f = newFiler("clone-1", "h", "u", "p", CX_HTTP, 80, CX_FILER);
    EXPECT_EQ(lockCloningMutex(f), 0);                      // no node yet
    EXPECT_EQ(addCloningMutexNode(f), 1);
    // Adding again succeeds without making a second node, as the two deletes at the end show: the
    // first returns 1 and the second 0.
    EXPECT_EQ(addCloningMutexNode(f), 1);
    ASSERT_EQ(lockCloningMutex(f), 1);
    // Stays at -1 until the other thread's lock call returns, which tells waiting apart from both
    // success and refusal.
    std::atomic<int> got{-1};
    std::thread other([&] { got = lockCloningMutex(f); if (got == 1) unlockCloningMutex(f); });
    // Gives the other thread time to reach the lock, so that the next check sees it waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(got.load(), -1);                              // held by this thread
    unlockCloningMutex(f);
    other.join();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(deleteCloningMutexNode(f), 1);
    EXPECT_EQ(deleteCloningMutexNode(f), 0);
    EXPECT_EQ(addCloningMutexNode(nullptr), 0);
    freeFiler(f);
}

}  // namespace
