/*
 * Builds LinkStatus.txt from the collector's link health, one row per unit. kFields ties each
 * column header to a field type and a LinkStatusRow member. linkStatusRows converts every
 * UnitHealth in poll-list order, and linkStatusText hands those rows and the columns to tableText
 * with the caller's formats.
 */
#include "LinkStatusFile.h"

#include <array>
#include <cmath>

#include "TableFile.h"

namespace lw {
namespace {

// The columns appear in the file in this order. Counters are Float because a row field is either
// int32_t or double.
constexpr std::array<RowField<LinkStatusRow>, 10> kFields{{
    {{"Unit", FieldType::Integer, 0}, &LinkStatusRow::Unit},
    {{"Tanks", FieldType::Text, 0}, &LinkStatusRow::Tanks},
    {{"State", FieldType::Text, 0}, &LinkStatusRow::State},
    {{"Polls", FieldType::Float, 0}, &LinkStatusRow::Polls},
    {{"Replies", FieldType::Float, 0}, &LinkStatusRow::Replies},
    {{"CRCErrors", FieldType::Float, 0}, &LinkStatusRow::CRCErrors},
    {{"Misses", FieldType::Float, 0}, &LinkStatusRow::Misses},
    {{"ConsecutiveMisses", FieldType::Integer, 0}, &LinkStatusRow::ConsecutiveMisses},
    {{"LastReply", FieldType::DateTime, 0}, &LinkStatusRow::LastReply},
    {{"ReplyMs", FieldType::Float, 0}, &LinkStatusRow::ReplyMs},
}};

} // namespace

std::span<const RowField<LinkStatusRow>> linkStatusFields() {
    return kFields;
}

LinkStatusRow linkStatusRow(const UnitHealth& u) {
    LinkStatusRow r;
    r.Unit = u.address;
    r.Tanks = tankIdsText(u, " ");
    r.State = std::string(unitStateText(u.state));
    r.Polls = static_cast<double>(u.polls);
    r.Replies = static_cast<double>(u.replies);
    r.CRCErrors = static_cast<double>(u.crcErrors);
    r.Misses = static_cast<double>(u.misses);
    r.ConsecutiveMisses = u.consecutiveMisses;
    r.LastReply = u.lastReply;
    // ReplyMs stays empty until a reply has been timed. The mean is rounded to one decimal: 12.345
    // becomes 123.45, rounds to 123, and gives 12.3.
    if (u.timedReplies > 0)
        r.ReplyMs = std::round(u.replyMsMean * 10) / 10;
    return r;
}

std::vector<LinkStatusRow> linkStatusRows(const LinkHealth& health) {
    std::vector<LinkStatusRow> rows;
    rows.reserve(health.units().size());
    for (const UnitHealth& u : health.units())
        rows.push_back(linkStatusRow(u));
    return rows;
}

std::string linkStatusText(const LinkHealth& health, const Formats& f) {
    return tableText(linkStatusRows(health), linkStatusFields(), f);
}

} // namespace lw
