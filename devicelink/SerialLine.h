#pragma once
// A serial line's character settings and the time things take on it: the reply time-out of
// line-speed polling, and how long a sweep of the poll list takes.

namespace lw {

enum class Parity { None, Odd, Even, Mark, Space };

// Baud rate and character framing, as both programs set them on their port.
struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    int dataBits = 8; // 5..8
    int stopBits = 1; // 1 or 2
    bool operator==(const LineSettings&) const = default;
};

// What the time of a poll on the line depends on.
struct LineTiming {
    int baud = 9600;
    int bitsPerChar = 10; // start bit, data bits, parity bit if any, stop bits
    int turnaroundMs = 50;
};

// A line with these settings and units that take `turnaroundMs` to start their reply.
LineTiming lineTiming(const LineSettings& line, int turnaroundMs);

// Bits one character takes on the line: start bit, data bits, parity bit if any, stop bits.
int bitsPerCharacter(int dataBits, bool parity, int stopBits);
// Bytes of the reply to a request for `registerCount` registers.
int replyLength(int registerCount);
// The least time a poll takes on the line: the request and its reply of `replyBytes`, plus the
// unit's turnaround.
double pollLineMs(const LineTiming& line, int replyBytes);
// How long one sweep of a poll list of `units` units takes: a request every `pollIntervalMs`,
// or at line speed (0) the line time of a long reply each.
double sweepMs(int units, int pollIntervalMs, const LineTiming& line);
// How long to wait for the reply to a request for `registerCount` registers: the line time of
// the longest reply the unit may send to it, plus the turnaround. Whole milliseconds, rounded up.
int replyTimeoutMs(const LineTiming& line, int registerCount);

} // namespace lw
