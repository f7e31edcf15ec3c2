/*
 * Runs the emulator on a serial line, either a new pseudo-terminal or a given device. One poll
 * loop waits on a signal pipe, the line and an optional control FIFO. Bytes heard on the line go
 * through a RequestScanner, and each request is answered by the Plant. The reply, and any noise,
 * is queued as timed chunks that writeDue sends once they are due. The loop ends on SIGTERM or
 * SIGINT or, with exit-on-hangup, once the line has stayed hung up for the grace time. Options are
 * parsed first, and a failure there exits with 2 and the usage text.
 */
#include "RunCommand.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <unistd.h>

#include <sys/stat.h>

#include "CodeTables.h"
#include "FrameBuffer.h"
#include "FrameBuilder.h"
#include "PlantControl.h"
#include "RequestScanner.h"
#include "SerialLine.h"

namespace lw::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A line whose other end stays closed this long counts as hung up; shorter gaps are the
// programs probing or reopening the port.
constexpr milliseconds kHangupGrace{300};
// While the line counts as hung, it is left out of the main poll, because POLLHUP is reported
// whatever events are asked for and would end every poll at once. Instead the loop wakes this
// often and checks the line with a zero-timeout poll.
constexpr milliseconds kHungRecheck{20};
// At 9600 baud one byte takes 10 / 9600 s, about 1.04 ms.
constexpr int kBitsPerByte = 10; // start, 8 data, stop

// A self-pipe: the handler writes a byte to [1], and the run loop polls [0].
int signalPipe[2] = {-1, -1};

// Only write() is called, which may be used in a handler. The pipe does not block, so a full pipe
// only loses a byte that is not needed.
void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &b, 1);
}

void installSignalHandlers() {
    // O_NONBLOCK keeps the handler from ever blocking. SIGPIPE is ignored so that a write to a
    // line whose reader is gone returns an error instead of ending the process.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

class Log {
public:
    // An empty file name logs to stderr, which is never closed; a named file is opened for
    // appending, owned, and closed by the destructor.
    Log(const std::string& file, bool times)
        : out_(file.empty() ? stderr : std::fopen(file.c_str(), "a")), owned_(!file.empty()),
          times_(times) {
        if (!out_)
            throw std::system_error(errno, std::generic_category(), "open " + file);
    }
    ~Log() {
        if (owned_)
            std::fclose(out_);
    }
    void line(const std::string& text) {
        if (times_) {
            // Wall-clock milliseconds printed as seconds.milliseconds: 1234567 ms becomes
            // "1234.567 ".
            const auto ms = std::chrono::duration_cast<milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
            std::fprintf(out_, "%lld.%03lld ", static_cast<long long>(ms / 1000),
                         static_cast<long long>(ms % 1000));
        }
        std::fprintf(out_, "%s\n", text.c_str());
        // Each line is flushed, so a reader following the log sees each event as it happens.
        std::fflush(out_);
    }

private:
    FILE* out_;
    bool owned_;
    bool times_;
};

// Bytes to be written once `due` has passed; paced output holds one byte per chunk.
struct Chunk {
    SteadyClock::time_point due;
    std::vector<uint8_t> bytes;
};

// The FIFO that takes control commands while the plant runs, one per line.
class ControlFifo {
public:
    // With an empty path there is no FIFO: fd_ stays -1, poll ignores a negative descriptor, and
    // the destructor does nothing. Any old file at the path is removed first, so mkfifo does not
    // fail on it.
    explicit ControlFifo(std::string path) : path_(std::move(path)) {
        if (path_.empty())
            return;
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::system_error(errno, std::generic_category(), "mkfifo " + path_);
        // Read and write: the FIFO never reads as ended between two writers.
        fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "open " + path_);
    }
    // Copies are deleted because the destructor closes the descriptor and removes the path, and a
    // copy would do both again.
    ControlFifo(const ControlFifo&) = delete;
    ControlFifo& operator=(const ControlFifo&) = delete;
    ~ControlFifo() {
        if (fd_ < 0)
            return;
        ::close(fd_);
        ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }

    // The whole lines read so far.
    std::vector<std::string> lines() {
        // Reads until the descriptor, which does not block, has nothing left. A last line without
        // '\n' stays in pending_ for the next call: after "silent 3\nans" it returns "silent 3"
        // and keeps "ans".
        char buf[256];
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0)
            pending_.append(buf, static_cast<size_t>(n));
        std::vector<std::string> out;
        for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            out.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return out;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string pending_;
};

