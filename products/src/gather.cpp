// Gathers a run's products from its working directory: the event line, the
// best depth as the scheduler chose it from the result file, every depth's
// page description, the best depth's waveforms and the stations' fates.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <numbers>

#include "account.hpp"
#include "page_description.hpp"
#include "quon/distaz.hpp"
#include "quon/invc.hpp"
#include "quon/moment_tensor_run.hpp"
#include "quon/number.hpp"
#include "quon/products.hpp"
#include "quon/read_file.hpp"
#include "quon/text.hpp"
#include "quon/units.hpp"
#include "results.hpp"
#include "settings.hpp"

namespace quon::products {
namespace {

using R = Result<Products>;

using units::kGreenMomentNm;
// A file of the working directory larger than this is not one of the run's.
constexpr std::size_t kMaxFileBytes = 16u << 20;

// Reads a file only when its size can be read and is at most kMaxFileBytes (16 MiB); a missing
// file, a size error and a larger file all give nothing, so callers treat them alike as absent.
std::optional<std::string> readSmall(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    return readWholeFile(path);
}

// Builds the symmetric 3x3 tensor from the description's six components, in the order xx xy xz yy
// yz zz used by mxyz, and decomposes it. Precondition: d.tensor is set, which gather checks before
// calling.
DepthSolution solutionOf(const page::Description& d) {
    DepthSolution s;
    s.depth = d.depth.value_or(0);
    invc::Tensor m{};
    const auto& t = *d.tensor;
    m = {{{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}}};
    const invc::Mechanism mech = invc::decompose(m);
    // The decomposed moment is converted with kNmPerDyneCm, while the axis lengths and mxyz are
    // scaled by kGreenMomentNm instead.
    s.mo = mech.mo * units::kNmPerDyneCm;
    // Mw comes from the description when it gives one, else from the decomposed moment.
    s.mw = d.mw.value_or(static_cast<float>(momentMagnitude(mech.mo)));
    s.vr = d.vr;
    s.variance = d.variance;
    s.pdc = static_cast<int>(std::lround(d.pdc));
    s.pclvd = static_cast<int>(std::lround(d.pclvd));
    s.plane1 = {d.strike[0], d.dip[0], d.rake[0]};
    s.plane2 = {d.strike[1], d.dip[1], d.rake[1]};
    auto axis = [](const invc::Axis& a) {
        return Axis{a.trend, a.plunge, a.value * kGreenMomentNm};
    };
    s.t = axis(mech.t);
    // The decomposition's b axis becomes the null axis n.
    s.n = axis(mech.b);
    s.p = axis(mech.p);
    for (int i = 0; i < 6; ++i) s.mxyz[i] = t[i] * kGreenMomentNm;
    return s;
}

// Channel family from a processed-data name "<STA>_f<band>_<FF>.data".
std::string familyOf(std::string_view dataFile) {
    // Example: "ABC_f1_BH.data" loses ".data", the last '_' is found, and "BH" is returned; a name
    // without '_' gives "".
    auto stem = dataFile;
    if (stem.ends_with(".data")) stem.remove_suffix(5);
    const auto us = stem.rfind('_');
    return us == std::string_view::npos ? std::string() : std::string(stem.substr(us + 1));
}

// Model name from a Green's-function name "<prefix><km>d<depth>" (the
// fitted ones have ".STATION" after it): the prefix without its trailing
// '_', kept to the characters a resource identifier allows.
std::string modelOf(std::string_view green) {
    // When there is no '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is kept.
    green = green.substr(green.rfind('/') + 1);
    green = green.substr(0, green.find('.'));
    // Trims from the right: the depth digits, one 'd', then the distance digits; "abc_10d15"
    // leaves "abc_".
    std::size_t end = green.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(green[end - 1]))) --end;
    if (end > 0 && green[end - 1] == 'd') --end;
    while (end > 0 && std::isdigit(static_cast<unsigned char>(green[end - 1]))) --end;
    std::string m(green.substr(0, end));
    while (!m.empty() && m.back() == '_') m.pop_back();
    // Any character outside letters, digits, '_', '-' and '.' becomes '_', keeping the name usable
    // in a resource identifier.
    for (char& c : m)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
            c = '_';
    // An empty prefix yields "unknown"; longer names are cut to 64 characters.
    return m.empty() ? "unknown" : m.substr(0, 64);
}

