// Reading a file that another program wrote: what stands in its place instead is refused with
// words that say what is wrong, without waiting on it and without a buffer sized from a length
// nobody checked.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "AsNobody.h"
#include "Files.h"
#include "ReadFile.h"

using namespace lw;
namespace fs = std::filesystem;

namespace {

constexpr size_t kLimit = 1000;

// What reading `file` threw, or nothing.
std::optional<std::string> refusal(const std::function<std::string()>& read) {
    try {
        read();
    } catch (const FileReadError& e) {
        return e.what();
    }
    return std::nullopt;
}

} // namespace

TEST(ReadFile, WhatStandsInTheFilesPlaceIsNamed) {
    const lw::test::TempDir dir("readfile");
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        {"vanished", [](const fs::path&) {}, "is missing"},
        {"no permission",
         [](const fs::path& p) {
             lw::test::writeFile(p, "ID\r\n");
             fs::permissions(p, fs::perms::none);
         },
         "cannot be read: permission denied"},
        {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "is not a regular file"},
        {"too large",
         [](const fs::path& p) { lw::test::writeFile(p, std::string(kLimit + 1, 'x')); },
         "is too large: more than 1000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        c.make(file);
        const lw::test::AsNobody nobody;
        EXPECT_EQ(refusal([&] { return readRegularFile(file, kLimit); }), c.reason);
        if (c.reason.starts_with("is too large"))
            EXPECT_EQ(readFileStart(file, kLimit), std::string(kLimit, 'x')) << "the start is read";
        else
            EXPECT_EQ(refusal([&] { return readFileStart(file, kLimit); }), c.reason);
    }

    // A file of its limit or less is read whole.
    lw::test::writeFile(dir / "fits", std::string(kLimit, 'y'));
    EXPECT_EQ(readRegularFile(dir / "fits", kLimit), std::string(kLimit, 'y'));
    lw::test::writeFile(dir / "empty", "");
    EXPECT_EQ(readRegularFile(dir / "empty", kLimit), "");
}

TEST(ReadFile, AHugeFileIsRefusedWithoutMakingRoomForIt) {
    const lw::test::TempDir dir("readfile");
    const fs::path file = dir / "huge";
    lw::test::writeFile(file, "");
    std::error_code error;
    fs::resize_file(file, uintmax_t{1} << 40, error); // 1 TiB, of holes
    if (error)
        GTEST_SKIP() << "no sparse file of 1 TiB here: " << error.message();
    EXPECT_EQ(refusal([&] { return readRegularFile(file, size_t{256} << 20); }),
              "is too large: more than 268435456 bytes");
    EXPECT_EQ(readFileStart(file, 1024), std::string(1024, '\0'));
}
