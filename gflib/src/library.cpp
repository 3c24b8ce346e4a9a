/*
 * Reads and writes the library file: a fixed header, a description of key and value strings, an
 * index with one entry per trace set, and the float samples of every set back to back. Everything
 * is little-endian, so a mapped file is read in place. writeLibrary checks and sorts the sets,
 * lays the sections out at aligned offsets, and writes checksums of the header, the description,
 * the index and each set. LibraryView::parse refuses any file whose layout, sizes or section
 * checksums disagree, and checks a set's own checksum only when read() copies that set out.
 * MappedLibrary maps the file read-only and owns the mapping the view points into, and window()
 * cuts an interval on the sample grid out of a set.
 */
#include "quon/gflib/library.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "quon/outfile.hpp"

// Numbers are copied to and from the file with memcpy in the machine's byte order, so the format
// is only right on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "the library file is little-endian and read in place");

namespace quon::gflib {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
// Sample data starts at a multiple of this many bytes; the index starts at a multiple of 8
// (alignUp8).
constexpr std::size_t kDataAlignment = 64;
// Sanity limits of a header: far beyond any real grid, small enough that
// sizes computed from them cannot overflow.
constexpr std::uint32_t kMaxTraces = 64;
constexpr std::uint32_t kMaxSamples = 1u << 24;
constexpr std::uint64_t kMaxSets = 1u << 24;
// Two depths or two distances closer than this, in km, count as the same, both in find() and when
// gridOf merges duplicates.
constexpr double kKeyTolerance = 1e-6;

// load and store copy through memcpy, so fields at unaligned offsets in the byte buffer can be
// read and written. The caller must already know that the bytes lie inside the buffer.
template <class T>
T load(std::span<const std::byte> b, std::size_t at) {
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

template <class T>
void store(std::vector<std::byte>& b, std::size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

std::uint64_t alignUp(std::uint64_t n) {
    return (n + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
}

std::uint64_t alignUp8(std::uint64_t n) {
    return (n + 7) / 8 * 8;
}

std::string describe(const SetInfo& s) {
    char text[96];
    std::snprintf(text, sizeof text, "the set at %g km, depth %g km", s.distanceKm, s.depthKm);
    return text;
}

constexpr const char* kKeyModelName = "model name";
constexpr const char* kKeyModelText = "model text";
constexpr const char* kKeyGrid = "grid";
constexpr const char* kKeyEngine = "engine";
constexpr const char* kKeySourcePulse = "source pulse";
constexpr const char* kKeyUnits = "units";
constexpr const char* kKeyTraces = "traces";
constexpr const char* kKeySpanRule = "span rule";

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out.append(out.empty() ? "" : " ").append(w);
    return out;
}

// Empty pieces are skipped, so runs of spaces, or a leading or trailing space, do not make empty
// names. joinWords and splitWords round-trip only names without spaces.
std::vector<std::string> splitWords(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t next = text.find(' ', at);
        const std::size_t end = next == std::string_view::npos ? text.size() : next;
        if (end > at) out.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// "5:400:1" for an even run, else the values one by one.
std::string listOf(std::span<const double> values) {
    std::string out;
    for (std::size_t i = 0; i < values.size();) {
        std::size_t j = i + 1;
        if (j < values.size()) {
            const double step = values[j] - values[i];
            while (j + 1 < values.size() &&
                   std::abs((values[j + 1] - values[j]) - step) <= 1e-6 * std::max(1.0, step))
                ++j;
        }
        char piece[96];
        if (j - i >= 2)
            std::snprintf(piece, sizeof piece, "%g:%g:%g", values[i], values[j],
                          (values[j] - values[i]) / static_cast<double>(j - i));
        else
            std::snprintf(piece, sizeof piece, "%g", values[i]);
        out.append(out.empty() ? "" : ",").append(piece);
        // After a run, scanning resumes past its last value. Otherwise only the first value was
        // written, and the second is tried as the start of a new run.
        i = j - i >= 2 ? j + 1 : i + 1;
    }
    return out;
}

// Each string is written as a 4-byte length in little-endian order followed by its bytes, key then
// value, with no terminator or padding.
std::vector<std::byte> encodeEntries(const std::vector<std::pair<std::string, std::string>>& e) {
    std::vector<std::byte> out;
    auto put = [&](const std::string& text) {
        const auto n = static_cast<std::uint32_t>(text.size());
        const std::size_t at = out.size();
        out.resize(at + 4 + text.size());
        std::memcpy(out.data() + at, &n, 4);
        std::memcpy(out.data() + at + 4, text.data(), text.size());
    };
    for (const auto& [key, value] : e) {
        put(key);
        put(value);
    }
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> decodeEntries(
    std::span<const std::byte> b) {
    using R = Result<std::vector<std::pair<std::string, std::string>>>;
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    auto take = [&](std::string& text) {
        // at never passes b.size(), so the subtraction cannot wrap. A length running past the end
        // fails instead of reading beyond the span.
        if (b.size() - at < 4) return false;
        std::uint32_t n = 0;
        std::memcpy(&n, b.data() + at, 4);
        at += 4;
        if (b.size() - at < n) return false;
        text.assign(reinterpret_cast<const char*>(b.data() + at), n);
        at += n;
        return true;
    };
    // Decoding must end exactly at the end of the bytes. A key without its value, or trailing
    // bytes too short for a length, is reported as damage.
    while (at < b.size()) {
        std::pair<std::string, std::string> e;
        if (!take(e.first) || !take(e.second))
            return R::failure("damaged description: an entry runs past its end");
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

// parse looks keys up by name, so their order here does not matter when reading, but all eight
// must be present.
std::vector<std::pair<std::string, std::string>> descriptionEntries(const Description& d,
                                                                    const std::string& grid) {
    return {{kKeyModelName, d.modelName},
            {kKeyModelText, d.modelText},
            {kKeyGrid, grid},
            {kKeyEngine, d.engine},
            {kKeySourcePulse, d.sourcePulse},
            {kKeyUnits, d.units},
            {kKeyTraces, joinWords(d.traceNames)},
            {kKeySpanRule, d.spanRule}};
}

// The grid entry records the distinct depths and distances the library holds, sorted and merged
// within kKeyTolerance. parse only requires the entry to exist and never compares it with the
// index.
std::string gridOf(std::span<const double> depthsKm, std::span<const double> distancesKm) {
    std::vector<double> z(depthsKm.begin(), depthsKm.end()),
        r(distancesKm.begin(), distancesKm.end());
    for (auto* v : {&z, &r}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end(),
                             [](double a, double b) { return std::abs(a - b) <= kKeyTolerance; }),
                 v->end());
    }
    return "depths " + listOf(z) + " km (" + std::to_string(z.size()) + "); distances " +
           listOf(r) + " km (" + std::to_string(r.size()) + ")";
}

// Computes 64-bit FNV-1a over the bytes. The string overload hashes the characters the same way,
// so a text and its bytes give the same checksum.
std::uint64_t fnv1a64(std::span<const std::byte> bytes) {
    std::uint64_t h = kFnvOffset;
    for (std::byte b : bytes) {
        h ^= static_cast<std::uint64_t>(b);
        h *= kFnvPrime;
    }
    return h;
}

std::uint64_t fnv1a64(std::string_view text) {
    return fnv1a64(std::as_bytes(std::span(text.data(), text.size())));
}

Result<std::uint64_t> writeLibrary(const std::string& path, Contents c) {
    using R = Result<std::uint64_t>;
    // The contents are checked against the limits parse applies to a header before anything is
    // laid out or written.
    if (!(c.dt > 0) || !std::isfinite(c.dt) || c.npts == 0 || c.npts > kMaxSamples ||
        c.traceCount == 0 || c.traceCount > kMaxTraces || c.sets.size() > kMaxSets ||
        !std::isfinite(c.sourceDuration))
        return R::failure("library contents out of range");
    if (c.description.traceNames.size() != c.traceCount)
        return R::failure("the description names " +
                          std::to_string(c.description.traceNames.size()) +
                          " traces, the sets hold " + std::to_string(c.traceCount));
    for (const TraceSet& s : c.sets) {
        if (s.traces.size() != c.traceCount)
            return R::failure("a trace set does not hold the library's number of traces");
        for (const auto& t : s.traces)
            if (t.size() != c.npts) return R::failure("a trace does not hold npts samples");
    }
    // Sets are stored by distance, then by depth. Duplicate keys are not merged, and find() later
    // returns whichever of them comes first.
    std::sort(c.sets.begin(), c.sets.end(), [](const TraceSet& a, const TraceSet& b) {
        return a.distanceKm != b.distanceKm ? a.distanceKm < b.distanceKm : a.depthKm < b.depthKm;
    });
    std::vector<double> depths, distances;
    for (const TraceSet& s : c.sets) {
        depths.push_back(s.depthKm);
        distances.push_back(s.distanceKm);
    }
    const std::vector<std::byte> description =
        encodeEntries(descriptionEntries(c.description, gridOf(depths, distances)));
    if (description.size() > kMaxDescriptionBytes)
        return R::failure("the description (model text and all) is longer than " +
                          std::to_string(kMaxDescriptionBytes) + " bytes");

    // The layout is: header, description padded to a multiple of 8, index of kEntryBytes per set
    // padded to kDataAlignment, then each set's traceCount × npts floats in index order.
    const std::uint64_t setBytes = std::uint64_t{c.traceCount} * c.npts * sizeof(float);
    const std::uint64_t indexOffset = alignUp8(kHeaderBytes + description.size());
    const std::uint64_t dataOffset = alignUp(indexOffset + kEntryBytes * c.sets.size());
    const std::uint64_t fileBytes = dataOffset + setBytes * c.sets.size();

    // head holds everything before the data. It is zero-filled so padding bytes are zero and the
    // checksums over them are reproducible.
    std::vector<std::byte> head(dataOffset, std::byte{0});
    std::memcpy(head.data() + kHeaderBytes, description.data(), description.size());
    // One set's samples are gathered into data so they can be hashed. Every trace has npts
    // samples, so each set overwrites all of the buffer.
    std::vector<std::byte> data(setBytes);
    for (std::size_t i = 0; i < c.sets.size(); ++i) {
        std::size_t at = 0;
        for (const auto& t : c.sets[i].traces) {
            std::memcpy(data.data() + at, t.data(), t.size() * sizeof(float));
            at += t.size() * sizeof(float);
        }
        // An index entry holds depth, distance, start, data offset and data checksum at bytes 0,
        // 8, 16, 24 and 32, and zero at byte 40.
        const std::size_t e = indexOffset + i * kEntryBytes;
        store(head, e, c.sets[i].depthKm);
        store(head, e + 8, c.sets[i].distanceKm);
        store(head, e + 16, c.sets[i].startS);
        store(head, e + 24, dataOffset + i * setBytes);
        store(head, e + 32, fnv1a64(data));
        store(head, e + 40, std::uint64_t{0});
    }
    std::memcpy(head.data(), kMagic.data(), kMagic.size());
    store(head, 8, kVersion);
    store(head, 12, static_cast<std::uint32_t>(kHeaderBytes));
    store(head, 16, c.traceCount);
    store(head, 20, c.npts);
    store(head, 24, static_cast<std::uint64_t>(c.sets.size()));
    store(head, 32, c.dt);
    store(head, 40, c.sourceDuration);
    store(head, 48, c.modelChecksum);
    store(head, 56, static_cast<std::uint64_t>(kHeaderBytes));
    store(head, 64, static_cast<std::uint64_t>(description.size()));
    store(head, 72, indexOffset);
    store(head, 80, dataOffset);
    store(head, 88, fileBytes);
    // The description checksum covers the padding up to the index, and the index checksum covers
    // everything from the index to the data, padding included. parse recomputes both over exactly
    // these ranges.
    store(head, 96, fnv1a64(std::span(head).subspan(kHeaderBytes, indexOffset - kHeaderBytes)));
    store(head, 104, fnv1a64(std::span(head).subspan(indexOffset)));
    store(head, 112, std::uint64_t{0});
    // The header checksum is stored last because it covers the first 120 bytes, which include the
    // description and index checksums just written.
    store(head, 120, fnv1a64(std::span(head).first(120)));

    std::error_code ec;
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    outfile::Replacement out(path);
    if (!out.ok()) return R::failure(out.reason());
    std::fwrite(head.data(), 1, head.size(), out.stream());
    // Sets are written in the sorted order the index offsets were computed from. The size returned
    // is the one recorded in the header.
    for (const TraceSet& s : c.sets)
        for (const auto& t : s.traces) std::fwrite(t.data(), sizeof(float), t.size(), out.stream());
    if (!out.commit()) return R::failure(out.reason());
    return fileBytes;
}

Result<LibraryView> LibraryView::parse(std::span<const std::byte> b) {
    using R = Result<LibraryView>;
    // Each check runs before the fields it protects are used: the size before any load, the magic
    // and version before the layout is read, and the header checksum before any other field is
    // believed.
    if (b.size() < kHeaderBytes)
        return R::failure("truncated: " + std::to_string(b.size()) +
                          " bytes, less than the header's " + std::to_string(kHeaderBytes));
    if (std::memcmp(b.data(), kMagic.data(), kMagic.size()) != 0)
        return R::failure("not a Green's-function library (no QUONGFLB magic)");
    const auto version = load<std::uint32_t>(b, 8);
    if (version != kVersion)
        return R::failure("format version " + std::to_string(version) +
                          ", this program reads version " + std::to_string(kVersion));
    if (load<std::uint64_t>(b, 120) != fnv1a64(b.first(120)))
        return R::failure("header checksum mismatch");

    LibraryView v;
    v.traceCount_ = load<std::uint32_t>(b, 16);
    v.npts_ = load<std::uint32_t>(b, 20);
    const auto setCount = load<std::uint64_t>(b, 24);
    v.dt_ = load<double>(b, 32);
    v.sourceDuration_ = load<double>(b, 40);
    v.modelChecksum_ = load<std::uint64_t>(b, 48);
    const auto descriptionOffset = load<std::uint64_t>(b, 56);
    const auto descriptionBytes = load<std::uint64_t>(b, 64);
    const auto indexOffset = load<std::uint64_t>(b, 72);
    const auto dataOffset = load<std::uint64_t>(b, 80);
    const auto fileBytes = load<std::uint64_t>(b, 88);
    // Offsets must sit exactly where writeLibrary puts them, not merely in range. Combined with
    // the file-size check below, every later subspan lies within the bytes.
    if (load<std::uint32_t>(b, 12) != kHeaderBytes || v.traceCount_ == 0 ||
        v.traceCount_ > kMaxTraces || v.npts_ == 0 || v.npts_ > kMaxSamples ||
        setCount > kMaxSets || !(v.dt_ > 0) || !std::isfinite(v.dt_) ||
        !std::isfinite(v.sourceDuration_) || descriptionOffset != kHeaderBytes ||
        descriptionBytes > kMaxDescriptionBytes ||
        indexOffset != alignUp8(kHeaderBytes + descriptionBytes) ||
        dataOffset != alignUp(indexOffset + kEntryBytes * setCount))
        return R::failure("damaged header: sizes out of range");
    // Under the header caps, one set is at most 64 × 2^24 × 4 = 2^32 bytes, and 2^24 sets make at
    // most 2^56 bytes, so these 64-bit products cannot overflow and hide a wrong size.
    const std::uint64_t setBytes = std::uint64_t{v.traceCount_} * v.npts_ * sizeof(float);
    if (fileBytes != dataOffset + setBytes * setCount)
        return R::failure("damaged header: the file size does not follow from the counts");
    if (b.size() != fileBytes)
        return R::failure((b.size() < fileBytes ? "truncated: " : "trailing bytes: ") +
                          std::to_string(b.size()) + " bytes, the header says " +
                          std::to_string(fileBytes));
    const auto descriptionSpan = b.subspan(kHeaderBytes, descriptionBytes);
    // Both checksums are verified before decodeEntries reads the description or the loop below
    // reads the index.
    if (load<std::uint64_t>(b, 96) != fnv1a64(b.subspan(kHeaderBytes, indexOffset - kHeaderBytes)))
        return R::failure("description checksum mismatch");
    if (load<std::uint64_t>(b, 104) != fnv1a64(b.subspan(indexOffset, dataOffset - indexOffset)))
        return R::failure("index checksum mismatch");
    auto entries = decodeEntries(descriptionSpan);
    if (!entries) return R::failure(entries.error());
    v.entries_ = std::move(entries).value();
    auto value = [&](const char* key) -> const std::string* {
        for (const auto& [k, val] : v.entries_)
            if (k == key) return &val;
        return nullptr;
    };
    // Every key must be present. Extra keys are kept in entries_ but not otherwise used, and when
    // a key repeats, the first entry with it wins.
    for (const char* key : {kKeyModelName, kKeyModelText, kKeyGrid, kKeyEngine, kKeySourcePulse,
                            kKeyUnits, kKeyTraces, kKeySpanRule})
        if (!value(key)) return R::failure(std::string("damaged description: no '") + key + "'");
    Description& d = v.description_;
    d.modelName = *value(kKeyModelName);
    d.modelText = *value(kKeyModelText);
    d.engine = *value(kKeyEngine);
    d.sourcePulse = *value(kKeySourcePulse);
    d.units = *value(kKeyUnits);
    d.traceNames = splitWords(*value(kKeyTraces));
    d.spanRule = *value(kKeySpanRule);
    if (d.traceNames.size() != v.traceCount_)
        return R::failure("damaged description: " + std::to_string(d.traceNames.size()) +
                          " trace names for " + std::to_string(v.traceCount_) + " traces");

    v.sets_.resize(setCount);
    for (std::size_t i = 0; i < setCount; ++i) {
        const std::size_t e = indexOffset + i * kEntryBytes;
        SetInfo& s = v.sets_[i];
        s.depthKm = load<double>(b, e);
        s.distanceKm = load<double>(b, e + 8);
        s.startS = load<double>(b, e + 16);
        s.offset = load<std::uint64_t>(b, e + 24);
        s.checksum = load<std::uint64_t>(b, e + 32);
        // Each set's data offset must follow from its position, so the sets are contiguous and in
        // index order. The data bytes themselves are hashed only later, by read().
        if (!std::isfinite(s.depthKm) || !std::isfinite(s.distanceKm) || !std::isfinite(s.startS) ||
            s.offset != dataOffset + i * setBytes)
            return R::failure("damaged index entry " + std::to_string(i));
    }
    // The view keeps only a span, so the bytes must outlive it; MappedLibrary holds the mapping
    // for that purpose.
    v.bytes_ = b;
    return v;
}

// Scans linearly and returns the first set that matches within kKeyTolerance on both depth and
// distance.
std::optional<std::size_t> LibraryView::find(double depthKm, double distanceKm) const {
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        if (std::abs(sets_[i].depthKm - depthKm) <= kKeyTolerance &&
            std::abs(sets_[i].distanceKm - distanceKm) <= kKeyTolerance)
            return i;
    }
    return std::nullopt;
}

Result<TraceSet> LibraryView::read(std::size_t i) const {
    // at() throws for an index past the sets. A failed data checksum refuses only this set and
    // leaves the others readable.
    const SetInfo& s = sets_.at(i);
    const std::size_t perTrace = std::size_t{npts_} * sizeof(float);
    const auto data = bytes_.subspan(s.offset, perTrace * traceCount_);
    if (fnv1a64(data) != s.checksum)
        return Result<TraceSet>::failure("data checksum mismatch in " + describe(s));
    TraceSet out;
    out.depthKm = s.depthKm;
    out.distanceKm = s.distanceKm;
    out.startS = s.startS;
    out.traces.resize(traceCount_);
    for (std::size_t t = 0; t < traceCount_; ++t) {
        out.traces[t].resize(npts_);
        std::memcpy(out.traces[t].data(), data.data() + t * perTrace, perTrace);
    }
    return out;
}

// Stops at the first set whose checksum fails and returns no contents at all.
Result<Contents> LibraryView::readAll() const {
    Contents c;
    c.modelChecksum = modelChecksum_;
    c.description = description_;
    c.dt = dt_;
    c.npts = npts_;
    c.traceCount = traceCount_;
    c.sourceDuration = sourceDuration_;
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        auto s = read(i);
        if (!s) return Result<Contents>::failure(s.error());
        c.sets.push_back(std::move(s).value());
    }
    return c;
}

// `missing` is set only when open fails with ENOENT, which lets a caller tell an absent library
// from an unreadable or damaged one. The descriptor is closed after mapping, and the mapping stays
// in place. An empty file is not mapped and is then refused by parse as truncated.
Result<MappedLibrary> MappedLibrary::open(const std::string& path, bool* missing) {
    using R = Result<MappedLibrary>;
    if (missing) *missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return R::failure("cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return R::failure(path + ": not a regular file");
    }
    MappedLibrary m;
    m.size_ = static_cast<std::size_t>(st.st_size);
    if (m.size_ > 0) {
        void* p = mmap(nullptr, m.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            const int e = errno;
            ::close(fd);
            return R::failure("cannot map " + path + ": " + std::strerror(e));
        }
        m.base_ = p;
    }
    ::close(fd);
    // m already owns the mapping, so returning a failure here unmaps it in m's destructor.
    auto view = LibraryView::parse(std::span(static_cast<const std::byte*>(m.base_), m.size_));
    if (!view) return R::failure(path + ": " + view.error());
    m.view_ = std::move(view).value();
    return m;
}

// Moving keeps the mapping's address, so the moved view's span stays valid. The source is emptied
// so its destructor does not unmap.
MappedLibrary::MappedLibrary(MappedLibrary&& o) noexcept
    : base_(o.base_), size_(o.size_), view_(std::move(o.view_)) {
    o.base_ = nullptr;
    o.size_ = 0;
}

MappedLibrary& MappedLibrary::operator=(MappedLibrary&& o) noexcept {
    if (this != &o) {
        // The mapping held now is released before taking over the other one.
        if (base_) munmap(base_, size_);
        base_ = o.base_;
        size_ = o.size_;
        view_ = std::move(o.view_);
        o.base_ = nullptr;
        o.size_ = 0;
    }
    return *this;
}

MappedLibrary::~MappedLibrary() {
    if (base_) munmap(base_, size_);
}

// Copies npts samples starting at t0S, which must fall on the set's sample grid within 1e-6 of a
// sample. Samples before the set's start come out as zero. With startS = 10, dt = 0.5 and t0S = 9,
// the shift is -2, so out[0] and out[1] are zero and out[2] is x[0]. The window may not run past
// the set's last sample.
Result<std::vector<double>> window(const TraceSet& set, std::size_t trace, double dt, double t0S,
                                   std::size_t npts) {
    using R = Result<std::vector<double>>;
    const auto& x = set.traces.at(trace);
    const double shift = (t0S - set.startS) / dt;
    // This guards the conversion to long against huge shifts; a NaN shift also fails here.
    if (!(std::abs(shift) < 1e12)) return R::failure("window start far outside the set");
    const long first = std::lround(shift);
    if (std::abs(shift - static_cast<double>(first)) > 1e-6)
        return R::failure("window start is not on the library's sample grid");
    if (first + static_cast<long>(npts) > static_cast<long>(x.size()))
        return R::failure("window reaches past the end of " +
                          describe({set.depthKm, set.distanceKm, set.startS, 0, 0}));
    std::vector<double> out(npts, 0.0);
    for (std::size_t k = 0; k < npts; ++k) {
        const long j = first + static_cast<long>(k);
        if (j >= 0) out[k] = x[static_cast<std::size_t>(j)];
    }
    return out;
}

}  // namespace quon::gflib
