// StationXML (FDSN station metadata, 1.x): the channel epochs with their
// positions and responses, read namespace-aware with libxml2, and turned into
// the entries of the text response file that quon_get_resp reads.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/fetch/mseed.hpp"
#include "quon/fetch/time.hpp"
#include "quon/result.hpp"

namespace quon::fetch {

// One value with the unit it is given in, e.g. 3.31283e10 "M/S" to "COUNTS".
struct Sensitivity {
    double value = 0.0;
    double frequency = 0.0;  // Hz
    std::string inputUnit;   // as written, e.g. "M/S"
    std::string outputUnit;  // e.g. "COUNTS"
};

struct PolesZerosStage {
    int stage = 0;             // the stage number
    std::string transferType;  // "LAPLACE (RADIANS/SECOND)", "LAPLACE (HERTZ)", ...
    std::string inputUnit;
    std::string outputUnit;
    double normalizationFactor = 1.0;
    double normalizationFrequency = 0.0;
    std::vector<std::complex<double>> zeros;
    std::vector<std::complex<double>> poles;
};

struct ChannelEpoch {
    StreamId id;
    Micros start = 0;
    std::optional<Micros> end;                  // open when absent
    std::optional<double> latitude, longitude;  // the channel's, else its station's
    double sampleRate = 0.0;
    // Where the sensor points: Azimuth, degrees clockwise from north, and
    // Dip, degrees down from the horizontal (-90 up, +90 down).
    std::optional<double> azimuth, dip;
    std::optional<Sensitivity> sensitivity;   // the channel's overall sensitivity
    std::vector<PolesZerosStage> polesZeros;  // every poles-and-zeros stage, in order

    bool covers(Micros t) const { return start <= t && (!end || t <= *end); }
};

struct ReadOptions {
    std::string schemaPath;  // XML Schema to validate against; "" reads without
};

struct StationXml {
    std::vector<std::string> networks;   // network codes, in document order
    std::vector<ChannelEpoch> channels;  // every channel epoch, in document order
};

// The networks and channel epochs of a document. Fails when the
// text is not well-formed XML, is not a StationXML document (elements of the
// FDSN station namespace, whatever their prefix), holds a channel without
// its codes or with an unreadable date or number, or, with a schema given,
// does not validate.
Result<StationXml> readStationXml(std::string_view document, const ReadOptions& options = {});

// The epoch of channel `id` that covers `t`, not merely the first listed.
const ChannelEpoch* epochAt(const std::vector<ChannelEpoch>& epochs, const StreamId& id, Micros t);

// Ground motion the response is given for.
enum class Motion { Displacement, Velocity, Acceleration };

// A response as the preparation removes it: counts per metre of
// displacement, poles and zeros in rad/s, constant such that the modulus at
// the sensitivity frequency is the overall sensitivity (converted to metres).
struct DisplacementResponse {
    Motion sensed = Motion::Velocity;
    double constant = 0.0;
    std::vector<std::complex<double>> zeros;  // with the zeros added for displacement
    std::vector<std::complex<double>> poles;
};

// Fails, naming the channel, when the epoch lacks a sensitivity or a
// poles-and-zeros stage, when the input unit is not a ground motion in
// metres (or a known multiple), when the output is not counts, or when the
// transfer function is not a Laplace one. The unit is never guessed.
Result<DisplacementResponse> toDisplacement(const ChannelEpoch& epoch);

// One entry of the text response file: the entry line (station, channel,
// epoch as YYYY.DDD.HH, rate, 1.0, flag 1 for a velocity or displacement
// sensor, 2 for an accelerometer), the constant and counts, the zeros and
// the poles, in the layout the response extractor reads.
Result<std::string> responseEntry(const ChannelEpoch& epoch, const DisplacementResponse& response);

}  // namespace quon::fetch
