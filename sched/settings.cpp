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
#include "quon/number.hpp"
#include "quon/settings.hpp"
#include "quon_common.h"

namespace quon::sched {
namespace {

bool isSet(const char* name) {
    return std::getenv(name) != nullptr;
}

Result<std::string> requiredText(const char* name) {
    std::string key(name);
    char* value = nullptr;
    if (!getenv_s(key.data(), &value)) return Failure{Stream::Err, msg::settingUnset(name)};
    return std::string(value);
}

Result<int> requiredInt(const char* name) {
    std::string key(name);
    int value = 0;
    if (!isSet(name)) return Failure{Stream::Err, msg::settingUnset(name)};
    if (!getenv_d(key.data(), &value)) return Failure{Stream::Err, msg::settingNotNumber(name)};
    return value;
}

}  // namespace

Result<Settings> readSettings() {
    Settings s;
    auto text = [](const char* name, std::string& into) -> std::optional<Failure> {
        auto r = requiredText(name);
        if (!r) return r.error();
        into = *r;
        return std::nullopt;
    };
    auto number = [](const char* name, int& into, bool nonNegative) -> std::optional<Failure> {
        auto r = requiredInt(name);
        if (!r) return r.error();
        if (nonNegative && *r < 0) return Failure{Stream::Err, msg::settingNegative(name)};
        into = *r;
        return std::nullopt;
    };

    if (auto f = text("LUMO_MT_STATLIST", s.stationFile)) return *f;
    if (auto f = text("LUMO_MT_PROG1_STATLIST", s.runList)) return *f;
    if (auto f = text("LUMO_MT_BINDIR", s.binDir)) return *f;
    if (auto f = text("LUMO_MT_DATASTREAM", s.dataStream)) return *f;
    if (s.family() != "BH" && s.family() != "LH")
        return Failure{Stream::Err, msg::settingUnknownFamily("LUMO_MT_DATASTREAM")};
    {
        // Paging is the one setting with a default: unset or not a number
        // leaves it off.
        char key[] = "LUMO_MT_PROG1_PAGE";
        getenv_d(key, &s.page);
    }
    if (auto f = number("LUMO_MT_PROG1_NSTAT", s.nstat, true)) return *f;
    if (auto f = number("LUMO_MT_PROG1_STATMAX", s.statmax, true)) return *f;
    if (auto f = number("LUMO_MT_PLOT", s.plot, false)) return *f;
    return s;
}

RunControls readRunControls(const Console& console) {
    RunControls c;
    auto whole = [&](const char* name, long fallback) -> long {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') return fallback;
        const auto n = quon::parseNumber<long>(v);
        if (!n || *n < 0) {
            console.err(msg::controlSettingBad(name, fallback));
            return fallback;
        }
        return *n;
    };
    c.pageDegraded = whole("LUMO_MT_PAGE_DEGRADED", 1) != 0;
    c.fetchSeconds = static_cast<double>(whole("LUMO_MT_TIMEOUT_GETDATA", 900));
    c.prepDataSeconds = static_cast<double>(whole("LUMO_MT_TIMEOUT_PREPDATA", 300));
    c.prepSynSeconds = static_cast<double>(whole("LUMO_MT_TIMEOUT_PREPSYN", 600));
    c.inversionSeconds = static_cast<double>(whole("LUMO_MT_TIMEOUT_INVC", 300));
    c.notifySeconds = static_cast<double>(whole("LUMO_MT_TIMEOUT_NOTIFY", 60));
    const auto fraction = quon::settings::number(quon::settings::Environment::process(),
                                                 quon::settings::Id::ClipFraction);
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
    if (taken < nstat) console.err(msg::runListShort(taken, nstat));
    return names;
}

Result<EventLine> parseEventLine(std::string_view text) {
    auto line = quon::parseEventLine(text);
    if (line) return *line;
    const quon::EventLineFault& f = line.error();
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
    if (!text) return Failure{Stream::Out, msg::noEventFile()};
    return parseEventLine(*text);
}

BandLimits bandLimits(float magnitude) {
    // The magnitude is compared as read: 3.9 and 5.0 open their rows.
    const double m = magnitude;
    if (m < 3.9) return {0.02f, 0.1f};
    if (m < 5.0) return {0.02f, 0.05f};
    return {0.01f, 0.05f};
}

EventTime eventTime(const EventLine& e) {
    EventTime t;
    ydoy2mdy(e.year, e.dayOfYear, &t.month, &t.day);
    t.stamp = quon::timeStamp(e.year, t.month, t.day, e.hour, e.minute);
    return t;
}

}  // namespace quon::sched
