#pragma once
// The historian's tables in the database, described once: their columns, keys and what a row
// sent twice does. The schema's migrations, the staging tables a batch is copied into and the
// statements that merge a batch into the tables are all built from these descriptions.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lw {

// The tables a record goes to; the number is its kind in the spool, so it never changes.
enum class HistorianTable : uint8_t { Readings = 1, Tanks = 2, UnitHealth = 3, AlarmEvents = 4 };

struct HistorianColumn {
    std::string name;
    std::string_view type; // SQL
};

struct HistorianTableInfo {
    HistorianTable table;
    std::string_view name;
    // The columns a record carries, in its line's order; every table also has "site" first.
    std::vector<HistorianColumn> columns;
    std::string_view key; // the primary key after "site"
    // A row already there: kept (rows of the past are never changed), or replaced by a newer
    // one (a tank's name, unit and last sighting).
    bool newestWins = false;
    std::string_view newestColumn; // what "newer" is measured by
    int since = 1;                 // the schema's version that made it
};

std::span<const HistorianTableInfo> historianTables();
const HistorianTableInfo& historianTable(HistorianTable table);
// Null for a kind that no table has (a spool record of a later version, say).
const HistorianTableInfo* findHistorianTable(uint8_t kind);

// "LevelBelow" -> "level_below": a history file's column as a database column.
std::string sqlColumnName(std::string_view name);

// The schema in steps; the database's "historian_schema" table holds the last step applied.
struct SchemaMigration {
    int version;
    std::string sql;
};
std::span<const SchemaMigration> schemaMigrations();
inline constexpr std::string_view kSchemaVersionTable = "historian_schema";
// Run after the migrations where the TimescaleDB extension is installed in the database.
inline constexpr std::string_view kHypertableSql =
    "SELECT create_hypertable('readings', 'time', if_not_exists => TRUE, migrate_data => TRUE)";

// A temporary table of the session, emptied by every commit, that a batch is copied into.
std::string stagingTableSql(const HistorianTableInfo& t);
std::string copySql(const HistorianTableInfo& t);
// Moves the staged rows into the table for the site given as $1; a row whose key is there
// already is stored once.
std::string mergeSql(const HistorianTableInfo& t);

} // namespace lw
