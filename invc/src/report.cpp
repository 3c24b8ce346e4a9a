// The result block the scheduler reads back and the readable account of a
// run.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "quon/append_file.hpp"
#include "quon/invc.hpp"

namespace quon::invc {
namespace {

// The format attribute lets the compiler check each call's arguments against its printf-style
// format string, which is argument 2, with the values starting at argument 3.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer first. vsnprintf returns the full length it needed, so
// output of 512 characters or more is formatted a second time into a string sized from that count.
// A negative count means an encoding error, and nothing is appended.
void appendf(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    // The extra byte is for the terminating NUL that vsnprintf writes; pop_back drops it before
    // the text is appended.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf consumed the va_list, so it must be restarted before the second pass
    // reads the arguments again.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    big.pop_back();
    out += big;
}

// Whole degrees as printed: 359.6 shows as 0, not 360.
double wholeStrike(double s) {
    double r = std::round(s);
    // std::round takes halves away from zero, so 359.5 also becomes 360 and then prints as 0;
    // rounded values below 360 pass through unchanged.
    return r >= 360.0 ? r - 360.0 : r;
}

}  // namespace

// Builds one Key=value line per field. Strikes go through wholeStrike so they never print as 360,
// while rake and dip are only rounded by %.0f. The tensor is written as its six upper-triangle
// elements, since the lower ones mirror them.
std::string formatResultBlock(const Result& r) {
    const auto& m = r.mech;
    std::string out;
    appendf(out, "Depth=%d\n", r.depth);
    appendf(out, "Mo=%.4e\n", m.mo);
    appendf(out, "Mw=%.2f\n", m.mw);
    appendf(out, "Strike=%.0f ; %.0f\n", wholeStrike(m.plane1.strike),
            wholeStrike(m.plane2.strike));
    appendf(out, "Rake=%.0f ; %.0f\n", m.plane1.rake, m.plane2.rake);
    appendf(out, "Dip=%.0f ; %.0f\n", m.plane1.dip, m.plane2.dip);
    appendf(out, "VarRed=%.2f\n", r.varianceReduction);
    appendf(out, "Mxx=%.4f\n", r.m[0][0]);
    appendf(out, "Mxy=%.4f\n", r.m[0][1]);
    appendf(out, "Mxz=%.4f\n", r.m[0][2]);
    appendf(out, "Myy=%.4f\n", r.m[1][1]);
    appendf(out, "Myz=%.4f\n", r.m[1][2]);
    appendf(out, "Mzz=%.4f\n", r.m[2][2]);
    appendf(out, "Pdc=%d\n", m.pdc);
    appendf(out, "Pclvd=%d\n", m.pclvd);
    appendf(out, "Quality=%d\n", r.quality);
    return out;
}

// fit.stationVR is indexed in step with stations, so fit must come from this same station list in
// this same order.
std::string formatAccount(const Input& in, std::span<const Station> stations, const Fit& fit,
                          const Result& r) {
    std::string out;
    // A list of one station prints "1 station"; every other count, zero included, takes the
    // plural.
    appendf(out, "Moment-tensor inversion at trial depth %d km, %zu station%s\n\n", in.depth,
            stations.size(), stations.size() == 1 ? "" : "s");
    appendf(out, "%-8s %9s %8s %7s %6s %6s %6s %7s  %s\n", "station", "dist_km", "az_deg",
            "samples", "window", "start", "shift", "VR_%", "data / Green's functions");
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        appendf(out, "%-8s %9.1f %8.1f %7zu %6d %6d %6.2f %7.2f  %s / %s\n", s.name.c_str(),
                s.distance, s.azimuth, s.data.samples(), s.window.length, s.window.dataStart,
                s.window.shift, fit.stationVR[i], s.dataFile.c_str(), s.greenFile.c_str());
        appendf(out, "         Green's functions at %.1f km: %s\n", s.greens.distanceKm,
                s.greens.note.c_str());
        // placeWindow clips length to what both files hold after the window start, so a length
        // below requested means the files ran out before the requested window did.
        if (s.window.length < s.window.requested)
            appendf(out, "         window shortened from %d samples to fit the files\n",
                    s.window.requested);
    }
    // The searched bound reported is the largest per-station maxShift; an empty station list
    // leaves it at 0.
    int bound = 0;
    for (const Station& s : stations) bound = std::max(bound, s.window.maxShift);
    appendf(out,
            "Shifts searched up to %d samples either way, to a tenth of a sample and finer; %d "
            "solution%s until they settled\n",
            bound, fit.rounds, fit.rounds == 1 ? "" : "s");
    const auto& m = r.mech;
    appendf(out, "\nVariance reduction %.2f %% (residual variance %.4e)\n", r.varianceReduction,
            fit.residualVariance);
    appendf(out, "Quality %d (4: VR >= 80, 3: >= 60, 2: >= 40, 1: >= 20, 0: below 20)\n",
            r.quality);
    appendf(out, "Scalar moment %.4e dyne-cm, Mw %.2f\n", m.mo, m.mw);
    appendf(out, "Moment tensor (1e20 dyne-cm; x north, y east, z down):\n");
    appendf(out, "  Mxx %12.4f  Mxy %12.4f  Mxz %12.4f\n", r.m[0][0], r.m[0][1], r.m[0][2]);
    appendf(out, "  Myy %12.4f  Myz %12.4f  Mzz %12.4f\n", r.m[1][1], r.m[1][2], r.m[2][2]);
    appendf(out, "Double couple %d %%, CLVD %d %%\n", m.pdc, m.pclvd);
    appendf(out, "Nodal plane 1: strike %6.1f  dip %5.1f  rake %7.1f\n", m.plane1.strike,
            m.plane1.dip, m.plane1.rake);
    appendf(out, "Nodal plane 2: strike %6.1f  dip %5.1f  rake %7.1f\n", m.plane2.strike,
            m.plane2.dip, m.plane2.rake);
    appendf(out, "T axis: trend %6.1f  plunge %5.1f  eigenvalue %12.4f\n", m.t.trend, m.t.plunge,
            m.t.value);
    appendf(out, "B axis: trend %6.1f  plunge %5.1f  eigenvalue %12.4f\n", m.b.trend, m.b.plunge,
            m.b.value);
    appendf(out, "P axis: trend %6.1f  plunge %5.1f  eigenvalue %12.4f\n", m.p.trend, m.p.plunge,
            m.p.value);
    // The account ends with the exact block formatResultBlock produces, so the two never disagree
    // on rounding.
    appendf(out, "\n%s", formatResultBlock(r).c_str());
    return out;
}

