#pragma once
// One connection to the historian's database (libpq): the connection parameters made from the
// settings, the schema brought up to date at connect, and batches sent in one transaction each.
// Blocking: for the historian's own thread.

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HistorianRecords.h"

struct pg_conn;

namespace lw {

class PgError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PgParams = std::vector<std::pair<std::string, std::string>>;

// The libpq keywords and values of a connection string or URI, with `password` where the
// string names none, "sslmode=verify-full" for a server of another machine where it names no
// sslmode, and time-outs so a server that stops answering never holds the historian for long.
// Throws PgError when the string cannot be read.
PgParams pgConnectParams(const std::string& conninfo, const std::string& password);

class PgSession {
public:
    PgSession();
    ~PgSession();

    // Connects, brings the schema up to date and records the site. Throws PgError.
    void open(const PgParams& params, const std::string& site);
    void close();
    bool isOpen() const { return conn_ != nullptr; }
    // "dbname on host:port as user".
    std::string describe() const;

    // The records in one transaction: copied into the session's staging tables, then merged
    // into the tables for `site`. Throws PgError; nothing of the batch is stored then.
    void send(const std::string& site, std::span<const HistorianRecord> records);

private:
    void exec(const std::string& sql);
    void execSite(const std::string& sql, const std::string& site);
    std::string queryValue(const std::string& sql);
    void copy(const HistorianTableInfo& table, const std::string& lines);
    void migrate();
    [[noreturn]] void fail(const std::string& what);

    pg_conn* conn_ = nullptr;
};

} // namespace lw
