/*
 * Reads the run's settings and controls from the environment and turns the event file, the run
 * list and the magnitude into values the run uses. readSettings stops at the first required
 * setting that is unset or malformed and returns it as a standard-error failure. readRunControls
 * never fails: each bad control is reported and replaced by its built-in default. takeRunList
 * filters the run list's names, parseEventLine and readEventFile give an EventLine, and eventTime
 * derives the month, day and time stamp from it.
 */
#include "settings.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "messages.hpp"
#include "process.hpp"
#include "quon/settings.hpp"
#include "quon_common.h"

namespace quon::sched {
using quon::settings::Id;

Result<Settings> readSettings(const quon::settings::Environment& env) {
    namespace qs = quon::settings;
    Settings s;
    // The fixed reading: an empty text is a value, a number must be the
    // whole text.
    auto text = [&](Id id, std::string& into) -> std::optional<Failure> {
        // Only an unset setting fails; an empty one is taken as its value.
        const auto& v = qs::asSet(env, id);
        if (!v) return Failure{Stream::Err, msg::settingUnset(qs::name(id))};
        into = *v;
        return std::nullopt;
    };
    auto number = [&](Id id, int& into, bool nonNegative) -> std::optional<Failure> {
        int value = 0;
        switch (qs::asSetInt(env, id, value)) {
            case qs::IntRead::Unset:
                return Failure{Stream::Err, msg::settingUnset(qs::name(id))};
            case qs::IntRead::NotNumber:
                return Failure{Stream::Err, msg::settingNotNumber(qs::name(id))};
            case qs::IntRead::Ok:
                break;
        }
        // Nstat and Statmax must not be negative; Plot is read with this check off, so a negative
        // value passes.
        if (nonNegative && value < 0)
            return Failure{Stream::Err, msg::settingNegative(qs::name(id))};
        into = value;
        return std::nullopt;
    };

    // The settings are checked in this order, and only the first failure is reported.
    if (auto f = text(Id::StationFile, s.stationFile)) return *f;
    if (auto f = text(Id::RunList, s.runList)) return *f;
    if (auto f = text(Id::BinDir, s.binDir)) return *f;
    if (auto f = text(Id::DataStream, s.dataStream)) return *f;
    // Only the BH and LH families are accepted for the data stream.
    if (s.family() != "BH" && s.family() != "LH")
        return Failure{Stream::Err, msg::settingUnknownFamily(qs::name(Id::DataStream))};
    // Paging is the one setting with a default: unset or not a number
    // leaves it off.
    qs::asSetInt(env, Id::Page, s.page);
    if (auto f = number(Id::Nstat, s.nstat, true)) return *f;
    if (auto f = number(Id::Statmax, s.statmax, true)) return *f;
    if (auto f = number(Id::Plot, s.plot, false)) return *f;
    return s;
}

RunControls readRunControls(const Console& console, const quon::settings::Environment& env) {
    namespace qs = quon::settings;
    RunControls c;
    auto whole = [&](Id id) -> long {
        // The fallback is the setting's value in an empty environment, that is its built-in
        // default.
        const long fallback = **qs::whole(qs::Environment::of({}), id);
        const auto v = qs::whole(env, id);
        if (!v) {
            console.err(msg::controlSettingBad(qs::name(id), fallback));
            return fallback;
        }
        return **v;
    };
    // Any nonzero whole number turns paging of degraded runs on.
    c.pageDegraded = whole(Id::PageDegraded) != 0;
    c.fetchSeconds = static_cast<double>(whole(Id::TimeoutGetdata));
    c.prepDataSeconds = static_cast<double>(whole(Id::TimeoutPrepdata));
    c.prepSynSeconds = static_cast<double>(whole(Id::TimeoutPrepsyn));
    c.inversionSeconds = static_cast<double>(whole(Id::TimeoutInvc));
    c.notifySeconds = static_cast<double>(whole(Id::TimeoutNotify));
    const auto fraction = qs::number(env, Id::ClipFraction);
    // A set value replaces the default in `c`; an unset one keeps it without a message; an
    // unreadable one is reported, with the default kept.
    if (fraction && *fraction)
        c.clipFraction = static_cast<float>(**fraction);
    else if (!fraction)
        console.err(msg::settingIgnored(fraction.error(), static_cast<double>(c.clipFraction)));
    return c;
}

std::vector<std::string> takeRunList(const Console& console, std::string_view text, int nstat) {
    std::vector<std::string> names;
    std::istringstream in{std::string(text)};
    std::string name;
    int taken = 0;
    // Reads at most nstat names separated by white space; a refused name still counts, so with
    // nstat 3 and "ABC BAD! DEF GHI" the names ABC and DEF are kept and GHI is never read.
    while (taken < nstat && in >> name) {
        ++taken;
        if (name.size() > kRunListNameMax) {
            console.err(msg::runListNameTooLong(name));
        } else if (!isSafeName(name)) {
            console.err(msg::runListNameBadCharacters(name));
        } else {
            console.out(msg::runListName(name));
            names.push_back(name);
        }
    }
    // Only a list that runs out before nstat names is reported; refused names already had their
    // own messages.
    if (taken < nstat) console.err(msg::runListShort(taken, nstat));
    return names;
}

Result<EventLine> parseEventLine(std::string_view text) {
    auto line = quon::parseEventLine(text);
    if (line) return *line;
    const quon::EventLineFault& f = line.error();
    // Each fault kind gets its own message; OutOfRange leaves the switch and is answered after it.
    switch (f.kind) {
        case quon::EventLineFault::Kind::Short:
            return Failure{Stream::Err, msg::eventLineShort(f.field)};
        case quon::EventLineFault::Kind::NotNumber:
            return Failure{Stream::Err, msg::eventFieldNotNumber(f.field, f.text)};
        case quon::EventLineFault::Kind::OutOfRange:
            break;
    }
    return Failure{Stream::Err, msg::eventFieldOutOfRange(f.field, f.text)};
}

Result<EventLine> readEventFile(const std::string& path) {
    const auto text = readWholeFile(path);
    // A missing event file is reported on standard output, unlike a malformed line, which goes to
    // standard error.
    if (!text) return Failure{Stream::Out, msg::noEventFile()};
    return parseEventLine(*text);
}

// A magnitude of 3.5 gives 0.02 and 0.1, 4.2 gives 0.02 and 0.05, and 5.0 or more gives 0.01 and
// 0.05.
BandLimits bandLimits(float magnitude) {
    // The magnitude is compared as read: 3.9 and 5.0 open their rows.
    const double m = magnitude;
    if (m < 3.9) return {0.02f, 0.1f};
    if (m < 5.0) return {0.02f, 0.05f};
    return {0.01f, 0.05f};
}

EventTime eventTime(const EventLine& e) {
    EventTime t;
    // ydoy2mdy fills the month and day from the year and day of year; the stamp is built from them
    // and so must come after.
    ydoy2mdy(e.year, e.dayOfYear, &t.month, &t.day);
    t.stamp = quon::timeStamp(e.year, t.month, t.day, e.hour, e.minute);
    return t;
}

}  // namespace quon::sched
