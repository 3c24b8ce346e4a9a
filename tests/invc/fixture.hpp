// Test material for the inversion program: a small generator of Green's
// functions, data synthesised from them with partl's weights, the files in
// the layouts the preparation scripts leave, and a reader of result blocks.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace invctest {

using Traces = std::vector<std::vector<float>>;

struct Planted {
    float strike, dip, rake;
    double mo;  // dyne-cm
};

// Eight smooth pulses for a source of 1e20 dyne-cm: Gaussians of equal
// energy, each of its own width, placed one after another within each
// component's group so that every trace is told apart. `variant` reshapes
// them (a Green's function of another depth); 0 is the reference.
Traces makeGreens(int samples, double variant = 0.0);

// T, R, Z of the planted mechanism at an azimuth (degrees), with partl's
// weights, delayed by `delay` samples, in a trace of `samples` samples.
Traces synthesise(const Traces& greens, const Planted& m, float azimuthDeg, int delay, int samples);

// Adds white noise of standard deviation `fraction` times the largest
// absolute sample of all traces given (fixed seed).
void addNoise(std::vector<Traces*> stations, double fraction, unsigned seed);

// Writes a Helmberger file at 1 sample per second.
void writeHelm(const std::string& path, const Traces& traces);

// The blocks of a result file as the scheduler reads them: one map per
// "Depth=" line, key (with "=") to the rest of the line.
std::vector<std::map<std::string, std::string>> readBlocks(const std::string& text);

// True when (strike, dip, rake) matches the planted plane or its auxiliary
// plane within `tolerance` degrees.
bool sameMechanism(const Planted& p, double strike, double dip, double rake, double tolerance);
// The auxiliary plane of a double couple (strike, dip, rake).
void auxiliaryPlane(double strike, double dip, double rake, double& s2, double& d2, double& r2);

// Angle difference folded into [0, 180].
double angleDiff(double a, double b);

}  // namespace invctest
