/*
 * Builds the synthetic inputs that the program tests lay out, and the checks they apply to the
 * program's results. makeGreens draws eight Gaussian traces, and synthesise weights and delays
 * them into T, R and Z for one azimuth. addNoise perturbs all stations with one shared deviation,
 * and writeHelm stores any trace set at one sample per second. readBlocks splits a result file
 * into key maps. sameMechanism compares a plane with the planted one or with its auxiliary plane,
 * which is found by turning the normal and slip vectors back into angles with their roles swapped.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>

#include "quon/helm.hpp"
#include "quon_invb.h"

namespace invctest {
namespace {

// Multiplying by this turns degrees into radians; dividing by it turns radians back into degrees.
constexpr double kRad = std::numbers::pi / 180.0;

// Normal and slip of a plane (north, east, down).
void vectors(double strike, double dip, double rake, double n[3], double s[3]) {
    const double f = strike * kRad, d = dip * kRad, l = rake * kRad;
    // With dip in [0, 90] the down component of the normal, -cos(dip), is never positive, so the
    // normal points upward; planeFrom keeps that orientation.
    n[0] = -std::sin(d) * std::sin(f);
    n[1] = std::sin(d) * std::cos(f);
    n[2] = -std::cos(d);
    s[0] = std::cos(l) * std::cos(f) + std::cos(d) * std::sin(l) * std::sin(f);
    s[1] = std::cos(l) * std::sin(f) - std::cos(d) * std::sin(l) * std::cos(f);
    s[2] = -std::sin(l) * std::sin(d);
}

void planeFrom(double n[3], double s[3], double& strike, double& dip, double& rake) {
    // Flipping both vectors when the normal points down keeps the dip within [0, 90] and leaves
    // the couple n s + s n unchanged.
    if (n[2] > 0)
        for (int i = 0; i < 3; ++i) {
            n[i] = -n[i];
            s[i] = -s[i];
        }
    // fmin keeps acos away from a value that rounding has pushed just above 1.
    const double d = std::acos(std::fmin(1.0, -n[2]));
    // atan2(-n[0], n[1]) undoes n = (-sin d sin f, sin d cos f, ...) whenever sin d > 0; adding
    // 360 before fmod folds -90 into 270.
    const double f = std::atan2(-n[0], n[1]);
    strike = std::fmod(f / kRad + 360.0, 360.0);
    dip = d / kRad;
    // For vectors built as in vectors, -s[2]/sin d gives sin(rake) and the horizontal term reduces
    // to cos(rake), so atan2 returns the rake in (-180, 180].
    rake = std::atan2(-s[2] / std::sin(d), s[0] * std::cos(f) + s[1] * std::sin(f)) / kRad;
}

}  // namespace

Traces makeGreens(int samples, double variant) {
    // Per trace: centre (s) and width (s); the groups T (u1, u2), R (u3-u5)
    // and Z (u6-u8) each hold pulses one after another.
    const double centre[8] = {30, 48, 28, 44, 60, 32, 47, 62};
    const double width[8] = {3.0, 4.5, 3.5, 5.0, 2.8, 4.0, 3.2, 5.5};
    const double sign[8] = {1, -1, 1, 1, -1, -1, 1, 1};
    Traces g(8, std::vector<float>(static_cast<std::size_t>(samples), 0.0f));
    for (int k = 0; k < 8; ++k) {
        // Each unit of variant widens every pulse by 25% and moves even traces 2 samples earlier
        // and odd ones 2 later; for k = 0 and variant 1 this gives width 3.75 and centre 28.
        const double w = width[k] * (1.0 + 0.25 * variant);
        const double c = centre[k] + 2.0 * variant * (k % 2 ? 1.0 : -1.0);
        // Equal energy for every trace: amplitude scales as 1/sqrt(width).
        const double amp = sign[k] * 1.0e-6 / std::sqrt(w);
        for (int j = 0; j < samples; ++j) {
            const double x = (j - c) / w;
            g[k][j] = static_cast<float>(amp * std::exp(-x * x));
        }
    }
    return g;
}

Traces synthesise(const Traces& g, const Planted& m, float azimuthDeg, int delay, int samples) {
    partl(m.strike, m.rake, m.dip, static_cast<float>(azimuthDeg * kRad));
    // The traces are for 1e20 dyne-cm, so a moment of 2.5e22 scales them by 250.
    const double scale = m.mo / 1e20;
    Traces d(3, std::vector<float>(static_cast<std::size_t>(samples), 0.0f));
    const int n = static_cast<int>(g[0].size());
    for (int j = 0; j < samples; ++j) {
        // Sample j takes Green's sample j - delay, so a positive delay moves the pulse later;
        // samples whose source lies outside the Green's traces stay zero.
        const int k = j - delay;
        if (k < 0 || k >= n) continue;
        // T mixes Green's traces 0 and 1, R traces 2 to 4 and Z traces 5 to 7, the groups
        // makeGreens lays out.
        d[0][j] = static_cast<float>(scale * (A[3] * g[0][k] + A[4] * g[1][k]));
        d[1][j] = static_cast<float>(scale * (A[0] * g[2][k] + A[1] * g[3][k] + A[2] * g[4][k]));
        d[2][j] = static_cast<float>(scale * (A[0] * g[5][k] + A[1] * g[6][k] + A[2] * g[7][k]));
    }
    return d;
}

void addNoise(std::vector<Traces*> stations, double fraction, unsigned seed) {
    // The deviation comes from the peak across every station, so quiet stations get as much noise
    // as loud ones.
    double peak = 0.0;
    for (auto* s : stations)
        for (auto& t : *s)
            for (float v : t) peak = std::fmax(peak, std::fabs(v));
    // One generator runs through the stations in order, so a given seed and layout give the same
    // noise on every run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, fraction * peak);
    for (auto* s : stations)
        for (auto& t : *s)
            for (float& v : t) v = static_cast<float>(v + noise(rng));
}

void writeHelm(const std::string& path, const Traces& traces) {
    std::vector<quon::helm::Trace> out;
    for (const auto& t : traces) {
        quon::helm::Trace tr;
        tr.dt = 1.0f;
        tr.values = t;
        out.push_back(std::move(tr));
    }
    // On failure the fatal assertion returns only from this helper; the calling test carries on.
    ASSERT_TRUE(quon::helm::writeFile(path, out, static_cast<int>(out.size()))) << path;
}

std::vector<std::map<std::string, std::string>> readBlocks(const std::string& text) {
    std::vector<std::map<std::string, std::string>> blocks;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The key keeps its "=", so lookups use "Depth=", "Mo=" and the like.
        std::string key = line.substr(0, eq + 1);
        // Lines before the first "Depth=" are dropped, and a key repeated within one block keeps
        // its last value.
        if (key == "Depth=") blocks.emplace_back();
        if (!blocks.empty()) blocks.back()[key] = line.substr(eq + 1);
    }
    return blocks;
}

double angleDiff(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    // 350 against 10 gives 340, which folds to 20.
    return d > 180.0 ? 360.0 - d : d;
}

void auxiliaryPlane(double strike, double dip, double rake, double& s2, double& d2, double& r2) {
    double n[3], s[3];
    vectors(strike, dip, rake, n, s);
    // Passing the slip as the normal and the normal as the slip gives the other nodal plane: (0,
    // 90, 0) gives strike 270, dip 90 and a rake of about 180.
    planeFrom(s, n, s2, d2, r2);
}

bool sameMechanism(const Planted& p, double strike, double dip, double rake, double tol) {
    double s2, d2, r2;
    auxiliaryPlane(p.strike, p.dip, p.rake, s2, d2, r2);
    // Dip is compared directly because planeFrom keeps it in [0, 90], while strike and rake wrap
    // around and need angleDiff.
    auto near = [&](double s, double d, double r) {
        return angleDiff(strike, s) <= tol && std::fabs(dip - d) <= tol &&
               angleDiff(rake, r) <= tol;
    };
    return near(p.strike, p.dip, p.rake) || near(s2, d2, r2);
}

}  // namespace invctest
