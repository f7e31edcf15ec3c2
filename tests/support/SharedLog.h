#pragma once
// A log sink that keeps every line, written to from any thread: for tests of pieces that log
// from threads of their own. Each line is kept as its level, a blank and its text.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "LogSink.h"

namespace lw::test {

class SharedLog final : public LogSink {
public:
    void Log(std::string_view text, int level) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back(std::to_string(level) + " " + std::string(text));
    }
    // Whether a line's text starts with `start`.
    bool has(const std::string& start) const {
        const std::lock_guard lock(mutex_);
        for (const std::string& line : lines_)
            if (line.compare(line.find(' ') + 1, start.size(), start) == 0)
                return true;
        return false;
    }
    // How many lines hold `part` (level included: "0 Historian: ...").
    int count(const std::string& part) const {
        const std::lock_guard lock(mutex_);
        int n = 0;
        for (const std::string& line : lines_)
            n += line.find(part) != std::string::npos;
        return n;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Every line, one under the other: for a failure's message.
    std::string all() const {
        const std::lock_guard lock(mutex_);
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace lw::test
