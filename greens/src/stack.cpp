#include "stack.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quon::greens::detail {
namespace {

M2 mul(const M2& x, const M2& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c,
            x.c * y.b + x.d * y.d};
}

M2 add(const M2& x, const M2& y) {
    return {x.a + y.a, x.b + y.b, x.c + y.c, x.d + y.d};
}

M2 inverse(const M2& x) {
    const cd det = x.a * x.d - x.b * x.c;
    return {x.d / det, -x.b / det, -x.c / det, x.a / det};
}

// (I - x)^-1
M2 inverseOfIdentityMinus(const M2& x) {
    return inverse({1.0 - x.a, -x.b, -x.c, 1.0 - x.d});
}

// diag(e) x diag(f)
M2 scaleRowsColumns(cd e1, cd e2, const M2& x, cd f1, cd f2) {
    return {e1 * x.a * f1, e1 * x.b * f2, e2 * x.c * f1, e2 * x.d * f2};
}

cd expNeg(cd x) {
    // Far below any double's resolution of the other terms; spares denormals.
    if (x.real() > 600.0) return 0.0;
    return std::exp(-x);
}

double magnitude(cd z) {
    return std::abs(z.real()) + std::abs(z.imag());
}

// Solves x c = rhs in place for a 4x4 x with `columns` right-hand sides,
// Gaussian elimination with partial pivoting; the solution replaces rhs.
void solve4(cd x[4][4], cd rhs[4][4], int columns) {
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (magnitude(x[r][col]) > magnitude(x[pivot][col])) pivot = r;
        if (pivot != col) {
            for (int c = 0; c < 4; ++c) std::swap(x[col][c], x[pivot][c]);
            for (int c = 0; c < columns; ++c) std::swap(rhs[col][c], rhs[pivot][c]);
        }
        const cd inv = 1.0 / x[col][col];
        for (int r = col + 1; r < 4; ++r) {
            const cd f = x[r][col] * inv;
            if (f == 0.0) continue;
            for (int c = col + 1; c < 4; ++c) x[r][c] -= f * x[col][c];
            for (int c = 0; c < columns; ++c) rhs[r][c] -= f * rhs[col][c];
        }
    }
    for (int col = 3; col >= 0; --col) {
        const cd inv = 1.0 / x[col][col];
        for (int c = 0; c < columns; ++c) {
            cd v = rhs[col][c];
            for (int k = col + 1; k < 4; ++k) v -= x[col][k] * rhs[k][c];
            rhs[col][c] = v * inv;
        }
    }
}

// The P-SV eigenvectors of a layer, columns P down, S down, P up, S up, rows
// U, V, Sigma, T (Aki & Richards 2002, ch. 7, from the potentials), the two
// stress rows multiplied by `stressScale`.
void eigenvectors(double k, cd nuA, cd nuB, cd mu, double stressScale, cd d[4][4]) {
    const cd m = mu * stressScale;
    const cd sigmaP = m * (k * k + nuB * nuB);  // mu (2 k^2 - omega^2 / beta^2)
    const cd tP = 2.0 * m * k * nuA;
    const cd sigmaS = 2.0 * m * k * nuB;
    const cd tS = m * (k * k + nuB * nuB);
    // P down, S down, P up, S up.
    d[0][0] = -nuA, d[0][1] = k, d[0][2] = nuA, d[0][3] = k;
    d[1][0] = k, d[1][1] = -nuB, d[1][2] = k, d[1][3] = nuB;
    d[2][0] = sigmaP, d[2][1] = -sigmaS, d[2][2] = sigmaP, d[2][3] = sigmaS;
    d[3][0] = -tP, d[3][1] = tS, d[3][2] = tP, d[3][3] = tS;
}

}  // namespace

cd causalSpeed(double v0, double q, cd omega, double referenceHz) {
    const double g = std::atan(1.0 / q) / std::numbers::pi;
    const cd ratio = cd(0.0, 1.0) * omega / (2.0 * std::numbers::pi * referenceHz);
    return v0 * std::exp(g * std::log(ratio));
}

StackResponse::StackResponse(const LayeredModel& model, bool freeSurface,
                             std::vector<SourceSpot> spots)
    : model_(model), freeSurface_(freeSurface), spots_(std::move(spots)) {
    const std::size_t n = model.layers.size();
    layers_.resize(n);
    waves_.resize(n);
    faces_.resize(n);
    upRefl_.resize(n);
    toSurface_.resize(n);
    upReflSH_.resize(n);
    toSurfaceSH_.resize(n);
    downRefl_.resize(n);
    downReflSH_.resize(n);
    topSource_ = n - 1;
    bottomSource_ = 0;
    for (const auto& s : spots_) {
        topSource_ = std::min(topSource_, s.layer);
        bottomSource_ = std::max(bottomSource_, s.layer);
    }
}

