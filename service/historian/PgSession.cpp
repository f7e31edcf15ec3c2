/*
 * Wraps one libpq connection to the historian's database. pgConnectParams turns the configured
 * connection string into keyword/value pairs. open connects with them, sets a statement timeout,
 * migrates the schema under an advisory lock, records the site and creates the session's staging
 * tables, closing the connection if any step fails. send groups a batch's lines by table and, in
 * one transaction, streams each group with COPY into its staging table and merges it into the real
 * table. Every failure goes through fail, which rolls back or drops the connection before throwing
 * PgError.
 */
#include "PgSession.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>

#include "PgHosts.h"

namespace lw {
namespace {

// Held across the schema's migration, so collectors of several sites that connect at once
// migrate one after the other.
constexpr char kMigrationLock[] = "SELECT pg_advisory_xact_lock(7260215524)";
// Copy data goes to libpq in pieces of at most 256 KiB, so each length fits PQputCopyData's int
// parameter.
constexpr size_t kCopyChunk = 256 * 1024;

// libpq messages end in a line break, which is stripped so they join other text on one line.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Lets a unique_ptr free a result with PQclear at scope end, on every path, including a throw from
// fail.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

} // namespace

PgParams pgConnectParams(const std::string& conninfo, const std::string& password) {
    char* error = nullptr;
    // Accepts both key=value strings and URIs. What the string sets always wins over the defaults
    // added below.
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        const std::string text = error ? trimmed(error) : "out of memory";
        PQfreemem(error);
        throw PgError(text);
    }
    std::map<std::string, std::string> given;
    // The options array ends at an entry with a null keyword; an option with a null value was not
    // given.
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            given[o->keyword] = o->val;
    PQconninfoFree(options);

    // The given pairs come first, in the map's sorted keyword order, and the additions follow.
    PgParams params(given.begin(), given.end());
    const auto add = [&](const char* keyword, const std::string& value) {
        // A keyword already given, or a default with an empty value such as no password, adds
        // nothing.
        if (!given.contains(keyword) && !value.empty())
            params.emplace_back(keyword, value);
    };
    add("password", password);
    // Falls back to hostaddr when host is absent, and to the PGHOST environment variable only when
    // neither is given. An empty result stands for the local socket.
    std::string host = given.contains("host") ? given["host"] : given["hostaddr"];
    if (host.empty() && !given.contains("hostaddr"))
        if (const char* env = std::getenv("PGHOST"))
            host = env;
    // verify-full is added only for a host that is not local, and only when the string names no
    // sslmode.
    if (!isLocalPgHost(host))
        add("sslmode", "verify-full");
    // Allows 10 s to connect, and 30000 ms of unacknowledged TCP data before the link is dropped.
    add("connect_timeout", "10");
    add("tcp_user_timeout", "30000");
    // Applies only when the string sets no application_name.
    add("fallback_application_name", "OstrelService");
    return params;
}

PgSession::PgSession() = default;

PgSession::~PgSession() {
    close();
}

void PgSession::close() {
    if (conn_)
        PQfinish(conn_);
    // conn_ returns to null after PQfinish, so close can be called again.
    conn_ = nullptr;
}

void PgSession::fail(const std::string& what) {
    std::string text = what;
    if (conn_) {
        const std::string message = trimmed(PQerrorMessage(conn_));
        // With an empty `what`, the libpq message alone becomes the error text; otherwise the text
        // is "what: message".
        if (!message.empty())
            text += (text.empty() ? "" : ": ") + message;
        // A session whose link broke is no use; one that only refused a statement still is,
        // after the transaction is rolled back.
        if (PQstatus(conn_) != CONNECTION_OK)
            close();
        else
            Result(PQexec(conn_, "ROLLBACK"));
    }
    throw PgError(text);
}

void PgSession::open(const PgParams& params, const std::string& site) {
    // Any earlier connection is closed first, so open can reconnect on the same object.
    close();
    // The pointers lead into params' strings. Both arrays end with a null pointer, which marks
    // their end for libpq.
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [k, v] : params) {
        keywords.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // With expand_dbname set to 0, a dbname value is taken literally rather than parsed as a
    // connection string.
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 0);
    if (!conn_)
        throw PgError("out of memory");
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = trimmed(PQerrorMessage(conn_));
        close();
        throw PgError(message);
    }
    // The server's notices ("already exists, skipping") are no news for the log.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // A failing step leaves no half-open session: the connection is closed and the PgError passed
    // on.
    try {
        exec("SET statement_timeout = '120s'");
        migrate();
        // Must follow migrate, which creates the sites table on a new database.
        execSite("INSERT INTO sites (site) VALUES ($1) ON CONFLICT (site) DO UPDATE SET "
                 "last_connected = now()",
                 site);
        // Staging tables are temporary and belong to one connection, so each open creates them
        // again.
        for (const HistorianTableInfo& t : historianTables())
            exec(stagingTableSql(t));
    } catch (const PgError&) {
        close();
        throw;
    }
}

