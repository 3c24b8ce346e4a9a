#include "quon/site/model.hpp"

#include <fstream>
#include <sstream>

namespace quon::site {

Result<Medium> parseModel(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        Medium m;
        if (!(fields >> m.vpKmS >> m.vsKmS >> m.densityGcc))
            return Result<Medium>::failure("model line needs vp, vs and density");
        if (!(m.vpKmS > 0 && m.vsKmS > 0 && m.densityGcc > 0))
            return Result<Medium>::failure("model speeds and density must be positive");
        // A real medium needs vp / vs above sqrt(4/3) (positive bulk modulus).
        if (!(3.0 * m.vpKmS * m.vpKmS > 4.0 * m.vsKmS * m.vsKmS))
            return Result<Medium>::failure("model vp is too small for its vs");
        return m;
    }
    return Result<Medium>::failure("model has no vp, vs, density line");
}

Result<Medium> readModelFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return Result<Medium>::failure("cannot open model file " + path);
    std::ostringstream all;
    all << in.rdbuf();
    auto r = parseModel(all.str());
    if (!r) return Result<Medium>::failure(path + ": " + r.error());
    return r;
}

bool isValidModelPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.size() > 32) return false;
    for (char c : prefix) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quon::site
