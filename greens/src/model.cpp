// Layered models: the text format, its checks, and where a source sits.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "quon/greens/greens.hpp"
#include "quon/read_file.hpp"
#include "quon/text.hpp"

namespace quon::greens {
namespace {

// Names in the same order as the Layer fields and the file's six columns, so index f names the
// value at index f in both checkLayer and parseLayeredModel.
constexpr const char* kFieldNames[6] = {"thickness", "vp", "vs", "density", "qp", "qs"};

// A whole field as a double; nothing when it is not a number throughout.
std::optional<double> parseNumber(std::string_view field) {
    // strtod needs a terminated string to report where it stopped, and a string_view carries no
    // terminator, so the field is copied first.
    std::string s(field);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    // Rejects an empty field and anything with trailing characters: "3.5km" stops at 'k' and
    // fails. Text such as "inf" or "nan" gets through here, and checkLayer then rejects it as not
    // finite.
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// The reason a layer is not usable; empty when it is.
std::string checkLayer(const Layer& l, bool halfSpace) {
    // Finiteness is checked first, so every range test below compares real numbers.
    const double values[6] = {l.thicknessKm, l.vpKmS, l.vsKmS, l.densityGcc, l.qp, l.qs};
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(values[i])) return format("%s is not a finite number", kFieldNames[i]);
    if (l.thicknessKm < 0) return "thickness is negative";
    // Thickness 0 marks the half-space and nothing else, in both directions.
    if (halfSpace && l.thicknessKm != 0)
        return "the last layer is the half-space and needs thickness 0";
    if (!halfSpace && l.thicknessKm == 0)
        return "thickness 0 is for the half-space, the last layer, only";
    if (l.thicknessKm > kMaxThicknessKm)
        return format("thickness %g km is above %g km", l.thicknessKm, kMaxThicknessKm);
    if (l.vsKmS == 0) return "vs is 0: fluid layers are not supported";
    if (!(l.vpKmS >= kMinSpeedKmS && l.vpKmS <= kMaxSpeedKmS))
        return format("vp %g km/s is outside %g..%g km/s", l.vpKmS, kMinSpeedKmS, kMaxSpeedKmS);
    if (!(l.vsKmS >= kMinSpeedKmS && l.vsKmS <= kMaxSpeedKmS))
        return format("vs %g km/s is outside %g..%g km/s", l.vsKmS, kMinSpeedKmS, kMaxSpeedKmS);
    // A solid needs a positive bulk modulus: vp^2 > 4/3 vs^2.
    if (!(3.0 * l.vpKmS * l.vpKmS > 4.0 * l.vsKmS * l.vsKmS))
        return format("vs %g km/s is not below vp %g km/s * sqrt(3/4)", l.vsKmS, l.vpKmS);
    if (!(l.densityGcc >= kMinDensityGcc && l.densityGcc <= kMaxDensityGcc))
        return format("density %g g/cm^3 is outside %g..%g g/cm^3", l.densityGcc, kMinDensityGcc,
                      kMaxDensityGcc);
    if (!(l.qp >= kMinQ && l.qp <= kMaxQ) || !(l.qs >= kMinQ && l.qs <= kMaxQ))
        return format("qp %g or qs %g is outside %g..%g", l.qp, l.qs, kMinQ, kMaxQ);
    return {};
}

}  // namespace

// Checks a model built in code by the same rules the parser applies, treating only the final layer
// as the half-space. Reported layer numbers count from 1.
std::string checkLayeredModel(const LayeredModel& model) {
    if (model.layers.empty()) return "model has no layers";
    if (model.layers.size() > kMaxLayers)
        return format("model has %zu layers, more than %zu", model.layers.size(), kMaxLayers);
    for (std::size_t i = 0; i < model.layers.size(); ++i) {
        // For three layers, only i = 2 gets halfSpace true.
        const std::string why = checkLayer(model.layers[i], i + 1 == model.layers.size());
        if (!why.empty()) return format("layer %zu: %s", i + 1, why.c_str());
    }
    return {};
}

Result<LayeredModel> parseLayeredModel(std::string_view text) {
    using R = Result<LayeredModel>;
    LayeredModel model;
    std::size_t lineNo = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // Moving one past the newline ends the loop cleanly on a trailing newline, so no empty
        // extra line is made.
        pos = end + 1;
        ++lineNo;
        // Everything from '#' to the end of the line is a comment; a line left blank is skipped
        // below.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        if (line.find('\0') != std::string_view::npos)
            return R::failure(format("line %zu: a NUL byte", lineNo));
        // Split on blanks.
        std::string_view fields[7];
        std::size_t count = 0;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
            if (i >= line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
            // Stopping at seven keeps within the array and still lets the count show "more than
            // 6".
            if (count == 7) break;  // one more than a layer has is enough to tell
            fields[count++] = line.substr(start, i - start);
        }
        if (count == 0) continue;
        if (count != 6)
            return R::failure(
                format("line %zu: %s fields, a layer is thickness vp vs density qp qs", lineNo,
                       count > 6 ? "more than 6" : std::to_string(count).c_str()));
        double values[6];
        for (std::size_t f = 0; f < 6; ++f) {
            const auto v = parseNumber(fields[f]);
            if (!v)
                return R::failure(
                    format("line %zu: %s '%.*s' is not a number", lineNo, kFieldNames[f],
                           static_cast<int>(std::min<std::size_t>(fields[f].size(), 40)),
                           fields[f].data()));
            values[f] = *v;
        }
        // Checked before adding, so a model never holds more than kMaxLayers layers.
        if (model.layers.size() == kMaxLayers)
            return R::failure(format("line %zu: more than %zu layers", lineNo, kMaxLayers));
        const Layer layer{values[0], values[1], values[2], values[3], values[4], values[5]};
        // Every layer but the half-space has a thickness; a thickness-0 line
        // ends the model, so a later line is a fault of its own.
        if (!model.layers.empty() && model.layers.back().thicknessKm == 0)
            return R::failure(format(
                "line %zu: a layer below the half-space (thickness 0 ends the model)", lineNo));
        // Whether this line is the half-space comes only from its own thickness. A model whose
        // last line is non-zero is caught after the loop.
        const std::string why = checkLayer(layer, layer.thicknessKm == 0);
        if (!why.empty()) return R::failure(format("line %zu: %s", lineNo, why.c_str()));
        model.layers.push_back(layer);
    }
    if (model.layers.empty()) return R::failure("model has no layers");
    if (model.layers.back().thicknessKm != 0)
        return R::failure("model has no half-space: the last layer needs thickness 0");
    return model;
}

