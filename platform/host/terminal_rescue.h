// Terminals to put back when the process dies of a fatal signal (SIGQUIT,
// SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL): the modes saved before they were
// changed, and the bytes that leave a full-screen mode (the alternate screen,
// a hidden cursor). The ordinary ways out restore the terminal themselves;
// this only covers the deaths that never reach them. The signal is then
// passed on to whatever handled it before, so the process still dies of it.
#pragma once

#include <termios.h>

#include <string>

namespace pc {

// Registers a terminal; returns its slot, or -1 when all are taken.
int rescue_terminal(int tty_fd, const termios &modes, int out_fd, const std::string &leave);
// The terminal was restored the ordinary way.
void forget_terminal(int slot);

} // namespace pc
