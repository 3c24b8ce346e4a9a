// The layered-model reader of the Green's-function engine: whatever it
// accepts passes the engine's own model checks and ends in the half-space.
#include "../support.hpp"
#include "quon/greens/greens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace g = quon::greens;
    const auto model = g::parseLayeredModel(quon::fuzz::asText(data, size));
    if (!model) {
        if (model.error().empty() || model.error().find('\n') != std::string::npos)
            __builtin_trap();
        return 0;
    }
    if (!g::checkLayeredModel(*model).empty()) __builtin_trap();
    if (model->layers.empty() || model->layers.back().thicknessKm != 0) __builtin_trap();
    double bottom = 0;
    for (const auto& l : model->layers) bottom += l.thicknessKm;
    for (double depth : {0.0, 1.0, bottom, bottom + 1.0})
        if (g::layerOfDepth(*model, depth) >= model->layers.size()) __builtin_trap();
    return 0;
}
