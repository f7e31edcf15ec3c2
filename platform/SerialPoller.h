#pragma once
// The serial line of the program that owns it: the port, the poll timer, the idle timer of
// reception and the reply timer of line-speed polling, around the poller that uses them
// (Poller.h: requests, replies, link health, the signal-test answer).
//
// What differs between the programs is passed in: the idle time (200 ms in the monitor, 1000 ms
// in the service), the interval between requests, what a tick of the poll timer does besides
// sending the next request (pollDue), the poll list (built or loaded by the owner), and the
// words in which the owner tells what happens (PollerListener).

#include <QObject>
#include <QTimer>

#include <span>

#include "Clock.h"
#include "Poller.h"
#include "SerialPort.h"

namespace lw {

class SerialPoller final : public QObject, private PollerLine {
    Q_OBJECT
public:
    // At line speed the poll timer ticks this often: it only starts polling again after a pause
    // (the port reopened, the list empty), and whatever else the owner does on a tick goes on.
    static constexpr int kLineSpeedTickMs = 1000;

    SerialPoller(const Clock& clock, PollerListener& listener, int idleTimeoutMs,
                 QObject* parent = nullptr);

    SerialPort& port() { return port_; }
    const SerialPort& port() const { return port_; }

    PollList& PollTanks() { return poller_.PollTanks(); }
    const PollList& PollTanks() const { return poller_.PollTanks(); }
    // The list changed: see Poller::listChanged.
    void listChanged(std::span<const TankRecord> rows) { poller_.listChanged(rows); }

    // A request every `intervalMs` of the poll timer, or at 0 each as soon as the line is free
    // (line speed). `turnaroundMs` makes the reply time-out; `lostAfter` misses in a row lose a
    // unit.
    void setPacing(int intervalMs, int turnaroundMs, int lostAfter);
    bool lineSpeed() const { return poller_.lineSpeed(); }
    // Between requests: the poll timer's interval, 0 at line speed.
    int pollIntervalMs() const;
    // The line's timing by the port's settings and the turnaround.
    LineTiming lineTiming() const { return poller_.lineTiming(); }

    // The poll timer, which the owner starts and stops; each tick is pollDue().
    const QTimer& PollModbus() const { return PollModbus_; }
    void startPolling() { PollModbus_.start(); }
    void stopPolling() { PollModbus_.stop(); }
    // Sends the next request when the port is open and the line may take one.
    void pollNext() { poller_.pollNext(); }

    // See Poller::answerSignalTest.
    bool answerSignalTest(const FrameBuffer& rx) { return poller_.answerSignalTest(rx); }
    // Closes the port and stops the idle timer: nothing more is received.
    void close();

    const LinkHealth& health() const { return poller_.health(); }
    const Receiver& receiver() const { return poller_.receiver(); }

signals:
    // The poll timer ticked: the owner sends the next request (pollNext()) after whatever else
    // it does on a tick.
    void pollDue();

private:
    // PollerLine
    void restartIdleTimer() override { Timer2_.start(); }
    void stopIdleTimer() override { Timer2_.stop(); }
    bool isOpen() const override { return port_.isOpen(); }
    LineSettings lineSettings() const override { return port_.lineSettings(); }
    int send(std::span<const uint8_t> bytes) override { return port_.putBytes(bytes); }
    void startReplyTimer(int ms) override { replyTimer_.start(ms); }
    void stopReplyTimer() override { replyTimer_.stop(); }
    void lineFreed() override;

    SerialPort port_;
    QTimer Timer2_;
    QTimer PollModbus_;
    QTimer replyTimer_;
    Poller poller_;
};

} // namespace lw
