#include "Formats.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace lw {
namespace {

constexpr int kSignificant = 15;
// Magnitudes below this are written in fixed notation; whole ones have at most 15 digits.
constexpr double kFixedLimit = 1e15;
constexpr int kMaxPlainDigits = 19; // fits in 64 bits
constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
// 10^0 to 10^19, each exact as a double.
constexpr std::array<double, kMaxPlainDigits + 1> kPowersOfTen{
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// Adds the digits from `p` on to `mantissa` (wrapping beyond 19 digits); the first non-digit.
const char* readDigits(const char* p, const char* end, uint64_t& mantissa) {
    uint64_t m = mantissa;
    for (; p != end; ++p) {
        const auto digit = static_cast<unsigned>(*p) - '0';
        if (digit > 9)
            break;
        m = m * 10 + digit;
    }
    mantissa = m;
    return p;
}

// The texts a table file holds nearly always: an optional '-', digits, and at most one decimal
// separator between digits. A whole number up to 2^53 divided by an exact power of ten rounds
// once, correctly, so the value is the one from_chars gives; other texts are left to it (false).
bool parsePlainDecimal(std::string_view text, char separator, double& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t mantissa = 0;
    const char* const wholeEnd = readDigits(p, end, mantissa);
    const ptrdiff_t whole = wholeEnd - p;
    p = wholeEnd;
    ptrdiff_t decimals = 0;
    if (p != end && *p == separator && whole > 0) {
        const char* const decimalsEnd = readDigits(p + 1, end, mantissa);
        decimals = decimalsEnd - (p + 1);
        if (decimals == 0)
            return false;
        p = decimalsEnd;
    }
    if (p != end || whole == 0 || whole + decimals > kMaxPlainDigits || mantissa > kExactMantissa)
        return false;
    value = static_cast<double>(mantissa);
    if (decimals > 0)
        value /= kPowersOfTen[static_cast<size_t>(decimals)];
    if (negative)
        value = -value;
    return true;
}

} // namespace

Formats Formats::enUS() {
    return Formats{};
}

Formats Formats::commaDecimal() {
    Formats f;
    f.decimalSeparator = ',';
    f.longTimeFormat = "HH:mm:ss";
    f.shortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                         "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    return f;
}

void appendNumber(std::string& out, double value, const Formats& f) {
    if (std::isnan(value)) {
        out += "NAN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
        return;
    }
    char buf[32];
    // Whole numbers of up to 15 digits, the most common values, are their integer text.
    if (std::fabs(value) < kFixedLimit) {
        const auto whole = static_cast<int64_t>(value);
        if (static_cast<double>(whole) == value) {
            out.append(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
            return;
        }
    }
    // "%.15g": rounded to 15 significant digits, fixed notation for exponents from -4 to 14,
    // trailing zeros dropped; then our separator and exponent form (2.5E20, 1E-5).
    char* const end =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, kSignificant).ptr;
    char* const e = std::find(buf, end, 'e');
    std::replace(buf, e, '.', f.decimalSeparator);
    out.append(buf, static_cast<size_t>(e - buf));
    if (e == end)
        return;
    out += 'E';
    if (e[1] == '-')
        out += '-';
    char* digits = e + 2; // after the exponent's sign, which is always there
    while (digits + 1 < end && *digits == '0')
        ++digits;
    out.append(digits, static_cast<size_t>(end - digits));
}

std::string formatNumber(double value, const Formats& f) {
    std::string text;
    appendNumber(text, value, f);
    return text;
}

bool parseNumber(std::string_view text, const Formats& f, double& value) {
    if (text.empty() || text.size() > 64)
        return false;
    if (parsePlainDecimal(text, f.decimalSeparator, value))
        return true;
    // from_chars reads '.' only: other separators are swapped on a copy.
    char buf[64];
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (f.decimalSeparator != '.') {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '.')
                return false;
            buf[i] = text[i] == f.decimalSeparator ? '.' : text[i];
        }
        begin = buf;
        end = buf + text.size();
    }
    double v = 0;
    if (*begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end)
        return false;
    value = v;
    return true;
}

bool parseInteger(std::string_view text, int32_t& value) {
    if (text.empty())
        return false;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (*begin == '+')
        ++begin;
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || ptr != end || begin == end)
        return false;
    value = v;
    return true;
}

} // namespace lw
