// quon_outbox: stands in for the remote shell and the mailer, so that pager
// and mail messages land as files instead of leaving the machine.
//
//   quon_outbox HOST COMMAND [ARG...]      (remote-shell shape: HOST pager TO)
//   quon_outbox -s SUBJECT RECIPIENT...    (mailer shape)
//
// The message body is read from standard input and written, after a few
// header lines, to a new file in the outbox directory (its setting):
// 001-pager.txt, 002-mail.txt, ... Existing messages are never overwritten,
// and every message has a number of its own, however many are written at
// once: the numbers are handed out under a lock on the outbox's .lock file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "quon/settings.hpp"

namespace {

constexpr int kFailure = 1;
constexpr int kMaxMessages = 100000;

int fail(const std::string& message) {
    std::fprintf(stderr, "quon_outbox: %s\n", message.c_str());
    return kFailure;
}

std::string joined(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string kind;
    std::string header;
    if (!args.empty() && args[0] == "-s") {
        if (args.size() < 3) return fail("usage: quon_outbox -s SUBJECT RECIPIENT...");
        kind = "mail";
        header = "via: mail\nsubject: " + args[1] + "\nto: " + joined(args, 2) + "\n";
    } else {
        if (args.size() < 2 || args[0].empty() || args[0][0] == '-') {
            return fail(
                "usage: quon_outbox HOST COMMAND [ARG...] | quon_outbox -s SUBJECT RECIPIENT...");
        }
        kind = args[1] == "pager" ? "pager" : "remote";
        header = "via: remote shell\nhost: " + args[0] + "\ncommand: " + joined(args, 1) + "\n";
    }

    const auto outbox = quon::settings::required(quon::settings::Environment::process(),
                                                 quon::settings::Id::Outbox);
    if (!outbox) return fail(outbox.error());
    const char* dir = outbox->c_str();
    if (::mkdir(dir, 0777) != 0 && errno != EEXIST) {
        return fail(std::string("cannot create ") + dir + ": " + std::strerror(errno));
    }

    std::string body((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    // The kinds share the numbers, so a number is free only when no message
    // of any kind has it: looking and creating happen under the lock, so two
    // writers never both find the same number free. O_EXCL still guards
    // against a writer that does not take the lock.
    const std::string lockPath = std::string(dir) + "/.lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) return fail("cannot create " + lockPath + ": " + std::strerror(errno));
    int locked;
    do {
        locked = ::flock(lock, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return fail("cannot lock " + lockPath + ": " + std::strerror(errno));
    for (int n = 1; n <= kMaxMessages; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "/%03d-%s.txt", n, kind.c_str());
        std::string path = std::string(dir) + name;
        // Numbers are shared by both kinds, so skip one taken by the other.
        char other[64];
        std::snprintf(other, sizeof other, "/%03d-", n);
        bool taken = false;
        for (const char* k : {"pager", "mail", "remote"}) {
            if (::access((std::string(dir) + other + k + ".txt").c_str(), F_OK) == 0) taken = true;
        }
        if (taken) continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail("cannot create " + path + ": " + std::strerror(errno));
        }
        bool ok = writeAll(fd, header + "\n" + body);
        ok = (::close(fd) == 0) && ok;
        if (!ok) return fail("cannot write " + path);
        return 0;
    }
    return fail(std::string("outbox full: ") + dir);
}
