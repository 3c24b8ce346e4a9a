#include "trigger_scan.hpp"

#include <cstdio>
#include <string>

#include "quon/text.hpp"
#include "quon_common.h"

namespace quon::scan {
namespace {

// Lines of the trigger file are taken in pieces of at most 119 characters, so
// a longer line counts as several lines.
constexpr std::size_t kLinePiece = 119;
// The time and date words keep at most this many characters.
constexpr std::size_t kWordField = 9;
constexpr double kMinimumMagnitude = 3.49;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first two words of a line; words the line lacks leave the previous
// ones in place, which is what lets a blank line after a silent message pass
// for a header again.
void readHeaderWords(const std::string& line, std::string& first, std::string& second) {
    std::size_t i = 0;
    for (std::string* word : {&first, &second}) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) return;
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        word->assign(line, start, i - start);
    }
}

// Every field of the data line keeps its value from the previous message when
// a line does not provide it; the first message of a run starts from zeros.
struct DataFields {
    float magnitude = 0.0f;
    std::string timeWord;
    std::string dateWord;
    float latDegrees = 0.0f, latMinutes = 0.0f;
    float lonDegrees = 0.0f, lonMinutes = 0.0f;
    float depth = 0.0f;
    int eventNumber = 0;
    int hour = 0, minute = 0, month = 0, day = 0;
    std::string seconds = "0.0";  // the event line's seconds field
};

// The seconds of a time word "HH:MM:SS.ss", as the event line writes them: to
// the millisecond (further digits cut, never rounded up into the next
// minute), without trailing zeros ("37.42", "7.0"). A word of hour and minute
// alone, or seconds that are not a plain number below 60, give "0.0", the
// origin at its minute.
std::string secondsOf(const std::string& timeWord) {
    int hour = 0, minute = 0, used = 0;
    if (std::sscanf(timeWord.c_str(), "%d:%d:%n", &hour, &minute, &used) != 2 || used == 0)
        return "0.0";
    const std::string text = timeWord.substr(static_cast<std::size_t>(used));
    const std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    auto digitsOnly = [](const std::string& t) {
        return t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() || whole.size() > 2 || !digitsOnly(whole) || !digitsOnly(fraction) ||
        std::stoi(whole) >= 60)
        return "0.0";
    fraction = fraction.substr(0, 3);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(std::stoi(whole)) + "." + (fraction.empty() ? "0" : fraction);
}

void scanDataLine(const std::string& line, DataFields& f) {
    // A word can be no longer than the line piece; an over-long time or date
    // word is consumed whole and cut to its field.
    char timeWord[kLinePiece + 1];
    char dateWord[kLinePiece + 1];
    int n = std::sscanf(line.c_str(), "%f %119s %119s %f %f %f %f %f %d", &f.magnitude, timeWord,
                        dateWord, &f.latDegrees, &f.latMinutes, &f.lonDegrees, &f.lonMinutes,
                        &f.depth, &f.eventNumber);
    if (n >= 2) {
        // The seconds come from the whole word: "14:05:37.42" is longer
        // than the field that keeps hour and minute.
        f.seconds = secondsOf(timeWord);
        f.timeWord = std::string(timeWord).substr(0, kWordField);
    }
    if (n >= 3) f.dateWord = std::string(dateWord).substr(0, kWordField);
    std::sscanf(f.timeWord.c_str(), "%d:%d", &f.hour, &f.minute);
    std::sscanf(f.dateWord.c_str(), "%d/%d", &f.month, &f.day);
}

class Output {
  public:
    void say(std::string text) {
        if (!steps_.empty()) {
            if (auto* last = std::get_if<Say>(&steps_.back())) {
                last->text += text;
                return;
            }
        }
        steps_.emplace_back(Say{std::move(text)});
    }
    void event(int number, std::string line) {
        steps_.emplace_back(EventFile{number, std::move(line)});
    }
    std::vector<Step> take() { return std::move(steps_); }

  private:
    std::vector<Step> steps_;
};

}  // namespace

int eventYear(int month, int day, const ScanOptions& options) {
    if (options.forcedYear) return *options.forcedYear;
    int year = options.today.year;
    int message = jdayest(month, day, year);
    int today = jdayest(options.today.month, options.today.day, year);
    return message > today + 1 ? year - 1 : year;
}

std::vector<Step> scanTrigger(std::string_view trigger, const ScanOptions& options) {
    Output out;
    // At the end of the input the line buffer keeps what it held, so a message
    // cut short by the end of the file is scanned with the last line read.
    LinePieces lines(trigger, kLinePiece);
    std::string line;
    std::string first, second;
    DataFields f;
    while (lines.next(line)) {
        readHeaderWords(line, first, second);
        if (first != "LUMO" || second != "Preliminary") continue;
        out.say(line + "\n " + first + " " + second + "\n");

        // Two lines of the message are not needed; the third is the data line.
        for (int i = 0; i < 3; ++i) lines.next(line);
        out.say(line + "\n");

        f.magnitude = 0.0f;
        f.eventNumber = -1;
        scanDataLine(line, f);
        float lat = static_cast<float>(static_cast<double>(f.latDegrees) +
                                       static_cast<double>(f.latMinutes) / 60.0);
        float lon = static_cast<float>(static_cast<double>(f.lonDegrees) +
                                       static_cast<double>(f.lonMinutes) / 60.0);
        // The messages count longitude west-positive; the event line east-positive.
        lon = static_cast<float>(lon * -1.0);
        int year = eventYear(f.month, f.day, options);
        int dayOfYear = jdayest(f.month, f.day, year);
        std::string eventLine =
            format("%s %d %d %d %d %s %f %f %f %f %d\n", "quon.config", year, dayOfYear, f.hour,
                   f.minute, f.seconds.c_str(), lat, lon, f.depth, f.magnitude, f.eventNumber);

        double magnitude = f.magnitude;
        if (magnitude > kMinimumMagnitude && f.eventNumber > 0) {
            out.event(f.eventNumber, std::move(eventLine));
            first = second = "RESET";
        } else if (magnitude > 0.0 && f.eventNumber > 0) {
            out.say(format("Lumo event %04d is too small to proceed\n", f.eventNumber));
            first = second = "RESET";
        } else if (f.eventNumber < 0) {
            out.say("Not a lumo event message\n");
            first = second = "RESET";
        }
        out.say("HERE\n");
    }
    return out.take();
}

std::string eventFilePath(std::string_view datdir, int number) {
    return std::string(datdir) + format("/GUIDE/%04d", number);
}

}  // namespace quon::scan
