// Small in-test filers: a management API server on a loopback port (HTTP or HTTPS) and a raw
// TCP server that misbehaves on purpose.
#ifndef KALIX_TEST_FAKE_FILER_H
#define KALIX_TEST_FAKE_FILER_H

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "wbemkalixi.h"

namespace kalixtest {

inline std::string passed(const std::string &inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kalix version=\"1.0\"><results status=\"passed\">" +
           inner + "</results></kalix>";
}

inline std::string failed(int errnum, const std::string &reason) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kalix version=\"1.0\"><results status=\"failed\" errno=\"" +
           std::to_string(errnum) + "\" reason=\"" + reason + "\"/></kalix>";
}

// Answers by request name; the handler gets the parsed request and gives the whole reply body.
class FakeFiler {
public:
    using Handler = std::function<std::string(const cxElement *req)>;

    explicit FakeFiler(const std::string &cert = "", const std::string &key = "") {
        if (!cert.empty()) server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        else server_ = std::make_unique<httplib::Server>();
        server_->Post("/kalix/api", [this](const httplib::Request &rq, httplib::Response &rs) { serve(rq, rs); });
        // One request per connection, said in every answer, so that stopping never waits for a
        // client's kept connection to time out (kept connections have a server of their own).
        server_->set_keep_alive_max_count(1);
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~FakeFiler() {
        server_->stop();
        thread_.join();
    }
    int port() const { return port_; }
    void on(const std::string &name, Handler h) {
        std::lock_guard g(lock_);
        handlers_[name] = std::move(h);
    }
    int requests(const std::string &name) {
        std::lock_guard g(lock_);
        return counts_[name];
    }
    std::string lastBody() {
        std::lock_guard g(lock_);
        return lastBody_;
    }
    std::string lastContentType() {
        std::lock_guard g(lock_);
        return lastContentType_;
    }
    std::string user = "root", password = "s3cret";
    int status = 200;   // HTTP status of every answer that passes the login

private:
    void serve(const httplib::Request &rq, httplib::Response &rs) {
        rs.set_header("Connection", "close");
        std::string cred = user + ":" + password;
        std::string b64(4 * ((cred.size() + 2) / 3) + 1, '\0');
        b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char *>(b64.data()),
                                                       reinterpret_cast<const unsigned char *>(cred.data()),
                                                       static_cast<int>(cred.size()))));
        std::string want = "Basic " + b64;
        if (rq.get_header_value("Authorization") != want) {
            rs.status = 401;
            rs.set_header("WWW-Authenticate", "Basic realm=\"kalix\"");
            return;
        }
        if (status != 200) {
            rs.status = status;
            return;
        }
        cxElement *req = getElemFromRawXMLInput(rq.body.c_str());
        std::string name = req != nullptr ? getElementName(req) : "";
        Handler h;
        {
            std::lock_guard g(lock_);
            lastBody_ = rq.body;
            lastContentType_ = rq.get_header_value("Content-Type");
            counts_[name]++;
            auto it = handlers_.find(name);
            if (it != handlers_.end()) h = it->second;
        }
        std::string body = h ? h(req) : failed(13005, "Unable to find API: " + name);
        freeElement(req);
        rs.set_content(body, "text/xml; charset=utf-8");
    }

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex lock_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, int> counts_;
    std::string lastBody_, lastContentType_;
};

// A listening socket on a free loopback port; sets *port.
inline int listenOnLoopback(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    *port = ntohs(a.sin_port);
    listen(fd, 64);
    return fd;
}

// Accepts connections and, per connection, reads the request then either closes at once
// (drop) or keeps silent until stopped (hang).
class RawServer {
public:
    enum Mode { Drop, Hang };
    explicit RawServer(Mode mode) : mode_(mode) {
        fd_ = listenOnLoopback(&port_);
        thread_ = std::thread([this] { run(); });
    }
    ~RawServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void run() {
        while (!stop_) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            (void)!read(c, buf, sizeof buf);
            if (mode_ == Hang) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            close(c);
        }
    }
    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A port on which nothing listens (bound, then closed).
inline int deadPort() {
    int port = 0;
    close(listenOnLoopback(&port));
    return port;
}

}  // namespace kalixtest

#endif
