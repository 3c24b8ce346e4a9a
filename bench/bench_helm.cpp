// The Helmberger reader (wavein), the writer sacpad writes through, and
// helm2raw, each beside the loop that bounds it: the C library's strtof over
// the same bytes for the readers, its printf formatting of the same bytes for
// the writer. Before any timing, every measured path is checked to give
// exactly what its baseline gives.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "helm_to_raw.hpp"
#include "quon/helm.hpp"
#include "quon_invb.h"
#include "support.hpp"

namespace {

using quon::bench::fail;

constexpr std::size_t kValues = 24000;   // one padded trace
constexpr std::size_t kRecorded = 6000;  // samples of a broadband trace before padding

// A 24000-value file of nonzero samples, one trace, as the readers meet it.
struct ReadFixture {
    quon::bench::ScratchDir dir{"helm"};
    std::string path = dir.file("trace.helm");
    std::string raw = dir.file("trace.raw");
    std::vector<float> values = quon::bench::signal(kValues, 11);

    ReadFixture() {
        quon::helm::Trace t;
        t.dt = 0.05f;
        t.values = values;
        if (!quon::helm::writeFile(path, std::span(&t, 1), 1)) fail("cannot write " + path);
    }
};

ReadFixture& readFixture() {
    static ReadFixture f;
    return f;
}

// The baseline reader: the file's bytes in one read, then strtof from number
// to number; whatever does not start a number is stepped over.
std::size_t strtofAll(const std::string& path, std::vector<float>& out) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) fail("cannot open " + path);
    static std::string bytes;
    bytes.resize(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    const char* p = bytes.c_str();
    const char* end = p + bytes.size();
    std::size_t n = 0;
    while (p < end) {
        char* next = nullptr;
        const float v = std::strtof(p, &next);
        if (next == p) {
            ++p;
            continue;
        }
        if (n < out.size()) out[n] = v;
        ++n;
        p = next;
    }
    return n;
}

// Header numbers ahead of the samples in the baseline's count: the count
// line, the descriptor (read as 7e14 and .5), five on trace header line 1 and
// three on line 2.
constexpr std::size_t kHeaderNumbers = 11;

std::vector<float> readWithWavein(const std::string& path) {
    std::vector<float> vec(kValues);
    int n = 0;
    int nt[4] = {};
    float dt[4] = {};
    wavein(const_cast<char*>(path.c_str()), &n, nt, dt, vec.data());
    if (n != 1 || nt[0] != static_cast<int>(kValues)) fail("wavein read a wrong header");
    return vec;
}

void checkReader() {
    ReadFixture& fx = readFixture();
    const std::vector<float> read = readWithWavein(fx.path);
    std::vector<float> base(kHeaderNumbers + kValues);
    if (strtofAll(fx.path, base) != base.size()) fail("the baseline found a wrong count");
    if (std::memcmp(read.data(), base.data() + kHeaderNumbers, kValues * sizeof(float)) != 0)
        fail("wavein and strtof disagree on a value");
}

