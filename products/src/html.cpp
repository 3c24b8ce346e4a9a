// index.html: one self-contained page for the duty seismologist. Inline CSS
// and SVG only; the page's own policy forbids loading anything, so it shows
// the same with or without a network.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/mechanism.hpp"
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
    const MechanismShapes m = mechanismShapes(
        {d.t.azimuth, d.t.plunge, d.t.length}, {d.n.azimuth, d.n.plunge, d.n.length},
        {d.p.azimuth, d.p.plunge, d.p.length}, d.plane1, d.plane2, steps);
    const char* dark = "#333";
    const char* light = "#fff";
    std::string out = format("<g class=\"%s\">", cls);
    out += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\"/>", cx, cy, R,
                  m.compressionalBackground ? dark : light);
    std::string patches;
    for (const auto& poly : m.patches) patches += pathOf(poly, cx, cy, R, true);
    if (!patches.empty())
        out += format("<path d=\"%s\" fill=\"%s\" fill-rule=\"evenodd\"/>", patches.c_str(),
                      m.compressionalBackground ? light : dark);
    std::string lines;
    for (const auto& l : m.nodalLines) lines += pathOf(l, cx, cy, R, false);
    const double w = std::max(0.8, R / 90);
    out += format(
        "<path d=\"%s\" fill=\"none\" stroke=\"#fff\" stroke-width=\"%.1f\"/>"
        "<path d=\"%s\" fill=\"none\" stroke=\"#000\" stroke-width=\"%.1f\"/>",
        lines.c_str(), 3 * w, lines.c_str(), w);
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
        out += beachball(d, X(d.depth), 40, 22, 90, false, best ? "ball best" : "ball");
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
        beachball(b, 120, 120, 105, 360, true, "ball main") + "</svg>\n";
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

}  // namespace quon::products
