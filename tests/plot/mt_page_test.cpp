// mt_page run as an operator runs it: a result page of three stations from a
// description and Helmberger files, lone diagrams, and the refusals.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "quon/helm.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace {

using quon::test::binPath;
using quon::test::runProgram;
using quon::test::TempDir;

// Each trace written here holds 400 samples, so a station window must end within 400; the
// description's CMB window of 40 and 300 ends at sample 340.
constexpr int kSamples = 400;
constexpr float kDt = 0.5f;

// A smooth pulse of unit height centred on sample `at`.
std::vector<float> pulse(double at, double width, double sign) {
    // The shape is -x·exp(0.5 − 0.5x²) with x measured in widths from `at`: zero at `at` and ±1
    // one width either side; a negative sign swaps which lobe is positive.
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const double x = (i - at) / width;
        v[i] = float(sign * -x * std::exp(0.5 - 0.5 * x * x));
    }
    return v;
}

quon::helm::Trace trace(std::vector<float> v) {
    quon::helm::Trace t;
    t.dt = kDt;
    t.values = std::move(v);
    return t;
}

// Writes the Green's functions of a station and observations made from them
// with the radiation weights of the thrust (strike 20, rake 80, dip 40).
void writeStation(const TempDir& dir, const std::string& name, double aziDeg, double delay) {
    // Eight Green's functions, each shifted 6 samples later and one sample wider than the last,
    // with alternating sign, all moved later by `delay` so the three stations differ.
    std::vector<quon::helm::Trace> green;
    for (int k = 0; k < 8; ++k)
        green.push_back(trace(pulse(60 + delay + 6 * k, 6 + k, k % 2 ? -1 : 1)));
    // Azimuth goes to radians with exact pi, but the strike 20, rake 80 and dip 40 use 0.017453
    // per degree, the constant the radiation weights under test use.
    const double con = 0.017453, tc = aziDeg * std::numbers::pi / 180 - 20 * con, lc = 80 * con,
                 dc = 40 * con;
    // The same five weights that partl is checked against in the page tests; tangential takes the
    // last two, radial and vertical the first three.
    const double a[5] = {
        std::sin(2 * tc) * std::cos(lc) * std::sin(dc) +
            0.5 * std::cos(2 * tc) * std::sin(lc) * std::sin(2 * dc),
        std::cos(tc) * std::cos(lc) * std::cos(dc) - std::sin(tc) * std::sin(lc) * std::cos(2 * dc),
        0.5 * std::sin(lc) * std::sin(2 * dc),
        std::cos(2 * tc) * std::cos(lc) * std::sin(dc) -
            0.5 * std::sin(2 * tc) * std::sin(lc) * std::sin(2 * dc),
        -(std::sin(tc) * std::cos(lc) * std::cos(dc) +
          std::cos(tc) * std::sin(lc) * std::cos(2 * dc))};
    // 3.0e22 / 1e20 × 1e-5 gives 3e-3; divided by 1e-5 below it becomes the factor 300, the mo of
    // the description over 1e20.
    const double mscl =
        3.0e22 / 1e20 * 1e-5;  // Mo of the description, Green's functions in 1e-5 cm
    std::vector<float> t(kSamples), r(kSamples), z(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // u(k) is the Green's sample scaled by 1e-5, so each observation is 300 × 1e-5 × the
        // weighted sum, i.e. 300 times the sum of the Green's values as finally written.
        const auto u = [&](int k) { return 1e-5 * green[k].values[i]; };
        // Varies the observations by up to 15 percent, 0.21 radian per sample, so they are not an
        // exact multiple of the synthetics.
        const double wobble = 1.0 + 0.15 * std::sin(i * 0.21);
        t[i] = float(mscl / 1e-5 * (a[3] * u(0) + a[4] * u(1)) * wobble);
        r[i] = float(mscl / 1e-5 * (a[0] * u(2) + a[1] * u(3) + a[2] * u(4)) * wobble);
        z[i] = float(mscl / 1e-5 * (a[0] * u(5) + a[1] * u(6) + a[2] * u(7)) * wobble);
    }
    // The Green's traces are scaled only after the observations are built; scaling them first
    // would make the observations 1e-5 times too small.
    for (auto& g : green) {
        for (auto& v : g.values) v *= 1e-5f;
    }
    std::vector<quon::helm::Trace> data = {trace(t), trace(r), trace(z)};
    // The last argument is the trace count; the data file holds 3 traces and the Green's file 8,
    // and swapping them in a description is refused as "holds 3 traces, 8 needed".
    ASSERT_TRUE(quon::helm::writeFile(dir.file(name + ".data"), data, 3));
    ASSERT_TRUE(quon::helm::writeFile(dir.file(name + ".green"), green, 8));
}

