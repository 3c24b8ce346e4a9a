// index.html: one self-contained page for the duty seismologist. Inline CSS
// and SVG only; the page's own policy forbids loading anything, so it shows
// the same with or without a network.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "quon/mechanism.hpp"
#include "quon/products.hpp"
#include "quon/text.hpp"
#include "quon/units.hpp"

namespace quon::products {
namespace {

// Degrees to radians; aeqd uses it for every angle, and the graticule uses it for the cosine of
// the epicentre's latitude.
constexpr double kRad = std::numbers::pi / 180.0;

// Escapes the five characters that HTML treats specially, so outside text can go into element
// content or a double-quoted attribute. For example, A&B<1 becomes A&amp;B&lt;1. Because the loop
// works byte by byte, a two-byte UTF-8 letter becomes two question marks.
std::string esc(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Outside text is taken as bytes; anything but printable
                // ASCII becomes a question mark.
                out += (c < 0x20 || c >= 0x7f) ? '?' : static_cast<char>(c);
        }
    }
    return out;
}

// Prints fixed decimals, or a dash for NaN or infinity so no table cell shows "nan". For example,
// f(3.14159, 2) gives "3.14".
std::string f(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    return format("%.*f", decimals, v);
}

// Turns points on the unit disc into SVG path data scaled by R about (cx, cy). y is negated
// because SVG's y axis grows downward. The first point is a move and the rest are lines. With cx
// 130, cy 135 and R 112, the point (0.5, 0.5) becomes "M186.00 79.00". An empty list gives
// nothing, or just "Z" when closed.
std::string pathOf(const std::vector<DiscPoint>& pts, double cx, double cy, double R, bool close) {
    std::string d;
    for (std::size_t i = 0; i < pts.size(); ++i)
        d += format("%c%.2f %.2f", i == 0 ? 'M' : 'L', cx + R * pts[i].x, cy - R * pts[i].y);
    if (close) d += "Z";
    return d;
}

// The mechanism diagram: lower hemisphere, equal area, the full tensor's
// compressional regions dark as vector polygons, the best double couple's
// nodal lines over them (dark line on a light halo, seen on either
// polarity) and, when `labelAxes`, P and T marked and lettered.
std::string beachball(const DepthSolution& d, double cx, double cy, double R, int steps,
                      bool labelAxes, const char* cls) {
    // The axes go in as azimuth, plunge and length, together with both nodal planes. steps sets
    // how finely the shapes are traced: the main diagram passes 360 and the depth curve's small
    // balls pass 90.
    const MechanismShapes m = mechanismShapes(
        {d.t.azimuth, d.t.plunge, d.t.length}, {d.n.azimuth, d.n.plunge, d.n.length},
        {d.p.azimuth, d.p.plunge, d.p.length}, d.plane1, d.plane2, steps);
    const char* dark = "#333";
    const char* light = "#fff";
    // The disc is filled with whichever polarity the shapes report as the background. The patches
    // get the opposite colour, so together they show both regions.
    std::string out = format("<g class=\"%s\">", cls);
    out += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\"/>", cx, cy, R,
                  m.compressionalBackground ? dark : light);
    std::string patches;
    for (const auto& poly : m.patches) patches += pathOf(poly, cx, cy, R, true);
    // All patches go into a single path with the even-odd rule, so a patch lying inside another
    // leaves a hole. The path is skipped when there are no patches.
    if (!patches.empty())
        out += format("<path d=\"%s\" fill=\"%s\" fill-rule=\"evenodd\"/>", patches.c_str(),
                      m.compressionalBackground ? light : dark);
    std::string lines;
    for (const auto& l : m.nodalLines) lines += pathOf(l, cx, cy, R, false);
    // The line width grows with the radius but never goes below 0.8. At R 112 it is 1.24 (printed
    // as 1.2), with a 3.7 halo. At R 22 the floor of 0.8 holds. The white halo is drawn first and
    // the black line over it, from the same path data.
    const double w = std::max(0.8, R / 90);
    out += format(
        "<path d=\"%s\" fill=\"none\" stroke=\"#fff\" stroke-width=\"%.1f\"/>"
        "<path d=\"%s\" fill=\"none\" stroke=\"#000\" stroke-width=\"%.1f\"/>",
        lines.c_str(), 3 * w, lines.c_str(), w);
    // The outline is drawn after the patches and lines so its edge covers their ends. Its width is
    // max(1, R/80), which is 1.4 at R 112.
    out += format(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"#000\" "
        "stroke-width=\"%.1f\"/>",
        cx, cy, R, std::max(1.0, R / 80));
    if (labelAxes) {
        // Each letter on a disc of the other polarity's colour, so it reads
        // on either region.
        auto mark = [&](DiscPoint a, const char* label) {
            const double x = cx + R * a.x, y = cy - R * a.y, r = R * 0.085;
            out += format(
                "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"#fff\" stroke=\"#000\" "
                "stroke-width=\"1.2\"/><text x=\"%.1f\" y=\"%.1f\" class=\"axis\" "
                "text-anchor=\"middle\" dominant-baseline=\"central\">%s</text>",
                x, y, r, x, y, label);
        };
        mark(m.p, "P");
        mark(m.t, "T");
    }
    out += "</g>";
    return out;
}

// "36.600&#176; N", "121.200&#176; W"
std::string hemi(double v, char pos, char neg, int decimals = 3) {
    if (!std::isfinite(v)) return "-";
    return f(std::fabs(v), decimals) + "&#176;&#160;" + std::string(1, v < 0 ? neg : pos);
}

// Latitude comes first with N/S, then longitude with E/W, each to three decimals.
std::string epicentre(double lat, double lon) {
    return hemi(lat, 'N', 'S') + ", " + hemi(lon, 'E', 'W');
}

// "2023-07-16 14:05:37.42 UTC": the origin to the hundredth of a second.
std::string originText(const Event& e) {
    // The seconds are rounded to hundredths and then clamped. A value such as 59.996 would round
    // to 60.00 and is shown as 59.99 instead, without carrying into the minute. The %05.2f format
    // pads, so 7.4 prints as "07.40".
    const double s = std::clamp(std::round(e.seconds * 100) / 100, 0.0, 59.99);
    return format("%04d-%02d-%02d %02d:%02d:%05.2f UTC", e.year, e.month, e.day, e.hour, e.minute,
                  s);
}

// Power of ten that writes the largest of `values` with one digit before the
// point.
int exponentOf(std::initializer_list<double> values) {
    // Non-finite values are ignored. If every value is zero or non-finite, the exponent is 0. For
    // example, 3.2e17 and -8.1e16 give a largest magnitude of 3.2e17, log10 of 17.5, and an
    // exponent of 17.
    double big = 0;
    for (double v : values)
        if (std::isfinite(v)) big = std::max(big, std::fabs(v));
    return big > 0 ? static_cast<int>(std::floor(std::log10(big))) : 0;
}

