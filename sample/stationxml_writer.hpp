// Writes a StationXML document (FDSN station metadata 1.2) describing
// channels with a single poles-and-zeros stage and a digitiser gain.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <vector>

#include "quon/fetch/mseed.hpp"
#include "quon/fetch/time.hpp"

namespace quon::sample {

struct ChannelDescription {
    quon::fetch::StreamId id;
    double latitude = 0.0, longitude = 0.0, elevation = 0.0;
    double azimuth = 0.0, dip = 0.0;
    double sampleRate = 0.0;
    quon::fetch::Micros start = 0;
    std::optional<quon::fetch::Micros> end;
    std::string inputUnit;     // "M/S" or "M/S**2"
    double sensitivity = 0.0;  // counts per input unit at `frequency`
    double frequency = 1.0;    // Hz
    // The sensor's poles and zeros in rad/s, for the sensed quantity.
    std::vector<std::complex<double>> zeros, poles;
};

// One Network per network code, each holding its stations, in order of
// first appearance.
std::string stationXmlDocument(const std::vector<ChannelDescription>& channels);

}  // namespace quon::sample
