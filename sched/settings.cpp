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

bool wholeInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) return false;
    out = static_cast<int>(v);
    return true;
}

bool wholeFloat(const std::string& text, float& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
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
    if (const char* v = std::getenv("LUMO_MT_CLIP_FRACTION"); v != nullptr && *v != '\0') {
        const auto f = quon::parseNumber<double>(v);
        if (f && *f > 0.0 && *f <= 1.0)
            c.clipFraction = static_cast<float>(*f);
        else
            console.err(msg::clipFractionBad(static_cast<double>(c.clipFraction)));
    }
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
    std::istringstream in{std::string(text)};
    std::vector<std::string> f{std::istream_iterator<std::string>(in),
                               std::istream_iterator<std::string>()};
    if (f.size() < 11) return Failure{Stream::Err, msg::eventLineShort(static_cast<int>(f.size()))};

    EventLine e;
    e.settingsName = f[0];
    int* ints[] = {&e.year, &e.dayOfYear, &e.hour, &e.minute};
    for (int i = 0; i < 4; ++i)
        if (!wholeInt(f[1 + i], *ints[i]))
            return Failure{Stream::Err, msg::eventFieldNotNumber(2 + i, f[1 + i])};
    float* floats[] = {&e.seconds, &e.lat, &e.lon, &e.depth, &e.magnitude};
    for (int i = 0; i < 5; ++i)
        if (!wholeFloat(f[5 + i], *floats[i]))
            return Failure{Stream::Err, msg::eventFieldNotNumber(6 + i, f[5 + i])};
    if (!wholeInt(f[10], e.id)) return Failure{Stream::Err, msg::eventFieldNotNumber(11, f[10])};

    // The date and time make the file names of the run: keep them to what a
    // calendar and a 14-character time stamp can hold.
    if (e.year < 0 || e.year > 9999)
        return Failure{Stream::Err, msg::eventFieldOutOfRange(2, f[1])};
    if (e.dayOfYear < 1 || e.dayOfYear > jdayest(12, 31, e.year))
        return Failure{Stream::Err, msg::eventFieldOutOfRange(3, f[2])};
    if (e.hour < 0 || e.hour > 23) return Failure{Stream::Err, msg::eventFieldOutOfRange(4, f[3])};
    if (e.minute < 0 || e.minute > 59)
        return Failure{Stream::Err, msg::eventFieldOutOfRange(5, f[4])};
    return e;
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
    t.stamp = format("%04d%02d%02d%02d%02d00", e.year, t.month, t.day, e.hour, e.minute);
    return t;
}

}  // namespace quon::sched