// A displacement in cm, in the unit that reads best: nm, µm, mm or cm.
std::string amplitude(double cm) {
    // Converts to metres first, then picks the unit from thresholds, with three significant
    // digits. For example, 0.00042 cm is 4.2e-6 m, which falls in the µm band and prints "4.2 µm".
    // Anything below 1 cm shows in mm. Zero, negative and NaN values all give "0".
    const double m = cm / units::kCmPerMetre;
    if (!(m > 0)) return "0";
    if (m < 1e-6) return format("%.3g nm", m * 1e9);
    if (m < 1e-3) return format("%.3g &#181;m", m * 1e6);
    if (m < 1e-2) return format("%.3g mm", m * 1e3);
    return format("%.3g cm", m * 1e2);
}

// A step of 1, 2 or 5 times a power of ten giving about `count` steps over
// `span`.
double niceStep(double span, double count) {
    // The decade comes from log10 of the raw step, so span and count are expected to be positive.
    // Span 37 over 4 gives a raw step of 9.25 in decade 1, which is above 5, so the step is 10.
    // Span 225 over 3 gives 75 in decade 10, which is above 50, so the step is 100.
    const double raw = span / count;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

// The index matches data[c], synthetic[c] and componentVR[c]: 0 tangential, 1 radial, 2 vertical.
const char* kComponentName[3] = {"tangential", "radial", "vertical"};

// One component's panel: data solid, synthetic dashed, time axis in seconds
// after the origin, and the station's amplitude scale.
std::string panel(const StationFit& s, int c, double scale) {
    // The panel is a 300×150 box with traces between x 8 and 292. The amplitude band runs from y
    // 24 to 108 (ten above the axis), so mid is 66 and half is 42.
    const double W = 300, H = 150, left = 8, right = 292, top = 24, axisY = 118;
    const double mid = (top + axisY - 10) / 2, half = (axisY - 10 - top) / 2;
    // The window length follows the longer of the data and synthetic traces, with (n-1)·dt putting
    // the last sample on the right edge. For example, 1001 samples at 0.1 s give 100 s. With zero
    // or one sample the length is 1, so X never divides by zero.
    const std::size_t n = std::max(s.data[c].size(), s.synthetic[c].size());
    const double length = n > 1 ? (n - 1) * s.dt : 1.0;
    auto X = [&](double t) { return left + (right - left) * (t - s.windowStart) / length; };
    // Sample i is plotted at windowStart + i·dt, scaled by the station's largest data sample. Data
    // therefore stays within ±half, while a synthetic may go beyond it. A scale of zero draws a
    // flat line at mid.
    auto trace = [&](const auto& v, const char* cls) {
        std::string pts;
        for (std::size_t i = 0; i < v.size(); ++i)
            pts += format("%.1f,%.1f ", X(s.windowStart + i * s.dt),
                          mid - (scale > 0 ? half * v[i] / scale : 0.0));
        return format("<polyline class=\"%s\" points=\"%s\"/>", cls, pts.c_str());
    };
    // The label gives a screen reader the station, the component, the window in seconds after the
    // origin and the variance reduction.
    std::string out = format(
        "<svg class=\"panel\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" aria-label=\"%s %s "
        "component: data and synthetic from %.0f to %.0f s after the origin, variance reduction "
        "%.1f %%\">",
        W, H, esc(s.name).c_str(), kComponentName[c], s.windowStart, s.windowStart + length,
        s.componentVR[c]);
    out += format("<text x=\"%.0f\" y=\"15\" class=\"ptitle\">%s</text>", left, kComponentName[c]);
    out += format("<text x=\"%.0f\" y=\"15\" class=\"ptitle end\">VR %.1f %%</text>", right,
                  s.componentVR[c]);
    out += trace(s.data[c], "obs") + trace(s.synthetic[c], "syn");
    // Amplitude bar: the station's largest sample, at the right edge.
    out += format(
        "<path class=\"bar\" d=\"M%.0f %.1fv%.1fm-3 0h6m-6 %.1fh6\"/>"
        "<text x=\"%.0f\" y=\"%.1f\" class=\"small end\">%s</text>",
        right - 3, mid - half, half, -half, right - 8, mid - half + 9, amplitude(scale).c_str());
    // Time axis: ticks in seconds after the origin, the window's start first.
    out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"frame\"/>", left,
                  axisY, right, axisY);
    // There are about four ticks over the window, starting at the first multiple of step at or
    // after the window start. The 1e-6 lets a tick exactly at the end survive rounding. With a
    // start of 12 s and a length of 100 s, the step is 50 and ticks fall at 50 and 100.
    const double step = niceStep(length, 4);
    for (double t = std::ceil(s.windowStart / step) * step; t <= s.windowStart + length + 1e-6;
         t += step) {
        const double x = X(t);
        out += format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" class=\"frame\"/>", x,
                      axisY, x, axisY + 4);
        // Tick numbers appear only between x 38 and 278, so they keep clear of the start label on
        // the left and the panel edge on the right.
        if (x > left + 30 && x < right - 14)
            out += format("<text x=\"%.1f\" y=\"%.0f\" class=\"small mid\">%.0f</text>", x,
                          axisY + 15, t);
    }
    // The left end carries the window start itself, for example "12 s", since the first tick may
    // fall later.
    out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small\">%.0f s</text>", left, axisY + 15,
                  s.windowStart);
    out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small end\">s after origin</text>", right,
                  axisY + 29);
    out += "</svg>";
    return out;
}

// Adds one section of three panels for each used station, in the order of p.used.
std::string fits(const Products& p) {
    std::string out = "<div id=\"fits\">\n";
    for (const StationFit& s : p.used) {
        // The scale is the largest absolute data sample over all three components, not the
        // synthetics. Sharing it lets the three panels of a station be compared by eye.
        double scale = 0.0;
        for (const auto& tr : s.data)
            for (float v : tr) scale = std::max(scale, static_cast<double>(std::fabs(v)));
        // The distance of the matching StationFate replaces the fit's own distance when one is
        // known, and the last match wins. The same lookup recurs in stationMap, eventPage and
        // resultPageLines.
        double km = s.distance;
        for (const auto& f : p.stations)
            if (f.name == s.name && f.distance) km = *f.distance;
        // family is written three times with Z, N and E after it to name the three channels.
        out += format(
            "<section class=\"station\" data-station=\"%s\"><h3>%s <span class=\"sub\">%.0f km, "
            "azimuth %.0f&#176;, %sZ %sN %sE, window from %.1f s after the origin, data "
            "shifted %.2f s, VR %.1f %%</span></h3>\n<div class=\"panels\">",
            esc(s.name).c_str(), esc(s.name).c_str(), km, s.azimuth, esc(s.family).c_str(),
            esc(s.family).c_str(), esc(s.family).c_str(), s.windowStart, s.shift, s.vr);
        for (int c = 0; c < 3; ++c) out += panel(s, c, scale);
        out += "</div></section>\n";
    }
    out += "</div>";
    return out;
}

