/*
 * Builds the poll list and walks it. The monitor fills it from tank rows with rebuild(), the
 * service from poll list file bytes with load(); both finish in endListAt(), which zeroes the
 * entries past the end, gives each remaining entry the display type learned for its address,
 * forgets addresses no longer polled and restarts the cursor. next() then hands out entries in
 * turn as 8-byte read requests whose register count follows the learned type, which setLearnedType
 * updates from replies. Free helpers map tank rows to addresses, pair units with their tank IDs
 * and derive the poll interval.
 */
#include "PollList.h"

#include <algorithm>

#include "CodeTables.h"
#include "DateTime.h"
#include "ReadFile.h"

namespace lw {
namespace {

constexpr uint8_t kComTypeRs485 = 0;
constexpr uint8_t kComTypeRs232 = 1;

// Tank IDs that name a unit address whatever the row's communication type.
struct AddressRange {
    int first;
    int offset;
};
// Example: ID 9012 gives address 12, 8255 gives 255; these ranges are tried before the
// communication type.
constexpr AddressRange kMappedRanges[] = {{9001, 9000}, {8001, 8000}};

} // namespace

int registerCountFor(int dispType) {
    return isR300Type(dispType) ? kLongRegisterCount : kShortRegisterCount;
}

PollRequest pollRequest(uint8_t address, int registerCount) {
    // Built in a FrameBuffer so CRC16Tx covers positions 1..6; positions 1..8 are then copied out.
    // With 24 registers, byte 6 is 24.
    FrameBuffer tx;
    tx[1] = address;
    tx[2] = kFunctionRead;
    tx[3] = 0;
    tx[4] = 0;
    tx[5] = 0;
    tx[6] = static_cast<uint8_t>(registerCount);
    const uint16_t crc = CRC16Tx(tx);
    tx[7] = static_cast<uint8_t>(crc >> 8);
    tx[8] = static_cast<uint8_t>(crc & 0xFF);
    PollRequest out{};
    for (int i = 0; i < kPollRequestLength; ++i)
        out[static_cast<size_t>(i)] = tx[i + 1];
    return out;
}

std::optional<uint8_t> pollAddress(const TankRecord& row) {
    if (!row.ID)
        return std::nullopt;
    // A negative ID parses but then matches no range and is not polled.
    const std::optional<int32_t> n = parseInteger(*row.ID);
    if (!n)
        return std::nullopt;
    for (const AddressRange& r : kMappedRanges) {
        if (*n >= r.first && *n < r.first + kPollListSize)
            return static_cast<uint8_t>(*n - r.offset);
    }
    // A row without a ComType is not wired, so its plain ID 1..255 is not polled.
    const bool wired = row.ComType == kComTypeRs485 || row.ComType == kComTypeRs232;
    if (wired && *n >= 1 && *n <= kPollListSize)
        return static_cast<uint8_t>(*n);
    return std::nullopt;
}

std::vector<PolledUnit> polledUnits(const PollList& list, std::span<const TankRecord> rows) {
    std::vector<PolledUnit> units;
    for (int i = 1; i <= list.count(); ++i) {
        const int address = list.entry(i).ID;
        // Each address appears once even when several entries poll it.
        if (std::ranges::find(units, address, &PolledUnit::address) == units.end())
            units.push_back({address, {}});
    }
    for (const TankRecord& row : rows) {
        const std::optional<uint8_t> address = pollAddress(row);
        // value_or(0) never matches, as no listed unit has address 0; the `address` test keeps
        // rows without an address out.
        const auto unit = std::ranges::find(units, address.value_or(0), &PolledUnit::address);
        if (address && unit != units.end() &&
            std::ranges::find(unit->tanks, *row.ID) == unit->tanks.end())
            unit->tanks.push_back(*row.ID);
    }
    return units;
}

int pollInterval(int entries, int current, const LineTiming& line) {
    if (entries <= 0)
        return current;
    // Example: 10 entries give 500 ms, unless the reply time-out for 48 registers is longer; more
    // than 5000 entries give 0 and the time-out wins.
    return std::max(kPollCycleMs / entries, replyTimeoutMs(line, kLongRegisterCount));
}

std::string pollLogText(double now, const Formats& formats, int address) {
    return "DATE=" + formatDateTime(now, formats) + " Poll ID " + std::to_string(address);
}

bool isSignalTestReply(const FrameBuffer& rx) {
    return rx[reg::kFunctionByte] == kFunctionSignalTest;
}

int PollList::rebuild(std::span<const TankRecord> rows) {
    int n = 0;
    for (const TankRecord& row : rows) {
        if (n == kPollListSize)
            break;
        const std::optional<uint8_t> address = pollAddress(row);
        // Unpolled rows take no entry; each polled row takes one, even when its address repeats.
        if (!address)
            continue;
        TPoll& e = PollTanks[static_cast<size_t>(++n)];
        e.ID = *address;
        e.ComType = row.ComType.value_or(-1);
    }
    endListAt(n + 1);
    return n;
}

std::string PollList::fileText() const {
    std::string text;
    for (int i = 1; i <= count(); ++i)
        text += std::to_string(entry(i).ID) + "\r\n";
    return text;
}

int PollList::load(std::string_view fileBytes) {
    const std::string_view bytes = fileBytes.substr(0, kPollFileReadLimit);
    int n = 0;
    // Only the low byte of the number and whether it is above 0 matter, so the accumulator
    // cannot overflow however long a run of digits is.
    uint8_t lowByte = 0;
    bool aboveZero = false;
    // Multiplying in uint8_t wraps, which keeps exactly the number modulo 256: "300" gives 44,
    // "256" gives 0 and is dropped.
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c >= '0' && c <= '9') {
            lowByte = static_cast<uint8_t>(lowByte * 10 + (c - '0'));
            aboveZero = aboveZero || c != '0';
        }
        // The last byte ends an entry even when it is a digit, so a file without a final CR keeps
        // its last address; the LF after a CR ends an empty one.
        if (c != '\r' && i + 1 != bytes.size())
            continue;
        // A low byte of 0 would end the list early, hiding every entry after it.
        if (aboveZero && lowByte != 0 && n < kPollListSize)
            PollTanks[static_cast<size_t>(++n)].ID = lowByte;
        lowByte = 0;
        aboveZero = false;
    }
    endListAt(n + 1);
    return n;
}

