// The door's colours for a terminal that draws SGR 2 as faint. The door sends
// intensity 2 with the colours 0 to 7, which a PC's ANSI driver took as
// normal intensity; a modern terminal dims them, and the bold colours set
// after them stay dim. For such a caller every SGR parameter 2 becomes 22
// (neither bold nor faint); every other byte passes unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class IntensityFilter {
public:
    // Appends what goes to the caller for `byte`: nothing while a control
    // sequence is still being read, the whole sequence once it ends.
    void feed(uint8_t byte, std::string &out);
    // Appends a sequence that has not ended yet, as it came.
    void flush(std::string &out);

    // Longest sequence held; a longer one passes as it came.
    static constexpr size_t MAX_HELD = 32;

private:
    std::string held_; // ESC, "[" and the parameters so far
};

} // namespace pc
