// The scripted caller and sysop of a test run: each step waits for its text
// (in what the caller received, or on the local screen), then for its delay
// in machine time, then acts through the line's peer or the local keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/parts.h"
#include "platform/machine.h"

namespace pc {

class ScriptEngine : public EventSource {
public:
    explicit ScriptEngine(std::vector<ScriptStep> steps);
    void service(uint64_t now) override;
    uint64_t next_deadline() override;
    bool finished() const { return next_ >= steps_.size(); }

private:
    bool text_seen(const ScriptStep &step, uint64_t now);
    static void act(const ScriptStep &step);

    // A text search copies what was received; it runs at most this often.
    static constexpr uint64_t kSearchUs = 1000;

    std::vector<ScriptStep> steps_;
    size_t next_ = 0;
    bool matched_ = false; // the current step's text was seen
    uint64_t act_at_ = 0;
    size_t caller_pos_ = 0; // the caller's stream is searched from here on
    uint64_t last_search_ = 0;
    bool search_skipped_ = false;
    bool searched_once_ = false;
};

} // namespace pc
