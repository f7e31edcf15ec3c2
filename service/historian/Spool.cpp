/*
 * Keeps records on disk until the database takes them. They live in numbered segment files inside
 * a folder, plus an "acked" file holding the position read up to. The constructor rebuilds the
 * segment list from the folder and trims a last segment cut short mid-write. append adds a batch
 * to the last segment with fdatasync and drops whole oldest segments while the total exceeds the
 * bound. peek reads from the acknowledged position without moving it; acknowledge then moves the
 * position to the batch's end, deletes finished segments and saves the position. When nothing is
 * pending, the whole folder is removed.
 */
#include "Spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "SpoolFormat.h"

namespace lw {
namespace {

namespace fs = std::filesystem;

constexpr char kAckFile[] = "acked";
constexpr char kSegmentSuffix[] = ".spool";
constexpr uint64_t kMinSegment = 64 * 1024;
constexpr uint64_t kMaxSegment = 16 * 1024 * 1024;
// peek reads a segment in pieces of at most 1 MiB, not whole.
constexpr size_t kReadChunk = 1024 * 1024;

[[noreturn]] void fail(const std::string& what, int error) {
    // Turns the errno value into text for the SpoolError message.
    throw SpoolError(what + ": " + std::strerror(error));
}

class Fd {
public:
    // O_CLOEXEC keeps the descriptor out of any child process; the 0600 mode applies only when
    // O_CREAT creates the file.
    Fd(const fs::path& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {
        if (fd_ < 0)
            fail(path.string(), errno);
    }
    // Closes on every path, including a throw after opening.
    ~Fd() { ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// `length` bytes of the file from `offset`, fewer at its end.
std::string readAt(const fs::path& path, uint64_t offset, size_t length) {
    const Fd fd(path, O_RDONLY);
    std::string bytes(length, '\0');
    size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(fd.get(), bytes.data() + got, length - got, static_cast<off_t>(offset + got));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path.string(), errno);
        // End of file: the string is shrunk to what was read.
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

std::optional<uint64_t> segmentNumber(const fs::path& file) {
    // Only "<digits>.spool" with a nonzero number counts: "0000000012.spool" gives 12, while
    // "12a.spool" and "0.spool" give none.
    if (file.extension() != kSegmentSuffix)
        return std::nullopt;
    const std::string stem = file.stem().string();
    uint64_t n = 0;
    const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
    if (error != std::errc() || end != stem.data() + stem.size() || n == 0)
        return std::nullopt;
    return n;
}

// The size of one segment for a bound: an eighth of it, within 64 KiB and 16 MiB.
uint64_t segmentBytesFor(uint64_t maxBytes) {
    // A 100 MiB bound gives 12.5 MiB segments; 256 KiB gives 32 KiB, raised to 64 KiB; 1 GiB gives
    // 128 MiB, capped at 16 MiB.
    return std::clamp(maxBytes / 8, kMinSegment, kMaxSegment);
}

} // namespace

Spool::Spool(fs::path folder, uint64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes), segmentBytes_(segmentBytesFor(maxBytes)) {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error)
        throw SpoolError(folder_.string() + ": " + error.message());
    std::vector<uint64_t> numbers;
    // Files that are not segments, the ack file among them, are ignored.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error))
        if (const auto n = segmentNumber(entry.path()); n && entry.is_regular_file())
            numbers.push_back(*n);
    if (error)
        throw SpoolError(folder_.string() + ": " + error.message());
    // Sorted so segments_ runs from oldest to newest.
    std::sort(numbers.begin(), numbers.end());

    Position acked;
    // A missing or unreadable file leaves acked at its defaults.
    std::ifstream(folder_ / kAckFile) >> acked.segment >> acked.offset;
    for (const uint64_t n : numbers) {
        if (n < acked.segment) {
            fs::remove(segmentPath(n), error); // committed before the last run ended
            continue;
        }
        const fs::path path = segmentPath(n);
        // Only the acknowledged segment is scanned from the saved offset; later ones are scanned
        // from their start.
        const uint64_t from = n == acked.segment ? acked.offset : 0;
        // The whole file is read to count its records and find a cut-off end.
        const std::string bytes = readAt(path, 0, static_cast<size_t>(fs::file_size(path)));
        const SpoolScan scan =
            scanSpool(std::string_view(bytes).substr(std::min<size_t>(from, bytes.size())),
                      std::numeric_limits<size_t>::max());
        uint64_t size = bytes.size();
        // Only the newest segment is trimmed; damage in an earlier one is counted but not cut.
        if (scan.incomplete && n == numbers.back()) {
            // The last run was ended in the middle of a write: that batch was never spooled.
            size = std::min<size_t>(from, bytes.size()) + scan.consumed;
            fs::resize_file(path, size, error);
        }
        damaged_ += scan.damagedRecords;
        segments_.push_back({n, size, scan.records.size()});
        pending_ += scan.records.size();
    }
    // With nothing to send, the folder is cleared.
    if (segments_.empty() || pending_ == 0) {
        removeAll();
        return;
    }
    // Uses the saved position if its segment is still the oldest; otherwise starts at the oldest
    // segment's beginning.
    read_ =
        segments_.front().number == acked.segment ? acked : Position{segments_.front().number, 0};
    // New segments are numbered after the highest one found.
    nextSegment_ = segments_.back().number + 1;
}

fs::path Spool::segmentPath(uint64_t number) const {
    std::string name = std::to_string(number);
    // Padded to ten digits so names sort like numbers: 12 becomes "0000000012.spool".
    name.insert(0, name.size() < 10 ? 10 - name.size() : 0, '0');
    return folder_ / (name + kSegmentSuffix);
}

uint64_t Spool::totalBytes() const {
    uint64_t total = 0;
    for (const Segment& s : segments_)
        total += s.bytes;
    return total;
}

void Spool::append(std::span<const HistorianRecord> records) {
    if (records.empty())
        return;
    std::string bytes;
    for (const HistorianRecord& r : records)
        appendSpoolRecord(bytes, r);
    // The first segment after an empty spool also sets the read position to its start.
    if (segments_.empty()) {
        read_ = {nextSegment_, 0};
        segments_.push_back({nextSegment_++, 0, 0});
    } else if (segments_.back().bytes >= segmentBytes_) {
        segments_.push_back({nextSegment_++, 0, 0});
    }
    Segment& tail = segments_.back();
    const fs::path path = segmentPath(tail.number);
    std::error_code error;
    // Recreated here because removeAll deletes the folder.
    fs::create_directories(folder_, error);
    {
        const Fd fd(path, O_WRONLY | O_CREAT | O_APPEND);
        size_t written = 0;
        while (written < bytes.size()) {
            // write may take only part of the bytes, so the loop continues from where it stopped.
            const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                // What went out of this batch would read as damage: take it back.
                [[maybe_unused]] const int ignored =
                    ::ftruncate(fd.get(), static_cast<off_t>(tail.bytes));
                fail(path.string(), error);
            }
            written += static_cast<size_t>(n);
        }
        // Counts change only after the data is on disk, so a record is counted only once it is
        // stored.
        if (::fdatasync(fd.get()) != 0)
            fail(path.string(), errno);
    }
    tail.bytes += bytes.size();
    tail.records += records.size();
    pending_ += records.size();
    // The tail segment always stays, even when it alone exceeds the bound.
    while (totalBytes() > maxBytes_ && segments_.size() > 1)
        dropOldest();
}

void Spool::dropOldest() {
    // Its unsent records are given up: they are counted in dropped_ and leave pending_.
    const Segment oldest = segments_.front();
    segments_.pop_front();
    std::error_code error;
    fs::remove(segmentPath(oldest.number), error);
    dropped_ += oldest.records;
    pending_ -= oldest.records;
    // An acknowledgement inside the dropped segment points before every segment left, which
    // reads as their start.
    read_ = {segments_.front().number, 0};
}

// Does not move read_. Collects up to `max` records from read_ onward; batch.end is the position
// after the last one read, and taken_ records how many came from each segment.
Spool::Batch Spool::peek(size_t max) {
    Batch batch;
    batch.end = read_;
    for (const Segment& segment : segments_) {
        // Segments before read_ are skipped, and once `max` is reached the rest are too.
        if (batch.records.size() >= max || segment.number < read_.segment)
            continue;
        uint64_t offset = segment.number == read_.segment ? read_.offset : 0;
        uint64_t taken = 0;
        while (offset < segment.bytes && batch.records.size() < max) {
            const std::string bytes =
                readAt(segmentPath(segment.number), offset,
                       static_cast<size_t>(std::min<uint64_t>(segment.bytes - offset, kReadChunk)));
            // Limited to the room left in the batch. The next read starts where the scanned
            // records end.
            SpoolScan scan = scanSpool(bytes, max - batch.records.size());
            if (scan.consumed == 0)
                break; // nothing whole here: damage that the opening counted, or nothing
            offset += scan.consumed;
            taken += scan.records.size();
            std::move(scan.records.begin(), scan.records.end(), std::back_inserter(batch.records));
        }
        batch.end = {segment.number, offset};
        batch.taken_.emplace_back(segment.number, taken);
    }
    return batch;
}

void Spool::acknowledge(const Batch& batch) {
    // Each segment's count and pending_ are reduced by what the batch took, clamped at zero.
    for (const auto& [number, taken] : batch.taken_)
        for (Segment& s : segments_)
            if (s.number == number) {
                s.records -= std::min(s.records, taken);
                pending_ -= std::min(pending_, taken);
            }
    // With nothing pending, everything is removed, and no ack file is written.
    if (pending_ == 0) {
        removeAll();
        return;
    }
    read_ = batch.end;
    std::error_code error;
    // Segments read to their end are done with; the tail stays for the next append.
    while (segments_.size() > 1 && (segments_.front().number < read_.segment ||
                                    (segments_.front().number == read_.segment &&
                                     read_.offset >= segments_.front().bytes))) {
        fs::remove(segmentPath(segments_.front().number), error);
        segments_.pop_front();
        // When read_ stood at the end of a removed segment, it moves to the next segment's start:
        // {3, end} becomes {4, 0}.
        if (read_.segment < segments_.front().number)
            read_ = {segments_.front().number, 0};
    }
    // The new position is saved only after the finished segments are removed.
    writeAck(read_);
}

void Spool::writeAck(const Position& at) {
    // Written to a temporary file and renamed over the ack file, so a crash leaves either the old
    // position or the new one.
    const fs::path temp = folder_ / (std::string(kAckFile) + ".new");
    {
        std::ofstream out(temp, std::ios::trunc);
        out << at.segment << ' ' << at.offset << '\n';
        if (!out.flush())
            throw SpoolError(temp.string() + ": cannot be written");
    }
    std::error_code error;
    fs::rename(temp, folder_ / kAckFile, error);
    if (error)
        throw SpoolError(temp.string() + ": " + error.message());
}

void Spool::removeAll() {
    // Removal errors are ignored here; whatever they leave is cleared by the folder pass below.
    std::error_code error;
    for (const Segment& s : segments_)
        fs::remove(segmentPath(s.number), error);
    segments_.clear();
    // Segments a failed removal or an earlier run left are not counted: gone with them.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, error))
        if (segmentNumber(entry.path()))
            fs::remove(entry.path(), error);
    fs::remove(folder_ / kAckFile, error);
    fs::remove(folder_, error); // when nothing else is in it
    // With no segments, the next append sets the read position again.
    read_ = {};
    pending_ = 0;
}

} // namespace lw
