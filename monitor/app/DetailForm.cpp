/*
 * Keeps a read-only, unwrapped log in a plain text edit. addLine counts and queues each line, and
 * a zero-interval single-shot timer appends the queue in one block while the window is visible.
 * Showing the window or reading text appends whatever is still queued first.
 */
#include "DetailForm.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace lw {
namespace {

const QString kCaption = QStringLiteral("Detail Data");
constexpr QSize kSize(526, 394);

} // namespace

DetailForm::DetailForm(QWidget* parent, int maxLines)
    : QWidget(parent, Qt::Window), memo_(new QPlainTextEdit(this)), maxLines_(maxLines) {
    setWindowTitle(kCaption);
    resize(kSize);
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &DetailForm::flush);
    memo_->setUndoRedoEnabled(false);
    // The lines align their values with blanks.
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* clear = new QPushButton(QStringLiteral("C&lear"), this);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    connect(clear, &QPushButton::clicked, this, &DetailForm::Clear);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(memo_);
    layout->addLayout(buttons);
}

void DetailForm::addLine(const QString& line) {
    // The line that takes the text past its limit empties it; the lines after it start anew.
    if (++lines_ > maxLines_) {
        // lines_ counts queued lines too. With maxLines 3, the fourth line clears both the text
        // and the queue and is itself dropped.
        memo_->clear();
        pending_.clear();
        lines_ = 0;
        return;
    }
    pending_ << line;
    // A hidden window only queues lines; showEvent appends them.
    if (isVisible() && !flushTimer_.isActive())
        flushTimer_.start();
}

void DetailForm::flush() {
    // Stopping the timer keeps an early flush from text() or showEvent from being followed by an
    // empty second pass.
    flushTimer_.stop();
    if (pending_.isEmpty())
        return;
    // The batch is joined with newlines and appended as one block.
    memo_->appendPlainText(pending_.join('\n'));
    pending_.clear();
}

QString DetailForm::text() {
    flush();
    return memo_->toPlainText();
}

void DetailForm::Clear() {
    memo_->clear();
    pending_.clear();
    lines_ = 0;
}

void DetailForm::showEvent(QShowEvent* event) {
    flush();
    QWidget::showEvent(event);
}

} // namespace lw