void BM_wavein(benchmark::State& state) {
    static const bool checked = (checkReader(), true);
    (void)checked;
    ReadFixture& fx = readFixture();
    std::vector<float> vec(kValues);
    int n = 0;
    int nt[4] = {};
    float dt[4] = {};
    for (auto _ : state) {
        wavein(fx.path.data(), &n, nt, dt, vec.data());
        benchmark::DoNotOptimize(vec.data());
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_wavein)->Unit(benchmark::kMicrosecond);

void BM_baseline_strtof(benchmark::State& state) {
    ReadFixture& fx = readFixture();
    std::vector<float> out(kHeaderNumbers + kValues);
    for (auto _ : state) {
        benchmark::DoNotOptimize(strtofAll(fx.path, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_baseline_strtof)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------- the writer

// A broadband trace of 6000 samples padded with zeros to 24000, as sacpad
// writes it (the count line says 3).
struct WriteFixture {
    quon::bench::ScratchDir dir{"write"};
    std::string writerOut = dir.file("writer.helm");
    std::string baselineOut = dir.file("baseline.helm");
    quon::helm::Trace trace;

    WriteFixture() {
        trace.dt = 0.05f;
        trace.values = quon::bench::signal(kRecorded, 23);
        trace.values.resize(kValues, 0.0f);
    }
};

WriteFixture& writeFixture() {
    static WriteFixture f;
    return f;
}

// The baseline writer: the same header lines and every value through
// snprintf("  %12.5e"), seven to a line, into one buffer and one write.
void formatAll(const std::string& path, const quon::helm::Trace& t, int declared) {
    static std::string buf;
    buf.clear();
    char cell[64];
    std::snprintf(cell, sizeof cell, "%8d\n(7e14.5)\n", declared);
    buf += cell;
    std::snprintf(cell, sizeof cell, "%15.4e%15.4e      0  0  0.00\n", double(t.dd), double(t.tt));
    buf += cell;
    std::snprintf(cell, sizeof cell, "%8d  %8.5f %11.4e\n", static_cast<int>(t.values.size()),
                  double(t.dt), 0.0);
    buf += cell;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
        const int len = std::snprintf(cell, sizeof cell, "  %12.5e", double(t.values[i]));
        buf.append(cell, static_cast<std::size_t>(len));
        if ((i + 1) % 7 == 0) buf += '\n';
    }
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) fail("cannot create " + path);
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
}

void checkWriter() {
    WriteFixture& fx = writeFixture();
    if (!quon::helm::writeFile(fx.writerOut, std::span(&fx.trace, 1), 3)) fail("the writer failed");
    formatAll(fx.baselineOut, fx.trace, 3);
    if (quon::bench::readFile(fx.writerOut) != quon::bench::readFile(fx.baselineOut))
        fail("the writer's bytes differ from printf's");
}

void BM_helm_writer(benchmark::State& state) {
    static const bool checked = (checkWriter(), true);
    (void)checked;
    WriteFixture& fx = writeFixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quon::helm::writeFile(fx.writerOut, std::span(&fx.trace, 1), 3));
    }
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_helm_writer)->Unit(benchmark::kMicrosecond);

void BM_baseline_printf(benchmark::State& state) {
    WriteFixture& fx = writeFixture();
    for (auto _ : state) formatAll(fx.baselineOut, fx.trace, 3);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_baseline_printf)->Unit(benchmark::kMicrosecond);

// -------------------------------------------------------------- helm2raw

// Binary output goes to a scratch file rewritten from its start each time.
struct RawSink {
    int fd;
    explicit RawSink(const std::string& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
        if (fd < 0) fail("cannot create " + path);
    }
    ~RawSink() { ::close(fd); }
    void rewind() const {
        ::lseek(fd, 0, SEEK_SET);
        if (::ftruncate(fd, 0) != 0) fail("cannot truncate the raw output");
    }
    long long put(const float* v, std::size_t n) const {
        const auto bytes = static_cast<ssize_t>(n * sizeof(float));
        return ::write(fd, v, static_cast<std::size_t>(bytes)) == bytes ? bytes : -1;
    }
};

void runHelm2raw(const std::string& in, const RawSink& sink, std::FILE* account) {
    std::FILE* f = std::fopen(in.c_str(), "r");
    if (f == nullptr) fail("cannot open " + in);
    sink.rewind();
    const auto r = quon::helm2raw::convert(
        f, {}, [&](const float* v, std::size_t n) { return sink.put(v, n); }, account);
    std::fclose(f);
    if (r.status != quon::helm2raw::Status::Ok) fail("helm2raw failed");
}

void runBaselineRaw(const std::string& in, const RawSink& sink, std::vector<float>& scratch) {
    sink.rewind();
    strtofAll(in, scratch);
    sink.put(scratch.data() + kHeaderNumbers, kValues);
}

void BM_helm2raw(benchmark::State& state) {
    ReadFixture& fx = readFixture();
    const RawSink sink(fx.raw);
    std::FILE* account = std::fopen("/dev/null", "w");
    runHelm2raw(fx.path, sink, account);
    const std::string converted = quon::bench::readFile(fx.raw);
    std::vector<float> scratch(kHeaderNumbers + kValues);
    runBaselineRaw(fx.path, sink, scratch);
    if (converted != quon::bench::readFile(fx.raw)) fail("helm2raw and strtof disagree");
    for (auto _ : state) runHelm2raw(fx.path, sink, account);
    std::fclose(account);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_helm2raw)->Unit(benchmark::kMicrosecond);

void BM_baseline_strtof_raw(benchmark::State& state) {
    ReadFixture& fx = readFixture();
    const RawSink sink(fx.raw);
    std::vector<float> scratch(kHeaderNumbers + kValues);
    for (auto _ : state) runBaselineRaw(fx.path, sink, scratch);
    state.SetItemsProcessed(static_cast<long long>(state.iterations() * kValues));
}
BENCHMARK(BM_baseline_strtof_raw)->Unit(benchmark::kMicrosecond);

}  // namespace