void PollList::loadFile(const std::filesystem::path& path) {
    load(readFileStart(path, kPollFileReadLimit));
}

int PollList::count() const {
    int n = 0;
    while (n < kPollListSize && entry(n + 1).ID != 0)
        ++n;
    return n;
}

const TPoll& PollList::entry(int index) const {
    // at() throws for an index above 255; index 0 returns the unused element.
    return PollTanks.at(static_cast<size_t>(index));
}

std::optional<PollList::Poll> PollList::next() {
    // Past 255, or at the ending zero entry, the cursor wraps to entry 1.
    if (PollTankNum > kPollListSize || entry(PollTankNum).ID == 0)
        PollTankNum = 1;
    const TPoll& e = entry(PollTankNum);
    if (e.ID == 0)
        return std::nullopt;
    ++PollTankNum;
    const int registers = registerCountFor(e.DispType);
    return Poll{e.ID, registers, pollRequest(e.ID, registers)};
}

std::optional<int> PollList::learnedType(int address) const {
    const int i = indexOf(address);
    // The entry's DispType is the learned type, kept in step by endListAt and setLearnedType.
    return i ? std::optional<int>(entry(i).DispType) : std::nullopt;
}

void PollList::setLearnedType(int address, int type) {
    if (!indexOf(address))
        return;
    // Stored by address so it survives rebuild and load, and copied into every entry polling that
    // address.
    learned_[static_cast<size_t>(address)] = type;
    for (TPoll& e : PollTanks)
        if (e.ID == address)
            e.DispType = type;
}

int PollList::indexOf(int address) const {
    // Addresses outside 1..255, 0 above all, are rejected before the search, since 0 would match
    // the list's ending entries.
    if (address < 1 || address > kPollListSize)
        return 0;
    for (int i = 1; i <= kPollListSize; ++i) {
        if (entry(i).ID == address)
            return i;
    }
    return 0;
}

void PollList::endListAt(int index) {
    std::array<bool, kPollListSize + 1> polled{};
    for (int i = 1; i <= kPollListSize; ++i) {
        TPoll& e = PollTanks[static_cast<size_t>(i)];
        if (i >= index)
            e.ID = 0;
        polled[e.ID] = true;
        // Zeroed entries also mark polled[0], which is harmless because the clearing loop starts
        // at 1.
        e.DispType = e.ID ? learned_[e.ID] : 0;
    }
    // An address in no entry loses its type, so a unit that comes back starts unlearned.
    for (size_t a = 1; a <= kPollListSize; ++a)
        if (!polled[a])
            learned_[a] = 0;
    PollTankNum = 1;
}

} // namespace lw