std::string depthCurve(const Products& p) {
    // The plot area runs from x 56 to 740 and from y 80 to 292. The band above y 80 holds the
    // small mechanism balls at y 40.
    const double W = 780, H = 340, left = 56, right = 40, top = 80, bottom = 48;
    // p.depths must not be empty. Its first and last entries are taken as the smallest and largest
    // trial depth.
    const int dmin = p.depths.front().depth, dmax = p.depths.back().depth;
    // The seeds assume VR between 0 and 100. The range is then widened to multiples of 5, at least
    // one point apart. For example, 62.3–71.8 becomes 60–75, and a flat 70 becomes 65–70.
    double vmin = 100, vmax = 0;
    for (const auto& d : p.depths) {
        vmin = std::min(vmin, d.vr);
        vmax = std::max(vmax, d.vr);
    }
    vmin = std::floor(std::min(vmin, vmax - 1.0) / 5.0) * 5.0;
    vmax = std::ceil(vmax / 5.0) * 5.0;
    // Keeps the VR span positive so Y never divides by zero.
    if (vmax <= vmin) vmax = vmin + 5;
    auto X = [&](double depth) {
        // With a single trial depth the point is set at the middle of the plot area.
        return dmax > dmin ? left + (W - left - right) * (depth - dmin) / (dmax - dmin)
                           : (W + left - right) / 2;
    };
    auto Y = [&](double vr) {
        return H - bottom - (H - top - bottom) * (vr - vmin) / (vmax - vmin);
    };
    // at() throws std::out_of_range when p.best is not a valid index.
    const DepthSolution& b = p.depths.at(p.best);
    std::string out = format(
        "<svg id=\"depthcurve\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" aria-label=\"Variance "
        "reduction against trial depth, %d to %d km, highest (%.1f %%) at %d km, with the "
        "mechanism found at every depth\">",
        W, H, dmin, dmax, b.vr, b.depth);
    out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"frame\"/>", left,
                  H - bottom, W - right, H - bottom);
    out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"frame\"/>", left,
                  top, left, H - bottom);
    // VR tick labels: the range 60–75 gives a raw step of 3.75, which rounds up to 5, so labels
    // read 60, 65, 70 and 75.
    const double step = niceStep(vmax - vmin, 4);
    for (double v = std::ceil(vmin / step) * step; v <= vmax + 1e-9; v += step)
        out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small end\">%.0f</text>", left - 6,
                      Y(v) + 4, v);
    out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small mid\">trial depth (km)</text>",
                  (W + left - right) / 2, H - 8);
    out += format("<text x=\"6\" y=\"%.0f\" class=\"small\">VR (%%)</text>", top - 8);
    std::string pts;
    for (const auto& d : p.depths) pts += format("%.1f,%.1f ", X(d.depth), Y(d.vr));
    out += format("<polyline class=\"curve\" points=\"%s\"/>", pts.c_str());
    // For each depth the loop draws a point with a tooltip, a depth label under the axis, and a
    // ball of radius 22 above it without axis letters. The best depth is shown larger and with the
    // "best" classes.
    for (std::size_t i = 0; i < p.depths.size(); ++i) {
        const auto& d = p.depths[i];
        const bool best = i == p.best;
        out += format(
            "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%d\" class=\"%s\"><title>%d km: VR %.2f %%, Mw "
            "%.2f</title></circle>",
            X(d.depth), Y(d.vr), best ? 6 : 3, best ? "pt best" : "pt", d.depth, d.vr, d.mw);
        out += format("<text x=\"%.1f\" y=\"%.0f\" class=\"small mid\">%d</text>", X(d.depth),
                      H - bottom + 16, d.depth);
        out += beachball(d, X(d.depth), 40, 22, 90, false, best ? "ball best" : "ball");
    }
    out += "</svg>";
    return out;
}

// ------------------------------------------------------------ station map

constexpr double kEarthKm = 6371.0;

// Azimuthal equidistant about the epicentre: km east and north.
std::pair<double, double> aeqd(double lat0, double lon0, double lat, double lon) {
    // The angular distance comes from the spherical law of cosines, clamped so rounding cannot
    // push acos out of range. The forward azimuth comes from atan2, and the result is
    // distance·sin(az) east and distance·cos(az) north. For example, 1° due north gives (0, 111.19
    // km).
    const double p1 = lat0 * kRad, p2 = lat * kRad, dl = (lon - lon0) * kRad;
    const double c = std::clamp(
        std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl), -1.0, 1.0);
    const double arc = std::acos(c);
    const double az =
        std::atan2(std::sin(dl) * std::cos(p2),
                   std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
    return {kEarthKm * arc * std::sin(az), kEarthKm * arc * std::cos(az)};
}

// A box in SVG coordinates with x0 < x1 and y0 < y1. overlaps uses strict comparisons, so boxes
// that only share an edge do not overlap.
struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Places each label beside its mark where it meets no label or mark placed
// before it, trying eight positions at growing distances; the box of the
// text is taken generously (DejaVu Sans Bold capitals are about 0.72 em).
class LabelPlacer {
  public:
    // All marks should be registered before any label is placed. Each successful place() then
    // reserves its box, so later labels avoid it and the order of calls sets priority.
    explicit LabelPlacer(Box frame) : frame_(frame) {}
    void mark(double x, double y, double r) { taken_.push_back({x - r, y - r, x + r, y + r}); }
    // Returns the text's anchor (start, baseline); nothing where no place is free.
    std::optional<std::pair<double, double>> place(double x, double y, std::size_t chars,
                                                   double size) {
        // Four characters at 13 px give a width of 0.74·13·4 + 2 = 40.5 and a height of 14.95.
        const double w = 0.74 * size * static_cast<double>(chars) + 2, h = size * 1.15;
        // Distances are tried nearest first. At each distance the candidates are right, left,
        // above, below, then the four diagonals, up to 32 tries. The first box that stays inside
        // the frame and touches nothing reserved wins.
        for (double d : {7.0, 13.0, 20.0, 30.0}) {
            const std::pair<double, double> offsets[] = {
                {d, -h / 2},     {-d - w, -h / 2},     {-w / 2, -d - h}, {-w / 2, d},
                {d, -d - h + 4}, {-d - w, -d - h + 4}, {d, d - 4},       {-d - w, d - 4}};
            for (const auto& [dx, dy] : offsets) {
                const Box b{x + dx, y + dy, x + dx + w, y + dy + h};
                if (b.x0 < frame_.x0 || b.x1 > frame_.x1 || b.y0 < frame_.y0 || b.y1 > frame_.y1)
                    continue;
                if (std::any_of(taken_.begin(), taken_.end(),
                                [&](const Box& t) { return t.overlaps(b); }))
                    continue;
                taken_.push_back(b);
                // The anchor is 1 px inside the box's left edge, with the baseline 0.22 em above
                // its bottom, so the glyphs fall inside the reserved box.
                return std::pair{b.x0 + 1, b.y1 - 0.22 * size};
            }
        }
        return std::nullopt;
    }

