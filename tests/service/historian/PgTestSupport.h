#pragma once
// What the historian's tests against a PostgreSQL server share: the server, started once for
// the test binary, a database of each test's own, and readings to send.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "DateTime.h"
#include "HistorianRecords.h"
#include "PgCluster.h"

namespace lw::test {

inline PgCluster* cluster = nullptr;

class PgEnvironment : public ::testing::Environment {
public:
    void SetUp() override { cluster = new PgCluster; }
    void TearDown() override {
        delete cluster;
        cluster = nullptr;
    }
};

inline const FixedUtcOffset kUtc(0);
inline const double kBase = encodeDateTime({2026, 12, 9, 8, 0, 0, 0});

// Reading n of tank `tank`: one a second from kBase, its level n.
inline HistorianRecord reading(int n, uint32_t tank = 12) {
    TankRecord r;
    r.Status = 0;
    r.Level = n;
    r.Volume = 10 * n;
    return readingRecord(r, tank, false, kBase + n / 86400.0, kUtc);
}
inline std::vector<HistorianRecord> readings(int from, int to, uint32_t tank = 12) {
    std::vector<HistorianRecord> out;
    for (int n = from; n < to; ++n)
        out.push_back(reading(n, tank));
    return out;
}

// A database of the test's own, named after it as the server folds names.
inline std::string databaseName(const std::string& prefix) {
    std::string name =
        prefix + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    name.resize(std::min<size_t>(name.size(), 40));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

inline int queryInt(const std::string& sql, const std::string& db) {
    return std::stoi(cluster->psql(sql, db));
}

} // namespace lw::test
