// The web console's live channel under load: 1,000 tanks (250 four-tank units) at 10 frames a
// second with 100 event-stream clients, from a frame's arrival at the collector's receive
// pipeline to each client's update; the CPU per delivered update (the collector's thread in
// handing the tanks on, and the server's threads); and the relay's figure in the same run, its
// 100 monitors receiving the same frames' blocks.
//
// The pipeline, the hub, the console's server and the relay server run in this process as the
// collector wires them; the clients are plain sockets on a thread of their own ("clients"),
// left out of the CPU figures.
//
//   web_bench [SECONDS]   (default 30)

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ConsoleApp.h"
#include "ConsolePublisher.h"
#include "FakeLine.h"
#include "Files.h"
#include "FrameBuilder.h"
#include "RelayServer.h"
#include "ServicePipeline.h"
#include "Sockets.h"
#include "SystemClock.h"
#include "WebServer.h"

namespace {

namespace fs = std::filesystem;
using namespace lw;
using SteadyClock = std::chrono::steady_clock;

// The plant is 250 units of 4 tanks, 1,000 tanks in all. Each timer tick sends the frame of one
// unit, so any given unit's frame comes round again every 250 ticks.
constexpr int kUnits = 250;
constexpr int kTanksPerUnit = 4;
constexpr int kFrameIntervalMs = 100;
// This is the first tank ID. readClients maps an ID back to its unit as (ID - 1000) / 4 + 1. For
// example, tank 1006 maps to unit 2, which matches the address u + 1 given to unit index 1 below.
constexpr int kFirstId = 1000;
constexpr int kClients = 100;

// The timer callback and the client thread both stamp with this monotonic clock, so each latency
// is a difference between two readings of the same clock taken on different threads.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// Counts the CPU time of the calling thread only. Hooks takes differences around single calls, and
// readClients reads the thread's whole total at its end.
int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// CPU seconds of this process's threads whose name starts with `prefix`.
double threadsCpu(const std::string& prefix) {
    // For each thread of the process, reads its name from comm and the first number of schedstat,
    // its time on the CPU in nanoseconds. It sums only the threads whose name starts with prefix.
    double seconds = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        if (name.starts_with(prefix))
            seconds += ns / 1e9;
    }
    return seconds;
}

