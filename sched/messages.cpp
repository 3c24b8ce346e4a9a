/*
 * Turns each scheduler message into its finished text, one function per message, by filling a
 * fixed wording with the caller's values through the shared format helper. Every string_view goes
 * in as the "%.*s" pair of len and data, and every float is cast to double before the variadic
 * call. The functions keep no state and print nothing: the caller picks the stream and writes the
 * text. Each returned text ends with a newline, so it can be written as it is.
 */
#include "messages.hpp"

#include "console.hpp"

namespace quon::sched::msg {
namespace {
// string_view arguments printed with "%.*s".
int len(std::string_view s) {
    // The precision of "%.*s" must be an int, so the size is narrowed here. Given that precision,
    // printf stops after s.size() characters and needs no terminating null, which a string_view
    // need not have.
    return static_cast<int>(s.size());
}
}  // namespace

std::string settingUnset(std::string_view v) {
    // v is the variable's name, not its value: passing "LUMO_MT_PROG1_NSTAT" gives "Error:
    // LUMO_MT_PROG1_NSTAT is not set".
    return format("Error: %.*s is not set\n", len(v), v.data());
}
std::string settingNotNumber(std::string_view v) {
    return format("Error: %.*s is not a whole number\n", len(v), v.data());
}
std::string settingNegative(std::string_view v) {
    return format("Error: %.*s must not be negative\n", len(v), v.data());
}
std::string settingUnknownFamily(std::string_view v) {
    return format("Error: %.*s must begin with BH or LH\n", len(v), v.data());
}
std::string runListName(std::string_view n) {
    return format("%.*s\n", len(n), n.data());
}
std::string runListShort(int found, int wanted) {
    // Both counts print as given: found 3 and wanted 5 give "holds 3 names, fewer than
    // LUMO_MT_PROG1_NSTAT=5".
    return format(
        "Warning: LUMO_MT_PROG1_STATLIST holds %d names, fewer than LUMO_MT_PROG1_NSTAT=%d\n",
        found, wanted);
}
std::string runListNameTooLong(std::string_view n) {
    // Only the wording of the 5-character limit lives here; the caller makes the check that
    // decides the name takes no part.
    return format("Error: run-list name %.*s is longer than 5 characters; it takes no part\n",
                  len(n), n.data());
}
std::string runListNameBadCharacters(std::string_view n) {
    return format(
        "Error: run-list name %.*s holds characters other than letters, digits, '_', '-' and "
        "'.'; it takes no part\n",
        len(n), n.data());
}
std::string stationFileUnreadable(std::string_view path) {
    return format("Error: cannot open station file %.*s\n", len(path), path.data());
}
std::string stationLineMalformed(int line) {
    return format(
        "Error: station file line %d is not \"name latitude longitude\"; it takes no part\n", line);
}
std::string stationNameTooLong(std::string_view n, int line) {
    return format(
        "Error: station name %.*s on line %d is longer than 7 characters; it takes no part\n",
        len(n), n.data(), line);
}
std::string stationNameBadCharacters(std::string_view n, int line) {
    return format(
        "Error: station name %.*s on line %d holds characters other than letters, digits, '_', "
        "'-' and '.'; it takes no part\n",
        len(n), n.data(), line);
}
std::string stationEcho(std::string_view n, float lat, float lon, int flag) {
    // %f prints six decimals, so a latitude of 37.5 shows as 37.500000. The casts spell out the
    // promotion to double that a variadic call makes anyway.
    return format("%.*s %f %f %d\n", len(n), n.data(), static_cast<double>(lat),
                  static_cast<double>(lon), flag);
}
std::string statmaxExceeded() {
    return "Error: Number of stations exceeds statmax\n";
}
std::string noEventFile() {
    return "There is no quon_lumo_sched.in file\n";
}
std::string eventLineShort(int fields) {
    // fields is how many were found; 11 is the fixed count of fields in a complete event line.
    return format("Error: quon_lumo_sched.in holds %d of the 11 fields of the event line\n",
                  fields);
}
std::string eventFieldNotNumber(int field, std::string_view t) {
    // t is the raw field text, echoed back so the bad value can be seen next to its field number.
    return format("Error: field %d of the event line in quon_lumo_sched.in is not a number: %.*s\n",
                  field, len(t), t.data());
}
std::string eventFieldOutOfRange(int field, std::string_view t) {
    return format("Error: field %d of the event line in quon_lumo_sched.in is out of range: %.*s\n",
                  field, len(t), t.data());
}

std::string commandEcho(std::string_view c) {
    // main writes this on out before each of its two fetch steps, echoing the command's display
    // form.
    return format("%.*s\n", len(c), c.data());
}
std::string commandFailed(std::string_view program, std::string_view reason) {
    return format("Error: cannot run %.*s: %.*s\n", len(program), program.data(), len(reason),
                  reason.data());
}
std::string checkLimits(double maxCount, double maxThreshold) {
    // "%.0le" prints in exponent form with no decimals, and the l has no effect on e with a
    // double. main passes the fraction times the maximum as the second value, so a maximum of
    // 2000000 and a fraction of 0.5 print as 2e+06 and 1e+06.
    return format("max_count= %.0le\tmax_threshold= %.0le \n", maxCount, maxThreshold);
}
std::string checkingSac(std::string_view f) {
    return format("Checking SAC file : %.*s \n", len(f), f.data());
}
std::string sacCannotOpen(std::string_view f) {
    return format("Cannot open SAC file: %.*s\n", len(f), f.data());
}
std::string sacShortHeader(std::string_view f) {
    return format("SAC FILE %.*s ERROR shorter than its header\n", len(f), f.data());
}
std::string sacNptsWrong(std::string_view f) {
    return format("SAC FILE %.*s ERROR npts not correct\n", len(f), f.data());
}
std::string sacDtWrong(std::string_view f) {
    return format("SAC FILE %.*s ERROR dt not correct\n", len(f), f.data());
}
std::string sacHeader(std::string_view f, int npts, float delta) {
    return format("%.*s: npts=%d   dt=%f\n", len(f), f.data(), npts, static_cast<double>(delta));
}
std::string sacShortData(std::string_view f, int npts) {
    return format("SAC FILE %.*s ERROR shorter than its %d samples\n", len(f), f.data(), npts);
}
std::string sacNotFinite(std::string_view f, int index) {
    return format("SAC FILE %.*s ERROR:  sample %d is not a finite number  \n", len(f), f.data(),
                  index);
}
std::string sacAboveThreshold(std::string_view f, double threshold) {
    // "%.0f" rounds the threshold to a whole number, so 838860.7 prints as 838861.
    return format("SAC FILE %.*s ERROR:  exceeding threshold values: %.0f  \n", len(f), f.data(),
                  threshold);
}
std::string sacSwitchFamily(std::string_view f, int code, std::string_view family) {
    // code is printed as given by the caller, and family names the channel family the check moves
    // to.
    return format("SAC FILE %.*s ERROR code %d, switch to %.*s.\n", len(f), f.data(), code,
                  len(family), family.data());
}
std::string sacFallbackFile(std::string_view f) {
    return format("%.*s\n", len(f), f.data());
}
std::string sacFallbackExpect(std::string_view f, float npts, float dt, float fraction) {
    // Unlike sacHeader, npts arrives here as a float and prints with six decimals, like dt and the
    // fraction.
    return format("%.*s %f %f %f\n", len(f), f.data(), static_cast<double>(npts),
                  static_cast<double>(dt), static_cast<double>(fraction));
}
std::string sacRejected(std::string_view f, int code) {
    return format("SAC FILE %.*s ERROR code %d, set flag to -2.\n", len(f), f.data(), code);
}

std::string distanceStation(std::string_view n, float lat, float lon, int flag,
                            std::string_view stream) {
    return format("%.*s %f %f %d %.*s\n", len(n), n.data(), static_cast<double>(lat),
                  static_cast<double>(lon), flag, len(stream), stream.data());
}
std::string distanceResult(std::string_view n, float dist) {
    return format("%.*s  %f\n", len(n), n.data(), static_cast<double>(dist));
}
std::string slotDistances(float d1, float d2, float d3) {
    // "%.3f" keeps three decimals: 123.45678 prints as 123.457.
    return format("min1=%.3f\tmin2=%.3f\tmin3=%.3f\n", static_cast<double>(d1),
                  static_cast<double>(d2), static_cast<double>(d3));
}
std::string slotIndices(int i1, int i2, int i3) {
    return format("min1f=%d\tmin2f=%d\tmin3f=%d\n", i1, i2, i3);
}
std::string slotStreams(std::string_view n1, std::string_view s1, std::string_view n2,
                        std::string_view s2, std::string_view n3, std::string_view s3) {
    // Each name is joined directly to the "_dtream=" label, so name "ABC" with stream "BH" prints
    // "ABC_dtream=BH".
    return format("%.*s_dtream=%.*s\t%.*s_dtream=%.*s\t%.*s_dtream=%.*s\n", len(n1), n1.data(),
                  len(s1), s1.data(), len(n2), n2.data(), len(s2), s2.data(), len(n3), n3.data(),
                  len(s3), s3.data());
}
std::string roundedDistance(std::string_view n, int km) {
    // km is printed as a whole number, so any rounding of the distance happens before the call.
    return format("%.*s dist=%d\n", len(n), n.data(), km);
}
std::string stationCountQuitting(int count) {
    // main reaches this only when prepareStations returns 0, writes it on out and stops the run
    // with it as the recorded reason.
    return format("Station count %d  Quitting\n", count);
}
std::string cannotCreate(std::string_view f) {
    return format("Error: cannot create %.*s\n", len(f), f.data());
}

std::string stepFailed(std::string_view problem) {
    return format("Error: %.*s\n", len(problem), problem.data());
}
std::string depthFailed(int depth, std::string_view problem) {
    return format("Error: trial depth %d failed: %.*s\n", depth, len(problem), problem.data());
}
std::string responseCodeTooLong(std::string_view n) {
    return format(
        "Warning: station %.*s is chosen, but codes in the response file have at most 4 "
        "characters: its response will not be found and its data cannot be prepared\n",
        len(n), n.data());
}
std::string noDepthResult(std::string_view depths) {
    // depths is a list already formatted by the run account. main prints this only when some depth
    // failed and the result file is absent.
    return format("Error: no trial depth left a result in mt_inv_lumo.out (failed depths: %.*s)\n",
                  len(depths), depths.data());
}
std::string degradedRun(std::string_view what) {
    return format("Degraded run: %.*s; the summary is the best of what the run had\n", len(what),
                  what.data());
}
std::string pageHeldDegraded() {
    return "Page not sent: the run is degraded and LUMO_MT_PAGE_DEGRADED is 0\n";
}
std::string pageNotSentRecords() {
    return "Page not sent: the summary records could not all be written\n";
}
std::string pageNotDelivered(std::string_view what) {
    // what is the list of undelivered channels that main joins with "; ", for example "pager (its
    // settings are unusable); mail (...)".
    return format("Page not delivered: %.*s; the summary is in pager.file\n", len(what),
                  what.data());
}
std::string directoryInUse() {
    // main raises this through fail, so the same text, without its newline, also becomes the
    // reason the account records.
    return "Error: another run holds this working directory; this one stops and leaves it as it "
           "is\n";
}
std::string directoryLockUnavailable(std::string_view reason) {
    // reason comes from the directory lock; after this warning main goes on without stopping.
    return format(
        "Warning: the working directory cannot be locked (%.*s); the run goes on "
        "without the lock\n",
        len(reason), reason.data());
}
std::string accountFailed(std::string_view path, std::string_view reason) {
    return format("Error: cannot write %.*s: %.*s\n", len(path), path.data(), len(reason),
                  reason.data());
}
std::string movedAside(std::string_view dir, std::string_view files) {
    // files lists the earlier results by name, then " and N files they were made from" when more
    // were moved. main picks removedEarlier instead when the target directory is empty.
    return format("Results of an earlier run moved aside to %.*s: %.*s\n", len(dir), dir.data(),
                  len(files), files.data());
}
std::string removedEarlier(std::string_view files) {
    return format("Results of an earlier run removed: %.*s\n", len(files), files.data());
}
std::string asideFailed(std::string_view reason) {
    // main passes this to fail, so the run ends before anything of the earlier run could be read
    // as its own.
    return format("Error: %.*s; the run stops rather than take an earlier result for its own\n",
                  len(reason), reason.data());
}
std::string controlSettingBad(std::string_view v, long fallback) {
    // The fallback is a long printed with %ld; settingIgnored below covers fallbacks that are not
    // whole numbers.
    return format("Warning: %.*s is not a whole number from 0 up; %ld is used\n", len(v), v.data(),
                  fallback);
}

std::string settingIgnored(std::string_view why, double fallback) {
    // %g prints the shortest form: 0.5 stays 0.5 and 30.0 prints as 30.
    return format("Warning: %.*s; %g is used\n", len(why), why.data(), fallback);
}

std::string regionsFileBad(std::string_view path, std::string_view why) {
    return format("Error: LUMO_MT_REGIONS %.*s: %.*s\n", len(path), path.data(), len(why),
                  why.data());
}

std::string regionChosen(std::string_view prefix, int line) {
    // line is the line of the regions file that matched; main prints this only when a region was
    // chosen.
    return format(
        "Velocity model %.*s: the event lies in the region of line %d of "
        "LUMO_MT_REGIONS\n",
        len(prefix), prefix.data(), line);
}

std::string noResultFile() {
    return "Unable to open mt_inv.out\n";
}
std::string noSolution() {
    return "No solution: no result block in mt_inv_lumo.out has a variance reduction above 0\n";
}
std::string summaryEcho(std::string_view s) {
    return format("%.*s\n", len(s), s.data());
}
std::string logAppendFailed(std::string_view path, std::string_view reason) {
    // appendRunLog supplies the path and the reason text returned by the one-write append.
    return format("Error: cannot append the summary to %.*s: %.*s\n", len(path), path.data(),
                  len(reason), reason.data());
}
std::string noPageOption() {
    // main prints this on out when the page setting is 0, and then sends nothing.
    return "NO PAGE OPTION ON\n";
}
std::string pagingSettingUnset(std::string_view v) {
    return format("Page not sent: %.*s is not set\n", len(v), v.data());
}
std::string pagingSettingUnsafe(std::string_view v) {
    // pageCommand writes this when the host or recipient holds a character outside its allowed
    // set.
    return format("Page not sent: %.*s holds characters the remote shell could misread\n", len(v),
                  v.data());
}
std::string mailSettingUnset(std::string_view v) {
    return format("Mail not sent: %.*s is not set\n", len(v), v.data());
}
std::string mailRecipientUnsafe(std::string_view r) {
    return format("Mail not sent: recipient %.*s begins with '-'\n", len(r), r.data());
}

}  // namespace quon::sched::msg