// Sums the residual and data energies in double precision; s is read at every index of d, so it
// needs at least d.size() values.
double varianceReduction(std::span<const float> d, const std::vector<double>& s) {
    double res = 0.0, sq = 0.0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        res += (d[i] - s[i]) * (d[i] - s[i]);
        sq += static_cast<double>(d[i]) * d[i];
    }
    return invc::varianceReduction(res, sq);
}

// Loads 3 data and 8 Green's traces, checks that both windows exist, have equal lengths and lie
// inside their files, then computes synthetics from the tensor. Every failure message starts with
// the station's name.
Result<StationFit> fitStation(const std::string& dir, const page::Description& d,
                              const page::StationEntry& e) {
    using F = Result<StationFit>;
    const std::string where = "station " + e.name + ": ";
    auto data = invc::loadTraces(dir + "/" + e.dataPath, 3);
    if (!data) return F::failure(where + data.error());
    auto green = invc::loadTraces(dir + "/" + e.greenPath, 8);
    if (!green) return F::failure(where + green.error());
    if (!e.dataWindow || !e.greenWindow || e.dataWindow->count != e.greenWindow->count)
        return F::failure(where + "the description gives no matching windows");
    invc::Station s;
    s.name = e.name;
    s.azimuth = static_cast<float>(e.azimuthDeg);
    s.data = std::move(*data);
    s.green = std::move(*green);
    s.window.dataStart = e.dataWindow->first;
    s.window.greenStart = e.greenWindow->first;
    s.window.length = e.dataWindow->count;
    if (static_cast<std::size_t>(s.window.dataStart) + s.window.length > s.data.samples() ||
        static_cast<std::size_t>(s.window.greenStart) + s.window.length > s.green.samples())
        return F::failure(where + "the window runs past the end of a file");

    const auto& t = *d.tensor;
    const invc::Tensor m = {{{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}}};
    const invc::StationView view = invc::viewOf(s);
    const auto syn = invc::synthetics(view, m);

    StationFit f;
    f.name = e.name;
    f.azimuth = e.azimuthDeg;
    // The station's overall variance reduction is taken from the description; only the
    // per-component values are computed here.
    f.vr = e.vr;
    f.dt = s.data.dt;
    // Time of the synthetics' first fitted sample: a Green's start of 10 s, greenStart 100 and dt
    // 0.1 s give 20 s.
    f.windowStart = s.green.start + s.window.greenStart * s.green.dt;
    f.dataFile = e.dataPath;
    f.greenFile = e.greenPath;
    f.family = familyOf(e.dataPath);
    // The loop does not stop at a match, so the last entry with this name wins; with no match,
    // distance and shift stay 0.
    for (const auto& info : d.stationInfo) {
        if (info.name != e.name) continue;
        f.distance = info.distanceKm;
        f.shiftSamples = info.shiftSamples;
    }
    // For example, 3 samples at dt 0.05 s give a shift of 0.15 s.
    f.shift = f.shiftSamples * f.dt;
    for (int c = 0; c < 3; ++c) {
        f.componentVR[c] = varianceReduction(view.data[c], syn[c]);
        f.data[c].assign(view.data[c].begin(), view.data[c].end());
        f.synthetic[c].assign(syn[c].begin(), syn[c].end());
    }
    return f;
}

std::string nowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // POSIX gmtime_r fills tm from the current time in UTC; the format has whole seconds only.
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

}  // namespace

std::array<double, 6> sphericalComponents(const std::array<double, 6>& m) {
    // x north, y east, z down -> r up, t south, p east.
    const double xx = m[0], xy = m[1], xz = m[2], yy = m[3], yz = m[4], zz = m[5];
    // Since r = -z, t = -x and p = y, each sign is the product of the two axis signs: Mrr = Mzz,
    // Mtt = Mxx, Mpp = Myy, Mrt = Mxz, Mrp = -Myz, Mtp = -Mxy.
    return {zz, xx, yy, xz, -yz, -xy};
}

