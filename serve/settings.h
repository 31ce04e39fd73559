// The settings of "stakora serve", as its command line gives them.
#pragma once

#include <string>
#include <vector>

#include "serve/serve.h"

namespace serve {

enum class Mode { Raw, Telnet, Rlogin };

struct Settings {
    Mode mode = Mode::Raw;
    std::string data;
    std::string boards_file;
    std::vector<Board> boards;
    bool boards_given = false;
    std::vector<Address> proxies;
    std::vector<std::string> listen;
    int nodes = 255;
    std::string busy_text = "All nodes are busy, please call again later.\r\n";
    std::string log;
    std::string charset; // --charset: the door's --charset1 ("" for the default)
    std::string bbs_name = "Stakora";
    std::string caller = "Guest";
    bool caller_given = false;
    int minutes = 60;
    RloginOrder order = RloginOrder::Rfc;
    bool log_client_user = false;
    int per_address = 32;    // connections at once from one address
    int handshakes = 4;      // handshakes in progress from one address
    int handshake_ms = 5000; // a handshake's time, PROXY header included
    int probe_ms = 800;      // the charset probe's wait
    std::string program;     // the door: this program
};

// The settings from the arguments after "serve"; false with `error`.
bool parse_settings(int argc, char **argv, Settings &s, std::string &error);

// One connection on descriptors 0 and 1. With `wait`, the front waits for
// the door and notes its end; otherwise it becomes the door (exec), and
// `report` (a descriptor, or -1) hears "PID NODE FOLDER\tFIELDS" for the
// listener that does the rest.
// `accepted` is the caller's address as accept() gave it (nullptr: ask the
// socket).
int take_connection(const Settings &s, bool wait, int report, const Address *accepted);

// Accepts callers on s.listen and runs take_connection for each in a child.
int listen_for_callers(const Settings &s);

// The door's end for the log: "code=N" or "signal=KILL", and the front's exit code.
std::string end_fields(int status, int &code);

} // namespace serve