// Station lines give NAME AZIMUTH VR DATA GREEN and, for CMB, a window FIRST COUNT; the azimuths
// match those used in writePage so the observations fit the stated thrust.
const char kDescription[] =
    "# result page of the test event\n"
    "strike 20\n"
    "rake   80\n"
    "dip    40\n"
    "mo     3.0e22\n"
    "pdc 88\n"
    "pclvd 12\n"
    "variance 1.2e-3\n"
    "vr 78.5\n"
    "level 5\n"
    "station BKS 45 81.2 BKS.data BKS.green\n"
    "station CMB 160.5 75.0 CMB.data CMB.green 40 300\n"
    "station MHC 290 69.9 MHC.data MHC.green\n";

// The three stations' traces are delayed 0, 25 and 50 samples; the description is written last and
// names its data files without a directory.
void writePage(const TempDir& dir, const std::string& description = kDescription) {
    writeStation(dir, "BKS", 45, 0);
    writeStation(dir, "CMB", 160.5, 25);
    writeStation(dir, "MHC", 290, 50);
    dir.write("page.txt", description);
}

// Owns a cairo image surface read from a PNG; width, height and darkest are only meaningful once
// ok() holds.
struct Png {
    cairo_surface_t* s;
    explicit Png(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(s); }
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    // Darkest green level in a 5x5 pixel box around page point (x, y), inches.
    int darkest(double x, double y, double pageHeight) const {
        cairo_surface_flush(s);
        // Pages are drawn at 120 pixels per inch and page y counts up from the bottom, so y is
        // flipped: y 7.0 on an 8.5 inch page lands on pixel row 180.
        const int cx = int(x * 120), cy = int((pageHeight - y) * 120);
        int dark = 255;
        for (int py = cy - 2; py <= cy + 2; ++py) {
            // Rows are found through the surface stride; the 5x5 box must lie inside the image, so
            // callers keep the point at least two pixels from the edge.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s));
            for (int px = cx - 2; px <= cx + 2; ++px)
                dark = std::min(dark, int((row[px] >> 8) & 0xff));
        }
        return dark;
    }
};

