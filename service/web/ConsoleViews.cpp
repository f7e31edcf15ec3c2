/*
 * Turns the collector's rows into the console's JSON texts. addFields walks a row's field table
 * and writes each value under its column name; ordered_json keeps insertion order, so the keys
 * follow the table. tankJson and unitJson feed it the tank and link-status tables, and tankJson
 * then adds code texts, the unit and the flags. Each date-time is written with the offset the
 * UtcOffset gives at its own instant.
 */
#include "ConsoleViews.h"

#include <nlohmann/json.hpp>

#include "CodeTables.h"
#include "DateTime.h"
#include "LinkStatusFile.h"

namespace lw {
namespace {

using Json = nlohmann::ordered_json;

template <class Row>
void addFields(Json& j, const Row& row, std::span<const RowField<Row>> fields,
               const UtcOffset& offset) {
    for (const RowField<Row>& f : fields) {
        const FieldValue v = getRowField(row, f.member);
        // A DateTime field that is not a valid date-time is left out rather than written as a
        // number; other doubles are written as they are. A value of any alternative not listed
        // here adds nothing.
        if (const auto* d = std::get_if<double>(&v)) {
            if (f.info.type != FieldType::DateTime)
                j[f.info.name] = *d;
            else if (isValidDateTime(*d))
                j[f.info.name] = isoDateTime(*d, offset.minutesAt(*d));
        } else if (const auto* i = std::get_if<int32_t>(&v)) {
            j[f.info.name] = *i;
        } else if (const auto* b = std::get_if<bool>(&v)) {
            j[f.info.name] = *b;
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            j[f.info.name] = *s;
        }
    }
}

void addText(Json& j, const char* name, std::string_view text) {
    if (!text.empty())
        j[name] = text;
}

std::string dump(const Json& j) {
    // Names come from a file that a person edited: a byte that is no UTF-8 is replaced.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string tankJson(const TankView& view, const UtcOffset& offset) {
    // A copy, so the name and display type from the view never change the row it points to.
    TankRecord row = *view.row;
    // An empty list name becomes an unset TankName instead of an empty text.
    row.TankName = view.name.empty() ? std::nullopt : std::optional(view.name);
    if (view.dispType)
        row.DispType = view.dispType;
    Json j = Json::object();
    addFields<TankRecord>(j, row, tankRowFields(), offset);
    if (row.Status)
        addText(j, "StatusText", statusText(row.Status));
    addText(j, "ComTypeText", comTypeText(row.ComType));
    if (row.DispType)
        addText(j, "DispTypeText", dispTypeText(row.DispType));
    if (view.unit)
        j["Unit"] = *view.unit;
    j["Lost"] = view.lost;
    j["Stale"] = view.stale;
    return dump(j);
}

std::string unitJson(const UnitHealth& unit, const UtcOffset& offset) {
    Json j = Json::object();
    addFields<LinkStatusRow>(j, linkStatusRow(unit), linkStatusFields(), offset);
    return dump(j);
}

std::string historianJson(const std::optional<HistorianStatus>& status, const UtcOffset& offset) {
    Json j = Json::object();
    // No status means the historian is not running: the object then holds only State, as "Off".
    j["State"] = !status ? "Off" : status->connected ? "Connected" : "Disconnected";
    if (status) {
        j["Backlog"] = status->backlog;
        if (status->lastCommit)
            j["LastCommit"] =
                isoDateTime(*status->lastCommit, offset.minutesAt(*status->lastCommit));
    }
    return dump(j);
}

} // namespace lw
