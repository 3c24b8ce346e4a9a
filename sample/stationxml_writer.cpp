/*
 * Renders channel descriptions as StationXML text, grouped by network and then by station, each in
 * order of first appearance. Each channel gets a two-stage response. The first is a
 * poles-and-zeros stage of gain 1, normalised at the sensitivity frequency, that turns the input
 * unit into volts. The second is a digital stage from volts to counts whose gain is the whole
 * sensitivity, so the product of the stage gains equals the stated sensitivity.
 */
#include "stationxml_writer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "quon/text.hpp"

namespace quon::sample {
namespace {

using quon::format;

std::string date(quon::fetch::Micros t) {
    return quon::fetch::isoTime(t);
}

std::string units(const char* element, const std::string& name) {
    return format("<%s><Name>%s</Name></%s>", element, name.c_str(), element);
}

// Zeros and poles share one counter passed by reference, so with two zeros and three poles the
// zeros are numbered 0 and 1 and the poles 2 to 4.
std::string roots(const char* element, const std::vector<std::complex<double>>& values,
                  int& number) {
    std::string out;
    for (const auto& v : values)
        out +=
            format("       <%s number=\"%d\"><Real>%.10g</Real><Imaginary>%.10g</Imaginary></%s>\n",
                   element, number++, v.real(), v.imag(), element);
    return out;
}

std::string channel(const ChannelDescription& c) {
    // The stage is normalised to 1 at the sensitivity frequency; the
    // digitiser stage carries the whole gain.
    const std::complex<double> s(0.0, 2.0 * std::numbers::pi * c.frequency);
    std::complex<double> h(1.0, 0.0);
    for (const auto& z : c.zeros) h *= s - z;
    for (const auto& p : c.poles) h /= s - p;
    // The normalisation factor is the inverse of the pole-zero product's magnitude at s = i·2πf,
    // which makes the stage's magnitude exactly 1 there. With one zero at 0, one pole at -1 and f
    // = 1/(2π) Hz, h = i/(i+1), |h| = 1/√2 and a0 = √2.
    const double a0 = 1.0 / std::abs(h);
    int number = 0;
    // Without an end, the endDate attribute is left out entirely.
    std::string end = c.end ? " endDate=\"" + date(*c.end) + "\"" : "";
    // The sensitivity runs from the input unit to COUNTS, while stage 1 runs from the input unit
    // to V; its zeros, poles and closing tags are appended next.
    std::string out = format(
        "   <Channel code=\"%s\" locationCode=\"%s\" startDate=\"%s\"%s>\n"
        "    <Latitude>%.6f</Latitude>\n    <Longitude>%.6f</Longitude>\n"
        "    <Elevation>%.1f</Elevation>\n    <Depth>0</Depth>\n"
        "    <Azimuth>%.1f</Azimuth>\n    <Dip>%.1f</Dip>\n"
        "    <SampleRate>%.10g</SampleRate>\n"
        "    <Response>\n"
        "     <InstrumentSensitivity>\n      <Value>%.10g</Value>\n"
        "      <Frequency>%.10g</Frequency>\n      %s\n      %s\n"
        "     </InstrumentSensitivity>\n"
        "     <Stage number=\"1\">\n      <PolesZeros>\n       %s\n       %s\n"
        "       <PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>\n"
        "       <NormalizationFactor>%.10g</NormalizationFactor>\n"
        "       <NormalizationFrequency>%.10g</NormalizationFrequency>\n",
        c.id.channel.c_str(), c.id.location.c_str(), date(c.start).c_str(), end.c_str(), c.latitude,
        c.longitude, c.elevation, c.azimuth, c.dip, c.sampleRate, c.sensitivity, c.frequency,
        units("InputUnits", c.inputUnit).c_str(), units("OutputUnits", "COUNTS").c_str(),
        units("InputUnits", c.inputUnit).c_str(), units("OutputUnits", "V").c_str(), a0,
        c.frequency);
    out += roots("Zero", c.zeros, number);
    out += roots("Pole", c.poles, number);
    out += format(
        "      </PolesZeros>\n"
        "      <StageGain><Value>1</Value><Frequency>%.10g</Frequency></StageGain>\n"
        "     </Stage>\n"
        "     <Stage number=\"2\">\n      <Coefficients>\n       %s\n       %s\n"
        "       <CfTransferFunctionType>DIGITAL</CfTransferFunctionType>\n"
        "      </Coefficients>\n"
        "      <Decimation><InputSampleRate>%.10g</InputSampleRate><Factor>1</Factor>"
        "<Offset>0</Offset><Delay>0</Delay><Correction>0</Correction></Decimation>\n"
        "      <StageGain><Value>%.10g</Value><Frequency>%.10g</Frequency></StageGain>\n"
        "     </Stage>\n"
        "    </Response>\n"
        "   </Channel>\n",
        c.frequency, units("InputUnits", "V").c_str(), units("OutputUnits", "COUNTS").c_str(),
        c.sampleRate, c.sensitivity, c.frequency);
    return out;
}

}  // namespace

std::string stationXmlDocument(const std::vector<ChannelDescription>& channels) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
        " <Source>quon</Source>\n"
        " <Created>2023-01-01T00:00:00.000000Z</Created>\n";
    // One Network per code, in order of first appearance, each holding its
    // stations in order of first appearance.
    std::vector<std::string> networks;
    for (const ChannelDescription& c : channels)
        if (std::find(networks.begin(), networks.end(), c.id.network) == networks.end())
            networks.push_back(c.id.network);
    for (const std::string& network : networks) {
        // The network's startDate is the earliest start among its channels; `first` lets any start
        // value win the first comparison, zero or negative included.
        quon::fetch::Micros start = 0;
        bool first = true;
        for (const ChannelDescription& c : channels)
            if (c.id.network == network && (first || c.start < start)) {
                start = c.start;
                first = false;
            }
        out += format(" <Network code=\"%s\" startDate=\"%s\">\n", network.c_str(),
                      date(start).c_str());
        std::vector<std::string> done;
        for (const ChannelDescription& head : channels) {
            if (head.id.network != network ||
                std::find(done.begin(), done.end(), head.id.station) != done.end())
                continue;
            done.push_back(head.id.station);
            // A station's coordinates and startDate come from its first channel in the list, and
            // later channels of that station do not change them; the site name is just the station
            // code.
            out += format(
                "  <Station code=\"%s\" startDate=\"%s\">\n"
                "   <Latitude>%.6f</Latitude>\n   <Longitude>%.6f</Longitude>\n"
                "   <Elevation>%.1f</Elevation>\n   <Site><Name>%s</Name></Site>\n",
                head.id.station.c_str(), date(head.start).c_str(), head.latitude, head.longitude,
                head.elevation, head.id.station.c_str());
            // Each station is followed by all its channels in input order, found by rescanning the
            // whole list, so the work grows with stations times channels.
            for (const ChannelDescription& c : channels)
                if (c.id.network == network && c.id.station == head.id.station) out += channel(c);
            out += "  </Station>\n";
        }
        out += " </Network>\n";
    }
    return out + "</FDSNStationXML>\n";
}

}  // namespace quon::sample
