#include "AppendFile.h"
#include "AtomicFile.h"
#include "ReadFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lw {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The descriptor closed on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

enum class Beyond { Refuse, Ignore };

// The bytes of the regular file `file`, at most `limit`; a file that holds more is refused or
// read only that far, as `beyond` says.
std::string readUpTo(const std::filesystem::path& file, size_t limit, Beyond beyond) {
    // Not blocking: a pipe in the file's place would otherwise wait for a writer here.
    const OpenFile f(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (f.fd() < 0)
        throw FileReadError(file, lastError());
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0)
        throw FileReadError(file, lastError());
    if (S_ISDIR(st.st_mode))
        throw FileReadError(file, std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(st.st_mode))
        throw FileReadError::notRegular(file);
    const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
    if (beyond == Beyond::Refuse && size > limit)
        throw FileReadError::tooLarge(file, limit);
    // One byte more than allowed tells a file that grew past the limit while it was read.
    const size_t cap = beyond == Beyond::Refuse && limit < SIZE_MAX ? limit + 1 : limit;
    // The size is a first guess: the file may grow or shrink while it is read. One byte of room
    // past it lets the read that finds the end return 0 without growing the buffer first.
    std::string bytes(std::min(size < SIZE_MAX ? size + 1 : size, cap), '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got == cap)
                break;
            bytes.resize(std::min(cap, std::max<size_t>(2 * got, 4096)));
        }
        const ssize_t n = ::read(f.fd(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileReadError(file, lastError());
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > limit)
        throw FileReadError::tooLarge(file, limit);
    bytes.resize(got);
    return bytes;
}

} // namespace

std::string readRegularFile(const std::filesystem::path& file, size_t limit) {
    return readUpTo(file, limit, Beyond::Refuse);
}

std::string readFileStart(const std::filesystem::path& file, size_t limit) {
    return readUpTo(file, limit, Beyond::Ignore);
}

std::error_code replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                      Durability durability) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = atomicTempName(file, static_cast<unsigned>(::getpid()), counter++, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return lastError();
    }
    if (fd < 0)
        return std::make_error_code(std::errc::file_exists);

    struct stat old {};
    bool ok = (::stat(file.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0) &&
              writeAll(fd, bytes) && (durability == Durability::Atomic || ::fsync(fd) == 0);
    std::error_code error = ok ? std::error_code{} : lastError();
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = lastError();
    }
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
        ok = false;
        error = lastError();
    }
    if (!ok)
        ::unlink(temp.c_str());
    return error;
}

bool appendToFile(const std::filesystem::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

} // namespace lw