  private:
    Box frame_;
    std::vector<Box> taken_;
};

// Why a station took no part, with the fetch's own account of its records.
std::string droppedBecause(const StationFate& s, const Products& p) {
    // dropReason gets the distance limits of the run, and any fetch notes follow in one
    // parenthesis. For example, notes a and b give " (the fetch: a; b)". Everything is escaped
    // here, so the result can go straight into markup.
    std::string why = esc(dropReason(s, p.nearestKm, p.farthestKm));
    for (std::size_t i = 0; i < s.fetchNotes.size(); ++i)
        why += (i ? "; " : " (the fetch: ") + esc(s.fetchNotes[i]);
    if (!s.fetchNotes.empty()) why += ")";
    return why;
}

std::string stationMap(const Products& p) {
    const Event& e = p.event;
    // A 480 px square with a 44 px margin, giving a 392 px frame centred at 240.
    const double S = 480, margin = 44, inner = S - 2 * margin, c = S / 2;
    // The map reaches a little past the farthest used station.
    double reach = 50;
    // The reach is at least 50 km, or 1.25 times the farthest used station. A station at 180 km
    // gives 225, rings every 100 km, a reach rounded up to 300 km, and 392/600 = 0.65 px per km.
    for (const auto& s : p.used) {
        double km = s.distance;
        for (const auto& f : p.stations)
            if (f.name == s.name && f.distance) km = *f.distance;
        reach = std::max(reach, km * 1.25);
    }
    const double ring = niceStep(reach, 3);
    reach = std::ceil(reach / ring) * ring;
    const double px = inner / (2 * reach);  // pixels per km
    // Projects latitude and longitude to page coordinates with north up and the epicentre at the
    // centre.
    auto at = [&](double lat, double lon) {
        const auto [x, y] = aeqd(e.lat, e.lon, lat, lon);
        return std::pair{c + x * px, c - y * px};
    };
    const Box frame{margin, margin, S - margin, S - margin};
    // The test includes points lying exactly on the frame's edges.
    auto inside = [&](double x, double y) {
        return x >= frame.x0 && x <= frame.x1 && y >= frame.y0 && y <= frame.y1;
    };

    std::string out = format(
        "<svg id=\"stationmap\" viewBox=\"0 0 %.0f %.0f\" role=\"img\" aria-label=\"Map of the "
        "stations around the epicentre, %.0f km either way: %zu used (filled triangles), the "
        "others open circles; latitude and longitude lines every so many degrees\">",
        S, S, reach, p.used.size());
    // The clip path lets the graticule and rings be drawn beyond the frame without showing outside
    // it.
    out += format(
        "<defs><clipPath id=\"mapclip\"><rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" "
        "height=\"%.0f\"/></clipPath></defs>",
        margin, margin, inner, inner);
    out += format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"mapbg\"/>",
                  margin, margin, inner, inner);

    // Graticule: parallels and meridians at a round spacing, labelled on the
    // frame (latitudes left, longitudes below).
    const double degLat = reach / 111.19;
    // 111.19 km per degree. The cosine is floored at 0.1 so the longitude extent stays finite near
    // a pole. At latitude 36.6 with a 300 km reach this gives 2.70° and 3.36°, so gstep is
    // niceStep(6.72, 4) = 2 and the labels have no decimals.
    const double degLon = reach / (111.19 * std::max(0.1, std::cos(e.lat * kRad)));
    const double gstep = niceStep(std::max(degLat, degLon) * 2, 4);
    std::string grid, labels;
    // Parallels span twice the map's extent, since the projection bends them away from the centre.
    // Each one is traced through 61 points across the longitude range.
    for (double lat = std::floor((e.lat - 2 * degLat) / gstep) * gstep; lat <= e.lat + 2 * degLat;
         lat += gstep) {
        std::string d;
        std::optional<std::pair<double, double>> leftmost;
        for (int k = 0; k <= 60; ++k) {
            const double lon = e.lon - 2 * degLon + 4 * degLon * k / 60;
            const auto [x, y] = at(lat, lon);
            d += format("%c%.1f %.1f", k ? 'L' : 'M', x, y);
            if (x >= frame.x0 && (!leftmost || x < leftmost->first)) leftmost = std::pair{x, y};
        }
        grid += "<path d=\"" + d + "\"/>";
        // The label goes on the parallel's height at the map's western edge and is printed just
        // left of the frame, only when that height lies inside the frame.
        const auto [x0, y0] = at(lat, e.lon - reach / (111.19 * std::cos(e.lat * kRad)));
        (void)x0;
        if (y0 > frame.y0 + 6 && y0 < frame.y1 - 2)
            labels += format("<text x=\"%.0f\" y=\"%.1f\" class=\"small end\">%s</text>",
                             margin - 4, y0 + 4, hemi(lat, 'N', 'S', gstep < 1 ? 1 : 0).c_str());
    }
    // Meridians are built the same way. Each label sits where the meridian meets the frame's
    // southern latitude, at least 14 px from either side.
    for (double lon = std::floor((e.lon - 2 * degLon) / gstep) * gstep; lon <= e.lon + 2 * degLon;
         lon += gstep) {
        std::string d;
        for (int k = 0; k <= 60; ++k) {
            const double lat = e.lat - 2 * degLat + 4 * degLat * k / 60;
            const auto [x, y] = at(lat, lon);
            d += format("%c%.1f %.1f", k ? 'L' : 'M', x, y);
        }
        grid += "<path d=\"" + d + "\"/>";
        const auto [x0, y0] = at(e.lat - reach / 111.19, lon);
        (void)y0;
        if (x0 > frame.x0 + 14 && x0 < frame.x1 - 14)
            labels += format("<text x=\"%.1f\" y=\"%.0f\" class=\"small mid\">%s</text>", x0,
                             S - margin + 14, hemi(lon, 'E', 'W', gstep < 1 ? 1 : 0).c_str());
    }
    // Only the lines are clipped; the labels sit in the margin outside the frame.
    out += "<g class=\"graticule\" clip-path=\"url(#mapclip)\">" + grid + "</g>" + labels;

    // Distance rings about the epicentre.
    out += "<g clip-path=\"url(#mapclip)\">";
    // Rings are drawn every ring km up to the reach. Their km labels sit above the centre on each
    // ring's north side, and only when they stay more than 10 px below the frame's top.
    for (double km = ring; km <= reach + 1e-9; km += ring)
        out += format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"%.1f\" class=\"ring\"/>", c, c, km * px);
    out += "</g>";
    for (double km = ring; km <= reach + 1e-9; km += ring)
        if (c - km * px > margin + 10)
            out += format("<text x=\"%.1f\" y=\"%.1f\" class=\"small ringlabel\">%.0f km</text>",
                          c + 3, c - km * px - 3, km);
    // The frame is drawn after the rings so its border lies on top.
    out += format(
        "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" class=\"frame\" "
        "fill=\"none\"/>",
        margin, margin, inner, inner);

    // Marks first (the epicentre star, used triangles, dropped circles), then
    // the labels around them: used stations first, so they keep the best spots.
    LabelPlacer placer(frame);
    std::string star;
    // The ten vertices alternate between radii of 11 and 4.5 at 36° steps, starting due north. The
    // placer then reserves the star's outer radius.
    for (int k = 0; k < 10; ++k) {
        const double r = k % 2 ? 4.5 : 11, a = k * std::numbers::pi / 5;
        star += format("%c%.1f %.1f", k ? 'L' : 'M', c + r * std::sin(a), c - r * std::cos(a));
    }
    out += "<path class=\"epicentre\" d=\"" + star + "Z\"><title>epicentre</title></path>";
    placer.mark(c, c, 11);
    struct Mark {
        const StationFate* fate;
        double x, y;
        bool used;
    };
    std::vector<Mark> marks;
    std::vector<std::string> offMap;
    // A station projecting outside the frame is listed in a note below the map, with its distance
    // when known. Every other station reserves a 7 px radius before any label is placed.
    for (const auto& f : p.stations) {
        const auto [x, y] = at(f.lat, f.lon);
        if (!inside(x, y)) {
            offMap.push_back(esc(f.name) + (f.distance ? format(" (%.0f km)", *f.distance) : ""));
            continue;
        }
        // used here comes from the fate's chosen flag, which is also what the stations table
        // relies on.
        marks.push_back({&f, x, y, f.chosen});
        placer.mark(x, y, 7);
    }
    // Used stations come first. The stable sort keeps the order of p.stations within each group,
    // and that order decides which label gets a contested spot.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Mark& a, const Mark& b) { return a.used > b.used; });
    std::string shapes, texts;
    for (const Mark& m : marks) {
        const std::string name = esc(m.fate->name);
        const std::string why = m.used ? "used" : droppedBecause(*m.fate, p);
        if (m.used)
            shapes += format(
                "<path class=\"used\" d=\"M%.1f %.1fl-7 12h14z\"><title>%s: used</title></path>",
                m.x, m.y - 8, name.c_str());
        else
            shapes += format(
                "<circle class=\"dropped\" cx=\"%.1f\" cy=\"%.1f\" r=\"5\"><title>%s: %s</title>"
                "</circle>",
                m.x, m.y, name.c_str(), why.c_str());
        // The sizes match the CSS for lused and ldropped. The width uses the raw name's length,
        // not its escaped form. A label that finds no free place is left out, and the mark's
        // tooltip still names the station.
        const double size = m.used ? 13 : 11;
        if (const auto pos = placer.place(m.x, m.y, m.fate->name.size(), size))
            texts += format("<text x=\"%.1f\" y=\"%.1f\" class=\"label %s\">%s</text>", pos->first,
                            pos->second, m.used ? "lused" : "ldropped", name.c_str());
    }
    // All shapes come before all text, so every label paints above every mark.
    out += shapes + texts;
    out += "</svg>";
    if (!offMap.empty()) {
        std::string list;
        for (std::size_t i = 0; i < offMap.size(); ++i) list += (i ? ", " : "") + offMap[i];
        out += "<p class=\"note\">Beyond the map: " + list + ".</p>";
    }
    return out;
}