class QuietLog final : public LogSink {
public:
    void Log(std::string_view text, int level) override {
        // Only level 0 messages reach stderr, so the output holds the figures and little else.
        if (level == 0)
            std::fprintf(stderr, "  log: %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// When each unit's frame arrived; what the clients measured.
struct Measure {
    // Guards every field here. The timer callback writes sentByUnit, and the client thread reads
    // it and adds samples to the other fields.
    std::mutex mutex;
    // Keyed by unit address 1 to 250. A unit's next frame overwrites its time, so only the latest
    // send is kept.
    std::unordered_map<int, int64_t> sentByUnit;
    std::vector<int64_t> consoleNs;
    std::vector<int64_t> relayNs;
    int64_t updates = 0; // tank objects received by all console clients
    // Counts the relay blocks received by all monitors together.
    int64_t blocks = 0;
};

// The pipeline calls these methods on the collector's thread. forward and tanksUpdated count
// thread CPU around just the relay's and the publisher's part. main sets the three pointers before
// the first frame is sent.
class Hooks final : public ServicePipelineHooks {
public:
    bool answerSignalTest(const FrameBuffer&) override { return false; }
    void forward(std::span<const uint8_t, kBufferSize> block) override {
        const int64_t start = threadCpuNs();
        relay->forward(block);
        relayCpuNs += threadCpuNs() - start;
    }
    const TankTable& tankList() override { return list; }
    void SendAlarmEmail(const AlarmEmailArgs&, std::string_view) override {}
    void tanksUpdated(const UpdatedTanks& tanks) override {
        const int64_t start = threadCpuNs();
        publisher->tanksUpdated(tanks, *table, list, clock.now());
        consoleCpuNs += threadCpuNs() - start;
    }

    // Default-constructed, and handed to the pipeline as the tank list.
    TankTable list;
    SystemClock clock;
    ConsolePublisher* publisher = nullptr;
    RelayServer* relay = nullptr;
    // Set by main to the pipeline's LastData, which the publisher reads on each update.
    const TankTable* table = nullptr;
    int64_t consoleCpuNs = 0;
    int64_t relayCpuNs = 0;
};

// Every client's bytes, on one thread: event streams are searched for the tanks' IDs, relay
// streams cut into blocks by the unit address of their first byte.
void readClients(const std::vector<int>& console, const std::vector<int>& relay, Measure& m,
                 const std::atomic<bool>& stop, double& cpuSeconds) {
    // The name keeps this thread out of threadsCpu("MHD"), so the readers' CPU is not counted as
    // the server's.
    pthread_setname_np(pthread_self(), "clients");
    const int ep = epoll_create1(0);
    std::unordered_map<int, std::string> pending;
    // Only relay sockets are marked. Console sockets read as false, because operator[] inserts a
    // default value for them.
    std::unordered_map<int, bool> isRelay;
    for (const int fd : console) {
        epoll_event e{EPOLLIN, {.fd = fd}};
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
    }
    for (const int fd : relay) {
        epoll_event e{EPOLLIN, {.fd = fd}};
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
        isRelay[fd] = true;
    }
    std::vector<epoll_event> events(256);
    char buf[65536];
    while (!stop) {
        // The 50 ms timeout means the stop flag is seen within about one wait after main sets it.
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 50);
        // One timestamp serves every socket ready in this wake-up, so a whole batch is measured as
        // of the moment the wait returned.
        const int64_t now = nowNs();
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<size_t>(i)].data.fd;
            const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
            if (got <= 0)
                continue;
            // Keeps the bytes of this socket that are not yet consumed, because a recv can end
            // partway through a block or an event.
            std::string& p = pending[fd];
            p.append(buf, static_cast<size_t>(got));
            const std::lock_guard lock(m.mutex);
            if (isRelay[fd]) {
                size_t at = 0;
                // Counts whole kBufferSize blocks only, keyed by their first byte. With 2.5 blocks
                // pending, two are counted and the half block waits for the next recv.
                for (; at + kBufferSize <= p.size(); at += kBufferSize) {
                    const int unit = static_cast<unsigned char>(p[at]);
                    if (const auto it = m.sentByUnit.find(unit); it != m.sentByUnit.end())
                        m.relayNs.push_back(now - it->second);
                    ++m.blocks;
                }
                p.erase(0, at);
                continue;
            }
            // Whole events only; each tank object starts with its ID.
            const size_t end = p.rfind("\n\n");
            if (end == std::string::npos)
                continue;
            for (size_t at = p.find("event: tanks"); at != std::string::npos && at < end;
                 at = p.find("event: tanks", at + 1)) {
                const size_t eventEnd = p.find("\n\n", at);
                for (size_t id = p.find("{\"ID\":\"", at); id != std::string::npos && id < eventEnd;
                     id = p.find("{\"ID\":\"", id + 1)) {
                    // The offset of 7 skips the seven characters of {"ID":", and atoi then reads
                    // the digits up to the closing quote.
                    const int tank = std::atoi(p.c_str() + id + 7);
                    const int unit = (tank - kFirstId) / kTanksPerUnit + 1;
                    if (const auto it = m.sentByUnit.find(unit); it != m.sentByUnit.end())
                        m.consoleNs.push_back(now - it->second);
                    ++m.updates;
                }
            }
            // Erases through the last blank line, so any events of other types before it are
            // dropped along with the tank events.
            p.erase(0, end + 2);
        }
    }
    // This is the thread's CPU since it started, including the epoll setup.
    cpuSeconds = static_cast<double>(threadCpuNs()) / 1e9;
    ::close(ep);
}

