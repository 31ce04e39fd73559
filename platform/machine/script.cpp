/*
 * Plays a list of steps against the running machine, one at a time and in order. The scheduler
 * calls service(), which looks for the current step's text, fixes the time to act and performs the
 * action through the inspection calls; next_deadline() tells how far the clock may go before the
 * next call. Both share the step index, the matched flag and the time of the last search.
 */
#include "platform/machine/script.h"

#include <utility>

#include "platform/machine/machine_impl.h"

namespace pc {

ScriptEngine::ScriptEngine(std::vector<ScriptStep> steps) : steps_(std::move(steps)) {}

bool ScriptEngine::text_seen(const ScriptStep &step, uint64_t now)
{
    if (step.wait_for.empty())
        return true;
    // The limit spans steps: after a search at 5000 us, one wanted at 5400 is put off and
    // next_deadline() answers 6000. The flag lets the very first search through at any clock
    // value.
    if (searched_once_ && now < last_search_ + kSearchUs) {
        search_skipped_ = true;
        return false;
    }
    searched_once_ = true;
    last_search_ = now;
    search_skipped_ = false;
    if (step.on_screen)
        return screen_text().find(step.wait_for) != std::string::npos;
    const std::string got = caller_received(1);
    const size_t at = got.find(step.wait_for, caller_pos_);
    if (at == std::string::npos)
        return false;
    // Moves past the match so a repeated prompt must arrive again: 5 bytes found at 40 continue
    // the search at 45. Screen searches keep no position, so text still showing satisfies a later
    // step too.
    caller_pos_ = at + step.wait_for.size();
    return true;
}

void ScriptEngine::act(const ScriptStep &step)
{
    switch (step.kind) {
    case ScriptStep::CallerSends: caller_send(step.bytes); break;
    case ScriptStep::SysopKeys: push_host_keys(step.bytes); break;
    case ScriptStep::SysopKeyWord: push_key_word(step.key); break;
    case ScriptStep::Hangup: caller_hangup(); break;
    case ScriptStep::CarrierBack: caller_carrier_back(); break;
    case ScriptStep::CtsLow: caller_set_cts(false); break;
    case ScriptStep::CtsHigh: caller_set_cts(true); break;
    case ScriptStep::Nothing: break;
    }
    note_activity();
}

void ScriptEngine::service(uint64_t now)
{
    while (next_ < steps_.size()) {
        const ScriptStep &step = steps_[next_];
        if (!matched_) {
            if (!text_seen(step, now))
                return;
            matched_ = true;
            act_at_ = now + static_cast<uint64_t>(step.after_ms) * 1000u;
        }
        if (now < act_at_)
            return;
        // The step is finished before it acts, so a service() call made during the action would
        // not play it twice. The loop then goes on, and a following step that is due runs in the
        // same call.
        matched_ = false;
        ++next_;
        act(step);
    }
}

uint64_t ScriptEngine::next_deadline()
{
    if (next_ >= steps_.size())
        return UINT64_MAX;
    if (matched_)
        return act_at_;
    // A search put off while the program was busy must not be jumped over.
    return search_skipped_ ? last_search_ + kSearchUs : UINT64_MAX;
}

} // namespace pc
