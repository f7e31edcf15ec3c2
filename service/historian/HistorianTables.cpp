/*
 * Describes the historian's four tables once and builds every piece of SQL from those
 * descriptions. This covers the CREATE TABLE statements inside the numbered schema migrations, the
 * per-session staging tables, the COPY statement a batch is streamed with, and the INSERT that
 * merges staged rows into the real table. COPY maps fields by position, so each description's
 * column list must match the order in which the record functions write a line. Every real table
 * also has a leading site column that staged rows lack; the merge fills it from parameter $1.
 */
#include "HistorianTables.h"

#include <cctype>
#include <stdexcept>

#include "Quantities.h"

namespace lw {
namespace {

// Every time column is a timestamptz that may not be NULL; the records write UTC text into it.
constexpr std::string_view kTimeType = "timestamptz NOT NULL";

// Between status and alarms comes one column per quantity, named by sqlColumnName. It is integer
// or double precision according to the quantity's field type, in the order readingRecord writes
// them.
std::vector<HistorianColumn> readingColumns() {
    std::vector<HistorianColumn> columns{
        {"tank", "bigint NOT NULL"}, {"time", kTimeType}, {"status", "integer"}};
    for (const QuantityInfo& q : kQuantities)
        columns.push_back({sqlColumnName(q.name),
                           fieldType(q) == FieldType::Integer ? "integer" : "double precision"});
    columns.push_back({"alarms", "smallint"}); // bit 0: alarm 1 ... bit 3: alarm 4
    return columns;
}

const std::vector<HistorianTableInfo>& tables() {
    // Built once on the first call, so the spans and references handed out stay valid for the
    // program's life. Only tanks sets newestWins, judged by last_seen. Only alarm_events sets
    // since to 2; the others keep version 1.
    static const std::vector<HistorianTableInfo> all{
        {HistorianTable::Readings, "readings", readingColumns(), "tank, time", false, {}},
        {HistorianTable::Tanks,
         "tanks",
         {{"tank", "bigint NOT NULL"},
          {"name", "text NOT NULL"},
          {"unit", "integer NOT NULL"},
          {"display_type", "integer NOT NULL"},
          {"last_seen", kTimeType}},
         "tank",
         true,
         "last_seen"},
        {HistorianTable::UnitHealth,
         "unit_health",
         {{"unit", "integer NOT NULL"},
          {"time", kTimeType},
          {"state", "text NOT NULL"},
          {"polls", "bigint NOT NULL"},
          {"replies", "bigint NOT NULL"},
          {"crc_errors", "bigint NOT NULL"},
          {"misses", "bigint NOT NULL"},
          {"consecutive_misses", "integer NOT NULL"},
          {"last_reply", "timestamptz"},
          {"reply_ms_mean", "double precision"},
          {"reply_ms_max", "double precision"}},
         "unit, time",
         false,
         {}},
        // Each row of the alarm journal; "" for a quantity or condition the row has none of.
        {HistorianTable::AlarmEvents,
         "alarm_events",
         {{"time", kTimeType},
          {"tank", "bigint NOT NULL"},
          {"tank_name", "text NOT NULL"},
          {"source", "text NOT NULL"},
          {"quantity", "text NOT NULL"},
          {"condition", "text NOT NULL"},
          {"transition", "text NOT NULL"},
          {"state", "text NOT NULL"},
          {"priority", "text NOT NULL"},
          {"value", "double precision"},
          {"limit_value", "double precision"},
          {"user_name", "text NOT NULL"},
          {"comment", "text NOT NULL"}},
         "tank, time, quantity, condition, transition",
         false,
         {},
         2},
    };
    return all;
}

// Joins the column names with ", ", each after `prefix`. The site column is not among them.
std::string columnList(const HistorianTableInfo& t, std::string_view prefix = {}) {
    std::string list;
    for (const HistorianColumn& c : t.columns) {
        if (!list.empty())
            list += ", ";
        list += prefix;
        list += c.name;
    }
    return list;
}

std::string createTableSql(const HistorianTableInfo& t) {
    // Site comes first and leads every primary key, so each site's rows are keyed apart: readings
    // get PRIMARY KEY (site, tank, time).
    std::string sql = "CREATE TABLE " + std::string(t.name) + " (\n  site text NOT NULL";
    for (const HistorianColumn& c : t.columns)
        sql += ",\n  " + c.name + " " + std::string(c.type);
    sql += ",\n  PRIMARY KEY (site, " + std::string(t.key) + ")\n);\n";
    return sql;
}

} // namespace

std::span<const HistorianTableInfo> historianTables() {
    return tables();
}

const HistorianTableInfo& historianTable(HistorianTable table) {
    // A described table is expected here. A missing one throws logic_error rather than returning
    // null as findHistorianTable does.
    const HistorianTableInfo* t = findHistorianTable(static_cast<uint8_t>(table));
    if (!t)
        throw std::logic_error("historian table without a description");
    return *t;
}

const HistorianTableInfo* findHistorianTable(uint8_t kind) {
    // Linear search over the four entries. A spool kind byte that matches none gives null.
    for (const HistorianTableInfo& t : tables())
        if (static_cast<uint8_t>(t.table) == kind)
            return &t;
    return nullptr;
}

std::string sqlColumnName(std::string_view name) {
    // An underscore goes before each capital except a leading one, and every character is lowered.
    // "Temp" becomes "temp", and each capital in a run gets its own underscore: "ABC" becomes
    // "a_b_c".
    std::string column;
    for (const char c : name) {
        if (std::isupper(static_cast<unsigned char>(c)) && !column.empty())
            column += '_';
        column += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return column;
}

std::span<const SchemaMigration> schemaMigrations() {
    // Step 1 creates sites and every table with since 1; step 2 creates the tables with since 2.
    // Each table is added at index since - 1, so its since must name one of the steps listed here.
    static const std::vector<SchemaMigration> steps = [] {
        std::vector<SchemaMigration> all{
            {1, "CREATE TABLE sites (\n  site text PRIMARY KEY,\n"
                "  first_connected timestamptz NOT NULL DEFAULT now(),\n"
                "  last_connected timestamptz NOT NULL DEFAULT now()\n);\n"},
            {2, ""}};
        for (const HistorianTableInfo& t : tables())
            all[static_cast<size_t>(t.since - 1)].sql += createTableSql(t);
        // A dashboard asks for a tank's rows over a time range, and for every tank at a time.
        all[0].sql += "CREATE INDEX readings_time ON readings (time);\n";
        // This index goes in step 2, the step that creates alarm_events.
        all[1].sql += "CREATE INDEX alarm_events_time ON alarm_events (time);\n";
        return all;
    }();
    return steps;
}

std::string stagingTableSql(const HistorianTableInfo& t) {
    // A temporary table lives only as long as the session. IF NOT EXISTS lets the statement run
    // again within one session.
    std::string sql = "CREATE TEMP TABLE IF NOT EXISTS stage_" + std::string(t.name) + " (";
    bool first = true;
    for (const HistorianColumn& c : t.columns) {
        sql += first ? "" : ", ";
        first = false;
        // Without NOT NULL: the table's own constraints judge the row.
        const std::string_view type = c.type.substr(0, c.type.find(" NOT NULL"));
        sql += c.name + " " + std::string(type);
    }
    return sql + ") ON COMMIT DELETE ROWS";
}

std::string copySql(const HistorianTableInfo& t) {
    // Columns are named explicitly in record order. COPY's default text format reads tab
    // separators and "\N" as NULL.
    return "COPY stage_" + std::string(t.name) + " (" + columnList(t) + ") FROM STDIN";
}

std::string mergeSql(const HistorianTableInfo& t) {
    const std::string name(t.name);
    std::string sql =
        "INSERT INTO " + name + " AS t (site, " + columnList(t) + ") SELECT $1, " + columnList(t);
    if (!t.newestWins)
        return sql + " FROM stage_" + name + " ON CONFLICT DO NOTHING";
    // One row per key, the newest; one already stored stays when it is newer still.
    const std::string newest(t.newestColumn);
    // DISTINCT ON keeps the first row per key in this order, which is the one with the greatest
    // newest column. Without it, two rows with one key in a batch would make ON CONFLICT DO UPDATE
    // touch a row twice, which PostgreSQL refuses.
    sql += " FROM (SELECT DISTINCT ON (" + std::string(t.key) + ") * FROM stage_" + name +
           " ORDER BY " + std::string(t.key) + ", " + newest + " DESC) s";
    sql += " ON CONFLICT (site, " + std::string(t.key) + ") DO UPDATE SET ";
    bool first = true;
    for (const HistorianColumn& c : t.columns) {
        sql += first ? "" : ", ";
        first = false;
        sql += c.name + " = EXCLUDED." + c.name;
    }
    // The WHERE keeps a stored row that is later. A stored last_seen of 12:00 stays against a
    // staged 11:00, while a staged 12:00 replaces it, since ties replace.
    return sql + " WHERE t." + newest + " <= EXCLUDED." + newest;
}

} // namespace lw
