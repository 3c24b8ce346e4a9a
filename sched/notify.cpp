/*
 * Sends the end-of-run summary by pager and by mail, and appends it to the run log.
 * readNotifySettings takes hosts, recipients and programs from the environment. pageCommand and
 * mailCommand each turn them into a Command, or into nothing after printing why. sendNotifications
 * runs both through the run account with the summary as their input and returns one line for each
 * channel that was wanted but did not get through.
 */
#include "notify.hpp"

#include <cstdlib>
#include <sstream>

#include "messages.hpp"
#include "quon/append_file.hpp"

namespace quon::sched {
namespace {

using quon::settings::Id;

// The remote shell hands its command words to a shell on the pager host:
// only characters that no shell reads specially may reach it, and nothing
// may look like an option.
bool plainWord(const std::string& s, std::string_view extra) {
    // An empty word or one that starts with '-' is refused before any character is looked at, so
    // "-oX" fails even though each of its characters is allowed.
    if (s.empty() || s.front() == '-') return false;
    for (char c : s) {
        // extra widens the set for each caller: "@:" for the host, ",@+" for recipients.
        // "ops@host" passes the host check, while "a b" fails at the space.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
                        extra.find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

bool appendRunLog(const Console& console, const std::string& summary, const std::string& path) {
    // An empty reason means the append succeeded. The summary gets its line end here, not from the
    // caller.
    const std::string reason = quon::appendInOneWrite(path, summary + "\n");
    if (reason.empty()) return true;
    // main treats false as an unwritten record: the run fails and nothing is paged.
    console.err(msg::logAppendFailed(path, reason));
    return false;
}

NotifySettings readNotifySettings(const quon::settings::Environment& env) {
    namespace qs = quon::settings;
    NotifySettings s;
    // Unset values stay nullopt, which later reads as "not set".
    s.pagerHost = qs::text(env, Id::PagerHost);
    s.pagerTo = qs::text(env, Id::PagerTo);
    s.mailTo = qs::text(env, Id::MailTo);
    // value_or keeps the program that NotifySettings starts with when the variable is unset.
    s.remoteShell = qs::text(env, Id::RemoteShell).value_or(s.remoteShell);
    s.mailer = qs::text(env, Id::Mailer).value_or(s.mailer);
    return s;
}

std::optional<Command> pageCommand(const Console& console, const NotifySettings& s) {
    // The checks run in a fixed order: host unset, recipient unset, host unsafe, recipient unsafe.
    // Only the first failure is reported.
    if (!s.pagerHost) {
        console.err(msg::pagingSettingUnset(quon::settings::name(Id::PagerHost)));
        return std::nullopt;
    }
    if (!s.pagerTo) {
        console.err(msg::pagingSettingUnset(quon::settings::name(Id::PagerTo)));
        return std::nullopt;
    }
    if (!plainWord(*s.pagerHost, "@:")) {
        console.err(msg::pagingSettingUnsafe(quon::settings::name(Id::PagerHost)));
        return std::nullopt;
    }
    if (!plainWord(*s.pagerTo, ",@+")) {
        console.err(msg::pagingSettingUnsafe(quon::settings::name(Id::PagerTo)));
        return std::nullopt;
    }
    Command c;
    c.program = s.remoteShell;
    c.searchPath = true;
    // The remote shell gets the host, the word "pager" and the recipients. The summary is passed
    // to account.step as the step's input, not as an argument.
    c.args = {*s.pagerHost, "pager", *s.pagerTo};
    c.timeoutSeconds = s.timeoutSeconds;
    return c;
}

std::optional<Command> mailCommand(const Console& console, const NotifySettings& s) {
    std::vector<std::string> recipients;
    if (s.mailTo) {
        // MailTo splits on whitespace, so "a@x  b@y" gives two recipients. A value of only spaces
        // gives none and is reported as unset.
        std::istringstream in(*s.mailTo);
        std::string r;
        while (in >> r) recipients.push_back(r);
    }
    if (recipients.empty()) {
        console.err(msg::mailSettingUnset(quon::settings::name(Id::MailTo)));
        return std::nullopt;
    }
    for (const auto& r : recipients) {
        // A leading '-' would be taken for an option of the mailer.
        if (r.front() == '-') {
            console.err(msg::mailRecipientUnsafe(r));
            return std::nullopt;
        }
    }
    Command c;
    c.program = s.mailer;
    c.searchPath = true;
    // The subject comes before the recipients, as in: mailer -s QUON a@x b@y.
    c.args = {"-s", "QUON"};
    c.timeoutSeconds = s.timeoutSeconds;
    c.args.insert(c.args.end(), recipients.begin(), recipients.end());
    return c;
}

std::vector<std::string> sendNotifications(const Console& console, RunAccount& account,
                                           const NotifySettings& settings,
                                           const std::string& summary) {
    std::vector<std::string> undelivered;
    // Both read pager.file's contents, the summary without a line end.
    auto send = [&](const std::optional<Command>& command, const char* channel, bool wanted) {
        // A channel with no command counts as undelivered only when its recipient was set. With
        // MailTo alone set, the pager's unset message is printed but is not in the list.
        if (!command) {
            if (wanted)
                undelivered.push_back(std::string(channel) + " (its settings are unusable)");
            return;
        }
        const StepOutcome o = account.step(*command, channel, {}, summary);
        if (!o.succeeded())
            undelivered.push_back(std::string(channel) + " (" + stepProblem(*command, o) + ")");
    };
    // The pager is tried first, and mail is still tried when the pager fails.
    send(pageCommand(console, settings), "pager", settings.pagerTo.has_value());
    send(mailCommand(console, settings), "mail", settings.mailTo.has_value());
    // With neither recipient set, this lone entry makes main report the page as not delivered.
    if (!settings.pagerTo && !settings.mailTo)
        undelivered.emplace_back("no pager or mail recipients are set");
    return undelivered;
}

}  // namespace quon::sched
