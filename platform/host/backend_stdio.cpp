// "stdio": the caller on standard input and output, as a BBS hands it to a
// door (usually a pseudo-terminal in cooked mode). A terminal is put in raw
// mode at once and restored on the way out; end of file or an error is the
// carrier dropping. A hang-up by the door closes both (they become /dev/null).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/line_backend.h"
#include "platform/host/terminal_rescue.h"

namespace pc {

namespace {

class StdioLine : public FdLine {
public:
    explicit StdioLine(bool telnet) : use_telnet_(telnet) {}

    bool start(std::string &) override
    {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios raw = saved_;
            cfmakeraw(&raw);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tty_saved_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
            if (tty_saved_)
                rescue_slot_ = rescue_terminal(STDIN_FILENO, saved_, STDOUT_FILENO, "");
        }
        attach(STDIN_FILENO, STDOUT_FILENO, use_telnet_, false);
        return true;
    }

    void hang_up() override
    {
        if (!connected_)
            return;
        end_line();
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }

protected:
    void on_close() override
    {
        if (tty_saved_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        tty_saved_ = false;
        forget_terminal(rescue_slot_);
        rescue_slot_ = -1;
    }

private:
    bool use_telnet_;
    termios saved_{};
    bool tty_saved_ = false;
    int rescue_slot_ = -1;
};

} // namespace

std::unique_ptr<LineBackend> make_stdio_line(bool telnet)
{
    return std::make_unique<StdioLine>(telnet);
}

} // namespace pc
