/*
 * Tests how numbers are turned into text and back. Formatting rounds to 15 significant digits and
 * switches to E notation outside a fixed range, using the decimal separator that Formats selects.
 * The parser accepts only a whole string that is a number with the configured separator. The
 * integer parser rejects any extra character, a decimal point and too large a value.
 */
#include "Formats.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lw;

TEST(NumberText, GeneralFormat) {
    const Formats us = Formats::enUS();
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {350, "350"},
        {12.5, "12.5"},
        {-10, "-10"},
        {123.45, "123.45"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {2.5e20, "2.5E20"},
        {1e15, "1E15"},
        {999999999999999, "999999999999999"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {-0.00012345, "-0.00012345"},
        {4294967295.0 / 10, "429496729.5"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(formatNumber(value, us), text) << value;
    EXPECT_EQ(formatNumber(1234.5, Formats::commaDecimal()), "1234,5");
}

TEST(NumberText, ParsesWithTheDecimalSeparator) {
    EXPECT_EQ(parseNumber("1234.5", Formats::enUS()), 1234.5);
    EXPECT_EQ(parseNumber("1234,5", Formats::commaDecimal()), 1234.5);
    EXPECT_EQ(parseNumber("2.5E20", Formats::enUS()), 2.5e20);
    EXPECT_EQ(parseNumber("-7", Formats::enUS()), -7);
    // The parser rejects a leading space, the comma in a dot-decimal format, and an exponent with
    // no digits.
    for (const char* bad : {"", "12a", "1,5", " 1", "1e"})
        EXPECT_EQ(parseNumber(bad, Formats::enUS()), std::nullopt) << bad;
    EXPECT_EQ(parseNumber("1.5", Formats::commaDecimal()), std::nullopt);
}

TEST(NumberText, Integers) {
    EXPECT_EQ(parseInteger("9600"), 9600);
    EXPECT_EQ(parseInteger("-1"), -1);
    // An integer must have nothing after it. An 11-digit value is too large and is rejected.
    for (const char* bad : {"", "x", "12 ", "99999999999", "-", "1.0"})
        EXPECT_EQ(parseInteger(bad), std::nullopt) << bad;
}

TEST(NumberText, RoundingAndExponentsAtTheEdgesInBothSeparators) {
    const struct {
        double value;
        const char* dot;
        const char* comma;
    } cases[] = {
        {999999999999999.5, "1E15", "1E15"}, // rounds up into the exponent form
        {123456789012345.6, "123456789012346", "123456789012346"},
        {9.99999999999999e-5, "9.99999999999999E-5", "9,99999999999999E-5"},
        {0.000099999999999999995, "0.0001", "0,0001"}, // rounds up into the fixed form
        {-2.5e-300, "-2.5E-300", "-2,5E-300"},
        {1e100, "1E100", "1E100"},
        {5e-324, "4.94065645841247E-324", "4,94065645841247E-324"},
        {1.7976931348623157e308, "1.79769313486232E308", "1,79769313486232E308"},
        {-1e15, "-1E15", "-1E15"},
        {12345678901234567.0, "1.23456789012346E16", "1,23456789012346E16"},
        {1.5e-7, "1.5E-7", "1,5E-7"},
        {100 / 3.0, "33.3333333333333", "33,3333333333333"},
        {-0.0, "0", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatNumber(c.value, Formats::enUS()), c.dot) << c.value;
        EXPECT_EQ(formatNumber(c.value, Formats::commaDecimal()), c.comma) << c.value;
    }
    std::string line = "Level=";
    // appendNumber appends to the existing text instead of replacing it.
    appendNumber(line, 1234.5, Formats::commaDecimal());
    EXPECT_EQ(line, "Level=1234,5");
}

// Plain decimals are read without from_chars; whatever else from_chars reads must still read,
// to the same value, and what it rejects must stay rejected.
TEST(NumberText, PlainDecimalsAndEverythingElseReadAlike) {
    const Formats us = Formats::enUS();
    const Formats comma = Formats::commaDecimal();
    const std::optional<double> none;
    const struct {
        const char* text;
        std::optional<double> dot, comma;
    } cases[] = {
        {"120.45", 120.45, none},
        {"120,45", none, 120.45},
        {"007.50", 7.5, none},
        {"0.30000000000000004", 0.30000000000000004, none},
        {"0.000000000000000001", 1e-18, none},
        {"0.1234567890123456789", 0.12345678901234568, none}, // digits beyond 2^53
        {"9007199254740993", 9007199254740992.0, 9007199254740992.0},
        {"9007199254740992.5", 9007199254740992.0, none},
        {"12345678901234567890", 1.2345678901234567e19, 1.2345678901234567e19}, // 20 digits
        {"1.", 1.0, none},
        {".5", 0.5, none},
        {"-.5", -0.5, none},
        {"+5", 5.0, 5.0},
        {"1e5", 1e5, 1e5},
        {"1 ", none, none},
        {"--1", none, none},
        {"1.2.3", none, none},
        {"-", none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseNumber(c.text, us), c.dot) << c.text;
        EXPECT_EQ(parseNumber(c.text, comma), c.comma) << c.text;
    }
    // Negative zero keeps its sign bit when read.
    EXPECT_TRUE(std::signbit(*parseNumber("-0", us)));
    EXPECT_TRUE(std::signbit(*parseNumber("-0,0", comma)));
}
