#pragma once
// The history files of a program folder as their readers see them: a tank's day row by row
// (the historical report, the trend chart, the export) and a tank's month as the smallest and
// the largest reading of each day (the monthly report). The windows, the export and the
// console read through here and only show the result.
//
// A tank's day is every file named with the year, any name of the month that the month names
// know, the day and the tank, whatever locale its writer ran in: a folder written under two
// locales (the operator's program first, the collector later) holds such a day in two files,
// read as one. A name that stands for more than one month ("Mar": March in English, May in
// Teso) is settled by the date of its file's first row; such a file without a readable first
// row is left out. A reader lists the folder, or, when it holds more entries than there are
// names to try (about 150 a month), tries each name: a day costs no more in a folder of many
// years than in a new one.
//
// Pure: the folder, the reader's formats and the month names are given. Safe to use from
// several threads at once.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Formats.h"
#include "HistRow.h"
#include "MonthAliases.h"
#include "MonthRow.h"

namespace lw {

// One tank-day of history.
struct DayLoad {
    bool found = false; // the day has a file
    std::vector<HistRow> rows;
    // Empty when every file was read whole. Else "<file name> line <n>: <reason>" of the first
    // file that was not: a line that did not convert stops the reading of its file there, a
    // line with too many values is left out; the rows read stay in `rows`.
    std::string error;
};

struct MonthLoad {
    std::vector<MonthRow> rows; // one per day that has a file, in day order
    // Empty when every file was read whole. Else the error of the first day the reader
    // rejected, as in DayLoad: that day and the later ones are not in `rows`.
    std::string error;
};

class HistoryFolder {
public:
    // `formats`: the reader's own, for the values' texts; `months`: the month names the files
    // may carry, the reader's own among them.
    HistoryFolder(std::filesystem::path folder, Formats formats,
                  std::shared_ptr<const MonthAliases> months);

    const std::filesystem::path& path() const { return folder_; }

    // The tank's files of `date`'s day, their rows in time order (a single file's as written).
    // The tank text names the files exactly as given, so "007" finds no file of tank 7, and one
    // with a "/" none at all. No file: found is false and there are no rows.
    DayLoad day(std::string_view tankText, double date) const;

    // Days 1 to 31 of `date`'s month (any day of it), the days the month has; a day without a
    // file is left out. The days are read on several threads; the result is the same as
    // reading them one after the other.
    MonthLoad month(std::string_view tankText, double date) const;

private:
    struct DayFile {
        std::string name;
        bool settledByFirstRow; // its month name stands for more than one month
    };

    using Names = std::unordered_set<std::string>;

    // The folder's names that may be the tank's files of `date`'s year, listed once; empty
    // when the folder holds more than `limit` entries or cannot be listed.
    std::optional<Names> list(std::string_view tankText, double date, size_t limit) const;
    // The tank's files of the day, in name order: those of `listed`, or else those there are.
    std::vector<DayFile> find(std::string_view tankText, double day, const Names* listed) const;
    DayLoad read(const std::vector<DayFile>& files, double day) const;
    // Whether the file's first row was written on `day`.
    bool firstRowOn(const std::filesystem::path& file, double day) const;

    std::filesystem::path folder_;
    Formats formats_;
    std::shared_ptr<const MonthAliases> months_;
};

} // namespace lw
