// Loading a station's Helmberger files and placing its inversion window.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "quon/helm.hpp"
#include "quon/invc.hpp"
#include "quon/snr_file.hpp"
#include "quon/windows.hpp"

namespace quon::invc {
namespace {

// A sample count beyond this is taken for a corrupt trace header.
constexpr int kMaxTraceSamples = 10'000'000;
// The line pieces wavein reads (this reader reads the same way).
constexpr std::size_t kLinePiece = 99;

// Deleter for unique_ptr, so the file is closed on every return path of readFile.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Trims trailing newlines and spaces, then turns inner newlines into spaces, so multi-line parser
// messages fit into one failure text; for example, "bad\nfield\n" becomes "bad field".
std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// One pass over the file with the shared Helmberger reader: every trace's
// samples and sample interval, or why the file cannot be read. Samples are
// taken a chunk at a time, so a header that claims more than the file holds
// is reported without first setting that much memory aside.
struct RawTrace {
    std::vector<float> values;
    // Taken from the header's dt field; loadTraces requires it to be positive and shared by the
    // traces.
    float dt = 0.0f;
    // Taken from the header's tt field; loadTraces compares it across traces to within half a
    // sample.
    float start = 0.0f;
};

// Every trace the file claims is read and checked, but only the first expectedTraces are returned.
// A count below expectedTraces or above 1000 fails before any trace is read.
Outcome<std::vector<RawTrace>> readFile(const std::string& path, int expectedTraces) {
    using R = Outcome<std::vector<RawTrace>>;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "r"));
    if (!f) return R::failure("cannot open " + path + ": " + std::strerror(errno));
    helm::Reader reader(f.get(), kLinePiece);
    auto count = reader.readCount();
    if (!count) return R::failure(path + ": the trace count line does not read");
    if (*count < expectedTraces)
        return R::failure(path + ": holds " + std::to_string(*count) + " traces, " +
                          std::to_string(expectedTraces) + " are needed");
    if (*count > 1000)
        return R::failure(path + ": trace count " + std::to_string(*count) + " is not believable");
    auto line = reader.readDescriptorLine();
    if (!line) return R::failure(path + ": the file ends before its format descriptor");
    auto parsed = helm::parseDescriptor(*line, "wavein:");
    // Descriptor messages that are not fatal are ignored here; only a fatal result stops the load,
    // with its messages folded onto one line.
    if (parsed.fatal)
        return R::failure(path + ": unusable format descriptor (" + oneLine(parsed.messages) + ")");
    const helm::Descriptor& d = parsed.descriptor;
    // Values are read a whole number of lines at a time, as one long read would.
    // A repeat count so large that a chunk would exceed the longest trace reads
    // every trace in one piece (the descriptor may ask for millions a line).
    const std::size_t chunk = std::min(static_cast<std::size_t>(std::max(1, d.perline)) * 1024,
                                       static_cast<std::size_t>(kMaxTraceSamples));
    std::vector<RawTrace> traces;
    for (int k = 0; k < *count; ++k) {
        auto h = reader.readTraceHeader();
        if (!h)
            return R::failure(path + ": trace " + std::to_string(k + 1) + " of " +
                              std::to_string(*count) + ": its header lines do not read");
        // Negative and oversized counts are rejected here, before the count is cast to size_t
        // below.
        if (h->nt < 0 || h->nt > kMaxTraceSamples)
            return R::failure(path + ": trace " + std::to_string(k + 1) + ": sample count " +
                              std::to_string(h->nt) + " is out of range");
        RawTrace trace;
        trace.dt = h->dt;
        trace.start = h->tt;
        std::size_t left = static_cast<std::size_t>(h->nt);
        // The vector grows one chunk per pass, so a header that overstates the trace fails at the
        // first short read; for example, nt 20000 with chunk 8192 reads 8192, 8192, then 3616.
        while (left > 0) {
            const std::size_t want = std::min(left, chunk);
            const std::size_t have = trace.values.size();
            trace.values.resize(have + want);
            // readValues returns how many values it stored; fewer than asked ends the load, and
            // the message reports the total reached so far.
            const std::size_t n = reader.readValues(d, want, trace.values.data() + have);
            if (n < want)
                return R::failure(path + ": trace " + std::to_string(k + 1) + " ends after " +
                                  std::to_string(have + n) + " of its " + std::to_string(h->nt) +
                                  " values");
            left -= want;
        }
        // Traces past the ones used are checked but not kept.
        if (k < expectedTraces) traces.push_back(std::move(trace));
    }
    return traces;
}

