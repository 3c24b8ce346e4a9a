/*
 * Looks up one station component in a response file and writes its gain, zeros and poles to
 * STA_CMP.zp through an outfile::Replacement that is committed only when the entry is complete.
 * Every failure path discards the replacement and unlinks that name, so no earlier pole-zero file
 * survives a failed lookup. Diagnostics follow the wording of quon_get_resp on standard error.
 */
#include "extract.hpp"

#include <unistd.h>

#include <optional>

#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "response_file.hpp"

namespace quon::resp {

bool extractPoleZeroFile(const char* responsePath, const std::string& station,
                         const std::string& component, std::FILE* diagnostics) {
    const char* name = station.c_str();
    const char* comp = component.c_str();
    std::optional<std::string> response = quon::readWholeFile(responsePath);
    if (!response) {
        std::fprintf(diagnostics, "Error opening: %s\n", responsePath);
        return false;
    }

    // For example, station ABC and component BHZ give ABC_BHZ.zp in the current directory; the
    // caller has already rejected codes containing '/'.
    const std::string outName = station + "_" + component + ".zp";
    std::fprintf(diagnostics, "name=%s\n", outName.c_str());
    // After a failed look-up no pole-zero file stands for this component, not
    // even one left by an earlier run: a caller must not pick up a stale
    // response.
    auto failed = [&] {
        unlink(outName.c_str());
        return false;
    };
    // Opened before the lookup, so an output that cannot be opened fails the call even when the
    // entry exists.
    quon::outfile::Replacement out(outName);
    if (!out.ok()) {
        std::fprintf(diagnostics, "Error opening %s\n", outName.c_str());
        return failed();
    }

    const Lookup found = findEntry(*response, station, component);
    // The entry is echoed whenever findEntry located one, even if it is incomplete or has too many
    // roots; the count line always reports 1.
    if (found.outcome != Outcome::NotFound) {
        std::fputs(entryEcho(found.entry).c_str(), diagnostics);
        std::fprintf(diagnostics, "Number of zeros and poles file[s] found:%d\n", 1);
    }
    if (found.outcome == Outcome::Found) {
        const std::string text = poleZeroText(found.entry);
        std::fwrite(text.data(), 1, text.size(), out.stream());
        // The result of commit decides success; if it fails, the call falls through to removing
        // the name.
        if (out.commit()) return true;
        std::fprintf(diagnostics, "Error writing %s\n", outName.c_str());
        return failed();
    }

    switch (found.outcome) {
        case Outcome::NotFound:
            std::fprintf(diagnostics, "No response entry for %s %s in %s\n", name, comp,
                         responsePath);
            break;
        case Outcome::Incomplete:
            std::fprintf(diagnostics, "Response entry for %s %s is incomplete\n", name, comp);
            break;
        case Outcome::TooManyZeros:
            std::fprintf(diagnostics, "Response entry for %s %s has %d zeros, more than %d\n", name,
                         comp, found.count, kMaxRoots);
            break;
        case Outcome::TooManyPoles:
            std::fprintf(diagnostics, "Response entry for %s %s has %d poles, more than %d\n", name,
                         comp, found.count, kMaxRoots);
            break;
        case Outcome::Found:
            break;
    }
    // Discarded first so the output is not committed, then failed() removes any file of that name.
    out.discard();
    return failed();
}

}  // namespace quon::resp
