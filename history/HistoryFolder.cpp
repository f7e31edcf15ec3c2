#include "HistoryFolder.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "DateTime.h"
#include "HistoryFile.h"
#include "ReadFile.h"
#include "TableFile.h"

namespace lw {
namespace {

constexpr int kLastDayNumber = 31;
constexpr unsigned kMaxReaders = 4;
// A file's header and first row are about 160 bytes; a longer head is no history file's.
constexpr size_t kHeadBytes = 4096;

std::string formatted(double date, std::string pattern, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = std::move(pattern);
    return formatDate(date, g);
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

std::optional<HistoryFolder::Names> HistoryFolder::list(std::string_view tankText, double date,
                                                        size_t limit) const {
    const std::string year = formatted(date, "yyyy", formats_);
    const std::string tail = '-' + std::string(tankText) + ".txt";
    Names names;
    size_t entries = 0;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder_, error);
    for (const std::filesystem::directory_iterator end; !error && entry != end;
         entry.increment(error)) {
        if (++entries > limit)
            return std::nullopt;
        std::string name = entry->path().filename().string();
        if (name.starts_with(year) && name.ends_with(tail))
            names.insert(std::move(name));
    }
    if (error)
        return std::nullopt;
    return names;
}

std::vector<HistoryFolder::DayFile> HistoryFolder::find(std::string_view tankText, double day,
                                                        const Names* listed) const {
    std::vector<DayFile> files;
    if (tankText.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return files; // no file of this folder
    // <yyyy><month name><dd>-<tank>.txt, as the writer names them.
    const std::string year = formatted(day, "yyyy", formats_);
    const std::string tail = formatted(day, "dd", formats_) + '-' + std::string(tankText) + ".txt";
    std::error_code error;
    for (const MonthAliases::Name& month : months_->of(decodeDateTime(day).month)) {
        std::string name = year + month.text + tail;
        if (listed ? listed->contains(name) : std::filesystem::exists(folder_ / name, error))
            files.push_back({std::move(name), month.sharedWithOtherMonths});
    }
    std::sort(files.begin(), files.end(),
              [](const DayFile& a, const DayFile& b) { return a.name < b.name; });
    // A folder that ignores case (a Windows share) finds a file under each spelling of its name.
    for (size_t i = 1; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (std::filesystem::equivalent(folder_ / files[i].name, folder_ / files[j].name,
                                            error)) {
                files.erase(files.begin() + static_cast<ptrdiff_t>(i--));
                break;
            }
    return files;
}

bool HistoryFolder::firstRowOn(const std::filesystem::path& file, double day) const {
    std::string head;
    try {
        head = readFileStart(file, kHeadBytes);
    } catch (const FileReadError&) {
        return false; // passed over: nothing of it can be read
    }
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
    const size_t names = months_->of(decodeDateTime(date).month).size();
    const std::optional<Names> listed = list(tankText, date, names);
    return read(find(tankText, date, listed ? &*listed : nullptr), date);
}

MonthLoad HistoryFolder::month(std::string_view tankText, double date) const {
    const CivilTime t = decodeDateTime(date);
    std::vector<double> days;
    for (int d = 1; d <= kLastDayNumber; ++d)
        if (isValidDate(t.year, t.month, d))
            days.push_back(encodeDateTime({t.year, t.month, d}));
    const std::optional<Names> listed =
        list(tankText, date, days.size() * months_->of(t.month).size());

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
                DayLoad load = read(find(tankText, days[i], listed ? &*listed : nullptr), days[i]);
                results[i].found = load.found;
                results[i].error = std::move(load.error);
                if (load.found && results[i].error.empty())
                    results[i].row = dayMinMax(days[i], load.rows);
            }
        } catch (...) {
            const std::lock_guard lock(failureLock);
            failure = std::current_exception();
            next = days.size();
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned i = 1; i < std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders);
             ++i)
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
