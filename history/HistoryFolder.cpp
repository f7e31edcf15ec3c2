#include "HistoryFolder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>

#include "DateTime.h"
#include "HistoryFile.h"
#include "TableFile.h"

namespace lw {
namespace {

constexpr unsigned kMaxReaders = 4;
// A file's header and first row are about 160 bytes; a longer head is no history file's.
constexpr size_t kHeadBytes = 4096;

std::string formatted(double date, std::string pattern, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = std::move(pattern);
    return formatDate(date, g);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The rows of one file; the error as DayLoad says, empty when it was read whole.
std::string readFile(const std::filesystem::path& file, std::vector<HistRow>& rows,
                     const Formats& f) {
    const std::string name = file.filename().string();
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(file, ignored))
        return name + ": not a file";
    try {
        loadHistoryFile(rows, file, f);
    } catch (const TableFileError& e) {
        return name + ' ' + e.what();
    } catch (const std::filesystem::filesystem_error& e) {
        return name + ": " + e.code().message();
    }
    return {};
}

bool byTime(const HistRow& a, const HistRow& b) {
    return a.DateTime < b.DateTime;
}

} // namespace

HistoryFolder::HistoryFolder(std::filesystem::path folder, Formats formats,
                             std::shared_ptr<const MonthAliases> months)
    : folder_(std::move(folder)), formats_(std::move(formats)), months_(std::move(months)) {}

HistoryFolder::MonthFiles HistoryFolder::find(std::string_view tankText, double date,
                                              bool onlyDay) const {
    const CivilTime t = decodeDateTime(date);
    // <yyyy><month name><dd>-<tank>.txt, as the writer names them.
    const std::string year = formatted(date, "yyyy", formats_);
    const std::string tail = '-' + std::string(tankText) + ".txt";
    MonthFiles files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() < year.size() + 1 + 2 + tail.size() || !name.starts_with(year) ||
            !name.ends_with(tail))
            continue;
        const size_t dayAt = name.size() - tail.size() - 2;
        if (!isDigit(name[dayAt]) || !isDigit(name[dayAt + 1]))
            continue;
        const int day = (name[dayAt] - '0') * 10 + (name[dayAt + 1] - '0');
        if ((onlyDay && day != t.day) || !isValidDate(t.year, t.month, day))
            continue;
        const uint16_t months =
            months_->months(std::string_view(name).substr(year.size(), dayAt - year.size()));
        if (months & monthBit(t.month))
            files[static_cast<size_t>(day - 1)].push_back({name, std::popcount(months) > 1});
    }
    for (auto& day : files)
        std::sort(day.begin(), day.end(),
                  [](const DayFile& a, const DayFile& b) { return a.name < b.name; });
    return files;
}

bool HistoryFolder::firstRowOn(const std::filesystem::path& file, double day) const {
    std::ifstream in(file, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    // The header line and the first row only.
    const size_t headerEnd = head.find('\n');
    if (headerEnd != std::string::npos)
        head.resize(std::min(head.size(), head.find('\n', headerEnd + 1)));
    std::optional<double> time;
    try {
        TableTextReader reader(std::move(head), {kHistoryTimeColumn});
        const ValueParser parser(historyFormats(formats_));
        HistRow row;
        reader.next([&](size_t, std::string_view text) { parser.set(row, histFields()[0], text); });
        time = row.DateTime;
    } catch (const TableFileError&) {
        return false;
    }
    return time && dayNumber(*time) == dayNumber(day);
}

DayLoad HistoryFolder::read(const std::vector<DayFile>& files, double day) const {
    DayLoad load;
    bool merged = false;
    for (const DayFile& file : files) {
        const std::filesystem::path path = folder_ / file.name;
        if (file.settledByFirstRow && !firstRowOn(path, day))
            continue;
        std::vector<HistRow> rows;
        std::string error = readFile(path, rows, formats_);
        if (load.error.empty())
            load.error = std::move(error);
        if (!load.found)
            load.rows = std::move(rows);
        else
            load.rows.insert(load.rows.end(), rows.begin(), rows.end());
        merged = load.found;
        load.found = true;
    }
    // Each file's rows are in time order; a day split over two files is put together again.
    if (merged && !std::is_sorted(load.rows.begin(), load.rows.end(), byTime))
        std::stable_sort(load.rows.begin(), load.rows.end(), byTime);
    return load;
}

DayLoad HistoryFolder::day(std::string_view tankText, double date) const {
    const int dayOfMonth = decodeDateTime(date).day;
    return read(find(tankText, date, true)[static_cast<size_t>(dayOfMonth - 1)], date);
}

MonthLoad HistoryFolder::month(std::string_view tankText, double date) const {
    const CivilTime t = decodeDateTime(date);
    const MonthFiles files = find(tankText, date, false);
    std::vector<int> days; // that have files
    for (int d = 1; d <= static_cast<int>(files.size()); ++d)
        if (!files[static_cast<size_t>(d - 1)].empty())
            days.push_back(d);

    // The days are read on every processor at once and then taken in order, up to the first
    // one the reader rejects: a month of busy days is read whole in a fraction of the time.
    // Each day is condensed as soon as it is read, so only one day's rows per reader are held.
    struct Day {
        bool found = false;
        MonthRow row;
        std::string error;
    };
    std::vector<Day> results(days.size());
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        try {
            for (size_t i; (i = next++) < days.size();) {
                const double day = encodeDateTime({t.year, t.month, days[i]});
                DayLoad load = read(files[static_cast<size_t>(days[i] - 1)], day);
                results[i].found = load.found;
                results[i].error = std::move(load.error);
                if (load.found && results[i].error.empty())
                    results[i].row = dayMinMax(day, load.rows);
            }
        } catch (...) {
            const std::lock_guard lock(failureLock);
            failure = std::current_exception();
            next = days.size();
        }
    };
    {
        std::vector<std::jthread> helpers;
        const unsigned readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
        for (unsigned i = 1; i < std::min<size_t>(readers, days.size()); ++i)
            helpers.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);

    MonthLoad month;
    for (Day& day : results) {
        if (!day.error.empty()) {
            month.error = std::move(day.error);
            break;
        }
        if (day.found)
            month.rows.push_back(day.row);
    }
    return month;
}

} // namespace lw
