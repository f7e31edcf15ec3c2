#pragma once
// Polling as the owner of the serial port does it: requests go to the units of the poll list in
// turn, replies come back through the receiver, and each unit's health is kept. The owner's poll
// timer paces the requests or, at line speed, each request goes as soon as the last reply is in
// or overdue. A request starts a fresh receive buffer: a reply never continues past the next
// request.
//
// No I/O here: an adapter moves the bytes and runs the timers (PollerLine), and the owner tells
// what happens in its own words, as log lines or as Detail lines and status texts
// (PollerListener).

#include <cstdint>
#include <optional>
#include <span>

#include "Clock.h"
#include "FrameBuffer.h"
#include "LinkHealth.h"
#include "PollList.h"
#include "Receiver.h"
#include "SerialLine.h"
#include "TankRecord.h"

namespace lw {

// What the poller needs of the port and the timers.
class PollerLine : public IdleTimer {
public:
    virtual bool isOpen() const = 0;
    virtual LineSettings lineSettings() const = 0;
    // Returns how many of the bytes the port refused.
    virtual int send(std::span<const uint8_t> bytes) = 0;
    // The single-shot wait for the awaited reply at line speed; when it fires the owner calls
    // Poller::replyTimedOut().
    virtual void startReplyTimer(int ms) = 0;
    virtual void stopReplyTimer() = 0;
    // At line speed the next request may go: the owner calls Poller::pollNext() once the event
    // under way has been handled whole.
    virtual void lineFreed() = 0;
};

// What happens on the line, in order, beside the receiver's events.
class PollerListener : public ReceiverListener {
public:
    // A data-available event; its bytes go to the receiver next.
    virtual void bytesArrived() {}
    // A frame passed its check. Its unit's health counts it next, then frameAccepted() follows.
    // A type-learning reply (typeLearned()) is counted right after its event too.
    virtual void frameChecked(FrameKind /*kind*/, FrameBuffer& /*rx*/) {}
    // A request is due: the owner may load its poll list again.
    virtual void beforeRequest() {}
    // The port refused `count` bytes of the request that just went out.
    virtual void bytesRefused(int /*count*/) {}
    // A request to `address` went out, after its unit's health counted it.
    virtual void requestSent(int /*address*/) {}
    // A unit was lost, or answers again.
    virtual void unitLinkChanged(const LinkEvent& /*event*/) {}
};

class Poller final : private ReceiverListener {
public:
    Poller(PollerLine& line, PollerListener& listener, const Clock& clock);

    // The owner builds or loads the list; listChanged() after each change.
    PollList& PollTanks() { return list_; }
    const PollList& PollTanks() const { return list_; }
    // The units' health follows the list, with the tanks that `rows` (the tank list) give each
    // unit; polling starts over, so no reply is awaited any more.
    void listChanged(std::span<const TankRecord> rows);

    // `lineSpeed`: each request once the line is free; otherwise the owner's poll timer paces
    // them. `turnaroundMs` makes the reply time-out; `lostAfter` misses in a row lose a unit.
    void setPacing(bool lineSpeed, int turnaroundMs, int lostAfter);
    bool lineSpeed() const { return lineSpeed_; }
    // The line's timing by the port's settings and the turnaround.
    LineTiming lineTiming() const;

    const LinkHealth& health() const { return health_; }
    const Receiver& receiver() const { return receiver_; }

    // A data-available event of the port.
    void receive(std::span<const uint8_t> bytes);
    // The idle timer fired.
    void Timer2Timer() { receiver_.Timer2Timer(); }
    // The awaited reply did not come in time (line speed).
    void replyTimedOut();
    // Sends the next request, when the port is open and, at line speed, no reply is awaited.
    void pollNext();
    // The port closed: no reply can come, and nothing counts as missed.
    void stop();
    // After an accepted reply: a unit in wireless signal-test mode (function 0x40) gets "OK" CR
    // when the port is open. Returns whether the answer went out; the owner then reports it.
    bool answerSignalTest(const FrameBuffer& rx);

private:
    // ReceiverListener: the owner hears of each event, and the unit's health counts it.
    void r200FrameComplete() override { listener_.r200FrameComplete(); }
    void crcError(FrameKind kind) override;
    void typeLearned(int address, int type) override;
    void frameAccepted(FrameKind kind, FrameBuffer& rx) override;

    // The unit of `rx` answered with `registerCount` registers.
    void replied(const FrameBuffer& rx, int registerCount);
    void report(const std::optional<LinkEvent>& event);

    PollerLine& line_;
    PollerListener& listener_;
    const Clock& clock_;
    PollList list_;
    Receiver receiver_;
    LinkHealth health_;
    bool lineSpeed_ = false;
    int turnaroundMs_ = LineTiming{}.turnaroundMs;
};

} // namespace lw
