#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "messages.hpp"

extern char** environ;

namespace quon::sched {
namespace {

// Closes what it holds when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

class FileActions {
  public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }
    bool ok() const { return ok_; }

  private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

}  // namespace

RunOutcome runCommand(const Console& console, const Command& command,
                      const std::optional<std::string>& input) {
    RunOutcome outcome;
    console.flush();

    FileActions actions;
    if (!actions.ok()) {
        outcome.reason = std::strerror(ENOMEM);
        return outcome;
    }
    int rc = 0;
    if (!command.outputFile.empty()) {
        const int flags = O_WRONLY | O_CREAT | (command.append ? O_APPEND : O_TRUNC);
        rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO,
                                              command.outputFile.c_str(), flags, 0666);
    }

    // Standard input from a pipe filled before the start: the text is short
    // (one summary line), far below what a pipe holds.
    Fd readEnd;
    if (rc == 0 && input) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            outcome.reason = std::strerror(errno);
            return outcome;
        }
        readEnd = Fd(fds[0]);
        Fd writeEnd(fds[1]);
        std::size_t done = 0;
        while (done < input->size()) {
            const ssize_t n = ::write(writeEnd.get(), input->data() + done, input->size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                outcome.reason = std::strerror(errno);
                return outcome;
            }
            done += static_cast<std::size_t>(n);
        }
        rc = posix_spawn_file_actions_adddup2(actions.get(), readEnd.get(), STDIN_FILENO);
    }
    if (rc != 0) {
        outcome.reason = std::strerror(rc);
        return outcome;
    }

    std::vector<std::string> argStrings{command.program};
    argStrings.insert(argStrings.end(), command.args.begin(), command.args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    rc = command.searchPath ? posix_spawnp(&pid, command.program.c_str(), actions.get(), nullptr,
                                           argv.data(), environ)
                            : posix_spawn(&pid, command.program.c_str(), actions.get(), nullptr,
                                          argv.data(), environ);
    if (rc != 0) {
        outcome.reason = std::strerror(rc);
        return outcome;
    }
    outcome.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    outcome.status = status;
    return outcome;
}

void runAndReport(const Console& console, const Command& command,
                  const std::optional<std::string>& input) {
    const RunOutcome outcome = runCommand(console, command, input);
    if (!outcome.started) console.err(msg::commandFailed(command.program, outcome.reason));
}

bool replaceFile(const std::string& path, std::string_view bytes) {
    // A new file rather than a truncated one: the file system then has no
    // reason to flush the old blocks on close, which cost milliseconds for
    // each of the twelve rewrites of mt_inv.in.
    ::unlink(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

}  // namespace quon::sched
