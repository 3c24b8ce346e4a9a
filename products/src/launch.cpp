// Starting the page program and the post-run hook through the one launcher,
// each in a process group of its own that ends with it.
#include "quon/products.hpp"

namespace quon::products {

quon::process::Command childCommand(const std::vector<std::string>& argv, const std::string& cwd,
                                    const std::string& outputFile, double timeoutSeconds,
                                    std::size_t outputLimit) {
    quon::process::Command c;
    if (!argv.empty()) {
        c.program = argv.front();
        c.args.assign(argv.begin() + 1, argv.end());
    }
    c.cwd = cwd;
    c.input = std::string();
    c.outputFile = outputFile;
    c.outputLimit = outputLimit;
    c.errorToOutput = !outputFile.empty();
    c.timeoutSeconds = timeoutSeconds;
    c.graceSeconds = kGraceSeconds;
    c.ownProcessGroup = true;
    c.endGroupWithChild = true;
    return c;
}

}  // namespace quon::products
