// The mechanism diagram's shapes. In the principal frame (values l1 >= l2 >=
// l3) the P-wave radiation of direction u is l1 u1^2 + l2 u2^2 + l3 u3^2.
// Where l2 <= 0 the compressional directions form a cone around T, else the
// dilatational ones form a cone around P; either way the cone's edge at
// angle phi around its axis lies at theta from it with
//     tan^2 theta = -lA / (lB cos^2 phi + lC sin^2 phi),
// A the cone's axis, B the intermediate axis, C the third. The cone is
// convex, so each of its two nappes meets the horizon in one arc of at most
// 180 degrees: the clipped polygon runs along the nappe's edge below the
// horizon and closes along the rim inside the cone.
#include "quon/mechanism.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace quon::products {
namespace {

constexpr double kRad = std::numbers::pi / 180.0;
using Vec = std::array<double, 3>;  // north, east, down

Vec direction(double azimuth, double plunge) {
    const double a = azimuth * kRad, p = plunge * kRad;
    return {std::cos(p) * std::cos(a), std::cos(p) * std::sin(a), std::sin(p)};
}

Vec add(const Vec& a, double s, const Vec& b) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
Vec scale(double s, const Vec& a) {
    return {s * a[0], s * a[1], s * a[2]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec normalised(const Vec& a) {
    const double n = std::sqrt(dot(a, a));
    return n > 0 ? scale(1.0 / n, a) : a;
}

// Equal area: a direction at angle i from the downward vertical lies at
// sqrt(2) sin(i/2) = sqrt(1 - cos i) from the centre of the unit disc.
DiscPoint project(Vec v) {
    if (v[2] < 0) v = scale(-1.0, v);
    const double h = std::hypot(v[0], v[1]);
    if (h < 1e-12) return {};
    const double r = std::sqrt(std::max(0.0, 1.0 - std::min(1.0, v[2])));
    return {r * v[1] / h, r * v[0] / h};
}

struct Principal {
    Vec axis;
    double value;
};

class Shaper {
  public:
    Shaper(std::array<Principal, 3> e, int steps) : e_(e), steps_(std::max(steps, 16)) {}

    // The edge of the cone around A, one nappe (sign +1 or -1 of A), with
    // no two neighbouring points farther apart than one step: where the edge
    // runs fast (near the intermediate axis of a double couple) the angle
    // around A is subdivided.
    std::vector<Vec> edge(const Principal& A, const Principal& B, const Principal& C,
                          double nappe) const {
        auto at = [&](double phi) {
            const double c = std::cos(phi), s = std::sin(phi);
            const double den = std::fabs(B.value * c * c + C.value * s * s);
            const double theta = std::atan2(std::sqrt(std::fabs(A.value)), std::sqrt(den));
            Vec u = scale(std::cos(theta) * nappe, A.axis);
            u = add(u, std::sin(theta) * c, B.axis);
            u = add(u, std::sin(theta) * s, C.axis);
            return normalised(u);
        };
        const double step = 2 * std::numbers::pi / steps_;
        const double maxChord = 2 * std::sin(step / 2) * 1.01;
        std::vector<Vec> out;
        for (int k = 0; k < steps_; ++k) {
            const double phi0 = step * k;
            out.push_back(at(phi0));
            // Bisect the step until every chord is short enough.
            std::vector<std::pair<double, Vec>> pending = {{phi0 + step, at(phi0 + step)}};
            double phi = phi0;
            Vec last = out.back();
            while (!pending.empty()) {
                const auto [phiNext, next] = pending.back();
                const Vec d = add(next, -1.0, last);
                if (std::sqrt(dot(d, d)) > maxChord && phiNext - phi > step / 1024) {
                    const double half = (phi + phiNext) / 2;
                    pending.emplace_back(half, at(half));
                    continue;
                }
                pending.pop_back();
                // The step's end is the next step's start.
                if (!pending.empty()) out.push_back(next);
                phi = phiNext;
                last = next;
            }
        }
        return out;
    }

    // The part of the nappe around `axis` below the horizon, given the
    // nappe's edge.
    DiscPolygon clip(const std::vector<Vec>& curve, const Vec& axis) const {
        const std::size_t n = curve.size();
        auto below = [&](std::size_t i) { return curve[i % n][2] > 0; };
        std::size_t start = n;
        for (std::size_t i = 0; i < n; ++i)
            if (!below(i) && below(i + 1)) start = i;
        DiscPolygon poly;
        if (start == n) {  // no crossing: wholly below or wholly above
            if (below(0))
                for (const Vec& v : curve) poly.push_back(project(v));
            return poly;
        }
        auto crossing = [&](std::size_t i) {  // between i and i + 1, on the horizon
            const Vec& a = curve[i % n];
            const Vec& b = curve[(i + 1) % n];
            const double f = a[2] / (a[2] - b[2]);
            Vec v = add(a, f, add(b, -1.0, a));
            v[2] = 0;
            return normalised(v);
        };
        const Vec first = crossing(start);
        poly.push_back(project(first));
        std::optional<Vec> exit;
        for (std::size_t k = 1; k <= n; ++k) {
            const std::size_t i = start + k;
            if (below(i)) poly.push_back(project(curve[i % n]));
            if (below(i) && !below(i + 1)) {
                exit = crossing(i);
                poly.push_back(project(*exit));
            } else if (!below(i) && below(i + 1) && exit) {
                const Vec entry = k == n ? first : crossing(i);
                rim(*exit, entry, axis, poly);
                if (k != n) poly.push_back(project(entry));
                exit.reset();
            }
        }
        return poly;
    }

    MechanismShapes shapes() const {
        MechanismShapes out;
        const Principal &t = e_[0], &n = e_[1], &p = e_[2];
        if (p.value >= 0 || t.value <= 0) {  // one polarity everywhere
            out.compressionalBackground = p.value >= 0 && t.value > 0;
            return out;
        }
        const bool aroundT = n.value <= 0;
        const Principal& A = aroundT ? t : p;
        const Principal& C = aroundT ? p : t;
        out.compressionalBackground = !aroundT;
        for (double nappe : {1.0, -1.0}) {
            DiscPolygon poly = clip(edge(A, n, C, nappe), scale(nappe, A.axis));
            if (area(poly) > 1e-6) out.patches.push_back(std::move(poly));
        }
        return out;
    }

  private:
    std::array<Principal, 3> e_;
    int steps_;

    // Rim points strictly between two horizon directions, along the arc
    // inside the nappe around `axis`.
    void rim(const Vec& from, const Vec& to, const Vec& axis, DiscPolygon& poly) const {
        const double a0 = std::atan2(from[1], from[0]);
        double d = std::atan2(to[1], to[0]) - a0;
        while (d <= -std::numbers::pi) d += 2 * std::numbers::pi;
        while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
        // The nappe meets the horizon in one arc of at most 180 degrees,
        // on its axis' side: the shorter way round, unless the two ways are
        // nearly equal, when the side of the arc's middle decides.
        const double mid = a0 + d / 2;
        const double side = dot({std::cos(mid), std::sin(mid), 0.0}, axis);
        if (std::fabs(d) > 0.9 * std::numbers::pi && side < 0)
            d = d > 0 ? d - 2 * std::numbers::pi : d + 2 * std::numbers::pi;
        const int count =
            static_cast<int>(std::ceil(std::fabs(d) / (2 * std::numbers::pi / steps_)));
        for (int k = 1; k < count; ++k) {
            const double a = a0 + d * k / count;
            poly.push_back({std::sin(a), std::cos(a)});
        }
    }

    static double area(const DiscPolygon& p) {
        double s = 0;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
            s += p[j].x * p[i].y - p[i].x * p[j].y;
        return p.empty() ? 0.0 : std::fabs(s) / 2;
    }
};

std::vector<DiscPoint> nodalLine(const std::array<double, 3>& plane, int steps) {
    const double s = plane[0], d = plane[1];
    const Vec along = direction(s, 0.0);
    const Vec down = direction(s + 90.0, d);
    std::vector<DiscPoint> out;
    for (int k = 0; k <= steps; ++k) {
        const double a = std::numbers::pi * k / steps;
        Vec v = add(scale(std::cos(a), along), std::sin(a), down);
        v[2] = std::max(v[2], 0.0);
        out.push_back(project(v));
    }
    return out;
}

}  // namespace

DiscPoint projectDirection(double azimuth, double plunge) {
    return project(direction(azimuth, plunge));
}

MechanismShapes mechanismShapes(const PrincipalAxis& t, const PrincipalAxis& n,
                                const PrincipalAxis& p, const std::array<double, 3>& plane1,
                                const std::array<double, 3>& plane2, int steps) {
    std::array<Principal, 3> e;
    const PrincipalAxis* in[3] = {&t, &n, &p};
    for (int i = 0; i < 3; ++i) e[i] = {direction(in[i]->azimuth, in[i]->plunge), in[i]->value};
    std::sort(e.begin(), e.end(),
              [](const Principal& a, const Principal& b) { return a.value > b.value; });
    MechanismShapes out = Shaper(e, steps).shapes();
    out.nodalLines = {nodalLine(plane1, steps / 2), nodalLine(plane2, steps / 2)};
    out.t = project(e[0].axis);
    out.p = project(e[2].axis);
    return out;
}

}  // namespace quon::products
