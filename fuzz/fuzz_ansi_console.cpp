// The ANSI console driver behind DOS character output: the input is what a
// program (or a text file shown to the sysop) writes. The cursor must stay
// on the screen after every byte.
#include "fuzz/fuzz_support.h"
#include "platform/machine.h"
#include "platform/services/ansi.h"

namespace {

int draw(int, char **)
{
    const fuzz::Input &in = fuzz::input;
    pc::AnsiDriver driver;
    driver.reset();
    for (size_t i = 0; i < in.size; i++) {
        driver.put(in.data[i]);
        const int row = pc::screen_cursor_row(), col = pc::screen_cursor_col();
        if (row < 0 || row >= 25 || col < 0 || col >= 80)
            std::abort();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_on_machine(data, size, draw);
    return 0;
}