std::string secondsText(float s) {
    char text[32];
    // Gives the two-decimal seconds text used in the start-time failure messages.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(s));
    return text;
}

}  // namespace

// readFile returns exactly expectedTraces traces, so traces[0] exists whenever a positive count is
// asked for; the callers pass 3 and 8. Each trace must match trace 1's sample interval and start
// time, and then all traces are cut to the shortest length so the set has one common sample count.
Outcome<TraceSet> loadTraces(const std::string& path, int expectedTraces) {
    auto raw = readFile(path, expectedTraces);
    if (!raw) return Outcome<TraceSet>::failure(raw.error());
    const std::vector<RawTrace>& traces = *raw;

    std::size_t shortest = traces[0].values.size();
    const float dt0 = traces[0].dt;
    for (int k = 0; k < expectedTraces; ++k) {
        const RawTrace& t = traces[static_cast<std::size_t>(k)];
        shortest = std::min(shortest, t.values.size());
        // With dt0 at 0.05 s, the tolerance is 5e-6 s, so a trace at 0.0501 s fails. The negated
        // test also rejects a zero, negative or NaN interval, trace 1's included.
        if (!(t.dt > 0.0f) || std::fabs(t.dt - dt0) > 1e-4f * dt0)
            return Outcome<TraceSet>::failure(path + ": trace " + std::to_string(k + 1) +
                                              " has sample interval " + std::to_string(t.dt) +
                                              ", trace 1 has " + std::to_string(dt0));
        // Half a sample: with dt0 at 0.05 s, start times may differ by up to 0.025 s.
        if (!std::isfinite(t.start) || std::fabs(t.start - traces[0].start) > 0.5f * dt0)
            return Outcome<TraceSet>::failure(
                path + ": trace " + std::to_string(k + 1) + " starts " + secondsText(t.start) +
                " s after the origin, trace 1 " + secondsText(traces[0].start) + " s");
    }
    // This is checked after the loop, once shortest covers every kept trace.
    if (shortest == 0) return Outcome<TraceSet>::failure(path + ": a trace holds no samples");
    TraceSet set;
    set.dt = dt0;
    set.start = traces[0].start;
    for (const RawTrace& t : traces)
        set.traces.emplace_back(t.values.begin(),
                                t.values.begin() + static_cast<std::ptrdiff_t>(shortest));
    return set;
}

// An unset setting falls back to the windows default, while a setting that is present but does not
// read is passed on as a failure.
Outcome<double> maxShiftSetting(const quon::settings::Environment& env) {
    const auto v = quon::settings::number(env, quon::settings::Id::InvMaxShift);
    if (!v) return Outcome<double>::failure(v.error());
    return v->value_or(windows::kDefaultMaxShiftS);
}

