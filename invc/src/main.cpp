// quon_invc: the moment-tensor inversion of one trial depth. Started by the
// scheduler in the event's working directory without arguments; reads
// mt_inv.in, appends one result block to mt_inv_lumo.out, writes its account
// on standard output and the description of its result page (drawn later,
// for the best depth only, by quon_products).
//
// Exit status: 0 when everything was written; 255 when the run failed before
// its result (nothing appended); 3 when the result was appended but the page
// description or the quality checks could not be written, or the quality
// checks left too few components for a solution (said on standard error).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quon/helm.hpp"
#include "quon/invc.hpp"
#include "quon/outfile.hpp"
#include "quon/qc.hpp"

namespace {

// An input file larger than this is not an inversion input.
constexpr std::streamoff kMaxInputBytes = 1 << 20;

constexpr int kFailed = 255;
constexpr int kDescriptionFailed = 3;

int fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "quon_invc: %s\n", message.c_str());
    return status;
}

}  // namespace

int main() {
    using namespace quon::invc;
    const auto maxShift = maxShiftSetting(quon::settings::Environment::process());
    if (!maxShift) return fail(maxShift.error());
    std::ifstream in(kInputFile, std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + kInputFile + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxInputBytes)
        return fail(std::string(kInputFile) + " is too large to be an inversion input");
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(std::string("cannot read ") + kInputFile);

    auto run = invert(text.str(), *maxShift);
    if (!run) return fail(run.error());

    const std::string block = formatResultBlock(run->result);
    auto appended = appendBlock(kResultFile, block);
    if (!appended) return fail(appended.error());

    const std::string account =
        formatAccount(run->input, run->stations, run->fit, run->result) + formatQcAccount(*run->qc);
    std::fwrite(account.data(), 1, account.size(), stdout);
    const bool printed = std::fflush(stdout) == 0;

    // The page description comes after the result block: a description that
    // cannot be written must not cost the result. The Green's functions as
    // fitted come first, as the description names them.
    const std::string descName = pageDescriptionName(run->result.depth);
    auto descriptionFailed = [&](const std::string& what) {
        return fail("cannot write " + what + " (the result block of depth " +
                        std::to_string(run->result.depth) + " is in " + kResultFile + ")",
                    kDescriptionFailed);
    };
    for (const Station& s : run->stations) {
        const std::string name = fittedGreensName(s);
        std::vector<quon::helm::Trace> traces(s.green.traces.size());
        for (std::size_t k = 0; k < traces.size(); ++k) {
            traces[k].dt = s.green.dt;
            traces[k].tt = s.green.start;
            traces[k].values = s.green.traces[k];
        }
        if (!quon::helm::writeFile(name, traces, static_cast<int>(traces.size())))
            return descriptionFailed("the fitted Green's functions " + name);
    }
    const std::string desc = formatPageDescription(run->stations, run->fit, run->result);
    quon::outfile::Replacement descFile(descName);
    if (!descFile.ok() ||
        std::fwrite(desc.data(), 1, desc.size(), descFile.stream()) != desc.size() ||
        !descFile.commit())
        return descriptionFailed("the page description " + descName);
    // The checks and the jackknife, for the products.
    const std::string qcName = qcReportName(run->result.depth);
    const std::string qcText = formatQcReport(*run->qc);
    quon::outfile::Replacement qcFile(qcName);
    if (!qcFile.ok() ||
        std::fwrite(qcText.data(), 1, qcText.size(), qcFile.stream()) != qcText.size() ||
        !qcFile.commit())
        return descriptionFailed("the quality checks " + qcName);
    if (run->qc->tooFew)
        return fail("the quality checks left " + std::to_string(run->qc->componentsKept()) +
                        " components of " + std::to_string(run->qc->stationsKept()) +
                        " stations, fewer than a solution needs (" +
                        std::to_string(kMinComponents) + " from " + std::to_string(kMinStations) +
                        "); the result block of depth " + std::to_string(run->result.depth) +
                        " uses every component and the depth counts as failed",
                    kDescriptionFailed);
    return printed ? 0 : kFailed;
}