Result<LayeredModel> readLayeredModel(const std::string& path) {
    std::string bytes;
    switch (readWholeFile(path, bytes)) {
        case ReadStatus::CannotOpen:
            return Result<LayeredModel>::failure("cannot open model file " + path);
        case ReadStatus::CannotRead:
            return Result<LayeredModel>::failure("cannot read model file " + path);
        case ReadStatus::Ok:
            break;
    }
    auto r = parseLayeredModel(bytes);
    // Parse errors already carry line numbers; the path is put in front.
    if (!r) return Result<LayeredModel>::failure(path + ": " + r.error());
    return r;
}

// Walks the layer bottoms from the surface. Every layer but the last one owns the depths from its
// top up to, but not including, its bottom. For thicknesses 2, 5, 0: depth 1 gives 0, depth 2
// gives 1, and depth 10 gives 2.
std::size_t layerOfDepth(const LayeredModel& model, double depthKm) {
    double top = 0;
    // The half-space's thickness is never added, since any depth below the other layers falls to
    // it.
    for (std::size_t i = 0; i + 1 < model.layers.size(); ++i) {
        const double bottom = top + model.layers[i].thicknessKm;
        if (depthKm < bottom) return i;
        top = bottom;
    }
    // A negative depth returns 0 on the first comparison. An empty model also returns 0, which is
    // not a valid index.
    return model.layers.empty() ? 0 : model.layers.size() - 1;
}

}  // namespace quon::greens
