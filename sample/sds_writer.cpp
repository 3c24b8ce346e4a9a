/*
 * Cuts a series at each midnight, encodes each piece as Steim2 records and writes it to the day
 * file of the day the piece starts, creating that file's directories first. Pieces go out in time
 * order, and the result lists one path per piece.
 */
#include "sds_writer.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "quon/fetch/sources.hpp"

namespace quon::sample {

using namespace quon::fetch;

Result<std::vector<std::string>> writeSds(const std::string& root, const Series& series,
                                          bool append, int recordLength) {
    using R = Result<std::vector<std::string>>;
    std::vector<std::string> written;
    std::size_t from = 0;
    while (from < series.samples.size()) {
        Series piece{
            series.id, series.start + microsFromSeconds(from / series.rate), series.rate, {}};
        // The samples up to the next midnight.
        const Micros midnight = (piece.start / kMicrosPerDay + 1) * kMicrosPerDay;
        // The count of samples before midnight, possibly fractional: a piece starting at
        // 23:59:58.5 at 1 Hz gives 1.5, and the ceiling takes the two samples at 58.5 and 59.5,
        // while a sample falling exactly on midnight starts the next piece.
        const double before = secondsBetween(piece.start, midnight) * series.rate;
        const std::size_t count =
            std::min(series.samples.size() - from, static_cast<std::size_t>(std::ceil(before)));
        piece.samples.assign(series.samples.begin() + static_cast<long>(from),
                             series.samples.begin() + static_cast<long>(from + count));
        auto bytes = encodeSteim2(piece, recordLength);
        if (!bytes) return R::failure(bytes.error());
        const CalendarTime day = toCalendar(piece.start);
        const std::string path = sdsDayFile(root, series.id, day.year, day.doy);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        out.close();
        if (!out) return R::failure("cannot write " + path);
        written.push_back(path);
        from += count;
    }
    return written;
}

}  // namespace quon::sample