// ------------------------------------------------------------ tables

std::string tensorTable(const DepthSolution& b) {
    // The order of the values follows the header: Mrr, Mtt, Mpp, Mrt, Mrp, Mtp. One shared
    // exponent is taken from the largest magnitude, so a largest value of 3.2e17 prints as 3.200
    // under 10^17.
    const auto m = sphericalComponents(b.mxyz);
    const int x = exponentOf({m[0], m[1], m[2], m[3], m[4], m[5]});
    const double u = std::pow(10.0, x);
    std::string out = format(
        "<table id=\"tensor\"><caption>Moment tensor, 10<sup>%d</sup> N&#183;m (r up, t south, "
        "p east)</caption><tr>",
        x);
    const char* names[] = {"M<sub>rr</sub>", "M<sub>tt</sub>", "M<sub>pp</sub>",
                           "M<sub>rt</sub>", "M<sub>rp</sub>", "M<sub>tp</sub>"};
    for (const char* n : names) out += format("<th>%s</th>", n);
    out += "</tr><tr>";
    for (double v : m) out += "<td class=\"num\">" + f(v / u, 3) + "</td>";
    out += "</tr></table>";
    return out;
}

std::string axesTable(const DepthSolution& b) {
    // The three eigenvalues share one exponent in the same way, listed in the order T, N, P.
    const int x = exponentOf({b.t.length, b.n.length, b.p.length});
    const double u = std::pow(10.0, x);
    std::string out = format(
        "<table id=\"axes\"><caption>Principal axes</caption><tr><th>axis</th><th>value "
        "(10<sup>%d</sup> N&#183;m)</th><th>plunge</th><th>azimuth</th></tr>",
        x);
    for (const auto& [name, a] : {std::pair{"T", &b.t}, std::pair{"N", &b.n}, std::pair{"P", &b.p}})
        out += format(
            "<tr data-axis=\"%s\"><th>%s</th><td class=\"num\">%s</td><td "
            "class=\"num\">%.0f&#176;</td><td class=\"num\">%.0f&#176;</td></tr>",
            name, name, f(a->length / u, 3).c_str(), a->plunge, a->azimuth);
    out += "</table>";
    return out;
}

// A criterion in plain words; the grade rule's own words for one it does not know.
std::string plainWords(const Criterion& c, const Products& p) {
    // Known criterion names get a sentence built from c.value. The depth criterion is the
    // exception: it recomputes its range from the trial depths and ignores c.value. Any other name
    // falls back to its name, its value to one decimal and its unit, all escaped.
    const DepthSolution& b = p.depths.at(p.best);
    if (c.name == "fit")
        return format("the synthetics explain %.1f %% of the waveforms' variance", c.value);
    if (c.name == "stations")
        return format("%.0f station%s with three components each", c.value,
                      c.value == 1 ? "" : "s");
    if (c.name == "gap")
        return format("largest azimuthal gap between the stations %.0f&#176;", c.value);
    if (c.name == "depth") {
        const auto [lo, hi] = depthResolutionRange(p.depths, p.best);
        return format(
            "depth resolved to %d&#8211;%d km (the trial depths whose variance reduction is within "
            "%.0f points of the best, %d km)",
            lo, hi, kDepthVrDrop, b.depth);
    }
    if (c.name == "stability")
        return format(
            "mechanism stable to %.0f&#176; across the neighbouring trial depths (largest Kagan "
            "angle)",
            c.value);
    return esc(c.name) + ": " + f(c.value, 1) + " " + esc(c.unit);
}

