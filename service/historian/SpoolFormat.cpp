/*
 * Frames spool records and reads them back. appendSpoolRecord writes the magic, the payload
 * length, the checksum, then the table byte and the line onto a buffer. scanSpool walks a buffer
 * back into records, skips bad stretches up to the next magic and stops at a record cut short.
 * Both sides use the same little-endian helpers and CRC, so a checksum one writes is the one the
 * other checks.
 */
#include "SpoolFormat.h"

#include <array>

namespace lw {
namespace {

// Built at compile time: entry i is i run through eight steps of the reflected CRC shift, so
// crc32() takes a whole byte per step.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}();

void appendLe32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Needs at + 4 <= bytes.size(); scanSpool calls it only after checking that the 12-byte header is
// all there.
uint32_t readLe32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
}

} // namespace

// Starts from all ones and inverts the result; an empty input gives 0.
uint32_t crc32(std::string_view bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes)
        c = kCrcTable[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A 100-byte line gives a 101-byte payload and a 113-byte record: 4 magic, 4 length, 4 checksum,
// 101 payload.
void appendSpoolRecord(std::string& out, const HistorianRecord& record) {
    std::string payload;
    payload.reserve(record.line.size() + 1);
    payload += static_cast<char>(record.table);
    payload += record.line;
    out += kSpoolMagic;
    appendLe32(out, static_cast<uint32_t>(payload.size()));
    appendLe32(out, crc32(payload));
    out += payload;
}

SpoolScan scanSpool(std::string_view bytes, size_t maxRecords) {
    SpoolScan scan;
    size_t at = 0;
    bool inDamage = false;
    // Skips to the next magic after `from`; what lies before it is damage.
    const auto skipDamage = [&](size_t from) {
        // Searching from one past `from` moves beyond the bad record's own magic. For example, two
        // stray bytes before a magic at offset 2 add 2 to damagedBytes. Consecutive bad records
        // count as one damaged record until a good one clears inDamage.
        const size_t next = bytes.find(kSpoolMagic, from + 1);
        const size_t end = next == std::string_view::npos ? bytes.size() : next;
        scan.damagedBytes += end - at;
        if (!inDamage)
            ++scan.damagedRecords;
        inDamage = true;
        at = end;
        scan.consumed = at;
    };
    while (at < bytes.size() && scan.records.size() < maxRecords) {
        const std::string_view rest = bytes.substr(at);
        if (rest.size() < kSpoolMagic.size()) {
            // A magic cut short is a record begun; anything else is damage.
            if (kSpoolMagic.starts_with(rest)) {
                scan.incomplete = true;
                break;
            }
            skipDamage(at);
            continue;
        }
        if (!rest.starts_with(kSpoolMagic)) {
            skipDamage(at);
            continue;
        }
        if (rest.size() < kSpoolHeaderSize) {
            scan.incomplete = true;
            break;
        }
        const uint32_t length = readLe32(rest, 4);
        // Zero is refused because the payload must hold at least the table byte read below.
        if (length == 0 || length > kMaxSpoolPayload) {
            skipDamage(at);
            continue;
        }
        if (rest.size() < kSpoolHeaderSize + length) {
            scan.incomplete = true;
            break;
        }
        const std::string_view payload = rest.substr(kSpoolHeaderSize, length);
        const auto kind = static_cast<uint8_t>(payload[0]);
        if (crc32(payload) != readLe32(rest, 8) || !findHistorianTable(kind)) {
            skipDamage(at);
            continue;
        }
        scan.records.push_back({static_cast<HistorianTable>(kind), std::string(payload.substr(1))});
        inDamage = false;
        at += kSpoolHeaderSize + length;
        scan.consumed = at;
    }
    return scan;
}

} // namespace lw
