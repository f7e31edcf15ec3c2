/*
 * Checks that the folder helpers follow environment variables and the install location, that local
 * date-times round-trip through the day-number form, that time formats follow English and German
 * locale rules, and that temporary file names are matched strictly.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "AtomicFile.h"
#include "DateTime.h"
#include "LocaleFormats.h"
#include "Paths.h"
#include "SystemClock.h"

using namespace lw;

TEST(Paths, EnvironmentChoosesFolders) {
    // The variables stay set for the whole process, so the test unsets both before it ends; the
    // home's trailing slash is dropped in every derived path.
    qputenv("OSTREL_HOME", "/tmp/lw-home/");
    qputenv("OSTREL_SETTINGS_DIR", "/tmp/lw-settings");
    EXPECT_EQ(programFolder(), "/tmp/lw-home");
    EXPECT_EQ(programFile("LiveData.txt"), "/tmp/lw-home/LiveData.txt");
    EXPECT_EQ(machineSettingsFile(), "/tmp/lw-settings/machine.ini");
    EXPECT_EQ(userSettingsFile(), "/tmp/lw-settings/user.ini");
    // With only the settings variable removed, the machine file falls back to the system folder
    // while the home still applies.
    qunsetenv("OSTREL_SETTINGS_DIR");
    EXPECT_EQ(machineSettingsFile(), "/etc/ostrel/levelwatch.ini");
    qunsetenv("OSTREL_HOME");
}

TEST(Paths, InstalledProgramsShareTheCollectorsFolder) {
    // Only the system binary folders map to the shared data folder; any other folder is kept as
    // given, trailing slash removed.
    EXPECT_EQ(programFolderBeside("/usr/bin"), "/var/lib/ostrel");
    EXPECT_EQ(programFolderBeside("/usr/local/bin/"), "/var/lib/ostrel");
    EXPECT_EQ(programFolderBeside("/opt/levelwatch/"), "/opt/levelwatch");
    EXPECT_EQ(programFolderBeside("/usr/bin/levelwatch"), "/usr/bin/levelwatch");
}

TEST(Clock, ConvertsLocalDateTimes) {
    const QDateTime t(QDate(2026, 12, 9), QTime(14, 5, 9, 250));
    const double d = toDateTime(t);
    EXPECT_EQ(decodeDateTime(d), (CivilTime{2026, 12, 9, 14, 5, 9, 250}));
    EXPECT_EQ(fromDateTime(d), t);
    // One second is 1/86400 of a day, the tolerance between the two clock readings.
    EXPECT_NEAR(SystemClock().now(), toDateTime(QDateTime::currentDateTime()), 1.0 / 86400);
}

TEST(LocaleFormats, EnglishAndGerman) {
    const Formats us = formatsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.decimalSeparator, '.');
    EXPECT_EQ(us.shortDateFormat, "M/d/yyyy");
    EXPECT_EQ(us.shortMonthNames[11], "Dec");
    const double t = encodeDateTime({2026, 12, 9, 14, 5, 9, 0});
    EXPECT_EQ(formatTime(t, us), "2:05:09 PM");

    const Formats de = formatsFromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.decimalSeparator, ',');
    EXPECT_EQ(formatTime(t, de), "14:05:09");
}

// Start-up removes what these names match, so nothing but the temporary pattern may match.
TEST(AtomicFile, TemporaryNamesAreRecognisedAndNothingElse) {
    // A temporary name is the target's name hidden behind a leading dot, then ".tmp" and three
    // dash-separated numbers.
    EXPECT_EQ(atomicTempName("/x/LastData-12.bin", 4711, 3, 0),
              std::filesystem::path("/x/.LastData-12.bin.tmp4711-3-0"));
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {".LastData-12.bin.tmp4711-3-0", "LastData-12.bin"},
        {".LastData.txt.tmp1-0-99", "LastData.txt"},
        {".a.tmp.b.tmp1-2-3", "a.tmp.b"},
        {"LastData.txt", std::nullopt},
        {"LastData.txt.tmp1-2-3", std::nullopt}, // not hidden
        {".LastData.txt.tmp1-2", std::nullopt},
        {".LastData.txt.tmp1-2-3-4", std::nullopt},
        {".LastData.txt.tmp1-x-3", std::nullopt},
        {".LastData.txt.tmp-2-3", std::nullopt},
        {".tmp1-2-3", std::nullopt},
        {".LastData.txt.swp", std::nullopt},
    };
    for (const auto& [name, target] : cases)
        EXPECT_EQ(atomicTempTarget(name), target) << name;
}