// The only stylesheet the page has, since the page's policy allows only inline style. Its class
// names must match those the functions here emit. Grade colours are defined for A to D only.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{font-family:"DejaVu Sans",sans-serif;margin:16px;color:#111;background:#fafafa;line-height:1.35}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:22px 0 8px}h3{font-size:15px;margin:12px 0 4px}
.sub{font-weight:normal;font-size:13px;color:#333}
#headline{font-size:16px;margin:0 0 12px}
.top{display:flex;gap:24px;align-items:flex-start;flex-wrap:wrap}
.wide{max-width:100%;overflow-x:auto}
table{border-collapse:collapse;font-size:13px;margin:0 0 10px}td,th{border:1px solid #bbb;padding:3px 7px;text-align:left;vertical-align:top}
caption{text-align:left;font-weight:bold;padding:0 0 4px}
td.num{text-align:right;font-variant-numeric:tabular-nums}
.grade{font-size:56px;font-weight:bold;width:84px;height:84px;line-height:84px;text-align:center;border-radius:8px;color:#fff}
.gA{background:#1f6b25}.gB{background:#4f6212}.gC{background:#8a4b00}.gD{background:#a4161a}
svg{max-width:100%;height:auto;display:block}
#mechanism{width:260px}#depthcurve{width:780px}#stationmap{width:480px}
.panels{display:flex;flex-wrap:wrap;gap:8px}.panel{width:300px}
svg text{font-family:"DejaVu Sans",sans-serif;font-size:12px;fill:#111}
svg .small{font-size:11px}svg .end{text-anchor:end}svg .mid{text-anchor:middle}
svg .ptitle{font-size:13px;font-weight:bold}svg .axis{font-size:17px;font-weight:bold}
.obs{fill:none;stroke:#000;stroke-width:1.3}.syn{fill:none;stroke:#c41e1e;stroke-width:1.3;stroke-dasharray:5 3}
.bar{stroke:#111;stroke-width:1.2;fill:none}
.curve{fill:none;stroke:#1d4f7c;stroke-width:1.6}.pt{fill:#1d4f7c}.pt.best{fill:#c41e1e}
.frame{stroke:#444}.mapbg{fill:#fff}.graticule path{fill:none;stroke:#c8c8c8;stroke-width:0.8}
.ring{fill:none;stroke:#8a8a8a;stroke-dasharray:4 3}svg .ringlabel{fill:#555}
.epicentre{fill:#c41e1e;stroke:#111;stroke-width:0.8}
path.used{fill:#1d4f7c;stroke:#111;stroke-width:0.6}circle.dropped{fill:#fff;stroke:#666;stroke-width:1.3}
svg .lused{font-size:13px;font-weight:bold}svg .ldropped{font-size:11px;fill:#555}
.legend span{margin-right:14px}.note{font-size:13px;color:#333;max-width:60em}
.dash{color:#c41e1e}
#checks td.out{color:#b00;font-weight:bold}#checks td.kept{color:#a60}
)";

// The quality checks of the best depth: a row per station, a cell per check
// and component, the failed ones marked, the reason in the cell's title.
std::string checksTable(const Products& p) {
    // Without checks the section is left out. Otherwise a check that runs per component gets three
    // header columns, one per component letter.
    if (!p.checks) return "";
    std::string out =
        "<h2>Quality checks</h2>\n<div class=\"wide\"><table id=\"checks\"><tr><th>station</th>";
    for (const auto& r : invc::kChecks) {
        if (r.perComponent)
            for (char c : invc::kComponentNames)
                out += format("<th>%s %c</th>", esc(r.name).c_str(), c);
        else
            out += format("<th>%s</th>", esc(r.name).c_str());
    }
    out += "</tr>\n";
    for (const auto& s : p.checks->stations) {
        out += "<tr><td>" + esc(s.name) + "</td>";
        for (const auto& r : invc::kChecks)
            for (int c = r.perComponent ? 0 : -1; c < (r.perComponent ? 3 : 0); ++c) {
                const invc::CheckOutcome* o = nullptr;
                for (const auto& k : s.checks)
                    if (k.check == r.check && k.component == c) o = &k;
                if (!o) {
                    out += "<td></td>";
                    continue;
                }
                // The verdict sets the cell's class and the ✗ mark. The title holds the verdict
                // name and the reason. An absent value shows an en dash, and a present one two
                // significant digits.
                const char* mark = o->verdict == invc::Verdict::Excluded     ? " class=\"out\""
                                   : o->verdict == invc::Verdict::FailedKept ? " class=\"kept\""
                                                                             : "";
                const std::string value = o->value ? format("%.2g", *o->value) : "&#8211;";
                out += format("<td%s title=\"%s%s%s\">%s%s</td>", mark,
                              esc(std::string(invc::verdictName(o->verdict))).c_str(),
                              o->reason.empty() ? "" : ": ", esc(o->reason).c_str(), value.c_str(),
                              o->verdict == invc::Verdict::Excluded ? " &#10007;" : "");
            }
        out += "</tr>\n";
    }
    out += "</table></div>\n";
    std::string failed;
    // Lists every excluded outcome, naming the component by its letter or, for -1, as the whole
    // station.
    for (const auto& s : p.checks->stations)
        for (const auto& o : s.checks)
            if (o.verdict == invc::Verdict::Excluded)
                failed += format(
                    "<li>%s %s: %s</li>", esc(s.name).c_str(),
                    o.component < 0
                        ? "(station)"
                        : std::string(1,
                                      invc::kComponentNames[static_cast<std::size_t>(o.component)])
                              .c_str(),
                    esc(o.reason).c_str());
    out += failed.empty() ? "<p id=\"left-out\">The checks left nothing out.</p>\n"
                          : "<ul id=\"left-out\">" + failed + "</ul>\n";
    if (p.checks->tooFew)
        out +=
            "<p class=\"warn\">The checks left too few components for a solution: this one uses "
            "every component, the failed ones too.</p>\n";
    return out;
}

}  // namespace

// Builds the page top to bottom in one string: head and policy, headline, summary, mechanism and
// grade, tensor and axes, data, checks, quality, fits, depth curve, then the station map and table
// and the file links. p.depths must not be empty, and at() throws if p.best is out of range.
std::string eventPage(const Products& p) {
    const Event& e = p.event;
    const DepthSolution& b = p.depths.at(p.best);
    const char grade = p.quality.grade;
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // default-src 'none' blocks every fetched resource and script, and only inline style is
    // allowed. That is why the CSS and every figure are written into the page.
    out +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n";
    out += format(
        "<title>Event %d: Mw %.2f moment tensor, grade %c</title>\n<style>%s</style></head>\n"
        "<body>\n",
        e.id, b.mw, grade, kStyle);
    out += format("<h1>Event %d &#8212; Mw %.2f automatic moment tensor</h1>\n", e.id, b.mw);
    out += format(
        "<p id=\"headline\">%s &#183; %s &#183; centroid depth %d km &#183; quality grade %c</p>\n",
        originText(e).c_str(), epicentre(e.lat, e.lon).c_str(), b.depth, grade);

    out += "<div class=\"top\">\n<table id=\"summary\">\n";
    // The value is inserted as given, so each caller escapes outside text first, as with the
    // source id and the model.
    auto row = [&](const char* id, const char* label, const std::string& value) {
        out += format("<tr><th>%s</th><td id=\"%s\">%s</td></tr>\n", label, id, value.c_str());
    };
    row("origin-time", "origin time", originText(e));
    row("epicentre", "epicentre", epicentre(e.lat, e.lon));
    row("announced", "announced", "M " + f(e.magnitude, 1) + " at " + f(e.depth, 1) + " km");
    // An event taken from a QuakeML document or service: which one, and
    // which revision of it this run solved.
    if (p.source)
        row("source", "event source",
            esc(p.source->publicId) + format(" (revision %d)", p.source->revision));
    row("mw", "Mw", f(b.mw, 2));
    // A moment of 4.5e16 gives exponent 16 and "4.50 × 10^16 N·m".
    const int mx = exponentOf({b.mo});
    row("moment", "scalar moment",
        f(b.mo / std::pow(10.0, mx), 2) + format(" &#215; 10<sup>%d</sup> N&#183;m", mx));
    row("depth", "centroid depth", format("%d km", b.depth));
    row("centroid-time", "centroid time", "the origin time (not inverted for)");
    row("plane1", "nodal plane 1",
        f(b.plane1[0], 0) + " / " + f(b.plane1[1], 0) + " / " + f(b.plane1[2], 0) +
            " (strike / dip / rake)");
    row("plane2", "nodal plane 2",
        f(b.plane2[0], 0) + " / " + f(b.plane2[1], 0) + " / " + f(b.plane2[2], 0));
    row("vr", "variance reduction", f(b.vr, 1) + " %");
    row("dc", "double couple / CLVD", format("%d %% / %d %%", b.pdc, b.pclvd));
    row("stations-used", "stations",
        format("%zu (%d components), gap %.0f&#176;", p.used.size(), p.componentCount, p.gap));
    const Uncertainty& u = p.uncertainty;
    // The empty-samples text is tied to stations: with no jackknife solutions there is nothing to
    // bound.
    row("uncertainty", "uncertainty",
        u.samples.empty()
            ? std::string("no station jackknife (fewer than 3 stations)")
            : format("without one station (%zu solutions): mechanism within %.0f&#176; (median "
                     "%.0f&#176;), Mw %.2f&#8211;%.2f, best depth %d&#8211;%d km",
                     u.samples.size(), u.kaganMax, u.kaganMedian, u.mwMin, u.mwMax, u.depthMin,
                     u.depthMax));
    row("model", "model, band",
        esc(p.model) + ", " + f(p.bandLow, 2) + "&#8211;" + f(p.bandHigh, 2) + " Hz");
    out += "</table>\n";
    // The viewBox is 260 square with the ball at (130, 135) and radius 112. The ball spans y 23 to
    // 247, leaving room for the N above it.
    out += format(
        "<svg id=\"mechanism\" viewBox=\"0 0 260 260\" role=\"img\" aria-label=\"Focal mechanism, "
        "lower hemisphere, equal area: compressional regions of the full moment tensor dark, the "
        "best double couple's nodal planes %.0f/%.0f/%.0f and %.0f/%.0f/%.0f drawn over it; P "
        "axis plunge %.0f&#176; azimuth %.0f&#176;, T axis plunge %.0f&#176; azimuth "
        "%.0f&#176;\">",
        b.plane1[0], b.plane1[1], b.plane1[2], b.plane2[0], b.plane2[1], b.plane2[2], b.p.plunge,
        b.p.azimuth, b.t.plunge, b.t.azimuth);
    out += "<text x=\"130\" y=\"14\" class=\"mid\">N</text>";
    out += beachball(b, 130, 135, 112, 360, true, "ball main") + "</svg>\n";
    out += format(
        "<div><div role=\"img\" aria-label=\"quality grade %c\" id=\"grade\" class=\"grade "
        "g%c\">%c</div><p>quality grade<br><a href=\"#quality\">how it is given</a></p></div>\n",
        grade, grade, grade);
    out += "</div>\n";

    out += "<div class=\"top\">\n<div class=\"wide\">" + tensorTable(b) + "</div>\n";
    out += "<div class=\"wide\">" + axesTable(b) + "</div>\n</div>\n";

    // The data the solution rests on.
    double near = 1e9, far = 0, window = 0;
    // near starts at 1e9 and far at 0 so the first station sets both. The window is the longest
    // first-component trace, (size−1)·dt seconds.
    for (const auto& s : p.used) {
        double km = s.distance;
        for (const auto& fate : p.stations)
            if (fate.name == s.name && fate.distance) km = *fate.distance;
        near = std::min(near, km);
        far = std::max(far, km);
        if (!s.data[0].empty()) window = std::max(window, (s.data[0].size() - 1) * s.dt);
    }
    out += "<h2>Data used</h2>\n<p id=\"data-used\">";
    // Periods are the reciprocals of the band edges, so the upper frequency gives the shorter
    // period. For example, 0.02–0.1 Hz prints periods 10–50 s, and a zero edge prints 0.
    out += format(
        "%zu stations, %zu components (tangential, radial and vertical of each), %.0f&#8211;%.0f "
        "km from the epicentre, largest azimuthal gap %.0f&#176;; displacement band-passed "
        "%s&#8211;%s Hz (periods %.0f&#8211;%.0f s), %.0f s per component; velocity model %s; "
        "%zu trial depths from %d to %d km.",
        p.used.size(), 3 * p.used.size(), near, far, p.gap, f(p.bandLow, 2).c_str(),
        f(p.bandHigh, 2).c_str(), p.bandHigh > 0 ? 1 / p.bandHigh : 0.0,
        p.bandLow > 0 ? 1 / p.bandLow : 0.0, window, esc(p.model).c_str(), p.depths.size(),
        p.depths.front().depth, p.depths.back().depth);
    out += "</p>\n";

    out += checksTable(p);

    out +=
        "<h2 id=\"quality\">Quality</h2>\n<div class=\"wide\"><table id=\"quality-table\">"
        "<tr><th>criterion</th><th>what was found</th><th>level</th><th>level rule</th></tr>\n";
    // plainWords builds and escapes its own text. The name and rule are escaped here, and the
    // level is a single character.
    for (const auto& c : p.quality.criteria)
        out += format("<tr><td>%s</td><td>%s</td><td>%c</td><td>%s</td></tr>\n",
                      esc(c.name).c_str(), plainWords(c, p).c_str(), c.level, esc(c.rule).c_str());
    out += "</table></div>\n";
    out += format(
        "<p id=\"grade-rule\" class=\"note\">The grade is the worst level of the criteria, so one "
        "weakness is never averaged away: here %c.",
        grade);
    // The criteria's reasons follow the grade note as sentences, in the criteria's order.
    for (const auto& c : p.quality.criteria)
        if (!c.reason.empty())
            out.append(" ").append(esc(c.name)).append(": ").append(esc(c.reason)).append(".");
    out += "</p>\n";

    out +=
        "<h2>Waveform fits at the best depth</h2>\n<p class=\"legend\"><span>&#9472;&#9472; "
        "data</span><span class=\"dash\">- - - synthetic</span><span>displacement; the three "
        "components of a station share one amplitude scale (the bar: its largest "
        "sample)</span></p>\n";
    out += fits(p) + "\n";
    out += "<h2>Fit against depth</h2>\n<div class=\"wide\">" + depthCurve(p) + "</div>\n";
    out += "<h2>Stations</h2>\n<div class=\"top\"><div>" + stationMap(p) + "</div>\n";
    out +=
        "<div class=\"wide\"><table id=\"stations\"><tr><th>station</th><th>km</th><th>az</th>"
        "<th>position</th><th>used</th></tr>\n";
    // The first StationFate with the name supplies the position, and a dash is shown when there is
    // none.
    auto position = [&](const std::string& name) {
        for (const auto& fate : p.stations)
            if (fate.name == name) return epicentre(fate.lat, fate.lon);
        return std::string("-");
    };
    // Used stations are listed first in the order of p.used, then the stations not chosen, each
    // with its reason.
    for (const auto& s : p.used) {
        double km = s.distance;
        for (const auto& fate : p.stations)
            if (fate.name == s.name && fate.distance) km = *fate.distance;
        out += format(
            "<tr><td>%s</td><td class=\"num\">%.1f</td><td class=\"num\">%.0f</td><td>%s</td>"
            "<td>%s, VR %.1f %%</td></tr>\n",
            esc(s.name).c_str(), km, s.azimuth, position(s.name).c_str(),
            esc(s.family + "Z " + s.family + "N " + s.family + "E").c_str(), s.vr);
    }
    for (const auto& s : p.stations) {
        if (s.chosen) continue;
        const std::string why = droppedBecause(s, p);
        out += format(
            "<tr><td>%s</td><td class=\"num\">%s</td><td class=\"num\">%.0f</td><td>%s</td>"
            "<td>no: %s</td></tr>\n",
            esc(s.name).c_str(), s.distance ? f(*s.distance, 1).c_str() : "-", s.azimuth,
            epicentre(s.lat, s.lon).c_str(), why.c_str());
    }
    out += "</table></div></div>\n";
    // The links are relative, so the other products are expected beside this page. The two paths
    // are escaped because they go into attributes.
    out += format(
        "<h2>Files</h2>\n<p id=\"links\"><a href=\"event.xml\">event.xml</a> (QuakeML) &#183; "
        "<a href=\"event.json\">event.json</a> &#183; result page <a href=\"%s\">PDF</a> "
        "&#183; <a href=\"%s\">PNG</a></p>\n",
        esc(p.pagePdf).c_str(), esc(p.pagePng).c_str());
    out += format("<p class=\"note\">made %s</p>\n</body></html>\n", esc(p.created).c_str());
    return out;
}

// Plain text lines for the result page, not HTML: nothing is escaped, and the degree, times and
// middle-dot signs are UTF-8. The seconds are rounded and clamped as in originText.
std::vector<std::string> resultPageLines(const Products& p) {
    const Event& e = p.event;
    const DepthSolution& b = p.depths.at(p.best);
    auto hemiText = [](double v, char pos, char neg) {
        return format("%.3f\u00b0 %c", std::fabs(v), v < 0 ? neg : pos);
    };
    const double sec = std::clamp(std::round(e.seconds * 100) / 100, 0.0, 59.99);
    std::vector<std::string> out;
    out.push_back(format(
        "Event %d  %04d-%02d-%02d %02d:%02d:%05.2f UTC  %s %s  centroid depth %d km  Mw %.2f  "
        "grade %c",
        e.id, e.year, e.month, e.day, e.hour, e.minute, sec, hemiText(e.lat, 'N', 'S').c_str(),
        hemiText(e.lon, 'E', 'W').c_str(), b.depth, b.mw, p.quality.grade));
    const int x = exponentOf({b.mo});
    // 1 N·m is 10^7 dyne-cm, so only the exponent changes. For example, 4.50 × 10^16 N·m becomes
    // 4.50 × 10^23 dyne-cm.
    out.push_back(format("Scalar moment %.2f \u00d7 10^%d N\u00b7m (%.2f \u00d7 10^%d dyne-cm)",
                         b.mo / std::pow(10.0, x), x, b.mo / std::pow(10.0, x), x + 7));
    out.push_back(format("Variance reduction %.1f %%   double couple %d %%, CLVD %d %%", b.vr,
                         b.pdc, b.pclvd));
    out.push_back(format("Nodal planes %.0f/%.0f/%.0f and %.0f/%.0f/%.0f (strike/dip/rake)",
                         b.plane1[0], b.plane1[1], b.plane1[2], b.plane2[0], b.plane2[1],
                         b.plane2[2]));
    out.push_back(format(
        "P axis plunge %.0f\u00b0 azimuth %.0f\u00b0   T axis plunge %.0f\u00b0 azimuth %.0f\u00b0",
        b.p.plunge, b.p.azimuth, b.t.plunge, b.t.azimuth));
    std::string st;
    for (const auto& s : p.used) {
        double km = s.distance;
        for (const auto& f : p.stations)
            if (f.name == s.name && f.distance) km = *f.distance;
        // Each used station's name and distance, joined by commas, with the fate's distance taking
        // precedence as in the HTML.
        st += format("%s%s %.0f km", st.empty() ? "" : ", ", s.name.c_str(), km);
    }
    out.push_back("Stations " + st);
    out.push_back(format("Band %.2f-%.2f Hz, model %s; observed solid, synthetic dashed", p.bandLow,
                         p.bandHigh, p.model.c_str()));
    return out;
}

// The escaping used throughout this page, offered for use elsewhere.
std::string htmlText(std::string_view s) {
    return esc(s);
}

}  // namespace quon::products
