/*
 * Reads and writes tab-separated text tables. decodeText turns a file's bytes into UTF-8: with or
 * without a UTF-8 byte-order mark, or UTF-16 in either byte order. TableTextReader then splits the
 * text into lines and tab-separated parts and maps the header's names to the caller's columns.
 * ValueParser turns each part into a typed value by its column's type, trying the reader's own
 * Formats first and then other long time forms, so files written under another locale still load.
 * The appendValueText overloads do the reverse for one value, and whole files are written by
 * atomic replacement.
 */
#include "TableFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Ascii.h"
#include "AtomicFile.h"

namespace lw {
namespace {

void appendUtf8(std::string& out, char32_t c) {
    // One byte below 0x80, two below 0x800, three below 0x10000, else four. Example: U+00E9 gives
    // 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // A trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate followed by a low one forms one code point. Example: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra i += 2 plus the loop's own step pass
        // over both units.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate
        appendUtf8(out, c);
    }
    return out;
}

// The text in our encoding (UTF-8): without a byte-order mark, UTF-16 converted.
std::string decodeText(std::string bytes) {
    // A UTF-8 mark is stripped, FF FE means little-endian UTF-16 and FE FF big-endian. Any other
    // start is taken as UTF-8 as it stands.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return bytes.substr(3);
    if (bytes.starts_with("\xFF\xFE"))
        return utf16ToUtf8(std::string_view(bytes).substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return utf16ToUtf8(std::string_view(bytes).substr(2), true);
    return bytes;
}

// "f", "Fa", "FALSE" read as false; "t", "TRUE" as true; anything else is no Boolean.
std::optional<bool> parseBoolean(std::string_view text) {
    for (const bool value : {false, true}) {
        const std::string_view word = value ? "true" : "false";
        // Case-insensitive prefixes of the words: "F" and "fal" give false, "tr" gives true, and
        // "yes" matches neither.
        if (text.size() <= word.size() && equalsIgnoreCase(text, word.substr(0, text.size())))
            return value;
    }
    return std::nullopt;
}

[[noreturn]] void conversionError(std::string_view text, std::string_view what) {
    throw TableFileError(0, "'" + std::string(text) + "' is not a valid " + std::string(what));
}

// The long time forms a file from a program in another locale may hold: 24-hour and 12-hour
// with AM/PM, each with the reader's time separator and ':', and the reader's AM/PM texts and
// the English ones.
std::vector<Formats> otherLongTimeForms(const Formats& f) {
    std::vector<Formats> forms;
    auto add = [&](std::string pattern, char separator, std::string am, std::string pm) {
        Formats g = f;
        g.longTimeFormat = std::move(pattern);
        g.timeSeparator = separator;
        g.amText = std::move(am);
        g.pmText = std::move(pm);
        forms.push_back(std::move(g));
    };
    // A reader whose separator is already ':' stops after one pass, so no form is added twice.
    // Example: separator '.' and AM/PM texts other than "AM"/"PM" give three forms per separator,
    // six in all.
    for (const char separator : {f.timeSeparator, ':'}) {
        add("H:mm:ss", separator, f.amText, f.pmText);
        add("h:mm:ss AP", separator, f.amText, f.pmText);
        if (f.amText != "AM" || f.pmText != "PM")
            add("h:mm:ss AP", separator, "AM", "PM");
        if (f.timeSeparator == ':')
            break;
    }
    return forms;
}

// A DateTime at exactly midnight is written as a date alone.
bool isMidnight(double dateTime) {
    const CivilTime t = decodeDateTime(dateTime);
    return t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0;
}

// The first control character from `p` below 0x0E (a tab, a line end, or a byte that is text to
// us), or `end`. The bytes between are most of a file, so they are passed over eight at a time:
// the lowest top bit set in `below` is that of the first byte below 0x0E (a borrow may set the
// bits of later bytes, never of earlier ones).
const char* nextControl(const char* p, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kEach = 0x0101010101010101;
        for (; end - p >= 8; p += 8) {
            uint64_t bytes;
            std::memcpy(&bytes, p, sizeof bytes);
            // Subtracting 0x0E from each byte borrows into its top bit only for bytes below 0x0E,
            // and ~bytes drops bytes that already had the top bit set. Example: a tab (0x09) gives
            // 0xFB and is flagged, 'A' (0x41) gives 0x33, and 0x90 gives 0x82 but is masked out.
            // On little-endian machines the first byte in memory is the lowest, so the trailing
            // zero count divided by 8 is its offset.
            const uint64_t below = (bytes - kEach * 0x0E) & ~bytes & kEach * 0x80;
            if (below)
                return p + static_cast<unsigned>(std::countr_zero(below)) / 8;
        }
    }
    // The last bytes, or all of them on other byte orders, are checked one at a time.
    while (p != end && static_cast<unsigned char>(*p) >= 0x0E)
        ++p;
    return p;
}

} // namespace

