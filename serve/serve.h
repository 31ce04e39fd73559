// The door server: "stakora serve" takes callers over telnet, rlogin (boards
// linking to it) or a raw line (the web, behind websockify), one connection
// on standard input or many on a port of its own; "stakora link" is the
// board's side, a door that links its caller to such a server. Host-side
// C++ beside the game, as the league is.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace serve {

constexpr int caller_name_max = 25; // DOOR.SYS's name field
constexpr int field_max = 64;       // an rlogin field, a board's name, a secret
constexpr int nodes_max = 999;      // the node number is three digits in DOOR.SYS

// ---- Addresses (address.cpp) ------------------------------------------------

// An IP address as every check compares it: IPv4 as 4 bytes, IPv6 as 16
// (an IPv4-mapped IPv6 address is its IPv4 one).
struct Address {
    bool v6 = false;
    uint8_t bytes[16] = {};
    bool operator==(const Address &o) const;
};
// Dotted IPv4 or IPv6 text (brackets allowed); false for anything else.
bool parse_address(const std::string &text, Address &out);
// IPv4 dotted, IPv6 as eight hex groups without leading zeros.
std::string address_text(const Address &a);
// The far end of a connected socket; false for no IP socket (or one
// already gone).
bool peer_of(int fd, Address &out);
// The address of an accepted caller; false for no IP address.
bool address_of(const ::sockaddr_storage &ss, Address &out);

// ---- Boards (boards.cpp) ------------------------------------------------------

// One line of the boards file: NAME ADDRESS[,ADDRESS...]|any [SECRET].
struct Board {
    std::string name;
    std::vector<Address> addresses;
    bool any = false;
    std::string secret; // "" for none
};
// The boards of a file's text; false with `error` ("line 3: ...") for a
// line that is none.
bool parse_boards(const std::string &text, std::vector<Board> &out, std::string &error);
// The boards that may call from `from`, in file order.
std::vector<const Board *> boards_for(const std::vector<Board> &boards, const Address &from);
// Equal strings, in a time that depends on their lengths only.
bool same_secret(const std::string &a, const std::string &b);

// ---- The rlogin handshake (rlogin.cpp) ------------------------------------------

// The client's side: NUL, client user, NUL, server user, NUL, terminal/speed,
// NUL. Fed byte by byte as they come.
class RloginReader {
public:
    enum State { More, Done, Bad };
    // Takes bytes up to the end of the handshake; `used` how many it took.
    State feed(const uint8_t *bytes, size_t n, size_t &used);
    State state() const { return state_; }
    const std::string &client_user() const { return fields_[0]; }
    const std::string &server_user() const { return fields_[1]; }
    const std::string &terminal() const { return fields_[2]; }

private:
    State state_ = More;
    int field_ = -1; // -1 before the first NUL
    std::string fields_[3];
};
// How the board fills the two user fields.
enum class RloginOrder {
    Rfc,       // client user: the board (or its secret); server user: the caller
    NameFirst, // client user: the caller; server user: the secret (game servers)
};
// The caller's name from a handshake's field: blanks around it dropped. ""
// with `cause` and the board's `text` when it cannot go into the drop file.
std::string caller_name(const std::string &field, std::string &cause, std::string &text);
// The client's handshake for a caller: what "stakora link" sends.
std::string rlogin_handshake(const std::string &client_user, const std::string &server_user,
                             const std::string &terminal);

// ---- The PROXY protocol header (proxy.cpp) ---------------------------------------

struct ProxyHeader {
    enum State { More, Done, Bad } state = More;
    size_t length = 0;  // bytes of the header, when Done
    bool local = false; // no address: the proxy's own check (v2 LOCAL, v1 UNKNOWN)
    Address source;
};
// Reads a version 1 or 2 header at the start of `bytes` (all that came so
// far); More while it may still become one.
ProxyHeader parse_proxy_header(const uint8_t *bytes, size_t n);
constexpr size_t proxy_header_max = 536; // v2's 16 bytes and the largest body we take

// ---- The terminal's charset (terminal.cpp) --------------------------------------

enum class TermCharset { Utf8, Cp437, Unknown };
// By the type alone: the table (xterm*, *-256color, ... UTF-8; ansi ... CP437).
TermCharset charset_of_terminal(const std::string &type);
// The probe: one multi-byte character and a cursor position request, then
// the character wiped. Returns what the reply's column proves (Unknown when
// no reply came within `wait_ms`). Bytes after the reply are kept in `rest`.
TermCharset probe_charset(int in, int out, int wait_ms, std::string &rest);
// The column of a cursor position report at the start of `bytes`: -1 when
// none is there (yet), 0 when it is broken; `length` its bytes.
int cursor_report_column(const std::string &bytes, size_t &length);

// ---- Nodes and limits (slots.cpp) -----------------------------------------------

// Byte-range locks in one file, one byte a slot, held on an open file
// description (inherited by the door, freed when its last holder ends).
// Returns the descriptor holding slot first + k for the lowest free k < count
// (into `taken`), or -1 when all are held.
int take_slot(const std::string &lock_file, long first, int count, int &taken);

// ---- The visit's folder (visit_folder.cpp) ---------------------------------------

struct Visit {
    int node = 0;
    std::string caller;
    int user_record = 2;
    int minutes = 60;
    std::string bbs_name;
};
// DATA/nodes/nodeN.PID with stkr.cfg, DOOR.SYS and links to the shared files;
// a folder of the same number left by a visit killed before is removed.
// "" on failure (`error` says why).
std::string make_visit_folder(const std::string &data, const Visit &v, std::string &error);
void remove_folder(const std::string &path);
// The 52 lines of DOOR.SYS for the visit, CR LF each.
std::string door_sys_text(const Visit &v, const std::string &date_mmddyy);

// ---- Callers' user records (users.cpp) -------------------------------------------

// The caller's record number: 2 and up, one per name (case blind), kept in
// DATA/users.lst; 1 is the sysop's and never given.
int user_record_of(const std::string &data, const std::string &caller);

// ---- The log (log.cpp) -----------------------------------------------------------

// The log's path ("" for none) and the name its lines give ("serve", "link").
void log_to(const std::string &path, const char *name);
// One line "STAMP NAME[PID] FIELDS" to the log and standard error.
void note(const std::string &fields);
// KEY=VALUE, the value quoted as the door's log quotes (blanks, quotes, =, \)
// and shown harmless (control bytes and bytes above ASCII as '?').
std::string field(const std::string &key, const std::string &value);

// ---- The tools (serve.cpp, link.cpp) ------------------------------------------

int servemain(int argc, char **argv, const char *log_path);
int linkmain(int argc, char **argv, const char *log_path);

} // namespace serve