// Takes the sample at index q*(n-1), truncated. With 1,000 samples, q 0.99 gives index 989, and q
// 1.0 gives the largest sample. An empty set gives 0.
double percentileMs(std::vector<int64_t> ns, double q) {
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return static_cast<double>(ns[static_cast<size_t>(q * static_cast<double>(ns.size() - 1))]) /
           1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The run is never shorter than 5 seconds. A non-numeric argument makes atoi return 0, which
    // also gives 5.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const test::TempDir dir("web-bench");
    QuietLog log;
    Hooks hooks;
    ServicePipeline pipeline(dir.path(), Formats::enUS(), hooks.clock, log, hooks);
    test::FakeLine line;
    Poller poller(line, pipeline, hooks.clock);
    pipeline.loadLastData();
    hooks.table = &pipeline.LastData();

    const FixedUtcOffset offset(0);
    LiveHub hub({kTanksTopic, kUnitsTopic}, 1 << 20);
    ConsolePublisher publisher(hub, offset);
    hooks.publisher = &publisher;
    const StaticFiles files;
    SessionStore sessions(1800, 10);
    LoginLimiter limiter({});
    ConsoleUsersCache users(dir / "console-users");
    // This history folder reads only the en-US short month names, unlike historyIn in the reports
    // bench.
    const HistoryFolder history(dir.path(), Formats::enUS(),
                                std::make_shared<const MonthAliases>(
                                    std::vector<MonthNames>{Formats::enUS().shortMonthNames}));
    ConsoleApp consoleApp({false, true, &history}, files, hub, sessions, limiter, users, log);
    const test::ReservedPort webPort;
    WebServerOptions options;
    options.port = webPort.number();
    options.maxPerAddress = 1000;
    options.maxConnections = 1000;
    WebServer server(options, consoleApp, hub, log);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "web_bench: %s\n", error.c_str());
        return 1;
    }
    RelayServer relay(dir.path().c_str(), [](const QString&, int) {});
    // The clients below connect to whatever port serverPort reports after this call.
    relay.TCPInit(0, QStringLiteral("127.0.0.1"));
    hooks.relay = &relay;

    std::vector<int> consoleClients, relayClients;
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: bench\r\n\r\n";
    for (int i = 0; i < kClients; ++i) {
        const int fd = test::connectTo("127.0.0.1", webPort.number());
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        consoleClients.push_back(fd);
        relayClients.push_back(test::connectTo("127.0.0.1", relay.serverPort()));
    }
    Measure measure;
    std::atomic<bool> stop{false};
    double clientCpu = 0;
    std::thread clients(
        [&] { readClients(consoleClients, relayClients, measure, stop, clientCpu); });
    {
        // Runs the event loop for 500 ms so the connections made above are taken in before the
        // first frame is sent.
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }

    // Two level variants per unit, so that each frame of a unit changes its tanks.
    std::vector<std::vector<uint8_t>> frames;
    for (int u = 0; u < kUnits; ++u)
        for (uint32_t level : {100000u, 100100u}) {
            sim::UnitValues unit;
            unit.address = static_cast<uint8_t>(u + 1);
            unit.dispType = 12; // four tanks
            // Adding k to the level makes the four tanks of a unit carry different levels.
            for (int k = 0; k < kTanksPerUnit; ++k)
                unit.tanks.push_back(
                    sim::TankValues{.id = static_cast<uint32_t>(kFirstId + u * kTanksPerUnit + k),
                                    .level = level + static_cast<uint32_t>(k)});
            frames.push_back(sim::buildReply(unit, kLongRegisterCount));
        }

    // This baseline makes serverCpu count only the server threads' time during the frames.
    const double serverCpuBefore = threadsCpu("MHD");
    // For example, 30 s at 100 ms gives 300 frames: units 1 to 250 once, then units 1 to 50 a
    // second time.
    const int total = seconds * 1000 / kFrameIntervalMs;
    int next = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kFrameIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const int unit = next % kUnits;
        {
            const std::lock_guard lock(measure.mutex);
            // The send time is stamped before receive, so the latency includes the pipeline's own
            // work.
            measure.sentByUnit[unit + 1] = nowNs();
        }
        poller.receive(frames[static_cast<size_t>(2 * unit + (next / kUnits) % 2)]);
        poller.Timer2Timer();
        if (++next == total)
            timer.stop();
    });
    timer.start();
    QEventLoop loop;
    // Quits 2 s after the last planned frame, leaving time for the final deliveries to reach the
    // clients.
    QTimer::singleShot((seconds + 2) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    clients.join();
    const double serverCpu = threadsCpu("MHD") - serverCpuBefore;

    const std::lock_guard lock(measure.mutex);
    // Console CPU is the collector thread's time inside the publisher plus the MHD threads' time.
    // The clients thread is left out.
    const double consoleCpu = static_cast<double>(hooks.consoleCpuNs) / 1e9 + serverCpu;
    std::printf("%d tanks (%d four-tank units), %d frames/s, %d event-stream clients and %d relay "
                "monitors, %d s\n",
                kUnits * kTanksPerUnit, kUnits, 1000 / kFrameIntervalMs, kClients, kClients,
                seconds);
    // The expected count is frames × 4 tanks × 100 clients, for example 300 × 4 × 100 = 120,000.
    std::printf("frames %d; console: tank updates delivered %lld (of %d)\n", next,
                static_cast<long long>(measure.updates), next * kTanksPerUnit * kClients);
    std::printf("frame arrival -> console client: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentileMs(measure.consoleNs, 0.5), percentileMs(measure.consoleNs, 0.99),
                percentileMs(measure.consoleNs, 1.0));
    std::printf("frame arrival -> relay monitor:  p50 %.3f ms, p99 %.3f ms, max %.3f ms "
                "(blocks %lld)\n",
                percentileMs(measure.relayNs, 0.5), percentileMs(measure.relayNs, 0.99),
                percentileMs(measure.relayNs, 1.0), static_cast<long long>(measure.blocks));
    std::printf("CPU: console %.3f s (collector thread %.3f s, server threads %.3f s), %.2f us per "
                "delivered update; relay forwarding %.3f s in the collector thread\n",
                consoleCpu, static_cast<double>(hooks.consoleCpuNs) / 1e9, serverCpu,
                measure.updates ? consoleCpu / static_cast<double>(measure.updates) * 1e6 : 0,
                static_cast<double>(hooks.relayCpuNs) / 1e9);
    std::printf("goal: console p99 <= 20 ms %s\n",
                percentileMs(measure.consoleNs, 0.99) <= 20 ? "met" : "MISSED");
    for (const int fd : consoleClients)
        ::close(fd);
    for (const int fd : relayClients)
        ::close(fd);
    return 0;
}
