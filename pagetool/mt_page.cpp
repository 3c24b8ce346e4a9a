// mt_page: redraws a result page from a description file, or draws a lone
// focal-mechanism diagram, as PDF, PNG or SVG.
//
//   mt_page page DESCRIPTION OUTPUT
//   mt_page mech STRIKE DIP RAKE OUTPUT [LEVEL [RADIUS_CM]]
//
// Every failure prints one line beginning "mt_page: " on standard error and
// ends with status 255.
#include "mt_page.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "page_description.hpp"
#include "penplot.h"
#include "quon/moment_tensor_run.hpp"
#include "quon/number.hpp"
#include "quon_invb.h"
#include "trace_file.hpp"

namespace {

namespace fs = std::filesystem;
using quon::page::Description;
using quon::page::StationEntry;
using quon::page::Window;

constexpr double kPageWidth = 11.0, kPageHeight = 8.5;  // inches, landscape
constexpr std::uintmax_t kMaxDescriptionBytes = 1 << 20;
constexpr int kGridSize = 32400;
constexpr int kShadePattern = 32400;  // never defined: the library fills it mid grey

const char kUsage[] =
    "usage: mt_page page DESCRIPTION OUTPUT [TITLE [LINE...]]\n"
    "       mt_page mech STRIKE DIP RAKE OUTPUT [LEVEL [RADIUS_CM]]\n"
    "OUTPUT ends in .pdf, .png or .svg; LEVEL 1 to 5 (default 5); a negative\n"
    "RADIUS_CM (default 3) draws in 10-degree steps.\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "mt_page: %s\n", message.c_str());
    return 255;
}

template <typename T>
std::optional<T> number(const char* text) {
    return quon::parseNumber<T>(text);
}

// Unit double couple of the plane (strike, dip, rake) in degrees, frame x
// north, y east, z down.
std::array<std::array<double, 3>, 3> doubleCouple(double strike, double dip, double rake) {
    const double r = std::numbers::pi / 180.0;
    const double f = strike * r, d = dip * r, l = rake * r;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2 * d), c2d = std::cos(2 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double sf = std::sin(f), cf = std::cos(f), s2f = std::sin(2 * f), c2f = std::cos(2 * f);
    const double mxx = -(sd * cl * s2f + s2d * sl * sf * sf);
    const double mxy = sd * cl * c2f + 0.5 * s2d * sl * s2f;
    const double mxz = -(cd * cl * cf + c2d * sl * sf);
    const double myy = sd * cl * s2f - s2d * sl * cf * cf;
    const double myz = -(cd * cl * sf - c2d * sl * cf);
    const double mzz = s2d * sl;
    return {{{mxx, mxy, mxz}, {mxy, myy, myz}, {mxz, myz, mzz}}};
}

struct Tensor {
    double m[3][3];
};

Tensor toTensor(const std::array<std::array<double, 3>, 3>& a) {
    Tensor t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t.m[i][j] = a[i][j];
    }
    return t;
}

// Why `path` cannot be written, in the system's words; creates nothing.
std::string whyNotWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (existed ? 0 : O_CREAT | O_EXCL), 0666);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return "the drawing library could not start a page there";
}

int openPage(const std::string& out, double width, double height) {
    if (penplot_open(out.c_str(), width, height) != 0) {
        std::string ext = fs::path(out).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".pdf" && ext != ".png" && ext != ".svg")
            fail("cannot write " + out + " (the name must end in .pdf, .png or .svg)");
        else
            fail("cannot write " + out + ": " + whyNotWritable(out));
        return -1;
    }
    return 0;
}

int closePage(const std::string& out) {
    if (penplot_close() != 0) return fail("writing " + out + " failed");
    return 0;
}

// One station's records and the arrays behind them.
struct StationRecords {
    std::vector<std::vector<float>> obs;    // t, r, z
    std::vector<std::vector<float>> green;  // u1 .. u8
    DATA d{};
    GREEN g{};
};

std::string resolve(const fs::path& base, const std::string& name) {
    const fs::path p(name);
    return p.is_absolute() ? name : (base / p).string();
}

// Common length and interval of a record's traces; nullopt when they differ
// in interval.
std::optional<std::pair<int, float>> commonShape(const quon::page::TraceFile& f) {
    std::size_t n = f.traces[0].size();
    for (std::size_t i = 0; i < f.traces.size(); ++i) {
        n = std::min(n, f.traces[i].size());
        if (f.dt[i] != f.dt[0]) return std::nullopt;
    }
    return std::pair{int(n), f.dt[0]};
}

