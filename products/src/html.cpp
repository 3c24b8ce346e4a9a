// index.html: one self-contained page for the duty seismologist. Inline CSS
// and SVG only; the page's own policy forbids loading anything, so it shows
// the same with or without a network.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/products.hpp"
#include "quon/text.hpp"

namespace quon::products {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;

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

std::string f(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    return format("%.*f", decimals, v);
}

// Sign of the P-wave radiation n.M.n of a ray leaving downward at take-off
// angle `inc` (from the vertical) and azimuth `az` (radians).
double radiation(const std::array<double, 6>& m, double inc, double az) {
    const double n[3] = {std::sin(inc) * std::cos(az), std::sin(inc) * std::sin(az), std::cos(inc)};
    const double M[3][3] = {{m[0], m[1], m[2]}, {m[1], m[3], m[4]}, {m[2], m[4], m[5]}};
    double r = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r += n[i] * M[i][j] * n[j];
    return r;
}

// Plot position of a lower-hemisphere direction, equal-area, radius R.
std::pair<double, double> project(double inc, double az, double cx, double cy, double R) {
    const double r = R * std::sqrt(2.0) * std::sin(inc / 2.0);
    return {cx + r * std::sin(az), cy - r * std::cos(az)};
}

// The mechanism diagram: lower hemisphere, equal area, compressional
// quadrants filled, drawn as annular sectors of a polar grid.
std::string beachball(const DepthSolution& d, double cx, double cy, double R, int sectors,
                      int rings, bool labelAxes, const char* cls) {
    std::string out = format("<g class=\"%s\">", cls);
    out += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"#fff\" stroke=\"none\"/>", cx,
                  cy, R);
    std::string path;
    for (int s = 0; s < sectors; ++s) {
        const double a0 = 2 * std::numbers::pi * s / sectors;
        const double a1 = 2 * std::numbers::pi * (s + 1) / sectors;
        const double am = (a0 + a1) / 2;
        int k = 0;
        while (k < rings) {
            auto positive = [&](int ring) {
                // Ring radii are equal steps of the projected radius.
                const double rr = (ring + 0.5) / rings;
                const double inc = 2.0 * std::asin(std::min(1.0, rr / std::sqrt(2.0)));
                return radiation(d.mxyz, inc, am) > 0.0;
            };
            if (!positive(k)) {
                ++k;
                continue;
            }
            const int k0 = k;
            while (k < rings && positive(k)) ++k;
            const double r0 = R * k0 / rings, r1 = R * k / rings;
            auto pt = [&](double r, double a) {
                return format("%.2f %.2f", cx + r * std::sin(a), cy - r * std::cos(a));
            };
            path.append("M").append(pt(r0, a0)).append("L").append(pt(r1, a0));
            path.append("L").append(pt(r1, a1)).append("L").append(pt(r0, a1)).append("Z");
        }
    }
    out += "<path d=\"" + path + "\" fill=\"#333\" stroke=\"#333\" stroke-width=\"0.3\"/>";
    out += format(
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"#000\" "
        "stroke-width=\"1.2\"/>",
        cx, cy, R);
    if (labelAxes) {
        auto mark = [&](const Axis& a, const char* label, const char* colour) {
            const auto [x, y] = project((90.0 - a.plunge) * kRad, a.azimuth * kRad, cx, cy, R);
            out += format(
                "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#000\"/>"
                "<text x=\"%.1f\" y=\"%.1f\" class=\"axis\">%s</text>",
                x, y, R * 0.05, colour, x + R * 0.07, y - R * 0.06, label);
        };
        mark(d.p, "P", "#fff");
        mark(d.t, "T", "#000");
    }
    out += "</g>";
    return out;
}

std::string polyline(const std::vector<float>& v, double x0, double width, double y0,
                     double halfHeight, double scale, const char* cls) {
    std::string pts;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double x = x0 + (n > 1 ? width * i / (n - 1) : 0.0);
        const double y = y0 - (scale > 0 ? halfHeight * v[i] / scale : 0.0);
        pts += format("%.1f,%.1f ", x, y);
    }
    return format("<polyline class=\"%s\" points=\"%s\"/>", cls, pts.c_str());
}

