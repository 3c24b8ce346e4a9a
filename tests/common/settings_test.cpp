/*
 * Tests the settings layer: a table of named rows indexed by Id, typed readers that return either
 * a value or a one-line refusal, the asSet and asSetInt path that must match getenv_d, the
 * generated table kept in the operators' guide between kGuideBegin and kGuideEnd, and the
 * quon_settings program that reports settings and rewrites that table. Environments are mostly
 * built from a list with Environment::of, so these tests do not depend on the process environment;
 * only the fixed-reading test sets a real variable and unsets it afterwards. A final scan of the
 * source tree keeps environment reads and setting names inside a short list of allowed files.
 */
#include "quon/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "quon/windows.hpp"
#include "quon_common.h"
#include "run_program.hpp"
#include "temp_dir.hpp"

namespace qs = quon::settings;
using qs::Id;

namespace {

// An environment holding just this one variable, so every other setting reads as unset.
qs::Environment with(const std::string& name, const std::string& value) {
    return qs::Environment::of({{name, value}});
}

TEST(SettingsTable, RowsAreWellFormedAndEveryFallbackPassesItsOwnReader) {
    std::set<std::string_view> names;
    for (const qs::Setting& s : qs::table()) {
        SCOPED_TRACE(std::string(s.name));
        EXPECT_TRUE(s.name.starts_with("LUMO_MT_"));
        EXPECT_TRUE(names.insert(s.name).second) << "listed twice";
        // find by name returns the row itself, so the pointer compares equal.
        EXPECT_EQ(qs::find(s.name), &s);
        EXPECT_FALSE(s.readers.empty());
        EXPECT_FALSE(s.meaning.empty());
        // A row must give a fallback or say in words what leaving it unset means.
        EXPECT_FALSE(s.fallback.empty() && s.unset.empty()) << "say what unset means";
        // Each column becomes one cell of a row in the guide's table, so a bar or a line break
        // would split that row.
        for (std::string_view col : {s.meaning, s.unset, s.readers, s.fallback})
            EXPECT_EQ(col.find_first_of("|\n"), std::string_view::npos) << "breaks the guide's row";
        // With nothing set, each typed reader checks the row's fallback through its own range
        // rules, so an out-of-range fallback shows up here as a refusal.
        const auto env = qs::Environment::of({});
        if (s.type == qs::Type::Number) {
            EXPECT_TRUE(qs::number(env, s.id).ok());
        } else if (s.type == qs::Type::Whole) {
            EXPECT_TRUE(qs::whole(env, s.id).ok());
        } else if (s.type == qs::Type::Choice) {
            EXPECT_TRUE(qs::choice(env, s.id).ok());
        }
    }
    EXPECT_EQ(qs::find("LUMO_MT_NO_SUCH"), nullptr);
    // The shift's default is the windows' constant.
    EXPECT_EQ(**qs::number(qs::Environment(), Id::InvMaxShift), quon::windows::kDefaultMaxShiftS);
}

TEST(SettingsReaders, EmptyIsUnsetAndEveryRefusalHasOneForm) {
    const auto none = qs::Environment::of({});
    // Unset and empty both give the fallback, or nothing.
    for (const auto& env : {none, with("LUMO_MT_FDSN_TIMEOUT", ""), with("LUMO_MT_MAILER", "")}) {
        EXPECT_EQ(*qs::number(env, Id::FdsnTimeout), 60.0);
        EXPECT_EQ(qs::text(env, Id::Mailer), "mailx");
        EXPECT_EQ(qs::text(env, Id::SdsRoot), std::nullopt);
    }
    // required turns an unset or empty value into a refusal that names the variable.
    EXPECT_EQ(qs::required(with("LUMO_MT_SDS_ROOT", ""), Id::SdsRoot).error(),
              "LUMO_MT_SDS_ROOT is not set (source quon.config)");
    EXPECT_EQ(*qs::required(with("LUMO_MT_SDS_ROOT", "/sds"), Id::SdsRoot), "/sds");

    struct Case {
        Id id;
        const char* text;
        const char* refusal;  // nullptr: taken
        double value = 0;
    };
    // FdsnTimeout takes 1 to 3600 with a leading "+", and refuses 0.5, unit suffixes, leading
    // spaces and "nan". InvMaxShift has no upper bound, and a whole number too large to hold is
    // refused even though its lower bound is 0.
    const Case cases[] = {
        {Id::FdsnTimeout, "1", nullptr, 1},
        {Id::FdsnTimeout, "3600", nullptr, 3600},
        {Id::FdsnTimeout, "+2.5", nullptr, 2.5},
        {Id::FdsnTimeout, "0.5",
         "LUMO_MT_FDSN_TIMEOUT must be a number from 1 to 3600, not \"0.5\""},
        {Id::FdsnTimeout, "60s",
         "LUMO_MT_FDSN_TIMEOUT must be a number from 1 to 3600, not \"60s\""},
        {Id::FdsnTimeout, " 60",
         "LUMO_MT_FDSN_TIMEOUT must be a number from 1 to 3600, not \" 60\""},
        {Id::FdsnTimeout, "nan",
         "LUMO_MT_FDSN_TIMEOUT must be a number from 1 to 3600, not \"nan\""},
        {Id::FetchStart, "-3600", nullptr, -3600},
        {Id::OriginSeconds, "60",
         "LUMO_MT_ORIGIN_SECONDS must be a number from 0 to 59.999999, not \"60\""},
        {Id::InvMaxShift, "1e9", nullptr, 1e9},
        {Id::InvMaxShift, "-1", "LUMO_MT_INV_MAXSHIFT must be a number of 0 or more, not \"-1\""},
        {Id::PostrunTimeout, "30", nullptr, 30},
        {Id::PostrunTimeout, "0",
         "LUMO_MT_POSTRUN_TIMEOUT must be a whole number from 1 to 2147483647, not \"0\""},
        {Id::PostrunTimeout, "1.5",
         "LUMO_MT_POSTRUN_TIMEOUT must be a whole number from 1 to 2147483647, not \"1.5\""},
        {Id::TimeoutInvc, "99999999999999999999",
         "LUMO_MT_TIMEOUT_INVC must be a whole number of 0 or more, not \"99999999999999999999\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto env = with(std::string(qs::name(c.id)), c.text);
        // For Whole settings both the whole reader and the number reader run, and they must agree
        // on refusal and value.
        const bool whole = qs::setting(c.id).type == qs::Type::Whole;
        const auto n = qs::number(env, c.id);
        if (whole) {
            const auto w = qs::whole(env, c.id);
            ASSERT_EQ(w.ok(), c.refusal == nullptr);
            if (w.ok())
                EXPECT_EQ(**w, c.value);
            else
                EXPECT_EQ(w.error(), c.refusal);
        }
        // The number reader is checked for every case, and its refusal text must match the whole
        // reader's form.
        ASSERT_EQ(n.ok(), c.refusal == nullptr) << (n.ok() ? "" : n.error());
        if (n.ok())
            EXPECT_EQ(**n, c.value);
        else
            EXPECT_EQ(n.error(), c.refusal);
    }

    EXPECT_EQ(*qs::choice(none, Id::Source), "sac");
    EXPECT_EQ(*qs::choice(with("LUMO_MT_SOURCE", "fdsn"), Id::Source), "fdsn");
    // Choices are case sensitive: "SDS" is refused, and the refusal lists the allowed words.
    EXPECT_EQ(qs::choice(with("LUMO_MT_SOURCE", "SDS"), Id::Source).error(),
              "LUMO_MT_SOURCE must be sac, sds or fdsn, not \"SDS\"");
}

TEST(SettingsReaders, TheFixedReadingIsTheEnvironmentReaders) {
    // asSetInt and getenv_d agree on every text, the empty one included.
    const char* texts[] = {"", " 42", "42 ", "+7", "-3", "0x10", "2.5", "99999999999", "yes"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        setenv("LUMO_MT_PROG1_NSTAT", t, 1);
        int viaReader = -99, viaLayer = -99;
        char key[] = "LUMO_MT_PROG1_NSTAT";
        const int ok = getenv_d(key, &viaReader);
        const auto env = qs::Environment::process();
        EXPECT_EQ(qs::asSetInt(env, Id::Nstat, viaLayer),
                  ok ? qs::IntRead::Ok : qs::IntRead::NotNumber);
        EXPECT_EQ(viaLayer, viaReader);
        // asSet returns the raw text unchanged, the empty text included.
        EXPECT_EQ(qs::asSet(env, Id::Nstat), std::string(t));
    }
    // Unset so later tests do not see the variable; once it is unset, asSetInt reports Unset and
    // leaves v at -99.
    unsetenv("LUMO_MT_PROG1_NSTAT");
    int v = -99;
    EXPECT_EQ(qs::asSetInt(qs::Environment::process(), Id::Nstat, v), qs::IntRead::Unset);
    EXPECT_EQ(v, -99);
}

// The operators' guide lists exactly the table's settings, as the table says.
TEST(SettingsGuide, TheGuideHoldsTheTableAndNoOtherSettingRows) {
    const std::string guide = quon::test::readFile(quon::test::sourcePath("docs/operations.md"));
    const auto begin = guide.find(qs::kGuideBegin);
    const auto end = guide.find(qs::kGuideEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The table text starts after the begin marker and the one character that follows it, and it
    // stops where the end marker begins.
    const std::string inGuide =
        guide.substr(begin + qs::kGuideBegin.size() + 1, end - begin - qs::kGuideBegin.size() - 1);
    EXPECT_EQ(inGuide, qs::guideTable())
        << "regenerate: build/bin/quon_settings --update-guide docs/operations.md";
    // Everything outside the markers, the end marker kept; any line starting "| `LUMO_MT_" there
    // is a setting row written by hand.
    const std::string outside = guide.substr(0, begin) + guide.substr(end);
    EXPECT_EQ(outside.find("\n| `LUMO_MT_"), std::string::npos)
        << "a setting row outside the table";
}

TEST(SettingsProgram, ReportsRefusedValuesAndMisspeltNames) {
    using quon::test::runProgram;
    quon::test::RunOptions opts;
    opts.clearEnv = true;
    // The cleared environment holds an out-of-range value (11 against 0 to 10), a misspelt name
    // and a valid value. Values go to standard output, each problem goes to standard error
    // prefixed with the program's name, and the exit status is 1.
    opts.setEnv = {
        {"LUMO_MT_FDSN_RETRIES", "11"}, {"LUMO_MT_FDSN_TIMOUT", "5"}, {"LUMO_MT_MAILER", "mail"}};
    const auto r = runProgram(quon::test::binPath("quon_settings"), {}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("LUMO_MT_MAILER=mail\n"), std::string::npos);
    EXPECT_NE(r.out.find("LUMO_MT_FDSN_TIMEOUT unset: 60\n"), std::string::npos);
    EXPECT_EQ(r.err,
              "quon_settings: LUMO_MT_FDSN_RETRIES must be a number from 0 to 10, not \"11\"\n"
              "quon_settings: LUMO_MT_FDSN_TIMOUT is not a setting of this system (misspelt?)\n");

    // A single valid setting gives exit 0 and nothing on standard error.
    opts.setEnv = {{"LUMO_MT_SOURCE", "sds"}};
    const auto clean = runProgram(quon::test::binPath("quon_settings"), {}, opts);
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
}

TEST(SettingsProgram, UpdatesTheGuideBetweenItsMarkersOnly) {
    quon::test::TempDir dir;
    const std::string before = "# Guide\n\n" + std::string(qs::kGuideBegin) + "\n| old |\n" +
                               std::string(qs::kGuideEnd) + "\n\nafter\n";
    dir.write("guide.md", before);
    const auto r = quon::test::runProgram(quon::test::binPath("quon_settings"),
                                          {"--update-guide", dir.file("guide.md")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("guide.md"), "# Guide\n\n" + std::string(qs::kGuideBegin) + "\n" +
                                        qs::guideTable() + std::string(qs::kGuideEnd) +
                                        "\n\nafter\n");
    // With no markers, the program exits with 1 and leaves the file untouched.
    dir.write("plain.md", "no markers\n");
    const auto bad = quon::test::runProgram(quon::test::binPath("quon_settings"),
                                            {"--update-guide", dir.file("plain.md")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(dir.read("plain.md"), "no markers\n");
}

}  // namespace

namespace {

// No code but the settings layer reads the environment or names a setting:
// a program reads its settings through quon/settings.hpp once, in main.
// The scheduler's printed messages name theirs as they always have; the
// benchmarks and tests set settings for the runs they drive.
TEST(SettingsLayer, NoOtherCodeReadsTheEnvironmentOrNamesASetting) {
    namespace fs = std::filesystem;
    const fs::path root = quon::test::sourcePath("");
    // Only these files may read the environment or name a setting.
    const std::set<std::string> allowed = {"common/src/settings.cpp", "common/src/getenv_utils.cpp",
                                           "common/tools/quon_settings.cpp", "sched/messages.cpp"};
    std::vector<std::string> found;
    // Every folder of code: all but the tests, benchmarks, documents, scripts
    // and build trees.
    const std::set<std::string> skipped = {"tests", "bench", "docs", "scripts", ".git"};
    // Scans each top-level folder except those skipped and those whose names start with "build",
    // recursively, looking at .cpp and .c files only.
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string dir = top.path().filename().string();
        if (!top.is_directory() || skipped.count(dir) || dir.starts_with("build")) continue;
        for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".c") continue;
            const std::string rel = fs::relative(e.path(), root).string();
            if (allowed.count(rel)) continue;
            const std::string text = quon::test::readFile(e.path().string());
            // A plain substring match, so a comment that mentions either word also counts.
            if (text.find("getenv") != std::string::npos ||
                text.find("LUMO_MT_") != std::string::npos)
                found.push_back(rel);
        }
    }
    EXPECT_TRUE(found.empty())
        << "these files read the environment or name a setting; add the setting to "
           "common/src/settings.cpp and read it through quon/settings.hpp:\n"
        << ::testing::PrintToString(found);
}

}  // namespace
