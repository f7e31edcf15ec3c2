#pragma once
// A serial line for the poller without a port or timers: what is sent is kept, the timers are
// states the test reads, and the test fires them itself.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Poller.h"

namespace lw::test {

class FakeLine final : public PollerLine {
public:
    bool open = true;
    LineSettings settings;
    int refused = 0; // bytes the port refuses of each send
    std::vector<std::vector<uint8_t>> sent;
    bool idleTimerRunning = false;
    std::optional<int> replyTimerMs; // running, with this time-out
    int freed = 0;                   // lineFreed() calls

    void restartIdleTimer() override { idleTimerRunning = true; }
    void stopIdleTimer() override { idleTimerRunning = false; }
    bool isOpen() const override { return open; }
    LineSettings lineSettings() const override { return settings; }
    int send(std::span<const uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
        return refused;
    }
    void startReplyTimer(int ms) override { replyTimerMs = ms; }
    void stopReplyTimer() override { replyTimerMs.reset(); }
    void lineFreed() override { ++freed; }
};

} // namespace lw::test