// Both windows begin roomSamples(green.dt) past the first samples asked for, which leaves room
// before them to shift into. length is the requested window clipped to what remains in each file
// after its start.
Outcome<Window> placeWindow(const TraceSet& data, const TraceSet& green, int dataFirst,
                            int greenFirst, int window, double maxShiftSeconds) {
    using R = Outcome<Window>;
    if (data.traces.size() < 3 || green.traces.size() < 8)
        return R::failure("a station needs three data traces and eight Green's functions");
    const int room = windows::roomSamples(green.dt);
    const int dnp = static_cast<int>(data.samples());
    const int gnp = static_cast<int>(green.samples());
    // long arithmetic keeps the offset from overflowing int before it is compared with the sample
    // counts.
    const long dataStart = static_cast<long>(dataFirst) + room;
    const long greenStart = static_cast<long>(greenFirst) + room;
    if (dataStart >= dnp)
        return R::failure("the data window starts at sample " + std::to_string(dataStart) +
                          " but the data hold " + std::to_string(dnp) + " samples");
    if (greenStart >= gnp)
        return R::failure("the window starts at sample " + std::to_string(greenStart) +
                          " but the Green's functions hold " + std::to_string(gnp) + " samples");

    Window w;
    w.greenStart = static_cast<int>(greenStart);
    w.dataStart = static_cast<int>(dataStart);
    w.requested = window;
    w.length = std::min({window, gnp - w.greenStart, dnp - w.dataStart});
    // maxShift is the smallest of four limits: the seconds bound in samples, a quarter of the
    // requested window, the samples before the data window, and those after it. It is never below
    // zero. For example, 2 s at 0.1 s gives 20, window 60 gives 15, dataStart 30 and after 10 give
    // 10.
    const double bound = std::min(maxShiftSeconds / green.dt, 0.25 * window);
    const long after = dnp - w.dataStart - w.length;
    w.maxShift = static_cast<int>(
        std::max(0L, std::min({static_cast<long>(std::floor(bound)), dataStart, after})));
    return w;
}

Outcome<Station> loadStation(const DataLine& dl, const GreenLine& gl, double maxShiftSeconds,
                             int depth) {
    using R = Outcome<Station>;
    Station s;
    s.name = stationNameFromDataFile(dl.file);
    s.dataFile = dl.file;
    s.greenFile = gl.file;
    s.distance = dl.distance;
    s.azimuth = dl.azimuth;
    auto data = loadTraces(dl.file, 3);
    if (!data) return R::failure(data.error());
    auto green = loadTraces(gl.file, 8);
    if (!green) return R::failure(green.error());
    // Data and Green's functions must share the sample interval to within 1e-4 of the Green's
    // interval, and their start times to within half a sample, since the window takes the same
    // samples from both.
    if (std::fabs(data->dt - green->dt) > 1e-4f * green->dt)
        return R::failure(dl.file + " is sampled every " + std::to_string(data->dt) + " s but " +
                          gl.file + " every " + std::to_string(green->dt) + " s");
    if (std::fabs(data->start - green->start) > 0.5f * green->dt)
        return R::failure(s.name + ": " + dl.file + " starts " + secondsText(data->start) +
                          " s after the origin but " + gl.file + " " + secondsText(green->start) +
                          " s: the data and the Green's functions were prepared for different "
                          "windows");
    // The distance check runs before the traces are moved into the station.
    auto atDistance = greensAtDistance(gl, *green, dl.distance, depth);
    if (!atDistance) return R::failure(s.name + ": " + atDistance.error());
    s.data = std::move(*data);
    s.green = std::move(*green);
    // The requested window is the shorter of the data line's and the Green's line's windows.
    auto w = placeWindow(s.data, s.green, dl.first, gl.first, std::min(dl.window, gl.window),
                         maxShiftSeconds);
    if (!w) return R::failure(s.name + ": " + w.error());
    s.window = *w;
    s.greens = std::move(*atDistance);
    // Called only once the window and the Green's functions are in place, with a shift of 0.0.
    applyShift(s, 0.0);
    // The preparation's signal-to-noise measurement, when it made one.
    const std::string snrPath = quon::snr::fileName(dl.file);
    // A missing SNR file is not an error, and s.snr keeps its default. A file that opens but does
    // not parse fails the whole station.
    if (std::FILE* f = std::fopen(snrPath.c_str(), "r")) {
        std::string text;
        char buf[512];
        std::size_t n;
        // The size is checked after each read, so at most 4095 plus one 512-byte piece, 4607
        // bytes, are collected and parsed.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 4096)
            text.append(buf, n);
        std::fclose(f);
        auto snr = quon::snr::parse(text);
        if (!snr) return R::failure(snrPath + ": " + snr.error());
        s.snr = *snr;
    }
    return s;
}

}  // namespace quon::invc
