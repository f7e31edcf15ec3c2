#include "LiveFeed.h"

namespace lw {

class LiveFeed::Hooks final : public LiveUpdateHooks {
public:
    explicit Hooks(LiveFeed& feed) : feed_(feed) {}

    bool editorOpen() const override { return feed_.editorOpen_(); }
    void detailLine(const std::string& line) override {
        emit feed_.detailLine(QString::fromStdString(line));
    }
    void fieldWritten(int, int row, TankField field, const FieldValue&) override {
        emit feed_.fieldWritten(row, field);
    }
    void dispTypeChanged() override { feed_.frameTypeChanged_ = true; }
    void historyRow(const TankRecord& row, uint32_t tankId, bool change,
                    bool isInterface) override {
        feed_.history_->writeIfDue(row, tankId, change, isInterface, feed_.frameTime_);
    }
    void sendAlarmEmail(const AlarmEmailArgs& args) override { emit feed_.alarmChanged(args); }
    void statusText(const std::string& text) override {
        emit feed_.status(QString::fromStdString(text));
    }
    void rowPosted(int) override { feed_.framePosted_ = true; }

private:
    LiveFeed& feed_;
};

LiveFeed::LiveFeed(TankTable& table, const Clock& clock, std::filesystem::path historyFolder,
                   const Formats& formats, std::function<bool()> editorOpen, QObject* parent)
    : QObject(parent), table_(table), clock_(clock), historyFolder_(std::move(historyFolder)),
      editorOpen_(std::move(editorOpen)), hooks_(std::make_unique<Hooks>(*this)) {
    setFormats(formats);
}

LiveFeed::~LiveFeed() = default;

void LiveFeed::setFormats(const Formats& formats) {
    update_.emplace(table_, *hooks_, formats);
    history_.emplace(historyFolder_, formats);
}

void LiveFeed::NewTankData(const FrameBuffer& rx, int registerCount, FrameSource source) {
    frameTime_ = clock_.now();
    framePosted_ = false;
    frameTypeChanged_ = false;
    update_->NewTankData(rx, registerCount, source, frameTime_);
    // The file and the poll list after a frame are the same whether they are written after each
    // of the frame's tanks or once after the last; once keeps a busy line from rewriting them
    // four times a frame.
    if (frameTypeChanged_)
        emit displayTypeChanged();
    if (framePosted_)
        emit rowsPosted();
}

} // namespace lw