std::optional<std::string> loadStation(const fs::path& base, const StationEntry& e,
                                       StationRecords& rec) {
    const std::string where = "station " + e.name + " (line " + std::to_string(e.line) + "): ";
    auto data = quon::page::readTraceFile(resolve(base, e.dataPath), 3);
    std::fputs(data.warnings.c_str(), stderr);
    if (!data.file) return where + data.error;
    auto green = quon::page::readTraceFile(resolve(base, e.greenPath), 8);
    std::fputs(green.warnings.c_str(), stderr);
    if (!green.file) return where + green.error;

    const auto ds = commonShape(*data.file);
    const auto gs = commonShape(*green.file);
    if (!ds) return where + "the data traces differ in sample interval";
    if (!gs) return where + "the Green's functions differ in sample interval";

    const Window dw = e.dataWindow.value_or(Window{0, ds->first});
    const Window gw = e.greenWindow.value_or(dw);
    if (dw.first + std::int64_t(dw.count) > ds->first) {
        return where + "data window ends past the " + std::to_string(ds->first) + " samples held";
    }
    if (gw.first + std::int64_t(gw.count) > gs->first) {
        return where + "Green's function window ends past the " + std::to_string(gs->first) +
               " samples held";
    }

    rec.obs = std::move(data.file->traces);
    rec.green = std::move(green.file->traces);
    rec.d.zz = dw.first;
    rec.d.nn = dw.count;
    rec.d.np = ds->first;
    rec.d.dt = ds->second;
    rec.d.t = rec.obs[0].data();
    rec.d.r = rec.obs[1].data();
    rec.d.z = rec.obs[2].data();
    rec.d.azi = float(e.azimuthDeg * std::numbers::pi / 180.0);
    rec.d.vr = e.vr;
    std::snprintf(rec.d.name, sizeof rec.d.name, "%s", e.name.c_str());
    rec.g.zz = gw.first;
    rec.g.nn = gw.count;
    rec.g.np = gs->first;
    rec.g.dt = gs->second;
    float** u[8] = {&rec.g.u1, &rec.g.u2, &rec.g.u3, &rec.g.u4,
                    &rec.g.u5, &rec.g.u6, &rec.g.u7, &rec.g.u8};
    for (int k = 0; k < 8; ++k) *u[k] = rec.green[k].data();
    return std::nullopt;
}

// Lower-hemisphere end of a (north, west, up) unit vector, phi from the
// downward vertical.
azphi lowerEnd(const float v[3]) {
    const double north = v[2] > 0 ? -v[0] : v[0];
    const double west = v[2] > 0 ? -v[1] : v[1];
    const double down = std::fabs(double(v[2]));
    const double r2d = 180.0 / std::numbers::pi;
    return {float(std::atan2(-west, north) * r2d), float(std::acos(std::min(down, 1.0)) * r2d)};
}

// The P and T diamonds, labelled, on the diagram drawn last.
void drawAxisMarks(float strike, float dip, float rake, float radIn) {
    float s1 = strike, d1 = dip, r1 = rake, s2 = 0, d2 = 0, r2 = 0, px[3], tx[3], bx[3];
    fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 0);
    azphi marks[2] = {lowerEnd(px), lowerEnd(tx)};
    char p[] = "P", t[] = "T";
    char* labels[] = {p, t};
    char code = 'n';
    plambm(2, labels, &code, nullptr, marks, radIn, 4, 2, 0);
}

// What this program adds to the page the plotting module drew, in the room
// the module leaves: a title line at the top, the letters P and T large
// beside the module's axis marks, and the further lines of the caller's
// description of the solution (units spelled out) under the station rows,
// or under the diagram when the rows fill the left of the page.
void drawAdditions(const Description& desc, int nsta, const std::vector<std::string>& lines) {
    setorig(0, 0);
    setdash(0);
    settextfont(1);
    if (!lines.empty()) {
        settextfont(2);
        settextsize(0.16);
        text(0.2, 8.12, const_cast<char*>("%s"), lines[0].c_str());
        settextfont(1);
    }
    // Readable P and T: to the left of each diamond, whose own small label
    // stands to its right. The diagram: centre (9, 3), radius 3 cm.
    float s1 = desc.strike[0], d1 = desc.dip[0], r1 = desc.rake[0], s2 = 0, d2 = 0, r2 = 0;
    float px[3], tx[3], bx[3];
    fptr(&s1, &d1, &r1, &s2, &d2, &r2, px, tx, bx, 0);
    azphi ends[2] = {lowerEnd(px), lowerEnd(tx)};
    coord at[2];  // projected about the centre the diagram just drawn set
    net_coord(ends, at, 0, 2, float(3.0 / 2.54));
    settextfont(2);
    settextsize(0.2);
    text(at[0].x - 0.24, at[0].y - 0.07, const_cast<char*>("P"));
    text(at[1].x - 0.24, at[1].y - 0.07, const_cast<char*>("T"));
    settextfont(1);
    if (lines.size() < 2) return;
    // The lowest station row's label lies 0.5 below its baseline.
    const double rowStep = nsta < 7 ? 1.0 : 6.0 / nsta;
    const double lowest = nsta > 0 ? 7.0 - (nsta - 1) * rowStep - 0.5 : 7.5;
    const std::size_t wanted = lines.size() - 1;
    double y = lowest - 0.55, step = 0.3, x = 0.4, size = 0.17;
    if (y - step * (wanted - 1) < 0.3) {  // no room on the left: under the diagram
        x = 7.75, y = 1.5, step = 0.19, size = 0.115;
    }
    settextsize(size);
    for (std::size_t i = 1; i < lines.size() && y > 0.15; ++i, y -= step)
        text(x, y, const_cast<char*>("%s"), lines[i].c_str());
}

