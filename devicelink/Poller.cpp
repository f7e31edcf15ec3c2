/*
 * Sends each poll request and routes the receiver's events back to the owner, with each unit's
 * health counted along the way. pollNext() takes the next entry of the poll list, sends it, tells
 * the receiver a request went out and records it with the health. At line speed it also starts the
 * reply timer. Replies arrive through the receiver's listener calls and meet in replied(), which
 * credits the unit and, when it is the awaited one, stops the timer and frees the line. Health
 * changes reach the owner only through report().
 */
#include "Poller.h"

#include "RegisterMap.h"

namespace lw {

Poller::Poller(PollerLine& line, PollerListener& listener, const Clock& clock)
    : line_(line), listener_(listener), clock_(clock), receiver_(*this, line, list_) {}

void Poller::listChanged(std::span<const TankRecord> rows) {
    // Stopped first so that a reply still awaited under the old list is forgotten rather than
    // counted against the units built from the new one.
    stop();
    const std::vector<PolledUnit> units = polledUnits(list_, rows);
    health_.setUnits(units);
}

void Poller::setPacing(bool lineSpeed, int turnaroundMs, int lostAfter) {
    // Leaving line speed stops a reply timer already running, since the owner's poll timer paces
    // requests from now on.
    if (!lineSpeed)
        line_.stopReplyTimer();
    lineSpeed_ = lineSpeed;
    turnaroundMs_ = turnaroundMs;
    health_.setLostAfter(lostAfter);
}

LineTiming Poller::lineTiming() const {
    return lw::lineTiming(line_.lineSettings(), turnaroundMs_);
}

void Poller::receive(std::span<const uint8_t> bytes) {
    listener_.bytesArrived();
    receiver_.ApdComPort1TriggerAvail(bytes);
}

void Poller::replyTimedOut() {
    report(health_.replyTimedOut());
    if (lineSpeed_)
        line_.lineFreed();
}

void Poller::pollNext() {
    // At line speed a request waits as long as health still awaits a reply.
    if (!line_.isOpen() || (lineSpeed_ && health_.awaiting()))
        return;
    listener_.beforeRequest();
    const std::optional<PollList::Poll> poll = list_.next();
    if (!poll)
        return;
    // The receiver is told whatever the refused count is, so a partial buffer is discarded before
    // this request's reply can begin.
    const int refused = line_.send(poll->request);
    receiver_.requestSent();
    if (refused > 0)
        listener_.bytesRefused(refused);
    report(health_.requestSent(poll->address, clock_.now()));
    if (lineSpeed_)
        line_.startReplyTimer(replyTimeoutMs(lineTiming(), poll->registerCount));
    listener_.requestSent(poll->address);
}

void Poller::stop() {
    line_.stopReplyTimer();
    health_.forgetAwaited();
}

bool Poller::answerSignalTest(const FrameBuffer& rx) {
    if (!isSignalTestReply(rx) || !line_.isOpen())
        return false;
    line_.send(kWirelessTestAnswer);
    return true;
}

void Poller::crcError(FrameKind kind) {
    // The address comes from the failed frame's own buffer, as received.
    health_.crcError(receiver_.RxData()[reg::kAddressByte]);
    listener_.crcError(kind);
}

void Poller::typeLearned(int address, int type) {
    listener_.typeLearned(address, type);
    // The unit answered, though its frame is dropped: the line is free.
    replied(receiver_.RxData(), kShortRegisterCount);
}

void Poller::frameAccepted(FrameKind kind, FrameBuffer& rx) {
    listener_.frameChecked(kind, rx);
    // Before the owner's rows: a display type learned there rebuilds the poll list.
    replied(rx, registerCount(kind));
    listener_.frameAccepted(kind, rx);
}

void Poller::replied(const FrameBuffer& rx, int registerCount) {
    const int address = rx[reg::kAddressByte];
    // Checked before replyAccepted() updates the health. Only the awaited unit's reply frees the
    // line; a reply from any other address leaves the timer running.
    const bool awaited = health_.awaiting() == address;
    report(health_.replyAccepted(address, clock_.now(), frameTankIds(rx, registerCount)));
    if (lineSpeed_ && awaited) {
        line_.stopReplyTimer();
        line_.lineFreed();
    }
}

void Poller::report(const std::optional<LinkEvent>& event) {
    if (event)
        listener_.unitLinkChanged(*event);
}

} // namespace lw