std::string isoTime(const Event& e) {
    // The clamp keeps %06.3f from rounding up to "60.000": 59.9996 would print as 60.000, but is
    // shown as 59.999; negative seconds become 0.
    const double s = std::clamp(e.seconds, 0.0, 59.999);
    return format("%04d-%02d-%02dT%02d:%02d:%06.3fZ", e.year, e.month, e.day, e.hour, e.minute, s);
}

// Accepts the record only when its format tag matches and its event_line equals eventLine after
// trimming. A parse error, or a missing or mistyped public_id, event_line or revision, throws and
// ends in nullopt.
std::optional<EventSource> readEventSource(std::string_view text, std::string_view eventLine) {
    const auto trim = [](std::string_view v) {
        const auto first = v.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return std::string_view();
        return v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
    };
    try {
        const auto j = nlohmann::json::parse(text);
        if (j.value("format", "") != "quon event source 1" ||
            trim(j.at("event_line").get<std::string>()) != trim(eventLine))
            return std::nullopt;
        EventSource s;
        s.publicId = j.at("public_id").get<std::string>();
        s.originId = j.value("origin_id", "");
        s.magnitudeId = j.value("magnitude_id", "");
        s.magnitudeType = j.value("magnitude_type", "");
        s.document = j.value("source", "");
        s.revision = j.at("revision").get<int>();
        // An empty public id or a revision below 1 makes the record count as damaged.
        if (s.publicId.empty() || s.revision < 1) return std::nullopt;
        return s;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Reads in a fixed order: event line, source record, result file, per-depth descriptions and
// checks, the best depth's stations, then the fates; each failure names the file or station at
// fault.
Result<Products> gather(const std::string& dir, const std::string& authority,
                        std::optional<double> originSeconds) {
    Products p;
    p.authority = authority;
    p.created = nowUtc();

    const auto eventText = readSmall(dir + "/" + quon::kEventFile);
    if (!eventText) return R::failure(std::string("cannot read ") + quon::kEventFile);
    auto line = quon::parseEventLine(*eventText);
    if (!line) return R::failure(std::string(quon::kEventFile) + ": not an event line");
    const sched::EventTime time = sched::eventTime(*line);
    p.event =
        Event{line->id,     line->year,    time.month, time.day,  line->dayOfYear, line->hour,
              line->minute, line->seconds, line->lat,  line->lon, line->depth,     line->magnitude};
    // The site's origin seconds override the event line's, as they do for
    // the fetch and the preparation, so that the products state the origin
    // the records were cut and placed on.
    if (originSeconds) p.event.seconds = *originSeconds;
    // Computed after the override, so the centroid time carries the site's origin seconds.
    p.centroidTime = isoTime(p.event);
    // The source record is optional; when it is absent, too large or stale, p.source stays empty.
    if (const auto source = readSmall(dir + "/" + kEventSourceFile))
        p.source = readEventSource(*source, *eventText);
    const sched::BandLimits band = sched::bandLimits(line->magnitude);
    p.bandLow = band.low;
    p.bandHigh = band.high;
    p.nearestKm = kNearestStationKm;
    p.farthestKm = kFarthestStationKm;

    const auto results = readSmall(dir + "/" + sched::kResultFile);
    if (!results) return R::failure(std::string("cannot read ") + sched::kResultFile);
    const auto best = sched::bestSolution(*results);
    if (!best) return R::failure(std::string(sched::kResultFile) + " holds no solution");

    std::optional<page::Description> bestDesc;
    std::vector<std::optional<invc::QcReport>> checks;
    // Depths are visited in kTrialDepthsKm order. One without a description is skipped entirely,
    // so p.depths and checks grow together and share indices.
    for (int depth : kTrialDepthsKm) {
        const std::string name = invc::pageDescriptionName(depth);
        const auto text = readSmall(dir + "/" + name);
        if (!text) continue;  // no result at this depth
        auto parsed = page::parseDescription(*text);
        if (!parsed.description) return R::failure(name + ": " + parsed.error);
        auto& d = *parsed.description;
        // A description without a depth, or with another depth, fails here, as does one lacking a
        // tensor or a second plane.
        if (!d.tensor || !d.hasPlane2 || d.depth != depth)
            return R::failure(name + ": not the description of trial depth " +
                              std::to_string(depth) + " (tensor, both planes and depth needed)");
        p.depths.push_back(solutionOf(d));
        // The depth's quality checks and jackknife, when the inversion made them.
        const std::string qcName = invc::qcReportName(depth);
        std::optional<invc::QcReport> qc;
        if (const auto qcText = readSmall(dir + "/" + qcName)) {
            auto parsed = invc::parseQcReport(*qcText);
            if (!parsed) return R::failure(qcName + ": " + parsed.error());
            if (parsed->depth != depth)
                return R::failure(qcName + ": not the checks of trial depth " +
                                  std::to_string(depth));
            qc = std::move(*parsed);
        }
        // Pushed even when absent, so checks[i] always belongs to p.depths[i].
        checks.push_back(std::move(qc));
        // p.best indexes the entry just pushed, so it is valid for both p.depths and checks.
        if (depth == best->depth) {
            p.best = p.depths.size() - 1;
            bestDesc = std::move(d);
        }
    }
    // Fails when the result file's best depth had no readable description.
    if (!bestDesc)
        return R::failure("no page description of the best depth, " +
                          invc::pageDescriptionName(best->depth));
    if (bestDesc->stations.empty()) return R::failure("the best depth used no station");
    for (const auto& e : bestDesc->stations) {
        auto f = fitStation(dir, *bestDesc, e);
        if (!f) return R::failure(f.error());
        p.used.push_back(std::move(*f));
    }
    // The stations list is known not to be empty here, so front() is safe.
    p.model = modelOf(bestDesc->stations.front().greenPath);

    std::vector<double> az;
    for (const auto& s : p.used) az.push_back(s.azimuth);
    p.gap = azimuthalGap(az);

    // A missing run log or msgs.getdata reads as empty text, leaving the fates empty or without
    // notes rather than failing.
    p.stations = readStationFates(readSmall(dir + "/" + sched::kRunAccountFile).value_or(""));
    addFetchNotes(p.stations, readSmall(dir + "/msgs.getdata").value_or(""));
    // The azimuth is always recomputed from the event line's position; the distance is filled in
    // only when the distance pass gave none. A fate is marked chosen when its name matches a used
    // station.
    for (auto& s : p.stations) {
        const DistAz d =
            distaz(line->lat, line->lon, static_cast<float>(s.lat), static_cast<float>(s.lon));
        s.azimuth = d.azimuthDeg;
        if (!s.distance) s.distance = d.km;
        for (auto& u : p.used)
            if (u.name == s.name) s.chosen = true;
    }

    // Set because bestDesc was found, so p.best names a pushed entry.
    p.checks = checks[p.best];
    p.uncertainty = jackknifeSpread(p.depths, p.best, checks);
    // By default every used station counts three components; when checks exist and did not report
    // too few stations, only the kept components of the used stations are counted.
    p.componentCount = 3 * static_cast<int>(p.used.size());
    if (p.checks && !p.checks->tooFew) {
        p.componentCount = 0;
        for (const auto& s : p.checks->stations)
            for (const auto& u : p.used)
                if (u.name == s.name)
                    for (bool k : s.kept) p.componentCount += k ? 1 : 0;
    }
    // Grading runs last, since it reads the depths, used stations, checks and jackknife gathered
    // above.
    p.quality = grade(p.depths, p.best, p.used, p.checks, p.uncertainty);
    // Page names come from the best depth: a depth of 12 km gives "mt_page_d12.pdf".
    p.pagePdf = "mt_page_d" + std::to_string(best->depth) + ".pdf";
    p.pagePng = "mt_page_d" + std::to_string(best->depth) + ".png";
    return p;
}

}  // namespace quon::products
