// quon_settings: checks the LUMO_MT_* settings of the shell it runs in, and
// makes the operators' guide's settings table from the settings table.
//
//   quon_settings                        every setting: its value, or what unset means;
//                                        then each problem; status 1 when there is one
//   quon_settings --guide                the guide's table in markdown
//   quon_settings --update-guide FILE    puts that table into FILE between its markers
#include <cstdio>
#include <string>
#include <string_view>

#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "quon/settings.hpp"

namespace qs = quon::settings;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "quon_settings: %s\n", message.c_str());
    return 1;
}

int check() {
    const auto env = qs::Environment::process();
    for (const qs::Setting& s : qs::table()) {
        const auto& v = env.raw(s.id);
        if (v && (!v->empty() || s.fixedReading))
            std::printf("%.*s=%s\n", static_cast<int>(s.name.size()), s.name.data(), v->c_str());
        else if (!s.fallback.empty())
            std::printf("%.*s unset: %.*s\n", static_cast<int>(s.name.size()), s.name.data(),
                        static_cast<int>(s.fallback.size()), s.fallback.data());
        else
            std::printf("%.*s unset: %.*s\n", static_cast<int>(s.name.size()), s.name.data(),
                        static_cast<int>(s.unset.size()), s.unset.data());
    }
    int bad = 0;
    for (const std::string& p : qs::problems(env)) {
        fail(p);
        ++bad;
    }
    for (const std::string& n : qs::unknownNames()) {
        fail(n + " is not a setting of this system (misspelt?)");
        ++bad;
    }
    return bad ? 1 : 0;
}

int updateGuide(const std::string& path) {
    const auto text = quon::readWholeFile(path);
    if (!text) return fail("cannot read " + path);
    const auto begin = text->find(qs::kGuideBegin);
    const auto end = text->find(qs::kGuideEnd);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return fail(path + " holds no settings table markers");
    const std::string updated = text->substr(0, begin + qs::kGuideBegin.size()) + "\n" +
                                qs::guideTable() + text->substr(end);
    quon::outfile::Replacement out(path);
    if (!out.ok() ||
        std::fwrite(updated.data(), 1, updated.size(), out.stream()) != updated.size() ||
        !out.commit())
        return fail("cannot write " + path);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view a = argc > 1 ? argv[1] : "";
    if (argc == 1) return check();
    if (argc == 2 && a == "--guide") {
        std::fputs(qs::guideTable().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc == 3 && a == "--update-guide") return updateGuide(argv[2]);
    return fail("usage: quon_settings [--guide | --update-guide FILE]");
}
