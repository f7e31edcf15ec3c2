#pragma once
// What reception needs of the poll list: the display type learned per unit address.

#include <optional>

namespace lw {

class LearnedTypes {
public:
    virtual ~LearnedTypes() = default;
    // Display type recorded for the unit at `address`; empty when no entry polls that address.
    virtual std::optional<int> learnedType(int address) const = 0;
    // Records `type` for that unit; no effect when no entry polls it.
    virtual void setLearnedType(int address, int type) = 0;
};

} // namespace lw