std::string fits(const Products& p) {
    const double panelW = 260, panelH = 90, left = 150, gapX = 20;
    const double height = 30 + panelH * static_cast<double>(p.used.size());
    std::string out = format(
        "<svg id=\"fits\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\" aria-label=\"waveform fits\">",
        left + 3 * (panelW + gapX), height, left + 3 * (panelW + gapX), height);
    const char* comps[] = {"tangential", "radial", "vertical"};
    for (int c = 0; c < 3; ++c)
        out += format("<text x=\"%.0f\" y=\"18\" class=\"head\">%s</text>",
                      left + c * (panelW + gapX) + panelW / 2, comps[c]);
    for (std::size_t i = 0; i < p.used.size(); ++i) {
        const StationFit& s = p.used[i];
        const double y0 = 30 + panelH * i + panelH / 2;
        double scale = 0.0;
        for (const auto& tr : s.data)
            for (float v : tr) scale = std::max(scale, static_cast<double>(std::fabs(v)));
        out += format(
            "<g class=\"station\" data-station=\"%s\"><text x=\"4\" y=\"%.0f\" "
            "class=\"name\">%s</text>"
            "<text x=\"4\" y=\"%.0f\" class=\"small\">%.0f km, az %.0f&#176;</text>"
            "<text x=\"4\" y=\"%.0f\" class=\"small\">shift %.2f s, VR %.1f %%</text>",
            esc(s.name).c_str(), y0 - 14, esc(s.name).c_str(), y0 + 4, s.distance, s.azimuth,
            y0 + 20, s.shift, s.vr);
        for (int c = 0; c < 3; ++c) {
            const double x0 = left + c * (panelW + gapX);
            out += polyline(s.data[c], x0, panelW, y0, panelH * 0.42, scale, "obs");
            out += polyline(s.synthetic[c], x0, panelW, y0, panelH * 0.42, scale, "syn");
            out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small vr\">VR %.1f</text>",
                          x0 + panelW - 50, y0 + panelH * 0.45, s.componentVR[c]);
        }
        out += "</g>";
    }
    out += "</svg>";
    return out;
}

std::string depthCurve(const Products& p) {
    const double W = 780, H = 330, left = 50, right = 40, top = 80, bottom = 40;
    const int dmin = p.depths.front().depth, dmax = p.depths.back().depth;
    double vmin = 100, vmax = 0;
    for (const auto& d : p.depths) {
        vmin = std::min(vmin, d.vr);
        vmax = std::max(vmax, d.vr);
    }
    vmin = std::floor(std::min(vmin, vmax - 1.0) / 5.0) * 5.0;
    vmax = std::ceil(vmax / 5.0) * 5.0;
    if (vmax <= vmin) vmax = vmin + 5;
    auto X = [&](double depth) {
        return dmax > dmin ? left + (W - left - right) * (depth - dmin) / (dmax - dmin)
                           : (W + left - right) / 2;
    };
    auto Y = [&](double vr) {
        return H - bottom - (H - top - bottom) * (vr - vmin) / (vmax - vmin);
    };
    std::string out = format(
        "<svg id=\"depthcurve\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\" aria-label=\"variance reduction against depth\">",
        W, H, W, H);
    out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"frame\"/>", left,
                  H - bottom, W - right, H - bottom);
    out += format("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" class=\"frame\"/>", left,
                  top, left, H - bottom);
    for (double v = vmin; v <= vmax + 1e-9; v += (vmax - vmin) / 4)
        out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small tick\">%.0f</text>", left - 6,
                      Y(v) + 4, v);
    out += format("<text x=\"%.0f\" y=\"%.0f\" class=\"small\">depth (km)</text>", W / 2, H - 6);
    out += format("<text x=\"6\" y=\"%.0f\" class=\"small\">VR %%</text>", top - 8);
    std::string pts;
    for (const auto& d : p.depths) pts += format("%.1f,%.1f ", X(d.depth), Y(d.vr));
    out += format("<polyline class=\"curve\" points=\"%s\"/>", pts.c_str());
    for (std::size_t i = 0; i < p.depths.size(); ++i) {
        const auto& d = p.depths[i];
        const bool best = i == p.best;
        out += format(
            "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%d\" class=\"%s\"><title>%d km: VR %.2f, Mw "
            "%.2f</title></circle>",
            X(d.depth), Y(d.vr), best ? 6 : 3, best ? "pt best" : "pt", d.depth, d.vr, d.mw);
        out += format("<text x=\"%.1f\" y=\"%.0f\" class=\"small tick\">%d</text>", X(d.depth) + 6,
                      H - bottom + 16, d.depth);
        out += beachball(d, X(d.depth), 40, 22, 36, 12, false, best ? "ball best" : "ball");
    }
    out += "</svg>";
    return out;
}

