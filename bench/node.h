// One node of the built `stakora` for the benchmarks: a private copy of the
// demo folder, COM1 a `listen` line on loopback with a plain-socket caller,
// no console, the real clock; started up to the options screen.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

#include "bench/caller.h"

namespace bench {

// The program and the folder copied for each node (set by main).
inline std::string stakora_path;
inline std::string demo_path;

inline const char kOptionsEnd[] = "Quit"; // the last text of the options art
inline const char kTryAgain[] = "Try Again (y/n)? ";

struct Node {
    TempDir dir{demo_path};
    int tcp_port = free_port();
    pid_t pid = -1;
    Caller caller;
    bool reaped = false;
    Clock::time_point spawned;
    double first_byte_ms = 0, options_ms = 0;
    std::vector<std::string> flags; // more platform options

    bool start(bool busy_poll) { return spawn(busy_poll) && reach_options(); }

    bool spawn(bool busy_poll)
    {
        const std::string com1 = "--com1=listen:127.0.0.1:" + std::to_string(tcp_port);
        spawned = Clock::now();
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(99);
            quiet_child();
            std::vector<const char *> args = {stakora_path.c_str(), com1.c_str(), "--console=none"};
            if (busy_poll)
                args.push_back("--busy-poll");
            for (const std::string &f : flags)
                args.push_back(f.c_str());
            args.push_back("--");
            args.push_back(nullptr);
            ::execv(stakora_path.c_str(), const_cast<char *const *>(args.data()));
            ::_exit(98);
        }
        return pid > 0;
    }

    bool reach_options()
    {
        if (!caller.dial(tcp_port, 10000))
            return false;
        while (caller.stream().empty() && !caller.closed() && ms_since(spawned) < 5000)
            caller.pump(100);
        first_byte_ms = ms_since(spawned);
        if (caller.wait_for(kOptionsEnd, 5000) == std::string::npos)
            return false;
        options_ms = ms_since(spawned);
        return true;
    }

    // Esc leaves the options screen; N answers "Try Again".
    int quit(rusage *ru)
    {
        send_esc();
        answer_no();
        return finish(ru);
    }
    void send_esc()
    {
        esc_at = caller.stream().size();
        caller.send("\x1b");
    }
    void answer_no()
    {
        if (caller.wait_for(kTryAgain, 10000, esc_at) != std::string::npos)
            caller.send("N");
    }
    size_t esc_at = 0;

    // The caller waits for the node to close the line; its exit code.
    int finish(rusage *ru)
    {
        caller.wait_closed(10000);
        reaped = true;
        return reap(pid, 10000, ru);
    }

    ~Node()
    {
        if (pid > 0 && !reaped)
            reap(pid, 0);
    }
};

} // namespace bench