// For example, depth 10 gives mt_page_d10.txt; the header line of formatPageDescription names this
// same file.
std::string pageDescriptionName(int depth) {
    return "mt_page_d" + std::to_string(depth) + ".txt";
}

// Keeps only the last path component of the Green's function file and appends the station name;
// for example, dir/g10.disp for station ABC gives g10.disp.ABC.
std::string fittedGreensName(const Station& s) {
    return std::filesystem::path(s.greenFile).filename().string() + "." + s.name;
}

// Writes keyword lines with more digits than the result block. They are followed by one station
// line per station, with VR indexed in step with stations, and then one station_info line per
// station.
std::string formatPageDescription(std::span<const Station> stations, const Fit& fit,
                                  const Result& r) {
    const auto& m = r.mech;
    std::string out;
    appendf(out, "# the result page of trial depth %d km; redraw: mt_page page %s PAGE.png\n",
            r.depth, pageDescriptionName(r.depth).c_str());
    appendf(out, "depth %d\n", r.depth);
    appendf(out, "strike %.3f %.3f\n", m.plane1.strike, m.plane2.strike);
    appendf(out, "rake %.3f %.3f\n", m.plane1.rake, m.plane2.rake);
    appendf(out, "dip %.3f %.3f\n", m.plane1.dip, m.plane2.dip);
    appendf(out, "mo %.6e\n", m.mo);
    appendf(out, "mw %.4f\n", m.mw);
    appendf(out, "pdc %d\npclvd %d\n", m.pdc, m.pclvd);
    appendf(out, "variance %.6e\n", fit.residualVariance);
    appendf(out, "vr %.4f\n", r.varianceReduction);
    appendf(out, "tensor %.9e %.9e %.9e %.9e %.9e %.9e\n", r.m[0][0], r.m[0][1], r.m[0][2],
            r.m[1][1], r.m[1][2], r.m[2][2]);
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        // The data segment and the Green's function segment are each written as a start and a
        // length. Both lengths are window.length because the window takes the same number of
        // samples from each.
        appendf(out, "station %s %.3f %.4f %s %s %d %d %d %d\n", s.name.c_str(), s.azimuth,
                fit.stationVR[i], s.dataFile.c_str(), fittedGreensName(s).c_str(),
                s.window.dataStart, s.window.length, s.window.greenStart, s.window.length);
    }
    for (const Station& s : stations)
        appendf(out, "station_info %s %.3f %.3f\n", s.name.c_str(), s.distance, s.window.shift);
    return out;
}

// appendInOneWrite signals failure with a non-empty reason; an empty reason means the block was
// appended, and the result is true.
Outcome<bool> appendBlock(const std::string& path, std::string_view block) {
    const std::string reason = quon::appendInOneWrite(path, block, 0644);
    if (!reason.empty()) return Outcome<bool>::failure("cannot append to " + path + ": " + reason);
    return true;
}

}  // namespace quon::invc
