// quon_invc: the moment-tensor inversion of one trial depth. Started by the
// scheduler in the event's working directory without arguments; reads
// mt_inv.in, writes its account on standard output, the description of its
// result page (drawn later, for the best depth only, by quon_products) and
// appends one result block to mt_inv_lumo.out. A run that
// fails says why on standard error, ends with status 255 and appends nothing.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "quon/invc.hpp"
#include "quon/outfile.hpp"

namespace {

// An input file larger than this is not an inversion input.
constexpr std::streamoff kMaxInputBytes = 1 << 20;

int fail(const std::string& message) {
    std::fprintf(stderr, "quon_invc: %s\n", message.c_str());
    return 255;
}

}  // namespace

int main() {
    using namespace quon::invc;
    std::ifstream in(kInputFile, std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + kInputFile + ": " + std::strerror(errno));
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxInputBytes)
        return fail(std::string(kInputFile) + " is too large to be an inversion input");
    in.seekg(0);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail(std::string("cannot read ") + kInputFile);

    auto run = invert(text.str());
    if (!run) return fail(run.error());

    // The page description comes before the result block, so that every
    // block of the result file has its depth's description beside it.
    const std::string descName = pageDescriptionName(run->result.depth);
    const std::string desc = formatPageDescription(run->stations, run->fit, run->result);
    quon::outfile::Replacement descFile(descName);
    if (!descFile.ok() ||
        std::fwrite(desc.data(), 1, desc.size(), descFile.stream()) != desc.size() ||
        !descFile.commit())
        return fail("cannot write " + descName);

    const std::string block = formatResultBlock(run->result);
    auto appended = appendBlock(kResultFile, block);
    if (!appended) return fail(appended.error());

    const std::string account = formatAccount(run->input, run->stations, run->fit, run->result);
    std::fwrite(account.data(), 1, account.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 255;
}
