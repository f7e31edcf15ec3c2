#pragma once
// The collector's side of the serial line, in its log lines: requests sent, bytes received,
// frames checked. Each accepted frame is answered when its unit runs a signal test, stamped with
// its acceptance time, saved as "LastData-<ID>.bin", relayed, and then brought into the table of
// current values. Pure: the poller, the relay and the mail are the owner's, behind the hooks.

#include <cstdint>
#include <filesystem>
#include <span>

#include "Clock.h"
#include "FrameBuffer.h"
#include "LastDataUpdate.h"
#include "LogSink.h"
#include "Poller.h"

namespace lw {

class ServicePipelineHooks : public LastDataHooks {
public:
    // A unit in signal-test mode replied: answer it on the port. True when the answer went out.
    virtual bool answerSignalTest(const FrameBuffer& rx) = 0;
    // The accepted frame's relay block, for every connected monitor.
    virtual void forward(std::span<const uint8_t, kBufferSize> block) = 0;
    // A request is due: the poll list file is loaded again when it changed.
    virtual void beforeRequest() {}
    // A unit lost or found again, after its log line: the mail to the alarm rows.
    virtual void SendLinkEmail(const LinkEvent& /*event*/) {}
};

// "LastData-" + ID + ".bin": the last relay block received for a unit.
std::filesystem::path savedFramePath(const std::filesystem::path& folder, uint16_t id);

class ServicePipeline final : public PollerListener {
public:
    ServicePipeline(std::filesystem::path folder, const Formats& formats, const Clock& clock,
                    LogSink& log, ServicePipelineHooks& hooks);

    // The COM number that the log lines name.
    void setPortNumber(int comNumber) { portNumber_ = comNumber; }
    // Start-up: removes the temporary files that a crash during a save left of the files only
    // the collector writes ("LastData.txt", the saved frames), and logs how many at level 1.
    void removeStaleTempFiles();
    // Start-up: the table of current values from "LastData.txt".
    void loadLastData() { update_.load(); }

    const TankTable& LastData() const { return update_.LastData(); }

private:
    // PollerListener
    void bytesArrived() override;
    void r200FrameComplete() override;
    void crcError(FrameKind kind) override;
    void typeLearned(int address, int type) override;
    void frameChecked(FrameKind kind, FrameBuffer& rx) override;
    void frameAccepted(FrameKind kind, FrameBuffer& rx) override;
    void beforeRequest() override;
    void bytesRefused(int count) override;
    void requestSent(int address) override;
    void unitLinkChanged(const LinkEvent& event) override;

    void logReceived();
    void saveFrame(uint16_t id, const FrameBuffer& rx);

    std::filesystem::path folder_;
    Formats formats_;
    const Clock& clock_;
    LogSink& log_;
    ServicePipelineHooks& hooks_;
    LastDataUpdate update_;
    int portNumber_ = 1;
};

} // namespace lw
