#include "ReportData.h"

#include <vector>

#include "DateTime.h"

namespace lw {
namespace {

std::string titled(std::string_view tankText, double date, std::string pattern, const Formats& f) {
    Formats g = f;
    g.shortDateFormat = std::move(pattern);
    return std::string(tankText) + '-' + formatDate(date, g);
}

} // namespace

std::string histReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM dd yyyy", f);
}

std::string monthReportTitle(std::string_view tankText, double date, const Formats& f) {
    return titled(tankText, date, "MMM yyyy", f);
}

} // namespace lw