class Emulator {
public:
    // Members are built in their declaration order, so line_ exists before link() runs. options_
    // keeps a reference, so the RunOptions passed in must outlive the Emulator.
    explicit Emulator(const RunOptions& o)
        : options_(o), line_(o.device.empty() ? SerialLine::createPty(!o.exitOnHangup)
                                              : SerialLine::openDevice(o.device, o.baud)),
          plant_(o.units, o.plant), log_(o.logFile, o.logTimes), control_(o.control) {
        if (!o.link.empty())
            line_.link(o.link);
    }
    ~Emulator() { line_.unlink(); }

    // The path printed at start: the link when one is given, else the line's peer path.
    const std::string& announcedPath() const {
        return options_.link.empty() ? line_.peerPath() : options_.link;
    }

    int run() {
        for (;;) {
            // Whether the line counted as hung when this round began; the line's slot then uses fd
            // -1, which poll skips.
            const bool recheckOnly = hungSince_.has_value();
            pollfd fds[3] = {
                {signalPipe[0], POLLIN, 0}, {line_.fd(), 0, 0}, {control_.fd(), POLLIN, 0}};
            if (recheckOnly)
                fds[1].fd = -1;
            else
                fds[1].events = static_cast<short>(POLLIN | (writeBlocked_ ? POLLOUT : 0));
            // When poll fails with EINTR, revents stay zero as set above; the signal's byte on the
            // pipe then ends the next round.
            const int n = ::poll(fds, 3, timeoutMs());
            if (n < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "poll");
            // A stop signal wins over any input or output still pending in the same round.
            if (fds[0].revents & POLLIN) {
                log_.line("stop");
                return 0;
            }
            if (fds[2].revents & POLLIN)
                control();
            // The zero-timeout poll of the line alone tells whether it is still hung up.
            if (recheckOnly) {
                fds[1] = {line_.fd(), POLLIN, 0};
                ::poll(&fds[1], 1, 0);
            }
            bool hung = fds[1].revents & (POLLHUP | POLLERR);
            if (fds[1].revents & POLLIN)
                hung = !readAll() || hung;
            // endOfLine notes when the hangup began, and stops the emulator only once it has
            // lasted kHangupGrace.
            if (hung && endOfLine())
                return 0;
            // Any round in which the line is not hung resets the clock, so short closes while a
            // program probes or reopens the port never add up to a hangup.
            if (!hung)
                hungSince_.reset();
            // This runs every round, so chunks that became due during a timeout wake are written
            // too.
            writeDue();
        }
    }

private:
    // False when the other side is gone (end of file or an I/O error).
    bool readAll() {
        // Drains the line. A read of 0 is end of file and returns false. EAGAIN means nothing is
        // left and returns true. Any other error returns false.
        uint8_t buf[256];
        for (;;) {
            const ssize_t n = ::read(line_.fd(), buf, sizeof buf);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i)
                    heard(buf[i]);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EINTR);
        }
    }

    // True when the emulator should stop because the line stayed hung up.
    bool endOfLine() {
        const auto now = SteadyClock::now();
        if (!hungSince_)
            hungSince_ = now;
        if (options_.exitOnHangup && now - *hungSince_ >= kHangupGrace) {
            log_.line("hangup");
            return true;
        }
        return false;
    }

    // Each line is applied on its own: a bad one is logged as a control error, the plant stays as
    // it was, and the following lines still apply.
    void control() {
        for (const std::string& command : control_.lines()) {
            try {
                log_.line(applyControl(plant_, command));
            } catch (const ConfigError& e) {
                log_.line(std::string("control error: ") + e.what());
            }
        }
    }

    // The time one byte takes on the line; zero when the line is not paced.
    SteadyClock::duration byteTime() const {
        // A baud of 0 turns pacing off, so scheduled bytes are written as soon as they are due.
        if (options_.baud <= 0)
            return SteadyClock::duration::zero();
        return std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(double{kBitsPerByte} / options_.baud));
    }

    void heard(uint8_t byte) {
        switch (scanner_.feed(byte)) {
        case RequestScanner::Found::Nothing:
            return;
        case RequestScanner::Found::WirelessAnswer:
            log_.line("answer OK");
            return;
        case RequestScanner::Found::Request:
            break;
        }
        const PollRequest& req = scanner_.request();
        const auto now = SteadyClock::now();
        log_.line("request " + hexText({req.begin(), req.end()}));
        // A request heard while queued output still occupies the line (lineFreeAt_ after now) is
        // logged as a collision, but it is answered all the same.
        if (lineFreeAt_ > now)
            log_.line("collision " + hexText({req.begin(), req.end()}));
        const Answer a = plant_.answer(req);
        const std::string address = std::to_string(req[0]);
        switch (a.kind) {
        case Answer::Kind::NoUnit:
            log_.line("no-unit " + address);
            return;
        case Answer::Kind::Silent:
            log_.line("silent " + address);
            return;
        case Answer::Kind::Unsupported:
            log_.line("unsupported " + address);
            return;
        case Answer::Kind::Reply:
            break;
        }
        log_.line("reply " + address + " " + std::string(dispTypeText(a.dispType)) + " " +
                  std::to_string(a.registerCount) + " " + hexText(a.bytes) +
                  (a.badCrc ? " bad-crc" : "") + (a.badCount ? " bad-count" : ""));
        // The request took its time on the line before the unit heard its last byte.
        schedule(a.bytes, now + static_cast<int>(req.size()) * byteTime() +
                              milliseconds(options_.turnaroundMs));
        // Noise starts noiseDelayMs after the reply's last byte, because schedule has just set
        // lineFreeAt_ to that time.
        if (options_.noiseBytes > 0) {
            const std::vector<uint8_t> noise = plant_.noise(options_.noiseBytes);
            log_.line("noise " + hexText(noise));
            schedule(noise, lineFreeAt_ + milliseconds(options_.noiseDelayMs));
        }
    }

    // Queues bytes for the line, after whatever is queued, in pieces and at the line's pace.
    void schedule(const std::vector<uint8_t>& bytes, SteadyClock::time_point start) {
        // Starting no earlier than lineFreeAt_ keeps new output from overlapping output already
        // queued.
        auto t = std::max(start, lineFreeAt_);
        // The number of parts is kept between 1 and the byte count, so no part is empty. For 8
        // bytes in 3 parts, `to` is 2, 5 and 8, so the parts hold 2, 3 and 3 bytes.
        const size_t parts = std::clamp<size_t>(static_cast<size_t>(options_.splitParts), 1,
                                                std::max<size_t>(bytes.size(), 1));
        const auto perByte = byteTime();
        size_t from = 0;
        for (size_t p = 0; p < parts; ++p) {
            const size_t to = bytes.size() * (p + 1) / parts;
            if (p > 0)
                t += milliseconds(options_.splitDelayMs);
            // Without pacing, a part goes out as one chunk at t. With pacing, each byte becomes
            // its own chunk, one byte time after the one before.
            if (perByte == SteadyClock::duration::zero()) {
                out_.push_back({t,
                                {bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(to)}});
            } else {
                // A byte reaches the other end once its last bit is through.
                for (size_t i = from; i < to; ++i) {
                    t += perByte;
                    out_.push_back({t, {bytes[i]}});
                }
            }
            from = to;
        }
        // Later schedules and the collision check use the time the last byte is through.
        lineFreeAt_ = t;
    }

    void writeDue() {
        // The flag is cleared each round and set again only when a write fails with EAGAIN. While
        // it is set, run polls the line for POLLOUT and timeoutMs waits without a limit.
        writeBlocked_ = false;
        const auto now = SteadyClock::now();
        while (!out_.empty() && out_.front().due <= now) {
            std::vector<uint8_t>& b = out_.front().bytes;
            const ssize_t n = ::write(line_.fd(), b.data(), b.size());
            if (n < 0 && errno == EAGAIN) {
                writeBlocked_ = true;
                return;
            }
            // After a partial write, the written bytes are dropped and the rest of the same chunk
            // is tried again at once.
            if (n >= 0 && static_cast<size_t>(n) < b.size()) {
                b.erase(b.begin(), b.begin() + n);
                continue;
            }
            out_.pop_front(); // written, or the line refused it: a unit does not retry
        }
    }

    // Returns 20 ms while the line is hung, and -1 (no limit) when nothing is queued or a write is
    // blocked. Otherwise it returns the time until the first chunk is due, rounded up so poll does
    // not wake just before it: 1.2 ms becomes 2.
    int timeoutMs() const {
        if (hungSince_)
            return static_cast<int>(kHungRecheck.count());
        if (out_.empty() || writeBlocked_)
            return -1;
        const auto wait = out_.front().due - SteadyClock::now();
        if (wait <= SteadyClock::duration::zero())
            return 0;
        return static_cast<int>(std::chrono::ceil<milliseconds>(wait).count());
    }

    const RunOptions& options_;
    SerialLine line_;
    Plant plant_;
    Log log_;
    ControlFifo control_;
    RequestScanner scanner_;
    std::deque<Chunk> out_;
    // The clock's epoch lies in the past, so the first request never counts as a collision.
    SteadyClock::time_point lineFreeAt_{};
    std::optional<SteadyClock::time_point> hungSince_;
    bool writeBlocked_ = false;
};