std::string stationMap(const Products& p) {
    const double S = 360, c = S / 2, R = S / 2 - 30;
    double maxKm = 50;
    for (const auto& s : p.stations)
        if (s.distance) maxKm = std::max(maxKm, *s.distance);
    for (const auto& s : p.used) maxKm = std::max(maxKm, s.distance);
    const double ring = maxKm > 400 ? 200 : maxKm > 200 ? 100 : 50;
    maxKm = std::ceil(maxKm / ring) * ring;
    std::string out = format(
        "<svg id=\"stationmap\" viewBox=\"0 0 %.0f %.0f\" width=\"%.0f\" height=\"%.0f\" "
        "role=\"img\" aria-label=\"stations by azimuth and distance\">",
        S, S, S, S);
    for (double km = ring; km <= maxKm + 1e-9; km += ring) {
        out += format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"%.1f\" class=\"ring\"/>", c, c,
                      R * km / maxKm);
        out += format("<text x=\"%.1f\" y=\"%.0f\" class=\"small tick\">%.0f km</text>", c + 2,
                      c - R * km / maxKm - 2, km);
    }
    out += format("<text x=\"%.0f\" y=\"14\" class=\"small\">N</text>", c - 4);
    out += format("<path d=\"M%.0f %.0f l-7 -12 l14 0 z\" class=\"epicentre\"/>", c, c + 4);
    auto at = [&](double az, double km) {
        const double r = R * km / maxKm;
        return std::pair{c + r * std::sin(az * kRad), c - r * std::cos(az * kRad)};
    };
    for (const auto& s : p.stations) {
        if (s.chosen || !s.distance) continue;
        const auto [x, y] = at(s.azimuth, *s.distance);
        out += format(
            "<g class=\"dropped\"><circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\"/><text x=\"%.1f\" "
            "y=\"%.1f\" class=\"small\">%s</text><title>%s: %s</title></g>",
            x, y, x + 6, y + 4, esc(s.name).c_str(), esc(s.name).c_str(),
            esc(dropReason(s, p.nearestKm, p.farthestKm)).c_str());
    }
    for (const auto& s : p.used) {
        const auto [x, y] = at(s.azimuth, s.distance);
        out += format(
            "<g class=\"used\"><path d=\"M%.1f %.1f l-6 10 l12 0 z\"/><text x=\"%.1f\" y=\"%.1f\" "
            "class=\"name\">%s</text></g>",
            x, y - 6, x + 8, y + 4, esc(s.name).c_str());
    }
    out += "</svg>";
    return out;
}

