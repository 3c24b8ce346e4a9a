// The response of a stack of elastic layers over a half-space, at one complex
// frequency and one horizontal wavenumber, to a point source inside it: the
// surface displacement for each unit jump of the motion-stress vector at the
// source depth. Generalised reflection and transmission coefficients
// (Kennett & Kerry 1979; Luco & Apsel 1983; Chen 1993): every layer carries
// down- and up-going waves referred to the layer's top and bottom, so that
// only decaying exponentials exp(-nu h) appear and evanescent waves in thick
// layers or at high frequency cannot overflow.
//
// Conventions: time dependence exp(i omega t), z down, units km, s, g/cm^3,
// GPa. For a horizontal plane wave exp(i k.x) the displacement is
//   u = U(z) z^ + i V(z) k^ + i W(z) (z^ x k^)
// and the tractions on a horizontal plane are
//   Sigma = sigma_zz,  T = k^ . sigma_hz / i,  tau = (z^ x k^) . sigma_hz / i,
// so that (U, V, Sigma, T) obey the P-SV equations and (W, tau) the SH ones
// with real coefficients.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

#include "quon/greens/greens.hpp"

namespace quon::greens::detail {

using cd = std::complex<double>;

// A 2x2 complex matrix [[a, b], [c, d]].
struct M2 {
    cd a, b, c, d;
};

// The surface response to unit jumps (below minus above) at the source depth.
struct SourceResponse {
    cd aU, bU;  // (U0, V0) for a jump of U
    cd aV, bV;  // for a jump of V
    cd aT, bT;  // for a jump of T
    cd cW;      // W0 for a jump of W
    cd cTau;    // W0 for a jump of tau
};

// A source position: its layer and its depth below the layer's top.
struct SourceSpot {
    std::size_t layer = 0;
    double offsetKm = 0;
};

// Elastic constants of one layer at one frequency.
struct LayerConstants {
    double thicknessKm = 0;
    cd mu;                          // rho beta^2
    cd lambda;                      // rho alpha^2 - 2 rho beta^2
    cd kA2;                         // (omega / alpha)^2
    cd kB2;                         // (omega / beta)^2
    double muSize = 0, kBSize = 0;  // |mu|, |omega / beta|
};

// Complex speed of constant Q (Kjartansson 1979) at the complex frequency
// omega for the speed v0 at the reference frequency: v0 (i omega / omega_ref)^g,
// g = atan(1 / Q) / pi. Causal, and its Q is exactly Q at every frequency.
cd causalSpeed(double v0, double q, cd omega, double referenceHz);

class StackResponse {
  public:
    StackResponse(const LayeredModel& model, bool freeSurface, std::vector<SourceSpot> spots);

    // Sets the complex frequency (rad/s) for the evaluations that follow.
    void setFrequency(cd omega);

    // The response of each active spot at wavenumber k (1/km); out[i] is
    // written where active[i] is set.
    void evaluate(double k, const std::vector<char>& active, std::vector<SourceResponse>& out);

    const LayerConstants& constants(std::size_t layer) const { return layers_[layer]; }

  private:
    struct LayerWaves {
        cd nuA, nuB;  // vertical wavenumbers, real parts >= 0
        cd eA, eB;    // exp(-nu h) over the layer (1 for the half-space)
    };

    // Reflection and transmission at one interface for both wave types.
    struct Interface {
        M2 rd, tu, td, ru;  // up from down-going above, up from up-going below, ...
        cd rdSH, tuSH, tdSH, ruSH;
    };

    const LayeredModel& model_;
    bool freeSurface_;
    std::vector<SourceSpot> spots_;
    std::size_t topSource_ = 0, bottomSource_ = 0;  // shallowest and deepest source layers
    std::vector<LayerConstants> layers_;
    // Per evaluation:
    std::vector<LayerWaves> waves_;
    std::vector<Interface> faces_;  // i: between layer i and layer i + 1
    std::vector<M2>
        upRefl_;  // P-SV: down-going waves at the top of layer i from up-going ones there
    std::vector<M2> toSurface_;  // P-SV: surface (U, V) from up-going waves at the top of layer i
    std::vector<cd> upReflSH_, toSurfaceSH_;
    std::vector<M2>
        downRefl_;  // P-SV: up-going waves at the bottom of layer i from down-going ones
    std::vector<cd> downReflSH_;
};

}  // namespace quon::greens::detail