// The whole text must be a decimal number within min..max: "12ms", "" and "-1" (for min 0) are
// rejected.
int intArg(const std::string& name, const std::string& value, int min, int max) {
    int v = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || ptr != value.data() + value.size() || v < min ||
        v > max)
        throw ConfigError(name + ": '" + value + "' is not a number from " + std::to_string(min) +
                          " to " + std::to_string(max));
    return v;
}

} // namespace

std::string runUsage() {
    return "usage: ostrel-sim run --unit ADDR:TYPE[:ID,ID,...][:KEY=VALUE...][:silent]"
           "[:signal-test][:steady] [--unit ...]\n"
           "         [--plant FILE] [--device PATH] [--link PATH] [--log FILE] [--log-times]\n"
           "         [--control FIFO]\n"
           "         [--seed N] [--no-drift] [--turnaround MS] [--baud N] [--bad-crc RATE]\n"
           "         [--split N] [--split-delay MS] [--signal-test] [--noise N]\n"
           "         [--noise-delay MS] [--exit-on-hangup]\n"
           "  TYPE: R200S R200D R200I R300S R300D R300T R300Q R300I\n"
           "  KEY (unit): version alarms relays input1 input2 battery counter bad-crc\n"
           "  KEY (tank, one value or one per tank): status level volume decimals temp sbattery\n"
           "  FIFO lines: silent ADDR | answer ADDR | bad-crc ADDR RATE | bad-count ADDR |\n"
           "              alarms ADDR BITS\n";
}

