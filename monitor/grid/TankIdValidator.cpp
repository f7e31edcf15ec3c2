/*
 * Validates tank IDs against the shared pattern and turns an empty entry into the empty-ID text.
 */
#include "TankIdValidator.h"

#include "TankEntry.h"

namespace lw {
namespace {

// Converted by length, so the view needs no terminating null.
QString text(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

TankIdValidator::TankIdValidator(QObject* parent)
    : QRegularExpressionValidator(QRegularExpression(text(kTankIdPattern)), parent) {}

void TankIdValidator::fixup(QString& input) const {
    if (input.isEmpty())
        input = text(kEmptyTankId);
}

} // namespace lw
