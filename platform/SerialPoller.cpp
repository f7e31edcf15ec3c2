/*
 * Wires Qt timers and SerialPort signals to the Poller it holds. The idle and reply timers call
 * into the poller when they run out, received bytes reach Poller::receive as a byte span, and a
 * closed port stops the poller. The poller in turn drives those timers and the port through the
 * PollerLine overrides.
 */
#include "SerialPoller.h"

namespace lw {

SerialPoller::SerialPoller(const Clock& clock, PollerListener& listener, int idleTimeoutMs,
                           QObject* parent)
    : QObject(parent), poller_(*this, listener, clock) {
    Timer2_.setSingleShot(true);
    Timer2_.setInterval(idleTimeoutMs);
    // Single-shot: the poller restarts it through restartIdleTimer, so it fires only after
    // idleTimeoutMs pass without a restart.
    connect(&Timer2_, &QTimer::timeout, this, [this] { poller_.Timer2Timer(); });
    PollModbus_.setInterval(kLineSpeedTickMs); // until the owner sets the pace
    connect(&PollModbus_, &QTimer::timeout, this, &SerialPoller::pollDue);
    replyTimer_.setSingleShot(true);
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer_, &QTimer::timeout, this, [this] { poller_.replyTimedOut(); });

    connect(&port_, &SerialPort::dataReceived, this, [this](const QByteArray& bytes) {
        // The span points into the signal's QByteArray and is valid only during this call.
        poller_.receive(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     static_cast<size_t>(bytes.size())));
    });
    connect(&port_, &SerialPort::portClosed, this, [this] { poller_.stop(); });
}

void SerialPoller::setPacing(int intervalMs, int turnaroundMs, int lostAfter) {
    // An interval of 0 means line speed. For example, setPacing(0, 5, 3) leaves the poll timer
    // ticking every 1000 ms while pollIntervalMs() reports 0.
    const bool lineSpeed = intervalMs == 0;
    poller_.setPacing(lineSpeed, turnaroundMs, lostAfter);
    PollModbus_.setInterval(lineSpeed ? kLineSpeedTickMs : intervalMs);
}

int SerialPoller::pollIntervalMs() const {
    return poller_.lineSpeed() ? 0 : PollModbus_.interval();
}

void SerialPoller::close() {
    // Closing an open port emits portClosed, which stops the poller through the connection made in
    // the constructor.
    port_.close();
    Timer2_.stop();
}

void SerialPoller::lineFreed() {
    // Once the frame that freed the line has been handled whole.
    QMetaObject::invokeMethod(
        this, [this] { poller_.pollNext(); }, Qt::QueuedConnection);
}

} // namespace lw
