/*
 * Derives line times from the character framing. A poll's time is the request and reply characters
 * times bits per character, divided by the baud rate, plus the turnaround.
 */
#include "SerialLine.h"

#include <algorithm>
#include <cmath>

#include "FrameBuffer.h"

namespace lw {
namespace {

constexpr int kReplyOverhead = 5; // address, function, byte count, two check bytes

} // namespace

LineTiming lineTiming(const LineSettings& line, int turnaroundMs) {
    return {line.baud, bitsPerCharacter(line.dataBits, line.parity != Parity::None, line.stopBits),
            turnaroundMs};
}

int bitsPerCharacter(int dataBits, bool parity, int stopBits) {
    // Eight data bits, no parity and one stop bit give 1 + 8 + 0 + 1 = 10.
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

int replyLength(int registerCount) {
    // For 24 registers this is 5 + 48 = 53 bytes; for 48 registers it is 101.
    return kReplyOverhead + 2 * registerCount;
}

double pollLineMs(const LineTiming& line, int replyBytes) {
    const double bits = static_cast<double>(kPollRequestLength + replyBytes) * line.bitsPerChar;
    // std::max keeps a zero baud from dividing by zero.
    return bits * 1000.0 / std::max(line.baud, 1) + line.turnaroundMs;
}

double sweepMs(int units, int pollIntervalMs, const LineTiming& line) {
    const double perUnit =
        pollIntervalMs > 0 ? pollIntervalMs : pollLineMs(line, replyLength(kLongRegisterCount));
    return units * perUnit;
}

int replyTimeoutMs(const LineTiming& line, int registerCount) {
    // Rounded up so the wait is never shorter than the computed line time.
    return static_cast<int>(std::ceil(pollLineMs(line, replyLength(registerCount))));
}

} // namespace lw