void StackResponse::setFrequency(cd omega) {
    for (std::size_t i = 0; i < model_.layers.size(); ++i) {
        const Layer& l = model_.layers[i];
        const cd alpha = causalSpeed(l.vpKmS, l.qp, omega, 1.0);
        const cd beta = causalSpeed(l.vsKmS, l.qs, omega, 1.0);
        LayerConstants& c = layers_[i];
        c.thicknessKm = l.thicknessKm;
        c.mu = l.densityGcc * beta * beta;
        c.lambda = l.densityGcc * alpha * alpha - 2.0 * c.mu;
        c.kA2 = (omega / alpha) * (omega / alpha);
        c.kB2 = (omega / beta) * (omega / beta);
        c.muSize = std::abs(c.mu);
        c.kBSize = std::abs(omega / beta);
    }
}

void StackResponse::evaluate(double k, const std::vector<char>& active,
                             std::vector<SourceResponse>& out) {
    const std::size_t n = layers_.size();
    const double k2 = k * k;
    for (std::size_t i = 0; i < n; ++i) {
        LayerWaves& w = waves_[i];
        w.nuA = std::sqrt(k2 - layers_[i].kA2);
        w.nuB = std::sqrt(k2 - layers_[i].kB2);
        if (i + 1 < n) {
            w.eA = expNeg(w.nuA * layers_[i].thicknessKm);
            w.eB = expNeg(w.nuB * layers_[i].thicknessKm);
        } else {
            w.eA = w.eB = 1.0;
        }
    }
    // The stress rows are scaled to the size of the displacement rows, so
    // that pivoting compares like with like.
    auto stressScale = [&](std::size_t i) {
        return 1.0 / (layers_[i].muSize * (k + layers_[i].kBSize) + 1e-300);
    };

    // Interfaces: i between layer i and layer i + 1.
    auto& faces = faces_;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double s = stressScale(i);
        cd above[4][4], below[4][4];
        eigenvectors(k, waves_[i].nuA, waves_[i].nuB, layers_[i].mu, s, above);
        eigenvectors(k, waves_[i + 1].nuA, waves_[i + 1].nuB, layers_[i + 1].mu, s, below);
        // [D_above^up, -D_below^down] (u_above; d_below) = -D_above^down a + D_below^up b
        cd x[4][4], rhs[4][4];
        for (int r = 0; r < 4; ++r) {
            x[r][0] = above[r][2], x[r][1] = above[r][3];
            x[r][2] = -below[r][0], x[r][3] = -below[r][1];
            rhs[r][0] = -above[r][0], rhs[r][1] = -above[r][1];
            rhs[r][2] = below[r][2], rhs[r][3] = below[r][3];
        }
        solve4(x, rhs, 4);
        Interface& f = faces[i];
        f.rd = {rhs[0][0], rhs[0][1], rhs[1][0], rhs[1][1]};
        f.tu = {rhs[0][2], rhs[0][3], rhs[1][2], rhs[1][3]};
        f.td = {rhs[2][0], rhs[2][1], rhs[3][0], rhs[3][1]};
        f.ru = {rhs[2][2], rhs[2][3], rhs[3][2], rhs[3][3]};
        const cd p = layers_[i].mu * waves_[i].nuB;
        const cd q = layers_[i + 1].mu * waves_[i + 1].nuB;
        const cd sum = p + q;
        f.rdSH = (p - q) / sum;
        f.tuSH = 2.0 * q / sum;
        f.tdSH = 2.0 * p / sum;
        f.ruSH = (q - p) / sum;
    }

    // Top down: what lies above the top of each layer, seen by up-going waves.
    {
        cd d[4][4];
        eigenvectors(k, waves_[0].nuA, waves_[0].nuB, layers_[0].mu, stressScale(0), d);
        if (freeSurface_) {
            // Zero traction at z = 0: D_s^down F + D_s^up = 0.
            const M2 sd{d[2][0], d[2][1], d[3][0], d[3][1]};
            const M2 su{d[2][2], d[2][3], d[3][2], d[3][3]};
            const M2 f = mul(inverse(sd), su);
            upRefl_[0] = {-f.a, -f.b, -f.c, -f.d};
            upReflSH_[0] = 1.0;
        } else {
            upRefl_[0] = {0.0, 0.0, 0.0, 0.0};
            upReflSH_[0] = 0.0;
        }
        const M2 wd{d[0][0], d[0][1], d[1][0], d[1][1]};
        const M2 wu{d[0][2], d[0][3], d[1][2], d[1][3]};
        toSurface_[0] = add(mul(wd, upRefl_[0]), wu);
        toSurfaceSH_[0] = 1.0 + upReflSH_[0];
    }
    for (std::size_t i = 1; i <= bottomSource_; ++i) {
        const Interface& f = faces[i - 1];
        const LayerWaves& w = waves_[i - 1];
        const M2 nMat = scaleRowsColumns(w.eA, w.eB, upRefl_[i - 1], w.eA, w.eB);
        const M2 a = mul(inverseOfIdentityMinus(mul(f.rd, nMat)), f.tu);
        upRefl_[i] = add(f.ru, mul(mul(f.td, nMat), a));
        toSurface_[i] = mul(scaleRowsColumns(1.0, 1.0, toSurface_[i - 1], w.eA, w.eB), a);
        const cd nSH = w.eB * upReflSH_[i - 1] * w.eB;
        const cd aSH = f.tuSH / (1.0 - f.rdSH * nSH);
        upReflSH_[i] = f.ruSH + f.tdSH * nSH * aSH;
        toSurfaceSH_[i] = toSurfaceSH_[i - 1] * w.eB * aSH;
    }

    // Bottom up: what lies below the bottom of each layer, seen by down-going waves.
    if (n >= 2) {
        downRefl_[n - 2] = faces[n - 2].rd;
        downReflSH_[n - 2] = faces[n - 2].rdSH;
        for (std::size_t i = n - 2; i-- > topSource_;) {
            const Interface& f = faces[i];
            const LayerWaves& w = waves_[i + 1];
            const M2 m = scaleRowsColumns(w.eA, w.eB, downRefl_[i + 1], w.eA, w.eB);
            downRefl_[i] =
                add(f.rd, mul(mul(f.tu, m), mul(inverseOfIdentityMinus(mul(f.ru, m)), f.td)));
            const cd mSH = w.eB * downReflSH_[i + 1] * w.eB;
            downReflSH_[i] = f.rdSH + f.tuSH * mSH * f.tdSH / (1.0 - f.ruSH * mSH);
        }
    }

    // The sources.
    std::size_t cachedLayer = n;
    cd jumps[4][4];  // columns: the wave amplitude jumps of unit jumps of U, V, T
    for (std::size_t si = 0; si < spots_.size(); ++si) {
        if (!active[si]) continue;
        const SourceSpot& spot = spots_[si];
        const std::size_t s = spot.layer;
        const LayerWaves& w = waves_[s];
        const LayerConstants& c = layers_[s];
        if (s != cachedLayer) {
            cd d[4][4];
            const double scale = stressScale(s);
            eigenvectors(k, w.nuA, w.nuB, c.mu, scale, d);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 3; ++col) jumps[r][col] = 0.0;
            jumps[0][0] = 1.0;    // U
            jumps[1][1] = 1.0;    // V
            jumps[3][2] = scale;  // T, in the scaled rows
            solve4(d, jumps, 3);
            cachedLayer = s;
        }
        const cd eaA = expNeg(w.nuA * spot.offsetKm), eaB = expNeg(w.nuB * spot.offsetKm);
        const M2 ra = scaleRowsColumns(eaA, eaB, upRefl_[s], eaA, eaB);
        const cd raSH = eaB * upReflSH_[s] * eaB;
        M2 rb{0.0, 0.0, 0.0, 0.0};
        cd rbSH = 0.0;
        if (s + 1 < n) {
            // exp(-nu (h - offset)) as exp(-nu h) / exp(-nu offset) while
            // neither is near the end of the double range.
            const double rest = c.thicknessKm - spot.offsetKm;
            const bool small = (w.nuB.real() + w.nuA.real()) * c.thicknessKm < 600.0;
            const cd ebA = small ? w.eA / eaA : expNeg(w.nuA * rest);
            const cd ebB = small ? w.eB / eaB : expNeg(w.nuB * rest);
            rb = scaleRowsColumns(ebA, ebB, downRefl_[s], ebA, ebB);
            rbSH = ebB * downReflSH_[s] * ebB;
        }
        // u- = (I - Rb Ra)^-1 (Rb dd - du); surface = Q_s Ea u-.
        const M2 p = mul(scaleRowsColumns(1.0, 1.0, toSurface_[s], eaA, eaB),
                         inverseOfIdentityMinus(mul(rb, ra)));
        auto surface = [&](int col, cd& u0, cd& v0) {
            const cd dd0 = jumps[0][col], dd1 = jumps[1][col];
            const cd du0 = jumps[2][col], du1 = jumps[3][col];
            const cd x0 = rb.a * dd0 + rb.b * dd1 - du0;
            const cd x1 = rb.c * dd0 + rb.d * dd1 - du1;
            u0 = p.a * x0 + p.b * x1;
            v0 = p.c * x0 + p.d * x1;
        };
        SourceResponse& o = out[si];
        surface(0, o.aU, o.bU);
        surface(1, o.aV, o.bV);
        surface(2, o.aT, o.bT);
        // SH: D = [[1, 1], [-mu nu, mu nu]].
        const cd pSH = toSurfaceSH_[s] * eaB / (1.0 - rbSH * raSH);
        const cd muNu = c.mu * w.nuB;
        // Unit W: dd = du = 1/2; unit tau: dd = -1/(2 mu nu), du = 1/(2 mu nu).
        o.cW = pSH * (rbSH * 0.5 - 0.5);
        o.cTau = pSH * (-rbSH - 1.0) / (2.0 * muNu);
    }
}

}  // namespace quon::greens::detail
