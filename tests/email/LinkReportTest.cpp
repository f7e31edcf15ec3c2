/*
 * Checks the mail built when a unit's link is lost or restored. Its subject carries the tank name
 * or a placeholder, and its plain and HTML bodies list the unit's address, tanks, last good reply
 * and poll counters. The lost case pins every byte of both bodies. The restored case checks the
 * last reply time and the reply-time line, which is absent from the lost case's full bodies.
 */
#include "LinkReport.h"

#include <gtest/gtest.h>

#include "DateTime.h"

using namespace lw;

namespace {

const double kNow = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});

// Replies plus misses make up the 40 polls (37 + 3). No last reply is set, which the lost case
// prints as none.
UnitHealth unit12() {
    UnitHealth u;
    u.address = 12;
    u.tanks = {"9012", "10012"};
    u.polls = 40;
    u.replies = 37;
    u.crcErrors = 1;
    u.misses = 3;
    u.consecutiveMisses = 3;
    return u;
}

} // namespace

TEST(LinkReport, ALostUnitThatNeverAnsweredUnderAnUnknownName) {
    UnitHealth u = unit12();
    u.state = UnitState::Lost;
    // The event pairs its kind with the unit's health. An empty name yields the placeholder in the
    // subject only, because the body headings carry no name at all.
    const LinkReport r = linkReport({LinkEvent::Kind::Lost, u}, "", kNow, Formats::enUS());
    EXPECT_EQ(r.subject, "Unkown Tank Communication Lost - 12/9/2026 2:05:09 PM");
    EXPECT_EQ(r.text, "Communication Lost - 12/9/2026 2:05:09 PM\r\r"
                      "Unit: 12\rTanks: 9012, 10012\rLast Good Reply: none\rPolls: 40\r"
                      "Replies: 37\rCRC Errors: 1\rMisses: 3\rMisses In A Row: 3\r\r");
    // Each field becomes one bordered table row, with the label in bold and the value as its own
    // cell.
    EXPECT_EQ(r.html, "<HTML><HEAD></HEAD><BODY><H2>Communication Lost - 12/9/2026 2:05:09 PM"
                      "</H2><TABLE frame=\"box\" border=1 cellSpacing=0 cellPadding=4><TR>"
                      "<TD><B>Unit</B></TD><TD>12</TD></TR>"
                      "<TR><TD><B>Tanks</B></TD><TD>9012, 10012</TD></TR>"
                      "<TR><TD><B>Last Good Reply</B></TD><TD>none</TD></TR>"
                      "<TR><TD><B>Polls</B></TD><TD>40</TD></TR>"
                      "<TR><TD><B>Replies</B></TD><TD>37</TD></TR>"
                      "<TR><TD><B>CRC Errors</B></TD><TD>1</TD></TR>"
                      "<TR><TD><B>Misses</B></TD><TD>3</TD></TR>"
                      "<TR><TD><B>Misses In A Row</B></TD><TD>3</TD></TR>"
                      "</TABLE></BODY></HTML>");
}

TEST(LinkReport, ARestoredUnitWithItsReplyTimesUnderItsTanksName) {
    UnitHealth u = unit12();
    u.state = UnitState::Ok;
    u.consecutiveMisses = 0;
    u.lastReply = kNow;
    u.timedReplies = 37;
    // The mean of 75.44 ms is printed with one decimal as 75.4, and the longest reply as a whole
    // 120.
    u.replyMsMean = 75.44;
    u.replyMsMax = 120;
    const LinkReport r =
        linkReport({LinkEvent::Kind::Restored, u}, "North <Diesel>", kNow, Formats::enUS());
    // The subject keeps the name's angle brackets unescaped.
    EXPECT_EQ(r.subject, "North <Diesel> Communication Restored - 12/9/2026 2:05:09 PM");
    EXPECT_NE(r.text.find("Last Good Reply: 12/9/2026 2:05:09 PM\r"), std::string::npos);
    EXPECT_NE(r.text.find("\rReply Time: 75.4 ms mean, 120 ms longest\r\r"), std::string::npos);
    EXPECT_NE(r.html.find("<TD>75.4 ms mean, 120 ms longest</TD>"), std::string::npos);
}
