/*
 * Implements the pen-plot C interface without drawing anything: each call is appended to one
 * process-wide list so that tests can check what would have been drawn. A function-local static
 * State holds that list together with the pen position, origin and minimum. plot() and uplot()
 * move the pen, setorig() and setmin() change how uplot() maps its coordinates, and where() reads
 * the pen back. Tests call reset() between cases, then read calls(), named() or count().
 * penplot_open and penplot_close always return 0.
 */
#include "recording_pen.hpp"

#include <cstdarg>
#include <cstdio>

namespace quon::test::pen {
namespace {

// The calls in the order made, the pen position in page units, and the origin and minimum that
// uplot() applies.
struct State {
    std::vector<Call> calls;
    double x = 0.0, y = 0.0, ox = 0.0, oy = 0.0, minx = 0.0, miny = 0.0;
};

// Created on first use and shared by every call in the process, so one test's calls stay visible
// until reset().
State& state() {
    static State s;
    return s;
}

// Fills only the name and the numbers; fmt, text and pts stay empty.
void record(std::string name, std::vector<double> args) {
    state().calls.push_back(Call{std::move(name), std::move(args), {}, {}, {}});
}

}  // namespace

void reset() {
    // Assigning a fresh State clears the list and puts every coordinate back to zero.
    state() = State{};
}

const std::vector<Call>& calls() {
    return state().calls;
}

// Returns copies in recorded order; a name never recorded gives an empty vector.
std::vector<Call> named(std::string_view name) {
    std::vector<Call> out;
    for (const Call& c : state().calls) {
        if (c.name == name) out.push_back(c);
    }
    return out;
}

std::size_t count(std::string_view name) {
    return named(name).size();
}

}  // namespace quon::test::pen

using quon::test::pen::Call;

extern "C" {

// The pen goes straight to (x, y), whatever the pen argument is.
void plot(double x, double y, int pen) {
    quon::test::pen::record("plot", {x, y, double(pen)});
    quon::test::pen::state().x = x;
    quon::test::pen::state().y = y;
}

// Maps user units to page units as origin + value - minimum: after setorig(0.5, 2.5) and setmin(0,
// 0), uplot(3, 0, 1) leaves the pen at (3.5, 2.5).
void uplot(double x, double y, int pen) {
    auto& s = quon::test::pen::state();
    quon::test::pen::record("uplot", {x, y, double(pen)});
    s.x = s.ox + x - s.minx;
    s.y = s.oy + y - s.miny;
}

// Affects only later uplot() calls; the pen stays where it is.
void setorig(double x, double y) {
    quon::test::pen::record("setorig", {x, y});
    quon::test::pen::state().ox = x;
    quon::test::pen::state().oy = y;
}

void setmin(double x, double y) {
    quon::test::pen::record("setmin", {x, y});
    quon::test::pen::state().minx = x;
    quon::test::pen::state().miny = y;
}

void where(float* x, float* y) {
    quon::test::pen::record("where", {});
    *x = float(quon::test::pen::state().x);
    *y = float(quon::test::pen::state().y);
}

// These style calls are recorded but change no state.
void setfat(int n) {
    quon::test::pen::record("setfat", {double(n)});
}
void setdash(int n) {
    quon::test::pen::record("setdash", {double(n)});
}
void settextsize(double h) {
    quon::test::pen::record("settextsize", {h});
}
void settextfont(int f) {
    quon::test::pen::record("settextfont", {double(f)});
}

// vsnprintf truncates output longer than 511 characters and still ends it with a terminator; the
// Call keeps both the format as passed and the result.
void text(double x, double y, char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    Call c{"text", {x, y}, fmt, buf, {}};
    quon::test::pen::state().calls.push_back(std::move(c));
}

void point(double x, double y) {
    quon::test::pen::record("point", {x, y});
}

// Reads exactly 32 rows from bits, so args hold n followed by 32 values.
void defpattern(int n, int* bits) {
    std::vector<double> args{double(n)};
    for (int i = 0; i < 32; ++i) args.push_back(bits[i]);
    quon::test::pen::record("defpattern", std::move(args));
}

void setbrushpat(int n) {
    quon::test::pen::record("setbrushpat", {double(n)});
}

// args hold only the count; n points are copied from pts.
void polyfill(coord* pts, int n) {
    Call c{"polyfill", {double(n)}, {}, {}, std::vector<coord>(pts, pts + n)};
    quon::test::pen::state().calls.push_back(std::move(c));
}

int penplot_open(const char*, double, double) {
    return 0;
}
int penplot_close(void) {
    return 0;
}

}  // extern "C"
