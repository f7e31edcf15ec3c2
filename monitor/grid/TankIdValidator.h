#pragma once
// The tank ID entry of the grid and of the New Tank dialog: one to six digits, and an entry
// left empty becomes "1", whether the operator presses Enter or leaves the field.

#include <QRegularExpressionValidator>

namespace lw {

class TankIdValidator final : public QRegularExpressionValidator {
    Q_OBJECT
public:
    explicit TankIdValidator(QObject* parent = nullptr);

    void fixup(QString& input) const override;
};

} // namespace lw
