#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quon::test {
namespace {

// Codes outside the five listed fall back to the word "Status", so any status a handler returns
// still gives a well-formed status line.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 404:
            return "Not Found";
        case 400:
            return "Bad Request";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Loops because send may accept only part of the buffer. A failed or zero-byte send ends the
// attempt silently, leaving the client with a short reply. MSG_NOSIGNAL keeps a peer that has
// already closed from raising SIGPIPE in the test process.
void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer(std::function<HttpReply(const std::string&)> handler)
    : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, so several servers never collide; getsockname
    // below reads the chosen port back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listener_);
        // The listener is closed here because a constructor that throws never reaches the
        // destructor.
        throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last, once the socket is listening and port_ is set.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // stopping_ must be set before the join or serve never leaves its loop; the listener is closed
    // only after the join so serve never polls a closed descriptor.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LoopbackServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LoopbackServer::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // A 50 ms poll rather than a blocking accept, so the loop rechecks stopping_ even when no
        // client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) continue;
        // The request line and headers, up to the blank line.
        std::string request;
        char buffer[4096];
        // Reads until the blank line ending the headers or 64 KiB, each wait at most 2 s. A silent
        // or closed client ends the reading with whatever arrived. A request body is never read.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The target is the text between the first two spaces, e.g. "GET /fdsnws/x?a=1 HTTP/1.1"
        // gives "/fdsnws/x?a=1"; with fewer than two spaces it is empty, and it is still logged
        // and handed to the handler.
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        const std::string target = sp1 == std::string::npos || sp2 == std::string::npos
                                       ? std::string()
                                       : request.substr(sp1 + 1, sp2 - sp1 - 1);
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
        }
        // Called on the server thread without the mutex held, so the handler may run while a test
        // calls targets().
        const HttpReply reply = handler_(target);
        // Wait in small steps so that stopping the server is never held up.
        for (int waited = 0; waited < reply.delayMs && !stopping_; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // An exact Content-Length and Connection: close, with the socket closed after sending,
        // make each connection carry one request and one reply.
        std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) +
                           "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        sendAll(fd, head + reply.body);
        ::close(fd);
    }
}

}  // namespace quon::test