std::string PgSession::describe() const {
    if (!conn_)
        return {};
    return std::string(PQdb(conn_)) + " on " + PQhost(conn_) + ":" + PQport(conn_) + " as " +
           PQuser(conn_);
}

void PgSession::exec(const std::string& sql) {
    const Result r(PQexec(conn_, sql.c_str()));
    const ExecStatusType status = PQresultStatus(r.get());
    // SET and DDL return COMMAND_OK, and a SELECT returns TUPLES_OK; any other status fails.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail({});
}

void PgSession::execSite(const std::string& sql, const std::string& site) {
    const char* values[] = {site.c_str()};
    const Result r(PQexecParams(conn_, sql.c_str(), 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
        fail({});
}

std::string PgSession::queryValue(const std::string& sql) {
    const Result r(PQexec(conn_, sql.c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        fail({});
    // Returns the first column of the first row, or "" when there are no rows; PQgetvalue also
    // returns "" for a NULL.
    return PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : std::string();
}

void PgSession::migrate() {
    // The whole migration runs in one transaction. The advisory lock is released at its commit or
    // rollback, and a failing step leaves the recorded version unchanged.
    exec("BEGIN");
    exec(kMigrationLock);
    exec("CREATE TABLE IF NOT EXISTS " + std::string(kSchemaVersionTable) +
         " (version integer NOT NULL)");
    // coalesce gives 0 on an empty table, so every step runs on a new database. A stored 1 runs
    // only step 2.
    const int version = std::atoi(
        queryValue("SELECT coalesce(max(version), 0) FROM " + std::string(kSchemaVersionTable))
            .c_str());
    // A newer collector elsewhere may have taken the schema further: its steps only add.
    for (const SchemaMigration& m : schemaMigrations()) {
        if (m.version <= version)
            continue;
        exec(m.sql);
        // Each applied step records its version in the same transaction.
        exec("INSERT INTO " + std::string(kSchemaVersionTable) + " VALUES (" +
             std::to_string(m.version) + ")");
    }
    // This runs on every connect; if_not_exists lets it run again without error.
    if (!queryValue("SELECT 1 FROM pg_extension WHERE extname = 'timescaledb'").empty())
        exec(std::string(kHypertableSql));
    exec("COMMIT");
}

// Follows COPY's protocol order: the COPY_IN result, then the data, the end of data, and every
// result drained until null.
void PgSession::copy(const HistorianTableInfo& table, const std::string& lines) {
    {
        // The braces free the COPY_IN result before the data is sent.
        const Result r(PQexec(conn_, copySql(table).c_str()));
        if (PQresultStatus(r.get()) != PGRES_COPY_IN)
            fail({});
    }
    for (size_t at = 0; at < lines.size(); at += kCopyChunk) {
        // The last piece is the remainder: 600 KiB goes as 256, 256 and 88 KiB.
        const size_t n = std::min(kCopyChunk, lines.size() - at);
        if (PQputCopyData(conn_, lines.data() + at, static_cast<int>(n)) != 1)
            fail({});
    }
    if (PQputCopyEnd(conn_, nullptr) != 1)
        fail({});
    bool ok = true;
    // Keeps reading results after a failed one, so none is left on the connection.
    while (PGresult* r = PQgetResult(conn_)) {
        ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (!ok)
        fail({});
}

void PgSession::send(const std::string& site, std::span<const HistorianRecord> records) {
    if (!conn_)
        throw PgError("not connected");
    // Groups records by table, keeping their order within each table. The map sends the tables in
    // enum order: readings, tanks, unit_health, alarm_events.
    std::map<HistorianTable, std::string> lines;
    for (const HistorianRecord& r : records) {
        std::string& text = lines[r.table];
        text += r.line;
        text += '\n';
    }
    // A failure in any table rolls back the whole batch through fail.
    exec("BEGIN");
    for (const auto& [table, text] : lines) {
        const HistorianTableInfo& info = historianTable(table);
        copy(info, text);
        // The merge runs right after each copy in the same transaction, while the staged rows are
        // still there. The commit then empties the staging tables.
        execSite(mergeSql(info), site);
    }
    exec("COMMIT");
}

} // namespace lw
