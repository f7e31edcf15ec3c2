/*
 * Checks the serial-line arithmetic: expected reply lengths, the time one poll takes on the wire,
 * the reply time-out taken from it, the length of a sweep, and the bits per character derived from
 * the port settings.
 */
#include "SerialLine.h"

#include <gtest/gtest.h>

using namespace lw;

TEST(SerialLine, LineTimes) {
    // Both expected lengths are five more than twice the argument: 2 × 24 + 5 = 53, and 2 × 48 + 5
    // = 101.
    EXPECT_EQ(replyLength(24), 53);
    EXPECT_EQ(replyLength(48), 101);
    const LineTiming line{9600, 10, 50};
    // 8 + 53 bytes of 10 bits at 9600 baud: 63.54 ms, and the turnaround.
    EXPECT_NEAR(pollLineMs(line, 53), 113.54, 0.01);
    // Each time-out expected here is the poll's line time rounded up to a whole millisecond, so
    // 113.54 becomes 114.
    EXPECT_EQ(replyTimeoutMs(line, 24), 114);
    EXPECT_EQ(replyTimeoutMs(line, 48), 164); // 8 + 101 bytes: 113.54 ms
    // At 115200 baud with no turnaround, 610 bits take 5.3 ms, which rounds up to 6.
    EXPECT_EQ(replyTimeoutMs({115200, 10, 0}, 24), 6);
    EXPECT_EQ(sweepMs(4, 1000, line), 4000);
    // With 1000 the sweep is 4 × 1000 ms. With 0 it is four times 163.54 ms, the line time of a
    // 101-byte reply plus turnaround.
    EXPECT_NEAR(sweepMs(4, 0, line), 4 * 163.54, 0.01);
}

TEST(SerialLine, TimingOfTheLinesSettings) {
    struct Case {
        LineSettings line;
        int bitsPerChar;
    };
    // Each count is a start bit, plus the data bits, plus one parity bit unless the parity is
    // None, plus the stop bits: 1 + 7 + 1 + 2 = 11. Space parity still takes its bit: 1 + 8 + 1 +
    // 2 = 12.
    const Case cases[] = {
        {{9600, Parity::None, 8, 1}, 10},
        {{19200, Parity::Even, 7, 2}, 11},
        {{1200, Parity::Space, 8, 2}, 12},
        {{300, Parity::None, 5, 1}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.baud);
        const LineTiming t = lineTiming(c.line, 35);
        EXPECT_EQ(t.baud, c.line.baud);
        EXPECT_EQ(t.bitsPerChar, c.bitsPerChar);
        EXPECT_EQ(t.turnaroundMs, 35);
    }
}
