// The least-squares fit of the deviatoric moment tensor. Every synthetic is
// built from partl's radiation weights: the tensor is a sum of five
// elementary double couples, and the synthetic of each is what the result
// page draws for that couple, so the fit and the page agree by construction.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/invc.hpp"
#include "quon_invb.h"

namespace quon::invc {
namespace {

// The degrees-to-radians factor partl works with; the elementary tensors use
// it too so that partl's weights are exactly linear in them.
constexpr double kPartlRadians = 0.017453;

Tensor doubleCoupleTensor(double strikeDeg, double rakeDeg, double dipDeg) {
    const double f = strikeDeg * kPartlRadians, l = rakeDeg * kPartlRadians,
                 d = dipDeg * kPartlRadians;
    const double sd = std::sin(d), cd = std::cos(d), s2d = std::sin(2 * d), c2d = std::cos(2 * d);
    const double sl = std::sin(l), cl = std::cos(l);
    const double sf = std::sin(f), cf = std::cos(f), s2f = std::sin(2 * f), c2f = std::cos(2 * f);
    Tensor m{};
    m[0][0] = -(sd * cl * s2f + s2d * sl * sf * sf);
    m[0][1] = sd * cl * c2f + 0.5 * s2d * sl * s2f;
    m[0][2] = -(cd * cl * cf + c2d * sl * sf);
    m[1][1] = sd * cl * s2f - s2d * sl * cf * cf;
    m[1][2] = -(cd * cl * sf - c2d * sl * cf);
    m[2][2] = s2d * sl;
    m[1][0] = m[0][1];
    m[2][0] = m[0][2];
    m[2][1] = m[1][2];
    return m;
}

// The synthetics of one elementary couple of moment 1e20 dyne-cm at one
// station, concatenated T, R, Z over the window.
std::vector<double> elementarySynthetic(const StationView& s, const ElementaryCouple& c) {
    partl(c.strike, c.rake, c.dip, s.azimuthRadians);
    const double a0 = A[0], a1 = A[1], a2 = A[2], a3 = A[3], a4 = A[4];
    const std::size_t n = s.data[0].size();
    std::vector<double> out(3 * n);
    for (std::size_t j = 0; j < n; ++j) {
        out[j] = a3 * s.green[0][j] + a4 * s.green[1][j];
        out[n + j] = a0 * s.green[2][j] + a1 * s.green[3][j] + a2 * s.green[4][j];
        out[2 * n + j] = a0 * s.green[5][j] + a1 * s.green[6][j] + a2 * s.green[7][j];
    }
    return out;
}

// Weights of the elementary couples whose sum is `m` (its deviatoric part).
std::array<double, 5> elementaryWeights(const Tensor& m) {
    Eigen::Matrix<double, 6, 5> basis;
    const auto& e = elementaryTensors();
    for (int k = 0; k < 5; ++k)
        basis.col(k) << e[k][0][0], e[k][1][1], e[k][2][2], e[k][0][1], e[k][0][2], e[k][1][2];
    Eigen::Matrix<double, 6, 1> v;
    v << m[0][0], m[1][1], m[2][2], m[0][1], m[0][2], m[1][2];
    Eigen::Matrix<double, 5, 1> w = basis.colPivHouseholderQr().solve(v);
    return {w[0], w[1], w[2], w[3], w[4]};
}

}  // namespace

const std::array<ElementaryCouple, 5>& elementaryCouples() {
    // Vertical strike-slip at 0 and 45 degrees, vertical dip-slip striking
    // north and east, and a 45-degree thrust: together they span every
    // deviatoric tensor.
    static const std::array<ElementaryCouple, 5> couples{{
        {0.0f, 0.0f, 90.0f},
        {45.0f, 0.0f, 90.0f},
        {0.0f, 90.0f, 90.0f},
        {90.0f, 90.0f, 90.0f},
        {0.0f, 90.0f, 45.0f},
    }};
    return couples;
}

const std::array<Tensor, 5>& elementaryTensors() {
    static const std::array<Tensor, 5> tensors = [] {
        std::array<Tensor, 5> t{};
        for (std::size_t k = 0; k < 5; ++k) {
            const auto& c = elementaryCouples()[k];
            t[k] = doubleCoupleTensor(c.strike, c.rake, c.dip);
        }
        return t;
    }();
    return tensors;
}

StationView viewOf(const Station& s) {
    StationView v;
    v.azimuthRadians = static_cast<float>(s.azimuth * std::numbers::pi / 180.0);
    const auto len = static_cast<std::size_t>(s.window.length);
    for (int c = 0; c < 3; ++c)
        v.data[c] = std::span<const float>(s.data.traces[c])
                        .subspan(static_cast<std::size_t>(s.window.dataStart), len);
    for (int k = 0; k < 8; ++k)
        v.green[k] = std::span<const float>(s.green.traces[k])
                         .subspan(static_cast<std::size_t>(s.window.greenStart), len);
    v.use = s.use;
    return v;
}

std::array<std::vector<double>, 3> synthetics(const StationView& s, const Tensor& m) {
    const auto w = elementaryWeights(m);
    const std::size_t n = s.data[0].size();
    std::array<std::vector<double>, 3> out;
    for (auto& c : out) c.assign(n, 0.0);
    for (std::size_t k = 0; k < 5; ++k) {
        auto g = elementarySynthetic(s, elementaryCouples()[k]);
        for (int c = 0; c < 3; ++c)
            for (std::size_t j = 0; j < n; ++j) out[c][j] += w[k] * g[c * n + j];
    }
    return out;
}

double varianceReduction(double residualSquares, double dataSquares) {
    if (!(dataSquares > 0.0)) return 0.0;
    return 100.0 * (1.0 - residualSquares / dataSquares);
}

Outcome<Fit> solve(std::span<const StationView> stations) {
    using R = Outcome<Fit>;
    if (stations.empty()) return R::failure("no station to fit");

    // Columns of the design matrix per station, and the data beside them.
    std::vector<std::array<std::vector<double>, 5>> columns(stations.size());
    std::vector<std::vector<double>> data(stations.size());
    Eigen::Matrix<double, 5, 5> normal = Eigen::Matrix<double, 5, 5>::Zero();
    Eigen::Matrix<double, 5, 1> rhs = Eigen::Matrix<double, 5, 1>::Zero();
    double dataSquares = 0.0;
    std::size_t samples = 0;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const auto& s = stations[i];
        const std::size_t n = s.data[0].size();
        // A component the fit leaves out counts as zeros in data and
        // synthetics alike: it adds nothing to the sums below.
        for (int c = 0; c < 3; ++c)
            for (std::size_t j = 0; j < n; ++j) data[i].push_back(s.use[c] ? s.data[c][j] : 0.0);
        for (std::size_t k = 0; k < 5; ++k) {
            columns[i][k] = elementarySynthetic(s, elementaryCouples()[k]);
            for (int c = 0; c < 3; ++c)
                if (!s.use[c])
                    std::fill_n(columns[i][k].begin() + static_cast<std::ptrdiff_t>(c * n), n, 0.0);
        }
        for (int k = 0; k < 5; ++k) {
            for (int l = 0; l <= k; ++l) {
                double sum = 0.0;
                for (std::size_t j = 0; j < 3 * n; ++j) sum += columns[i][k][j] * columns[i][l][j];
                normal(k, l) += sum;
            }
            double sum = 0.0;
            for (std::size_t j = 0; j < 3 * n; ++j) sum += columns[i][k][j] * data[i][j];
            rhs(k) += sum;
        }
        for (double v : data[i]) dataSquares += v * v;
        for (int c = 0; c < 3; ++c) samples += s.use[c] ? n : 0;
    }
    for (int k = 0; k < 5; ++k)
        for (int l = k + 1; l < 5; ++l) normal(k, l) = normal(l, k);
    if (!(dataSquares > 0.0) || !std::isfinite(dataSquares))
        return R::failure("the data windows hold nothing but zeros");