// The first `width` characters of a UTF-8 text (continuation bytes do not count).
std::string_view cutToWidth(std::string_view text, int width) {
    // Width 0 or below means no limit. A text with no more bytes than width cannot hold more
    // characters than width.
    if (width <= 0 || text.size() <= static_cast<size_t>(width))
        return text;
    int chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Returns at the start of character number width+1. Example: width 2 on "héllo" counts 'h'
        // and 'é' (its 0xA9 is a continuation), then stops at 'l' and keeps the first 3 bytes,
        // "hé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == width)
            return text.substr(0, i);
    }
    return text;
}

void appendValueText(std::string& out, const FieldValue& value, const FieldInfo& column,
                     const Formats& f) {
    std::visit(
        [&](const auto& v) {
            // An empty value (monostate) writes nothing; every other alternative goes to its typed
            // overload.
            if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                appendValueText(out, v, column, f);
        },
        value);
}

void appendValueText(std::string& out, const std::string& value, const FieldInfo&, const Formats&) {
    const size_t from = out.size();
    out += value;
    // Only the appended part is changed: a tab or line end inside a value would otherwise split a
    // field or a row.
    std::replace_if(
        out.begin() + static_cast<ptrdiff_t>(from), out.end(),
        [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
}

void appendValueText(std::string& out, int32_t value, const FieldInfo&, const Formats&) {
    // 16 bytes hold any int32, sign included.
    char buf[16];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void appendValueText(std::string& out, bool value, const FieldInfo&, const Formats&) {
    // parseBoolean reads these words back.
    out += value ? "True" : "False";
}

void appendValueText(std::string& out, double value, const FieldInfo& column, const Formats& f) {
    // Float columns are always written. DateTime and Time columns skip a value that no date or
    // time can show.
    if (column.type != FieldType::Float && !isValidDateTime(value))
        return; // no date a text can show: written as empty rather than as garbage
    switch (column.type) {
    case FieldType::DateTime:
        if (isMidnight(value))
            appendDate(out, value, f);
        else
            appendDateTime(out, value, f);
        break;
    case FieldType::Time:
        appendTime(out, value, f);
        break;
    default:
        appendNumber(out, value, f);
        break;
    }
}

// forms_ starts with the reader's own Formats, which the float parser uses alone. fixed_ is tried
// first for DateTime when FixedDateTimeForm gives one.
ValueParser::ValueParser(const Formats& f) : fixed_(FixedDateTimeForm::of(f)) {
    forms_.push_back(f);
    for (Formats& g : otherLongTimeForms(f))
        forms_.push_back(std::move(g));
}

template <class Parse>
std::optional<double> ValueParser::inAnyForm(std::string_view text, Parse parse) const {
    // The first form that parses wins, so the reader's own Formats take precedence.
    for (const Formats& g : forms_)
        if (const auto v = parse(text, g))
            return v;
    return std::nullopt;
}

void ValueParser::convert(std::string_view text, const FieldInfo& column,
                          std::optional<std::string>& value) const {
    // Text is never rejected, only cut to the column's width.
    value = std::string(cutToWidth(text, column.width));
}

void ValueParser::convert(std::string_view text, const FieldInfo&,
                          std::optional<int32_t>& value) const {
    int32_t v;
    if (!parseInteger(text, v))
        conversionError(text, "integer value");
    value = v;
}

void ValueParser::convert(std::string_view text, const FieldInfo& column,
                          std::optional<double>& value) const {
    double v;
    switch (column.type) {
    case FieldType::DateTime:
        if (fixed_ && fixed_->parse(text, v)) {
            value = v;
            return;
        }
        value = inAnyForm(text, parseDateTime);
        if (!value)
            conversionError(text, "date and time");
        return;
    case FieldType::Time:
        value = inAnyForm(text, parseTime);
        if (!value)
            conversionError(text, "time");
        return;
    default:
        // Numbers use the reader's own Formats only: the other forms differ only in their time
        // settings.
        if (!parseNumber(text, forms_.front(), v))
            conversionError(text, "floating point value");
        value = v;
        return;
    }
}

void ValueParser::convert(std::string_view text, const FieldInfo&,
                          std::optional<bool>& value) const {
    value = parseBoolean(text);
    if (!value)
        conversionError(text, "boolean value");
}

TableTextReader::TableTextReader(std::string bytes, std::vector<std::string_view> columns)
    : text_(decodeText(std::move(bytes))) {
    // The first line is the header. An empty text leaves hasHeader_ false and no columns mapped.
    hasHeader_ = splitLine();
    if (!hasHeader_)
        return;
    bool known = false;
    for (const std::string_view name : parts_) {
        // Each header part maps, case-insensitively, to the index of the first matching caller
        // column, or -1 when none matches. columnAt_[i] then says where the i-th part of each row
        // goes.
        int index = -1;
        for (size_t c = 0; c < columns.size() && index < 0; ++c)
            if (equalsIgnoreCase(columns[c], name))
                index = static_cast<int>(c);
        columnAt_.push_back(index);
        known |= index >= 0;
    }
    // Rows under such a header would load with no values at all, and the next save would
    // replace whatever the file held with empty rows.
    if (!known)
        throw TableFileError(line_, std::string(kNoKnownColumn));
}

bool TableTextReader::splitLine() {
    const char* const data = text_.data();
    const char* const end = data + text_.size();
    const char* p = data + pos_;
    if (p >= end)
        return false;
    parts_.clear();
    // Control bytes other than tab, CR and LF are passed over as text. Example: "a\tb\r\nc" gives
    // the parts "a" and "b" and leaves pos_ at 'c'. The views point into text_.
    for (const char* start = p;; ++p) {
        p = nextControl(p, end);
        if (p == end || *p == '\r' || *p == '\n') {
            parts_.emplace_back(start, static_cast<size_t>(p - start));
            break;
        }
        if (*p == '\t') {
            parts_.emplace_back(start, static_cast<size_t>(p - start));
            start = p + 1;
        }
    }
    ++line_;
    // A line ends at CR, LF or CR LF. Text ending in a line end gives no empty last line, because
    // the next call finds p at end.
    if (p != end && *p++ == '\r' && p != end && *p == '\n')
        ++p;
    pos_ = static_cast<size_t>(p - data);
    return true;
}

size_t TableTextReader::lineCount() const {
    // Counts '\n' bytes only.
    size_t lines = 0;
    for (const char* p = text_.data();
         (p = static_cast<const char*>(std::memchr(p, '\n', text_.data() + text_.size() - p))); ++p)
        ++lines;
    return lines;
}

std::string readWholeFile(const std::filesystem::path& file) {
    return readRegularFile(file, kTableFileSizeLimit);
}

void writeWholeFile(const std::filesystem::path& file, std::string_view bytes,
                    Durability durability) {
    // A failed replacement becomes a filesystem_error that carries the path and the error code.
    if (const std::error_code error = replaceFileAtomically(file, bytes, durability))
        throw std::filesystem::filesystem_error("Cannot write file", file, error);
}

} // namespace lw
