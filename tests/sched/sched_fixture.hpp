// A scheduler run as an operator's site would make it: a working directory
// below a parent that holds the run log, and a directory of small scripts
// standing in for the fetch, the preparations, the inversion and the pager
// and mail commands. Every script logs its arguments to calls.log in the
// working directory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "temp_dir.hpp"

namespace quon::sched::test {

// The standard event of these tests: 2000, day 60 (29 February), 07:05,
// 37.0 N 121.0 W, depth 8.0, magnitude 4.2, identifier 1234.
inline constexpr const char* kEventLine = "quon.config 2000 60 7 5 0.0 37.0 -121.0 8.0 4.2 1234\n";
inline constexpr const char* kStamp = "20000229070500";

class SchedSite {
  public:
    SchedSite();

    const std::string& root() const { return root_.path(); }
    std::string runDir(const std::string& name = "run") const;
    std::string binDir() const { return root_.path() + "/bin"; }

    // The environment of the next runs (LUMO_MT_* variables not named here
    // are removed from the environment).
    std::map<std::string, std::string> env;

    void writeStations(const std::string& text) const;
    void writeEvent(const std::string& text, const std::string& run = "run") const;
    // Lines run by the fetch script when it is asked for `family` (the
    // seventh argument), e.g. sacLine(...) lines.
    void writePlan(const std::string& family, const std::string& lines,
                   const std::string& run = "run") const;
    // Appended to mt_inv_lumo.out by the inversion run at `depth`.
    void writeBlock(int depth, const std::string& text, const std::string& run = "run") const;

    quon::test::RunResult start(const std::string& run = "run") const;
    // The same with standard error joined to standard output, as a calling
    // script's "2>&1" joins them: `out` holds both in the order they reached it.
    quon::test::RunResult startMerged(const std::string& run = "run") const;

    std::string read(const std::string& name, const std::string& run = "run") const;
    bool exists(const std::string& name, const std::string& run = "run") const;
    std::vector<std::string> files(const std::string& run = "run") const;

  private:
    quon::test::RunOptions options(const std::string& run) const;
    quon::test::TempDir root_;
};

// A fetch-plan line writing one SAC file: NPTS samples of FILL at DELTA,
// sample INDEX set to VALUE when given.
std::string sacLine(const std::string& file, const std::string& delta, int npts,
                    const std::string& fill = "100", int index = -1,
                    const std::string& value = "0");
// The three components of a station in one family, all passing.
std::string goodStation(const std::string& station, const std::string& family);

// A result block as the inversion program writes it.
struct Block {
    int depth;
    double mo;
    double mw;
    int strike1, strike2, rake1, rake2, dip1, dip2;
    double varRed;
    double m[6];
    int pdc, pclvd, quality;
};
std::string blockText(const Block& b);

}  // namespace quon::sched::test
