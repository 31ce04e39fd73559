// A console with no terminal behind it: no descriptors, no deadlines; keys
// arrive only through keyboard_push_word and keyboard_push_host.
#include "platform/host/console_none.h"

namespace pc {

namespace {

class SilentConsole : public ConsoleBackend {
public:
    void service(uint64_t now) override { (void)now; }
};

} // namespace

std::unique_ptr<ConsoleBackend> make_silent_console() { return std::make_unique<SilentConsole>(); }

} // namespace pc