constexpr const char* kStyle = R"(
body{font-family:"DejaVu Sans",sans-serif;margin:16px;color:#111;background:#fafafa}
h1{font-size:20px;margin:0 0 8px}h2{font-size:16px;margin:18px 0 6px}
.top{display:flex;gap:24px;align-items:flex-start;flex-wrap:wrap}
table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:2px 6px;text-align:left}
.grade{font-size:56px;font-weight:bold;width:80px;height:80px;line-height:80px;text-align:center;border-radius:8px;color:#fff}
.gA{background:#2a7d2a}.gB{background:#7a9a1f}.gC{background:#c98a12}.gD{background:#b22}
svg text{font-family:"DejaVu Sans",sans-serif;font-size:12px}
svg .small{font-size:10px}svg .name{font-size:13px;font-weight:bold}svg .head{font-size:12px;text-anchor:middle}
svg .tick{text-anchor:end}svg .axis{font-size:14px;font-weight:bold}
.obs{fill:none;stroke:#000;stroke-width:1.2}.syn{fill:none;stroke:#d22;stroke-width:1.2;stroke-dasharray:4 2}
.curve{fill:none;stroke:#246;stroke-width:1.5}.pt{fill:#246}.pt.best{fill:#d22}
.frame{stroke:#444}.ring{fill:none;stroke:#bbb}.epicentre{fill:#d22}
.used path{fill:#246}.dropped circle{fill:#fff;stroke:#888}.dropped text{fill:#777}
.legend span{margin-right:14px}
)";

}  // namespace

std::string eventPage(const Products& p) {
    const Event& e = p.event;
    const DepthSolution& b = p.depths.at(p.best);
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    out +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n";
    out +=
        format("<title>Event %d: Mw %.2f moment tensor</title>\n<style>%s</style></head>\n<body>\n",
               e.id, b.mw, kStyle);
    out += format("<h1>Event %d &#8212; automatic moment tensor</h1>\n", e.id);
    out += "<div class=\"top\">\n<table id=\"summary\">\n";
    auto row = [&](const char* id, const char* label, const std::string& value) {
        out += format("<tr><th>%s</th><td id=\"%s\">%s</td></tr>\n", label, id, value.c_str());
    };
    row("origin-time", "origin time (UTC)", esc(isoTime(e)));
    row("epicentre", "epicentre", f(e.lat, 4) + ", " + f(e.lon, 4));
    row("announced", "announced", "M " + f(e.magnitude, 1) + " at " + f(e.depth, 1) + " km");
    row("mw", "Mw", f(b.mw, 2));
    row("moment", "scalar moment", format("%.3e N&#183;m", b.mo));
    row("depth", "best depth", format("%d km", b.depth));
    row("plane1", "nodal plane 1",
        f(b.plane1[0], 0) + " / " + f(b.plane1[1], 0) + " / " + f(b.plane1[2], 0) +
            " (strike / dip / rake)");
    row("plane2", "nodal plane 2",
        f(b.plane2[0], 0) + " / " + f(b.plane2[1], 0) + " / " + f(b.plane2[2], 0));
    row("vr", "variance reduction", f(b.vr, 1) + " %");
    row("dc", "double couple / CLVD", format("%d %% / %d %%", b.pdc, b.pclvd));
    row("stations-used", "stations",
        format("%zu (%zu components), gap %.0f&#176;", p.used.size(), 3 * p.used.size(), p.gap));
    row("model", "model, band",
        esc(p.model) + ", " + f(p.bandLow, 2) + "&#8211;" + f(p.bandHigh, 2) + " Hz");
    out += "</table>\n";
    out +=
        "<svg id=\"mechanism\" viewBox=\"0 0 240 240\" width=\"240\" height=\"240\" role=\"img\" "
        "aria-label=\"focal mechanism\">" +
        beachball(b, 120, 120, 105, 180, 60, true, "ball main") + "</svg>\n";
    out += format("<div><div id=\"grade\" class=\"grade g%c\">%c</div><p>quality grade</p></div>\n",
                  p.quality.grade, p.quality.grade);
    out += "</div>\n";

    out +=
        "<h2>Quality</h2>\n<table "
        "id=\"quality\"><tr><th>criterion</th><th>value</th><th>level</th><th>why</th></tr>\n";
    for (const auto& c : p.quality.criteria)
        out += format("<tr><td>%s</td><td>%s %s</td><td>%c</td><td>%s</td></tr>\n",
                      esc(c.name).c_str(), f(c.value, c.name == "fit" ? 1 : 0).c_str(),
                      esc(c.unit).c_str(), c.level, c.reason.empty() ? "" : esc(c.reason).c_str());
    out += "</table>\n";

    out +=
        "<h2>Waveform fits at the best depth</h2>\n<p class=\"legend\"><span>&#9472; data</span>"
        "<span style=\"color:#d22\">- - synthetic</span><span>displacement, each station to "
        "its own scale</span></p>\n";
    out += fits(p) + "\n";
    out += "<h2>Fit against depth</h2>\n" + depthCurve(p) + "\n";
    out +=
        "<h2>Stations</h2>\n<div class=\"top\">" + stationMap(p) +
        "\n<table id=\"stations\"><tr><th>station</th><th>km</th><th>az</th><th>used</th></tr>\n";
    for (const auto& s : p.used)
        out += format("<tr><td>%s</td><td>%.0f</td><td>%.0f</td><td>%s, VR %.1f</td></tr>\n",
                      esc(s.name).c_str(), s.distance, s.azimuth,
                      esc(s.family + "Z " + s.family + "N " + s.family + "E").c_str(), s.vr);
    for (const auto& s : p.stations) {
        if (s.chosen) continue;
        out += format("<tr><td>%s</td><td>%s</td><td>%.0f</td><td>no: %s</td></tr>\n",
                      esc(s.name).c_str(), s.distance ? f(*s.distance, 0).c_str() : "-", s.azimuth,
                      esc(dropReason(s, p.nearestKm, p.farthestKm)).c_str());
    }
    out += "</table></div>\n";
    out += format(
        "<h2>Files</h2>\n<p id=\"links\"><a href=\"event.xml\">event.xml</a> (QuakeML) &#183; "
        "<a href=\"event.json\">event.json</a> &#183; <a href=\"%s\">result page (PDF)</a></p>\n",
        esc(p.pagePdf).c_str());
    out += format("<p class=\"small\">made %s</p>\n</body></html>\n", esc(p.created).c_str());
    return out;
}

std::string htmlText(std::string_view s) {
    return esc(s);
}

}  // namespace quon::products