// Each format is recognised by its leading magic bytes; the PNG is then read back to check what
// was inked.
TEST(MtPage, DrawsTheResultPageInEachFormat) {
    TempDir dir;
    writePage(dir);
    for (const auto& [name, magic] : {std::pair<std::string, std::string>{"page.pdf", "%PDF-"},
                                      {"page.png", "\x89PNG\r\n\x1a\n"},
                                      {"page.svg", "<?xml"}}) {
        SCOPED_TRACE(name);
        const auto r =
            runProgram(binPath("mt_page"), {"page", dir.file("page.txt"), dir.file(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        std::size_t diagnostics = 0;
        // Six "scalefactors " diagnostics for three stations, two per station, all on stderr.
        for (std::size_t p = 0; (p = r.err.find("scalefactors ", p)) != std::string::npos; ++p)
            ++diagnostics;
        EXPECT_EQ(diagnostics, 6u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read(name).substr(0, magic.size()), magic);
    }

    Png png(dir.file("page.png"));
    ASSERT_TRUE(png.ok());
    EXPECT_EQ(png.width(), 1320);
    EXPECT_EQ(png.height(), 1020);
    // Ink along the first row's traces and in the text block; white paper
    // between the rows' labels and the diagram.
    int inked = 0;
    // The first row's traces lie on the baseline y 7.0 starting at x 0.5; about 95 boxes are
    // probed and more than 30 must be dark.
    for (double x = 0.55; x < 2.45; x += 0.02) inked += png.darkest(x, 7.0, 8.5) < 128;
    EXPECT_GT(inked, 30);
    // Inside the text block, which starts at x 8.0 and y 7.0.
    EXPECT_LT(png.darkest(8.5, 7.05, 8.5), 128);
    // Below and left of the diagram centred at (9, 3) with a 3 cm radius, where the page must stay
    // white.
    EXPECT_GT(png.darkest(7.8, 1.0, 8.5), 250);
}

// The caller's title and lines of the solution in words go where the
// plotting module leaves the page empty: across the top, and under the
// station rows (three rows end 4.5 inches up); without them that paper
// stays white.
TEST(MtPage, StatesTheCallersTitleAndLinesInTheRoomLeft) {
    TempDir dir;
    writePage(dir);
    // Counts dark 5x5 boxes every 0.02 inch from x 0.5 to 3.5 at height y.
    auto inkAlong = [](const Png& png, double y) {
        int inked = 0;
        for (double x = 0.5; x < 3.5; x += 0.02) inked += png.darkest(x, y, 8.5) < 128;
        return inked;
    };
    const auto bare =
        runProgram(binPath("mt_page"), {"page", dir.file("page.txt"), dir.file("bare.png")});
    ASSERT_EQ(bare.status, 0) << bare.err;
    // The title and lines include non-ASCII characters (× and ·), which must still be drawn.
    const auto told =
        runProgram(binPath("mt_page"),
                   {"page", dir.file("page.txt"), dir.file("told.png"),
                    "Event 4127   2023-07-16 14:05:37.42 UTC",
                    "Scalar moment 3.0 \u00d7 10^15 N\u00b7m", "Variance reduction 78.5 %"});
    ASSERT_EQ(told.status, 0) << told.err;
    const Png a(dir.file("bare.png")), b(dir.file("told.png"));
    ASSERT_TRUE(a.ok() && b.ok());
    // y 8.15 is the title band above the rows; 3.98 and 3.68 are the first two lines under the
    // rows ending at 4.5 inches, 0.3 inch apart.
    for (double y : {8.15, 3.98, 3.68}) {
        EXPECT_EQ(inkAlong(a, y), 0) << y;
        EXPECT_GT(inkAlong(b, y), 20) << y;
    }
}

TEST(MtPage, ShadesTheCompressionalQuadrantsOfTheLoneDiagram) {
    TempDir dir;
    // A pure thrust striking north: T straight down at the centre, the
    // compressional region a band from north to south, P on the east and west rim.
    const auto r = runProgram(binPath("mt_page"), {"mech", "0", "45", "90", dir.file("ball.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Png png(dir.file("ball.png"));
    ASSERT_TRUE(png.ok());
    // The image is square, side inches across; rad is the 3 cm default radius in inches. Page y
    // grows northward, so c + 0.5·rad is north of the centre.
    const double side = png.width() / 120.0, c = side / 2, rad = 3.0 / 2.54;
    EXPECT_LT(png.darkest(c, c + 0.5 * rad, side), 200);   // shaded, north of T
    EXPECT_LT(png.darkest(c, c - 0.5 * rad, side), 200);   // shaded, south of T
    EXPECT_GT(png.darkest(c + 0.75 * rad, c, side), 250);  // white, toward P in the east
    EXPECT_GT(png.darkest(c - 0.75 * rad, c, side), 250);  // and in the west

    // LEVEL and RADIUS_CM may follow the output; a negative radius is accepted, and only a valid
    // SVG header is checked.
    for (const char* level : {"1", "4"}) {
        const auto plain = runProgram(
            binPath("mt_page"), {"mech", "0", "45", "90", dir.file("plain.svg"), level, "-3"});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(dir.read("plain.svg").substr(0, 5), "<?xml");
    }
}

TEST(MtPage, RefusesWhatItCannotDraw) {
    TempDir dir;
    writePage(dir);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string desc = dir.file("page.txt");
    // Each refusal exits with status 255 and one exact line on stderr; the system's error text
    // appears only where opening the output itself fails.
    const std::vector<Case> cases = {
        {{"page", desc, dir.file("page.jpg")},
         "mt_page: cannot write " + dir.file("page.jpg") +
             " (the name must end in .pdf, .png or .svg)\n"},
        {{"page", dir.file("none.txt"), dir.file("p.pdf")},
         "mt_page: cannot read " + dir.file("none.txt") + "\n"},
        {{"mech", "0", "45", "x", dir.file("b.png")},
         "mt_page: STRIKE, DIP and RAKE must be numbers\n"},
        {{"mech", "0", "45", "90", dir.file("b.png"), "6"},
         "mt_page: LEVEL must be a whole number from 1 to 5\n"},
        {{"mech", "0", "45", "90", dir.file("b.png"), "5", "0"},
         "mt_page: RADIUS_CM must be a number from -50 to 50, not 0\n"},
        // A page that cannot be written says why, in the system's words.
        {{"page", desc, dir.file("taken.png")},
         "mt_page: cannot write " + dir.file("taken.png") + ": Is a directory\n"},
        {{"mech", "0", "45", "90", dir.file("none/b.pdf")},
         "mt_page: cannot write " + dir.file("none/b.pdf") + ": No such file or directory\n"},
    };
    // The directory is made before the cases run so that writing taken.png fails with "Is a
    // directory".
    dir.mkdir("taken.png");
    for (const Case& c : cases) {
        const auto r = runProgram(binPath("mt_page"), c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
    }
    // A refused extension or bad diagram arguments leave no output file behind.
    EXPECT_FALSE(dir.exists("page.jpg"));
    EXPECT_FALSE(dir.exists("b.png"));

    const auto usage = runProgram(binPath("mt_page"), {});
    EXPECT_EQ(usage.status, 255);
    // rfind with position 0 tests that stderr starts with the usage line.
    EXPECT_EQ(usage.err.rfind("usage: mt_page page DESCRIPTION OUTPUT [TITLE [LINE...]]\n", 0), 0u);
}

TEST(MtPage, ReportsTheFaultyLineOfADescription) {
    TempDir dir;
    writePage(dir);
    // A trace file whose first trace announces 10 values but holds only 2, to trigger the "ends
    // after 2 of 10 values" refusal.
    dir.write("short.data",
              "       3\n(7e14.5)\n     0.0000e+00     0.0000e+00      0  0  0.00\n"
              "      10   0.50000  0.0000e+00\n   1.0   2.0\n");
    struct Case {
        std::string text;
        std::string err;
    };
    const std::string head = "strike 20\nrake 80\ndip 40\nmo 1e22\n";
    const std::vector<Case> cases = {
        {head + "colour red\n", "line 5: unknown key 'colour'"},
        {head + "dip 30\n", "line 5: dip given twice"},
        {"strike 20\nrake 80\nmo 1e22\n", "line 4: no dip given"},
        {head + "pdc lots\n", "line 5: pdc: 'lots' is not a number"},
        {"strike 20 200\nrake 80\ndip 40\nmo 1e22\n",
         "line 5: strike, rake and dip need a second value each, or none"},
        {head + "level 3\n", "line 5: level takes 4 or 5"},
        {head + "mo 0\n", "line 5: mo given twice"},
        {"strike 20\nrake 80\ndip 40\nmo 0\n", "line 4: mo must be positive"},
        {head + "tensor 1 2 3\n", "line 5: tensor takes 6 values: mxx mxy mxz myy myz mzz"},
        {head + "station BKS 45 80 BKS.data\n",
         "line 5: station takes NAME AZIMUTH VR DATA GREEN [FIRST COUNT [GREEN_FIRST "
         "GREEN_COUNT]]"},
        {head + "station BKS 45 80 BKS.data BKS.green -1 20\n",
         "line 5: station: window '-1 20' needs a first sample of 0 or more and a count of 1 or "
         "more"},
        {head + "station BKS 45 80 missing.data BKS.green\n",
         "station BKS (line 5): cannot open " + dir.file("missing.data")},
        {head + "station BKS 45 80 short.data BKS.green\n",
         "station BKS (line 5): " + dir.file("short.data") +
             ": trace 1: ends after 2 of 10 values"},
        {head + "station BKS 45 80 BKS.data BKS.green 350 100\n",
         "station BKS (line 5): data window ends past the 400 samples held"},
        {head + "station BKS 45 80 BKS.green BKS.data\n",
         "station BKS (line 5): " + dir.file("BKS.data") + ": holds 3 traces, 8 needed"},
    };
    for (const Case& c : cases) {
        dir.write("bad.txt", c.text);
        const auto r =
            runProgram(binPath("mt_page"), {"page", dir.file("bad.txt"), dir.file("bad.pdf")});
        EXPECT_EQ(r.status, 255) << c.text;
        // Station errors carry only the program prefix, because they name their own station and
        // line; all others also name the description file.
        const std::string prefix =
            c.err.rfind("station", 0) == 0 ? "mt_page: " : "mt_page: " + dir.file("bad.txt") + ": ";
        EXPECT_EQ(r.err, prefix + c.err + "\n") << c.text;
        // A refused description never leaves a partial PDF.
        EXPECT_FALSE(dir.exists("bad.pdf"));
    }
}

}  // namespace
