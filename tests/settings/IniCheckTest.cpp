// Hand-edited settings files: each line that the store would read otherwise than meant is
// found, with its number; lines it reads as meant pass, however they look.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "IniCheck.h"
#include "Profile.h"
#include "QtFiles.h"

using namespace lw;

TEST(IniCheck, FindsTheFirstLineTheStoreWouldMisread) {
    const struct {
        const char* text;
        int line; // 0: no fault
        const char* reason;
    } cases[] = {
        {"[ComPortInfo]\nComNumber=2\n\n; a note\n  ; indented\n[STMP]\nHost=\"a;b\"\n", 0, ""},
        {"[A]\r\nk=1 ; trailing note\r\nPath=C:\\\\x\r\nList=a,b\r\n[B] ; note\r\nj=\r\n", 0, ""},
        {"[A]\nk=1\nHost=\"smtp.example.com\n[B]\nj=1\n", 3, "a double quote is not closed"},
        {"[A]\nk=ab\"c\n", 2, "a double quote is not closed"},
        {"[A]\nk=\"x\\\"\n", 2, "a double quote is not closed"},
        {"[A]\nk=1\\\n[B]\n", 2, "the line ends in '\\'"},
        // A quote counts wherever it stands: in a section header or a key it swallows as much.
        {"[A\"B]\nk=1\n[C]\nj=2\n", 1, "a double quote is not closed"},
        {"[A]\nk=1\n[C] \"x\nj=2\n", 3, "a double quote is not closed"},
        {"[A]\n\"k=1\n[C]\nj=2\n", 2, "a double quote is not closed"},
        {"[A]\nk\"x=1\n[C]\nj=2\n", 2, "a double quote is not closed"},
        {"[A]\nk=1 ; say \"hi\n[C]\nj=2\n", 0, ""},
        {"[A ; B]\nk=1\n", 1, "the section header has no closing ']'"},
        {"[A]\njunk ; k=1\n", 2, "the line is neither"},
        {"xx\x01\x02junk\n[A]\nk=1\n", 1, "the line holds control characters"},
        {"junk\n[A]\nk=1\n", 1, "the line is neither"},
        {"# note\n[A]\n", 1, "'#' does not start a comment"},
        {"[A\nk=1\n", 1, "the section header has no closing ']'"},
        {"\xEF\xBB\xBF[A]\nk=1\n", 1, "the file starts with a byte-order mark"},
    };
    for (const auto& c : cases) {
        const auto fault = findIniFault(c.text);
        if (c.line == 0) {
            EXPECT_FALSE(fault) << c.text << " -> " << fault->reason;
            continue;
        }
        ASSERT_TRUE(fault) << c.text;
        EXPECT_EQ(fault->line, c.line) << c.text;
        EXPECT_TRUE(fault->reason.starts_with(c.reason)) << c.text << " -> " << fault->reason;
    }
    EXPECT_EQ(findIniFault("[A]\nk=1\nHost=\"smtp\n")->text, "Host=\"smtp");
    // The fault is logged and shown: a password in it is not.
    EXPECT_EQ(findIniFault("[STMP]\nPassword=\"s3cret;pw\n")->text, "Password=********");
    EXPECT_EQ(findIniFault("[MQTT]\r\nPassword=abc\\\r\n")->text, "Password=********");
    EXPECT_EQ(findIniFault("[A]\nMy\"password x\n")->text, "********");
}

TEST(IniCheck, ProfileNamesTheFileAndLine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("machine.ini");
    Profile profile(path);
    EXPECT_FALSE(profile.check()); // missing: every setting is its default

    lw::test::writeFile(
        path, "[ComPortInfo]\nComNumber=2\n[STMP]\nHost=\"smtp\n[TCPPortInfo]\nPortNumber=7000\n");
    const auto fault = profile.check();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->toString(), path + " line 4: a double quote is not closed on this line, so "
                                        "the lines below would be read as part of it: Host=\"smtp");
}

// The store itself agrees: where a quote is flagged, the section after it is lost; where none
// is, it is read.
TEST(IniCheck, FlaggedQuotesAreTheOnesThatSwallowTheSectionsBelow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("machine.ini");
    for (const char* lines :
         {"[A\"B]\nk=1\n", "[C] \"x\n", "[A]\n\"k=1\n", "[A]\nk\"x=1\n", "[A]\nHost=\"smtp\n",
          "[A]\nk\"x\"=1\n", "[A]\nk=1 ; say \"hi\n", "[A]\nk=\"a;b\"\n", "[A]\nk=\"x\\\"\"\n"}) {
        SCOPED_TRACE(lines);
        const std::string text = std::string(lines) + "[Z]\nz=1\n";
        lw::test::writeFile(path, QByteArray::fromStdString(text));
        const bool read = Profile(path).ReadString("\\Software\\Ostrel\\Levelwatch\\Z", "z", "") ==
                          QStringLiteral("1");
        EXPECT_EQ(read, !findIniFault(text));
    }
}