    // gauss_inverse ends the program on a singular matrix; a matrix that
    // would be singular is reported here instead.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 5, 5>> eig(normal);
    const double largest = eig.eigenvalues().maxCoeff();
    const double smallest = eig.eigenvalues().minCoeff();
    if (!(largest > 0.0) || !std::isfinite(largest) || smallest < 1e-12 * largest)
        return R::failure(
            "the Green's functions and station azimuths do not determine all five tensor "
            "elements (the normal equations are singular)");

    std::array<std::array<double, 5>, 5> x{};
    std::array<std::array<double, 1>, 5> y{};
    std::array<double*, 5> xrows{}, yrows{};
    for (int k = 0; k < 5; ++k) {
        for (int l = 0; l < 5; ++l) x[k][l] = normal(k, l);
        y[k][0] = rhs(k);
        xrows[k] = x[k].data();
        yrows[k] = y[k].data();
    }
    gauss_inverse(xrows.data(), yrows.data(), 5, 1);

    Fit fit;
    for (int k = 0; k < 5; ++k) fit.weights[k] = y[k][0];
    for (int k = 0; k < 5; ++k)
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                fit.m[a][b] += fit.weights[k] * elementaryTensors()[k][a][b];

    double residualSquares = 0.0;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        double res = 0.0, sq = 0.0;
        for (std::size_t j = 0; j < data[i].size(); ++j) {
            double s = 0.0;
            for (int k = 0; k < 5; ++k) s += fit.weights[k] * columns[i][k][j];
            const double r = data[i][j] - s;
            res += r * r;
            sq += data[i][j] * data[i][j];
        }
        fit.stationVR.push_back(varianceReduction(res, sq));
        residualSquares += res;
    }
    fit.varianceReduction = varianceReduction(residualSquares, dataSquares);
    fit.residualVariance = samples > 0 ? residualSquares / static_cast<double>(samples) : 0.0;
    for (double w : fit.weights)
        if (!std::isfinite(w)) return R::failure("the solution is not finite");
    return fit;
}

}  // namespace quon::invc
