#pragma once
// A PostgreSQL 15 server of the test's own: a cluster made with initdb in a temporary folder
// and run by pg_ctl on a loopback port (and a socket in the folder), as the user "nobody" when
// the test runs as root, since the server refuses to run as root. The superuser "lwtest" gets in
// by the socket without a password and over TCP with kPgPassword. psql, run by the test, judges
// what the server holds. Cheap to stop and start again; made once per test binary.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "Sockets.h"

namespace lw::test {

inline constexpr char kPgBin[] = "/usr/lib/postgresql/15/bin/";
inline constexpr char kPgUser[] = "lwtest";
inline constexpr char kPgPassword[] = "s3cret pass";

class PgCluster {
public:
    // `durable`: the server's own defaults; otherwise it skips flushing to the disk, which
    // tests need not wait for.
    explicit PgCluster(bool durable = false) : durable_(durable) {
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
        std::filesystem::create_directories(dir_ / "run");
        std::ofstream(dir_ / "run" / "pw") << kPgPassword << "\n";
        if (::geteuid() == 0)
            run({"/usr/bin/chown", "-R", "nobody", (dir_ / "run").string()});
        run(asServer({std::string(kPgBin) + "initdb", "-D", data(), "-U", kPgUser, "-A", "trust",
                      "--auth-host=scram-sha-256", "--pwfile=" + (dir_ / "run" / "pw").string(),
                      "-E", "UTF8", "--no-locale", "-N"}));
        start();
    }
    ~PgCluster() { stop(); }
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    void start() {
        if (running_)
            return;
        run(asServer({std::string(kPgBin) + "pg_ctl", "-D", data(), "-l",
                      (dir_ / "run" / "server.log").string(), "-w", "-o",
                      "-p " + std::to_string(port()) + " -k " + socketDir() +
                          " -c listen_addresses=127.0.0.1" +
                          (durable_ ? "" : " -c fsync=off -c synchronous_commit=off"),
                      "start"}));
        running_ = true;
    }
    // At once ("fast"): sessions are cut off.
    void stop() {
        if (!running_)
            return;
        run(asServer({std::string(kPgBin) + "pg_ctl", "-D", data(), "-m", "fast", "-w", "stop"}));
        running_ = false;
    }

    uint16_t port() const { return port_.number(); }
    std::string socketDir() const { return (dir_ / "run").string(); }
    // A connection string over TCP with the password in it.
    std::string conninfo(const std::string& db) const {
        return "host=127.0.0.1 port=" + std::to_string(port()) + " dbname=" + db +
               " user=" + kPgUser;
    }

    // psql's unaligned, tuples-only output of `sql` in `db`; throws when psql fails.
    std::string psql(const std::string& sql, const std::string& db = "postgres") const {
        const RunResult r = runToEnd({std::string(kPgBin) + "psql", "-X", "-At", "-v",
                                      "ON_ERROR_STOP=1", "-h", socketDir(), "-p",
                                      std::to_string(port()), "-U", kPgUser, "-d", db, "-c", sql},
                                     {}, ChildOutput::PipedWithErrors);
        if (r.exitCode != 0)
            throw std::runtime_error("psql: " + r.output);
        return r.output;
    }
    // A fresh, empty database.
    void createDatabase(const std::string& db) const {
        psql("DROP DATABASE IF EXISTS " + db + " WITH (FORCE)");
        psql("CREATE DATABASE " + db);
    }

private:
    std::string data() const { return (dir_ / "run" / "data").string(); }
    static std::vector<std::string> asServer(std::vector<std::string> args) {
        if (::geteuid() == 0)
            args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
        return args;
    }
    static void run(const std::vector<std::string>& args) {
        const RunResult r = runToEnd(args, {}, ChildOutput::PipedWithErrors);
        if (r.exitCode != 0)
            throw std::runtime_error(args.front() + " failed: " + r.output);
    }

    bool durable_;
    TempDir dir_{"pgcluster"};
    ReservedPort port_;
    bool running_ = false;
};

} // namespace lw::test
