#pragma once
// The pace of the requests on the serial line and the health of the units they go to. The owner
// of the port sends each request and says so, and reports every accepted frame and CRC error.
// With line-speed polling it hears when the line is free for the next request: as soon as the
// awaited reply is in, or when the reply's time-out has passed; otherwise the owner's poll timer
// paces every request. Units lost and found again come back as events.

#include <QObject>
#include <QTimer>

#include <span>

#include "Clock.h"
#include "FrameBuffer.h"
#include "LinkHealth.h"

namespace lw {

class PollPacer final : public QObject {
    Q_OBJECT
public:
    explicit PollPacer(const Clock& clock, QObject* parent = nullptr);

    // `lineSpeed`: each request goes out once the line is free (lineFreed); `line` gives the
    // reply time-outs. Otherwise the owner's timer paces the requests and a reply is waited for
    // until the next request.
    void setPacing(bool lineSpeed, const LineTiming& line);
    bool lineSpeed() const { return lineSpeed_; }
    void setLostAfter(int lostAfter) { health_.setLostAfter(lostAfter); }
    // The units of a new poll list; polling restarts, so nothing is awaited any more.
    void setUnits(std::span<const PolledUnit> units);
    const LinkHealth& health() const { return health_; }

    // Whether a request may go now: at line speed only while no reply is awaited.
    bool mayRequest() const { return !lineSpeed_ || !health_.awaiting(); }
    // The owner's request for `registerCount` registers to `address` went out.
    void requestSent(int address, int registerCount);
    // A frame of `registerCount` registers was accepted.
    void frameAccepted(const FrameBuffer& rx, int registerCount);
    // A frame whose address byte is `address` failed its CRC check.
    void crcError(int address) { health_.crcError(address); }
    // The port closed: no reply can come, and nothing counts as missed.
    void stop();

signals:
    // Line-speed polling: the awaited reply is in or overdue, the next request may go.
    void lineFreed();
    void linkEvent(const lw::LinkEvent& event);

private:
    void timedOut();
    void report(const std::optional<LinkEvent>& event);

    const Clock& clock_;
    LinkHealth health_;
    bool lineSpeed_ = false;
    LineTiming line_;
    QTimer replyTimer_;
};

} // namespace lw
