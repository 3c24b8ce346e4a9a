// A small HTTP/1.0 server on 127.0.0.1 for the web-service client's tests:
// started by a test, answering from a handler on a thread of its own, and
// stopped when it goes out of scope.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quon::test {

struct HttpReply {
    int status = 200;
    std::string body;
    int delayMs = 0;  // wait this long before answering
};

class LoopbackServer {
  public:
    // `handler` gets the request target ("/fdsnws/...?...").
    explicit LoopbackServer(std::function<HttpReply(const std::string&)> handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url() const;                   // "http://127.0.0.1:<port>"
    std::vector<std::string> targets() const;  // every request target so far, in order

  private:
    void serve();

    std::function<HttpReply(const std::string&)> handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::thread thread_;
};

}  // namespace quon::test