// Options may come in any order. --unit and --plant add units in the order given; any other
// repeated option keeps its last value.
RunOptions parseRunOptions(const std::vector<std::string>& args) {
    RunOptions o;
    bool signalTest = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as this option's value and moves past it.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw ConfigError(a + " needs a value");
            return args[++i];
        };
        if (a == "--unit") {
            o.units.push_back(parseUnitConfig(value()));
        } else if (a == "--plant") {
            const std::string& file = value();
            std::ifstream in(file);
            if (!in)
                throw ConfigError("cannot read plant file " + file);
            for (UnitConfig& u : parsePlantFile(in))
                o.units.push_back(std::move(u));
        } else if (a == "--device") {
            o.device = value();
        } else if (a == "--link") {
            o.link = value();
        } else if (a == "--log") {
            o.logFile = value();
        } else if (a == "--control") {
            o.control = value();
        } else if (a == "--log-times") {
            o.logTimes = true;
        } else if (a == "--seed") {
            o.plant.seed = static_cast<uint32_t>(intArg(a, value(), 0, 0x7FFFFFFF));
        } else if (a == "--no-drift") {
            o.plant.drift = false;
        } else if (a == "--turnaround") {
            o.turnaroundMs = intArg(a, value(), 0, 60000);
        } else if (a == "--baud") {
            o.baud = intArg(a, value(), 0, 115200);
        } else if (a == "--bad-crc") {
            o.plant.badCrcRate = parseRate(value(), a);
        } else if (a == "--split") {
            o.splitParts = intArg(a, value(), 1, 101);
        } else if (a == "--split-delay") {
            o.splitDelayMs = intArg(a, value(), 0, 60000);
        } else if (a == "--signal-test") {
            signalTest = true;
        } else if (a == "--noise") {
            o.noiseBytes = intArg(a, value(), 0, 4096);
        } else if (a == "--noise-delay") {
            o.noiseDelayMs = intArg(a, value(), 0, 60000);
        } else if (a == "--exit-on-hangup") {
            o.exitOnHangup = true;
        } else {
            throw ConfigError("unknown option '" + a + "'");
        }
    }
    if (o.units.empty())
        throw ConfigError("no units: give --unit or --plant");
    // Every pair is compared, because Plant::find returns the first unit at an address and a
    // second unit there would never answer.
    for (size_t i = 0; i < o.units.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (o.units[i].values.address == o.units[j].values.address)
                throw ConfigError("two units at address " +
                                  std::to_string(o.units[i].values.address));
    // This is applied after all options are read, so it covers units from --unit and --plant
    // whatever their position.
    if (signalTest)
        for (UnitConfig& u : o.units)
            u.values.function = kFunctionSignalTest;
    return o;
}

// Exits with 2 for bad options, printing the usage text, and with 1 when setup or the run throws.
// Otherwise it returns what run() returns.
int runCommand(const std::vector<std::string>& args) {
    RunOptions options;
    try {
        options = parseRunOptions(args);
    } catch (const ConfigError& e) {
        std::cerr << "ostrel-sim run: " << e.what() << "\n" << runUsage();
        return 2;
    }
    try {
        // The pipe must exist before run() polls signalPipe[0].
        installSignalHandlers();
        Emulator emulator(options);
        // std::endl flushes the path, so a process that started the emulator can read it before
        // the loop begins.
        std::cout << emulator.announcedPath() << std::endl;
        return emulator.run();
    } catch (const std::exception& e) {
        std::cerr << "ostrel-sim run: " << e.what() << "\n";
        return 1;
    }
}

} // namespace lw::sim
