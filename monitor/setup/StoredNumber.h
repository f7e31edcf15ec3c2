#pragma once
// A stored number in a spin box. The settings files may hold a number outside the range the
// box offers (written by hand): the box's range then reaches out to that number instead of
// clamping it, so the window shows what is stored, and an Apply that did not touch the field
// keeps it rather than quietly writing the nearest number in range.

#include <QSpinBox>
#include <algorithm>

namespace lw {

inline void showStoredNumber(QSpinBox& box, int low, int high, int value) {
    box.setRange(std::min(low, value), std::max(high, value));
    box.setValue(value);
}

} // namespace lw
