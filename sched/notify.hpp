// The run log and the pager and mail messages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "account.hpp"
#include "console.hpp"
#include "process.hpp"
#include "quon/settings.hpp"

namespace quon::sched {

inline constexpr const char* kRunLog = "../wexlo.log";

// Appends the summary line, with its line end, to the run log in one write.
// Returns false (after a message on standard error) when it could not.
bool appendRunLog(const Console& console, const std::string& summary,
                  const std::string& path = kRunLog);

// Where the pages and mails go; all from the environment of the run.
struct NotifySettings {
    std::optional<std::string> pagerHost;  // LUMO_MT_PAGER_HOST
    std::optional<std::string> pagerTo;    // LUMO_MT_PAGER_TO, comma-separated
    std::optional<std::string> mailTo;     // LUMO_MT_MAIL_TO, blank-separated
    std::string remoteShell = "ssh";       // LUMO_MT_REMOTE_SHELL
    std::string mailer = "mailx";          // LUMO_MT_MAILER
    double timeoutSeconds = 60;            // LUMO_MT_TIMEOUT_NOTIFY, per command
};
NotifySettings readNotifySettings(const quon::settings::Environment& env);

// The remote paging command, or nothing (after a message naming the setting)
// when a setting is missing or could be misread by the remote shell.
std::optional<Command> pageCommand(const Console& console, const NotifySettings& settings);
// The mail command, or nothing (after a message) when no usable recipient
// is set.
std::optional<Command> mailCommand(const Console& console, const NotifySettings& settings);

// Sends the summary by pager and by mail, each channel on its own; a channel
// without recipients (LUMO_MT_PAGER_TO, LUMO_MT_MAIL_TO) is reported and
// skipped. Returns what was not delivered, one entry per channel ("pager
// (ssh ended with status 255)"): a channel with recipients whose other
// settings are missing or refused, or whose command failed, timed out or
// could not be started; "no pager or mail recipients are set" when neither
// channel has any. Empty: every channel that has recipients went out.
std::vector<std::string> sendNotifications(const Console& console, RunAccount& account,
                                           const NotifySettings& settings,
                                           const std::string& summary);

}  // namespace quon::sched
