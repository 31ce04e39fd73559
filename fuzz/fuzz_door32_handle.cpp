// The DOOR32.SYS handle check: the input is a DOOR32.SYS. Its line handle
// is taken over as COM1 only when it names the descriptor this target opened
// for it (a socket pair's end at 100); a number that is no open descriptor
// must be refused with a reason. The fuzzer's own descriptors are left
// alone.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "door/link/dropfiles.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

constexpr int kDoorEnd = 100;

dropfile_read g_read;
int g_pair[2] = {-1, -1};
int g_result;
char g_why[200];

int adopt(int, char **)
{
    g_why[0] = 0;
    g_result = com_adopt_descriptor(1, g_read.fields.comm_handle, g_why, sizeof g_why);
    // The caller hangs up at once, so the line's wind-down does not wait.
    close(g_pair[0]);
    g_pair[0] = -1;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const unsigned n = size > LINE_IMAGE_SIZE ? LINE_IMAGE_SIZE : static_cast<unsigned>(size);
    g_read = dropfile_read{};
    std::memcpy(g_read.image, data, n);
    parse_line_dropfile(g_read.image, n, DROP_DOOR32, g_read);
    if (g_read.rc != LINK_OK || g_read.fields.comm_type == 0)
        return 0;
    const int fd = g_read.fields.comm_handle;
    if (fd < -1)
        std::abort(); // a handle is a descriptor or -1
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return 0;
    // The door's end at a number the seeds know.
    if (dup3(g_pair[1], kDoorEnd, O_CLOEXEC) != kDoorEnd)
        std::abort();
    close(g_pair[1]);
    g_pair[1] = kDoorEnd;
    const bool ours = fd == g_pair[1];
    const bool open_elsewhere = !ours && fd >= 0 && fcntl(fd, F_GETFD) >= 0;
    if (!open_elsewhere) { // the fuzzer's own descriptors are left alone
        pc::MachineConfig cfg;
        cfg.clock = pc::ClockKind::Virtual;
        cfg.console = pc::ConsoleKind::Memory;
        char name[] = "fuzz";
        char *argv[] = {name, nullptr};
        pc::run_program(cfg, adopt, 1, argv);
        if (ours ? g_result != 1 : (g_result != -1 || g_why[0] == 0))
            std::abort();
    }
    if (g_pair[0] >= 0)
        close(g_pair[0]);
    if (fcntl(g_pair[1], F_GETFD) >= 0)
        close(g_pair[1]);
    return 0;
}