int drawResultPage(const std::string& descPath, const std::string& out,
                   const std::vector<std::string>& lines = {}) {
    std::error_code ec;
    const auto size = fs::file_size(descPath, ec);
    if (ec) return fail("cannot read " + descPath);
    if (size > kMaxDescriptionBytes) return fail(descPath + ": larger than 1 MiB");
    std::ifstream in(descPath, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    if (!in) return fail("cannot read " + descPath);
    const auto parsed = quon::page::parseDescription(buf.str());
    if (!parsed.description) return fail(descPath + ": " + parsed.error);
    const Description& desc = *parsed.description;

    const fs::path base = fs::path(descPath).parent_path();
    std::vector<StationRecords> recs(desc.stations.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
        if (auto err = loadStation(base, desc.stations[i], recs[i])) return fail(*err);
    }
    std::vector<DATA> ds;
    std::vector<GREEN> gs;
    for (const auto& r : recs) {
        ds.push_back(r.d);
        gs.push_back(r.g);
    }

    float st2 = desc.strike[1], rk2 = desc.rake[1], dp2 = desc.dip[1];
    if (!desc.hasPlane2) {
        float s1 = desc.strike[0], d1 = desc.dip[0], r1 = desc.rake[0], px[3], tx[3], bx[3];
        fptr(&s1, &d1, &r1, &st2, &dp2, &rk2, px, tx, bx, 0);
    }
    Tensor m = toTensor(doubleCouple(desc.strike[0], desc.dip[0], desc.rake[0]));
    if (desc.tensor) {
        const auto& t = *desc.tensor;
        m = toTensor({{{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}}});
    }
    const float mw = desc.mw.value_or(float(quon::momentMagnitude(double(desc.mo))));

    if (openPage(out, kPageWidth, kPageHeight) != 0) return 255;
    mt_plot(ds.data(), gs.data(), int(ds.size()), desc.strike[0], desc.rake[0], desc.dip[0], st2,
            rk2, dp2, m.m, desc.pdc, desc.pclvd, desc.piso, desc.mo, mw, desc.variance, desc.vr);
    if (desc.level == 5) {
        // Redraw the diagram with its compressional quadrants shaded and lay
        // the labelled P and T axes over the fill.
        focplt(desc.strike[0], desc.rake[0], desc.dip[0], m.m, 9.0f, 3.0f, 5, 3.0f);
        drawAxisMarks(desc.strike[0], desc.dip[0], desc.rake[0], float(3.0 / 2.54));
    }
    drawAdditions(desc, int(ds.size()), lines);
    return closePage(out);
}

int drawMechanism(int argc, char** argv) {
    const auto strike = number<float>(argv[2]);
    const auto dip = number<float>(argv[3]);
    const auto rake = number<float>(argv[4]);
    if (!strike || !dip || !rake) return fail("STRIKE, DIP and RAKE must be numbers");
    const std::string out = argv[5];
    const auto level = argc > 6 ? number<int>(argv[6]) : std::optional<int>(5);
    if (!level || *level < 1 || *level > 5) return fail("LEVEL must be a whole number from 1 to 5");
    const auto radius = argc > 7 ? number<float>(argv[7]) : std::optional<float>(3.0f);
    if (!radius || *radius == 0.0f || std::fabs(*radius) > 50.0f) {
        return fail("RADIUS_CM must be a number from -50 to 50, not 0");
    }

    const double radIn = std::fabs(*radius) / 2.54;
    const double side = 2.0 * (1.5 * radIn + 0.25);
    Tensor m = toTensor(doubleCouple(*strike, *dip, *rake));
    std::vector<char> rcode(kGridSize, 'n');
    std::vector<int> quality(kGridSize, 0);
    std::vector<azphi> ev(kGridSize, azphi{0.0f, 0.0f});
    char blank[] = " ";
    char* labels[] = {blank};
    char title[96];
    std::snprintf(title, sizeof title, "strike %g  dip %g  rake %g", double(*strike), double(*dip),
                  double(*rake));

    if (openPage(out, side, side) != 0) return 255;
    mplot(kShadePattern, labels, rcode.data(), quality.data(), ev.data(), *radius, *dip, *rake,
          *strike, title, *level, 0, coord{float(side / 2), float(side / 2)}, m.m);
    return closePage(out);
}

}  // namespace

namespace quon::page {

int drawResultPageFile(const std::string& description, const std::string& output,
                       const std::vector<std::string>& lines) {
    return ::drawResultPage(description, output, lines);
}

int mtPage(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "page" && argc >= 4)
        return drawResultPage(argv[2], argv[3], {argv + 4, argv + argc});
    if (mode == "mech" && argc >= 6 && argc <= 8) return drawMechanism(argc, argv);
    std::fputs(kUsage, stderr);
    return 255;
}

}  // namespace quon::page
