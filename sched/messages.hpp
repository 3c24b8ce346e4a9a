// Every line the scheduler prints, each spelled in one place. The stream a
// line belongs on is decided by the caller and noted here.
#pragma once

#include <string>
#include <string_view>

namespace quon::sched::msg {

// Start-up.
std::string settingUnset(std::string_view variable);                             // err
// The setting checks share the form "Error: <variable> ...", each naming the variable that is
// wrong.
std::string settingNotNumber(std::string_view variable);                         // err
std::string settingNegative(std::string_view variable);                          // err
std::string settingUnknownFamily(std::string_view variable);                     // err
// Only the name and a line end, with no label.
std::string runListName(std::string_view name);                                  // out
std::string runListShort(int found, int wanted);                                 // err
std::string runListNameTooLong(std::string_view name);                           // err
std::string runListNameBadCharacters(std::string_view name);                     // err
std::string stationFileUnreadable(std::string_view path);                        // err
// lineNumber is printed as given with %d, with no offset added.
std::string stationLineMalformed(int lineNumber);                                // err
std::string stationNameTooLong(std::string_view name, int lineNumber);           // err
std::string stationNameBadCharacters(std::string_view name, int lineNumber);     // err
// Name, latitude, longitude and flag separated by single spaces, each coordinate with six
// decimals.
std::string stationEcho(std::string_view name, float lat, float lon, int flag);  // out
std::string statmaxExceeded();                                                   // err
// It goes on out, though it reports a missing input file.
std::string noEventFile();                                                       // out
std::string eventLineShort(int fields);                                          // err
std::string eventFieldNotNumber(int field, std::string_view text);               // err
std::string eventFieldOutOfRange(int field, std::string_view text);              // err

// Commands and the SAC checks.
std::string commandEcho(std::string_view command);                                           // out
// Prints as "Error: cannot run <program>: <reason>".
std::string commandFailed(std::string_view program, std::string_view reason);                // err
// Both arguments are doubles; main widens the float fraction before it multiplies.
std::string checkLimits(double maxCount, double maxThreshold);                               // err
std::string checkingSac(std::string_view file);                                              // out
std::string sacCannotOpen(std::string_view file);                                            // out
std::string sacShortHeader(std::string_view file);                                           // err
std::string sacNptsWrong(std::string_view file);                                             // err
std::string sacDtWrong(std::string_view file);                                               // err
// The header echo goes on out, while the SAC faults around it go on err.
std::string sacHeader(std::string_view file, int npts, float delta);                         // out
std::string sacShortData(std::string_view file, int npts);                                   // err
std::string sacNotFinite(std::string_view file, int index);                                  // err
std::string sacAboveThreshold(std::string_view file, double threshold);                      // err
std::string sacSwitchFamily(std::string_view file, int code, std::string_view family);       // err
std::string sacFallbackFile(std::string_view file);                                          // out
// npts is a float here, unlike the int in sacHeader.
std::string sacFallbackExpect(std::string_view file, float npts, float dt, float fraction);  // out
std::string sacRejected(std::string_view file, int code);                                    // err

// Distances, the choice and the inversion runs.
std::string distanceStation(std::string_view name, float lat, float lon, int flag,
                            std::string_view stream);           // out
// The distance prints with six decimals, after two spaces.
std::string distanceResult(std::string_view name, float dist);  // out
std::string slotDistances(float d1, float d2, float d3);        // out
std::string slotIndices(int i1, int i2, int i3);                // out
std::string slotStreams(std::string_view n1, std::string_view s1, std::string_view n2,
                        std::string_view s2, std::string_view n3, std::string_view s3);  // out
std::string roundedDistance(std::string_view name, int km);                              // out
// main calls this only with a count of 0.
std::string stationCountQuitting(int count);                                             // out
std::string cannotCreate(std::string_view file);                                         // err
std::string stepFailed(std::string_view problem);                                        // err
std::string depthFailed(int depth, std::string_view problem);                            // err
std::string responseCodeTooLong(std::string_view name);                                  // err

// Result and notification.
std::string noResultFile();                                                   // out
// Takes the failed depths as one preformatted string, not as numbers.
std::string noDepthResult(std::string_view failedDepths);                     // err
std::string degradedRun(std::string_view what);                               // err
std::string pageHeldDegraded();                                               // err
std::string pageNotSentRecords();                                             // err
// main writes this when sendNotifications returns any entry, and then sets the not-delivered exit
// status.
std::string pageNotDelivered(std::string_view what);                          // err
// Takes no arguments: the text names no directory and no other run.
std::string directoryInUse();                                                 // err
std::string directoryLockUnavailable(std::string_view reason);                // err
std::string accountFailed(std::string_view path, std::string_view reason);    // err
std::string movedAside(std::string_view directory, std::string_view files);   // err
std::string removedEarlier(std::string_view files);                           // err
std::string asideFailed(std::string_view reason);                             // err
// The fallback is printed as a whole number.
std::string controlSettingBad(std::string_view variable, long fallback);      // err
// why is the whole first clause of the warning, and the fallback follows it.
std::string settingIgnored(std::string_view why, double fallback);            // err
std::string regionsFileBad(std::string_view path, std::string_view why);      // err
// prefix names the velocity model and line the matching line of LUMO_MT_REGIONS.
std::string regionChosen(std::string_view prefix, int line);                  // err
// It goes on out, like the run's other result lines.
std::string noSolution();                                                     // out
std::string summaryEcho(std::string_view summary);                            // out
std::string logAppendFailed(std::string_view path, std::string_view reason);  // err
std::string noPageOption();                                                   // out
// The notification messages begin "Page not sent" or "Mail not sent" rather than "Error".
std::string pagingSettingUnset(std::string_view variable);                    // err
std::string pagingSettingUnsafe(std::string_view variable);                   // err
std::string mailSettingUnset(std::string_view variable);                      // err
// recipient is the single offending word, not the whole MailTo setting.
std::string mailRecipientUnsafe(std::string_view recipient);                  // err

}  // namespace quon::sched::msg
