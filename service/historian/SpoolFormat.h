#pragma once
// The spool's record format. A spool file is a run of records, each:
//   magic    4 bytes  "LWSR", where a reader picks up again after damage
//   length   4 bytes  of the payload, little-endian, at most kMaxSpoolPayload
//   checksum 4 bytes  CRC-32 (IEEE) of the payload, little-endian
//   payload  the record's table (1 byte: HistorianTable), then its COPY line
// A record is whole only when all of it is there and its checksum holds; appending never
// rewrites what stands before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "HistorianRecords.h"

namespace lw {

inline constexpr std::string_view kSpoolMagic = "LWSR";
inline constexpr size_t kSpoolHeaderSize = 12;
// A row is a line of some hundred bytes; anything longer is damage, not a record.
inline constexpr size_t kMaxSpoolPayload = 64 * 1024;

uint32_t crc32(std::string_view bytes);

void appendSpoolRecord(std::string& out, const HistorianRecord& record);

struct SpoolScan {
    std::vector<HistorianRecord> records;
    size_t consumed = 0;     // bytes up to the end of the last record read or skipped
    size_t damagedBytes = 0; // bytes skipped as damage within `consumed`
    size_t damagedRecords = 0;
    // Bytes after `consumed` that begin a record not yet whole: the rest of it has not been
    // read, or the writer was ended before it wrote it.
    bool incomplete = false;
};

// The records in `bytes`, at most `maxRecords`. Damage (a bad magic, length, checksum or
// table) is skipped up to the next magic and counted.
SpoolScan scanSpool(std::string_view bytes, size_t maxRecords);

} // namespace lw
