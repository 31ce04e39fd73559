// The drop-file readers, one hand-made fixture per layout and per variant
// that BBSes are known to write, each read in the test process: a reader
// returns the fields, so nothing is left behind for the next case.
#include <gtest/gtest.h>

#include <map>

#include "door/link/dropfiles.h"
#include "tests/door/test_drop_support.h"
#include "tests/support/inline_machine.h"

using namespace droptest;

namespace {

// One row of the table in cases(). `want` holds just the fields the row is about, so a field it
// leaves out is not checked. A row that expects a failure has rc 1, an empty `want` and the text
// of the error.
struct ReadCase {
    const char *name;
    const char *file; // name of the drop file in the scratch folder
    // The exact bytes written to the scratch file. It is a std::string because the fixtures may
    // hold NUL bytes, as the NUL-padded PCBOARD.SYS does.
    std::string content;
    // Null means the read starts from a default dropfile_fields. A row sets it to show which
    // values a short file leaves alone and which it overwrites.
    std::function<void(dropfile_fields &)> before; // the record before the read
    int rc;
    Expect want;
    // Compared with the reader's message plus the bare file name, not the scratch path. Null skips
    // the comparison.
    const char *message; // failure text of the local screen, with the path, if any
};

// Merges b over a, so that a row can state a full set of fields and its few differences. For
// example, newer_fields + {baud_rate, "Telne"} turns "38400" into "Telne" in place, and a key that
// a lacks goes to the end. `a` is taken by value, so the shared constants stay as they are.
Expect operator+(Expect a, const Expect &b)
{
    // Replacing matters: mismatches() checks every pair of the list. If the new pair were just
    // appended, the old "38400" would still be there and would fail against "Telne".
    for (const auto &kv : b) {
        bool replaced = false;
        for (auto &old : a)
            if (old.first == kv.first) {
                old.second = kv.second;
                replaced = true;
            }
        if (!replaced)
            a.push_back(kv);
    }
    return a;
}

// ---- A read's values, by field name ---------------------------------------------

template <size_t N> std::string text_of(const char (&v)[N]) { return esc(v); }
// Takes the full N bytes, NULs included, because arrays of unsigned char hold binary data with no
// terminator. conf_joined, for instance, is expected as five escaped bytes.
template <size_t N> std::string text_of(const unsigned char (&v)[N])
{
    return bytes(v, static_cast<int>(N));
}
std::string text_of(int v) { return std::to_string(v); }
// Flags and small counts come out as decimal text: a byte of 1 gives "1", not the control
// character 1.
std::string text_of(unsigned char v) { return std::to_string(v); }
// Lets the macro expansion in values_of compile for the nested user record, which has no single
// text. The empty entry this makes is erased there, and the user's members are added by hand.
std::string text_of(const user_rec &) { return ""; }

using Values = std::map<std::string, std::string>;

// Turns a read's result into text by field name, so that one comparison serves numbers, strings
// and byte arrays alike. The names are those used in the Expect lists; read_file adds "pos"
// afterwards.
Values values_of(const dropfile_read &r)
{
    Values v;
    const dropfile_fields &f = r.fields;
// The .def file is a list of macro calls. Here VISIT and VISIT_KEPT expand to nothing, and each
// VISIT_DROP entry becomes one assignment to the map, so a field added to the list as VISIT_DROP
// can be used in expectations without a change here. The macros are undefined again so that
// another include of the list can give them a different meaning.
#define VISIT(type, name, size, start)
#define VISIT_DROP(type, name, size, start) v[#name] = text_of(f.name);
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT
    // Drops the placeholder that the expansion made for the nested record, then names its members
    // with a "user." prefix. That keeps them apart from the fields of the visit itself:
    // security_level and user.security are checked separately.
    v.erase("user");
    v["user.city"] = esc(f.user.city);
    v["user.data_phone"] = esc(f.user.data_phone);
    v["user.voice_phone"] = esc(f.user.voice_phone);
    v["user.last_date_on"] = esc(f.user.last_date_on);
    // A single char has no terminator behind it, so the length 1 is passed; without it esc would
    // have to look for a NUL in the members that follow.
    v["user.expert_char"] = esc(&f.user.expert_char, 1);
    v["user.protocol_char"] = esc(&f.user.protocol_char, 1);
    v["user.security"] = text_of(f.user.security);
    v["user.times_on"] = text_of(f.user.times_on);
    v["user.page_len"] = text_of(f.user.page_len);
    v["user.comment"] = esc(f.user.comment);
    // The text is looked at only when has_conferences says there is one; otherwise the value is
    // "", the same as for an empty line.
    v["conferences"] = r.has_conferences ? esc(r.conferences) : "";
    v["users_file_off"] = text_of(r.users_file_off);
    v["image_size"] = std::to_string(r.image_size);
    v["rc"] = text_of(r.rc);
    return v;
}

// Returns one line per field that differs, or "" when all the wanted fields agree, so that one
// failing test shows each wrong field at once. Fields in `got` that `want` does not name are
// ignored. A name that `got` lacks shows as "(none)", so a misspelt field in an expectation fails
// instead of passing unnoticed.
std::string mismatches(const Values &got, const Expect &want)
{
    std::string out;
    for (const auto &[key, value] : want) {
        auto it = got.find(key);
        const std::string have = it == got.end() ? "(none)" : it->second;
        if (have != value)
            out += key + ": want \"" + value + "\", got \"" + have + "\"\n";
    }
    return out;
}

// What a case looks at after the read. The handle in `r` has been closed by then, so its sign
// still tells whether the read gave one, but it can't be used for input.
struct Read {
    dropfile_read r;
    Values values;
    // Stays at -1 when the read gave no handle. After a good read the cases expect 0: the reader
    // leaves the file open and rewound.
    long pos = -1; // the handle's position after the read
};

// Reads `file` in `dir` as open_door would choose, on a machine in this
// process; the handle is closed again.
Read read_file(const TempDir &dir, const char *file,
               const std::function<void(dropfile_fields &)> &before = nullptr)
{
    // One object shared by all calls, so it is cleared first. Without that, a read that gives no
    // handle would show the position of an earlier case, because pos is set only for an open
    // handle. The caller gets a copy, which the next call does not change.
    static Read out;
    out = Read{};
    pc::MachineConfig cfg = scenario::inline_config();
    // Half a minute in, so that the minute reads the same whatever the
    // clock makes of the first tick.
    cfg.start_time = "2026-03-14 10:00:30";
    // The body runs on the simulated machine, where the DOS calls and the clock work. The start
    // time set above is why the expected lists can give "10:00" for times that the file does not
    // hold.
    scenario::run_inline(cfg, [&] {
        dropfile_fields start;
        // An empty std::function tests as false, so rows with nullptr start from the default
        // record.
        if (before)
            before(start);
        const std::string path = dir.file(file);
        // The kind comes from the name as the case gives it, while the file is opened by its full
        // path in the scratch folder.
        out.r = read_dropfile(path.c_str(), dropfile_kind_of(file), start);
        if (out.r.handle >= 0) {
            // A seek by 0 from the current position moves nothing and returns where the handle
            // stands. It has to come before the close.
            out.pos = dos_lseek(out.r.handle, 0, DOS_SEEK_CUR);
            dos_close(out.r.handle);
        }
        return 0;
    });
    out.values = values_of(out.r);
    out.values["pos"] = std::to_string(out.pos);
    return out;
}

std::string with_eol(std::vector<std::string> lines, const std::string &eol)
{
    return join_lines(lines, eol);
}

// Zero or a negative n gives "". The padding case uses it for 21 empty lines, which bring 31 lines
// up to 52.
std::string repeat(const std::string &s, int n)
{
    std::string out;
    while (n-- > 0)
        out += s;
    return out;
}

// The first `crlf` lines end in CR LF, the rest in a bare LF.
std::string mixed_eol(const std::vector<std::string> &lines, int crlf)
{
    std::string out;
    // With 31 lines and crlf = 15, indexes 0 to 14 end in CR LF and 15 to 30 in LF, so the reader
    // meets both kinds in one file.
    for (size_t i = 0; i < lines.size(); i++)
        out += lines[i] + (static_cast<int>(i) < crlf ? "\r\n" : "\n");
    return out;
}

// `line` counts from 1, as in the descriptions of the formats, so replaced(lines, 1, "COM1")
// changes lines[0]. It must lie between 1 and the number of lines; there is no check. It works on
// a copy, so calls can be nested to change several lines.
std::vector<std::string> replaced(std::vector<std::string> lines, int line, const std::string &text)
{
    lines[line - 1] = text;
    return lines;
}

std::vector<std::string> first_lines(std::vector<std::string> lines, int n)
{
    lines.resize(n);
    return lines;
}

// ---- Expected values ------------------------------------------------------------

const Expect newer_fields = {
    {"display", "1"},
    {"printer", "0"},
    {"pagebell", "1"},
    {"callalarm", "0"},
    {"sysop_next", " "},
    {"error_connection", "1"},
    {"graphics", "1"},
    {"netchat", "A"},
    {"bps_open", "38400"},
    {"baud_rate", "38400"},
    {"user_record", "42"},
    {"firstname", "JOHN"},
    {"password", "SECRET"},
    {"time_on", "600"},
    {"prev_used", "5"},
    {"time_logged", "09:55"},
    {"time_limit", "60"},
    {"dload_limit", "1024"},
    {"current_conf", "3"},
    {"conf_joined", "\\x01\\x02\\x03\\x04\\x05"},
    {"conf_scanned", "\\x0A\\x0B\\x0C\\x0D\\x0E"},
    {"time_added", "7"},
    {"time_credit", "2"},
    {"language", "ENG"},
    {"fullname", "JOHN QUINCY"},
    {"min_left", "45"},
    {"node", "7"},
    {"event_time", "12:30"},
    {"event_active", "1"},
    {"event_slide", "0"},
    {"mem_msg", "\\x81\\x82\\x83\\x84"},
    {"aport", "1"},
    {"port", "1"},
    {"PCB", "1"},
    {"PCB12", "0"},
    {"line_dropfile", "0"},
    {"image_size", "128"},
    {"pos", "0"},
};

// The older layout differs from the newer one in more than its offsets: PCB12 is 1 here, while PCB
// is 1 in both. The node stays at two blanks, which is the value it has before a read, as
// generic_fields also shows.
const Expect older_fields = {
    {"display", "0"},      {"printer", "1"},          {"pagebell", "0"},
    {"callalarm", "1"},    {"sysop_next", "N"},       {"baud_rate", "2400"},
    {"port", "1"},         {"fullname", "MARY ANN"},  {"firstname", "MARY"},
    {"graphics", "1"},     {"password", "PW"},        {"user_record", "9"},
    {"time_on", "600"},    {"time_limit", "90"},      {"time_logged", "09:40"},
    {"current_conf", "4"}, {"time_added", "6"},       {"time_credit", "3"},
    {"language", "DEU"},   {"error_connection", "1"}, {"netchat", "B"},
    {"node", "  "},        {"min_left", "0"},         {"PCB", "1"},
    {"PCB12", "1"},        {"line_dropfile", "0"},    {"pos", "0"},
};

// Cuts a text to the 30 characters that the comment field keeps: "A COMMENT LINE LONGER THAN
// THIRTY CHARACTERS" becomes "A COMMENT LINE LONGER THAN THI". Shorter text comes back whole.
std::string first30(const std::string &s) { return s.substr(0, 30); }

// Several values are derived rather than copied. 3600 seconds give 60 minutes, in both
// min_remaining and min_left; firstname is the first word of fullname; the protocol character is
// the Z of ZMODEM; the last date on is turned into year, month, day, so 03-13-2026 is "260313".
// Backslashes appear as \x5C because esc writes them that way.
const Expect door_sys_fields = {
    {"port", "1"},
    {"aport", "1"},
    {"baud_rate", "115200"},
    {"parity", "56"},
    {"node", "3"},
    {"bps_open", "38400"},
    {"display", "1"},
    {"printer", "0"},
    {"pagebell", "1"},
    {"callalarm", "0"},
    {"fullname", "JOHN QUINCY DOE"},
    {"firstname", "JOHN"},
    {"user.city", "SPRINGFIELD, IL"},
    {"user.voice_phone", "217-555-0100"},
    {"user.data_phone", "217-555-0199"},
    {"password", "SECRET"},
    {"security_level", "110"},
    {"user.security", "110"},
    {"user.times_on", "42"},
    {"user.last_date_on", "260313"},
    {"sec_remaining", "3600"},
    {"min_remaining", "60"},
    {"min_left", "60"},
    {"graphics", "1"},
    {"page_length", "24"},
    {"user.page_len", "24"},
    {"expert", "1"},
    {"user.expert_char", "Y"},
    {"conferences", "1,2,3"},
    {"current_conf", "2"},
    {"user_record", "17"},
    {"protocol", "ZMODEM"},
    {"user.protocol_char", "Z"},
    {"upload_total", "5"},
    {"dload_total", "12"},
    {"daily_bytes", "100"},
    {"dload_limit", "2048"},
    {"caller_bday", "07/04/76"},
    {"main_dir", "C:\\x5CBBS\\x5CMAIN"},
    {"gen_dir", "C:\\x5CBBS\\x5CGEN"},
    {"sysop_name", "JANE SYSOP"},
    {"sysop_alias", "THE BOSS"},
    {"event_time", "23:00"},
    {"error_connection", "1"},
    {"ansi_ng", "1"},
    {"record_lock", "0"},
    {"default_color", "7"},
    {"time_credit", "3"},
    {"last_file_scan", "03/12/26"},
    {"time_logged", "10:00"},
    {"last_called", "09:00"},
    {"daily_files", "10"},
    {"max_files", "20"},
    {"download_Kbytes", "1024"},
    {"upload_Kbytes", "512"},
    {"user.comment", first30("A COMMENT LINE LONGER THAN THIRTY CHARACTERS")},
    {"total_doors", "4"},
    {"msgs_left", "9"},
    {"prev_used", "0"},
    {"GAP", "1"},
    {"PCB", "0"},
    {"PCB12", "0"},
    {"WILDCAT", "0"},
    {"GENERIC", "0"},
    {"line_dropfile", "1"},
    {"pos", "0"},
};

// Lines 32 to 52 of the 52-line format, as read from empty lines.
const Expect door_sys_tail_empty = {
    {"caller_bday", ""},       {"main_dir", ""},      {"gen_dir", ""},
    {"sysop_name", ""},        {"sysop_alias", ""},   {"event_time", ""},
    {"error_connection", "0"}, {"ansi_ng", "0"},      {"record_lock", "0"},
    {"default_color", ""},     {"time_credit", "0"},  {"last_file_scan", ""},
    {"last_called", ""},       {"daily_files", ""},   {"max_files", ""},
    {"download_Kbytes", ""},   {"upload_Kbytes", ""}, {"user.comment", ""},
    {"total_doors", ""},       {"msgs_left", ""},
};

// Values set before the read, which the short form must leave alone.
void previous_tail(dropfile_fields &f)
{
    // Each value differs from the one in the full fixture (JANE SYSOP, 23:00, 9 messages, credit
    // 3) and from an empty line's, so the three outcomes of taken from the file, emptied and left
    // alone can be told apart.
    std::strcpy(f.sysop_name, "PREVIOUS");
    std::strcpy(f.event_time, "11:11");
    std::strcpy(f.user.comment, "OLD COMMENT");
    std::strcpy(f.msgs_left, "77");
    f.time_credit = 9;
}
// Repeats what previous_tail sets, so the two must be changed together. time_logged is not among
// those values: the short file does not reach it, and "10:00" is the machine's clock.
const Expect door_sys_tail_kept = {
    {"sysop_name", "PREVIOUS"}, {"event_time", "11:11"}, {"user.comment", "OLD COMMENT"},
    {"msgs_left", "77"},        {"time_credit", "9"},    {"time_logged", "10:00"},
    {"line_dropfile", "1"},
};

// The shorter fixtures show which fields come from the end of the file. With 36 lines, node and
// door_opened become ""; with 31, bps_open becomes "" as well, error_connection becomes 0 and
// name_in_use becomes 1. Unlike a format that does not have the field, a short file empties node
// instead of leaving its two blanks.
const Expect callinfo_fields = {
    {"fullname", "JOHN QUINCY DOE"},
    {"firstname", "JOHN"},
    {"baud_rate", "9600"},
    {"user.city", "SPRINGFIELD"},
    {"security_level", "110"},
    {"user.security", "110"},
    {"min_remaining", "45"},
    {"min_left", "45"},
    {"graphics", "1"},
    {"monitor_type", "COLOR"},
    {"password", "SECRET"},
    {"user_record", "17"},
    {"user.times_on", "42"},
    {"conferences", "1,2,3"},
    {"daily_files", "10"},
    {"max_sec", "600"},
    {"daily_bytes", "1000"},
    {"dload_limit", "2048"},
    {"user.voice_phone", "217-555-0100"},
    {"expert", "1"},
    {"protocol", "ZMODEM"},
    {"last_file_scan", "03/12/26"},
    {"page_length", "24"},
    {"user.page_len", "24"},
    {"high_msg", "1234"},
    {"upload_total", "5"},
    {"dload_total", "12"},
    {"parity", "56"},
    {"port", "1"},
    {"aport", "1"},
    {"caller_bday", "07/04/76"},
    {"bps_open", "38400"},
    {"name_in_use", "0"},
    {"error_connection", "1"},
    {"node", "3"},
    {"door_opened", "10:00"},
    {"time_logged", "10:00"},
    {"local", "0"},
    {"display", "1"},
    {"WILDCAT", "1"},
    {"GAP", "0"},
    {"users_file_off", "1"},
    {"PCB", "0"},
    {"line_dropfile", "1"},
    {"pos", "0"},
};

// The file has just three lines: sysop, port and minutes. COM0: makes the session local, which
// gives port 0 and the speed "Local". No caller's name is in the file, so fullname is empty, and
// time_logged comes from the clock.
const Expect generic_fields = {
    {"sysop_name", "JANE SYSOP"},
    {"aport", "0"},
    {"port", "0"},
    {"baud_rate", "Local"},
    {"min_remaining", "30"},
    {"min_left", "30"},
    {"graphics", "0"},
    {"GENERIC", "1"},
    {"GAP", "0"},
    {"users_file_off", "1"},
    {"display", "1"},
    {"line_dropfile", "1"},
    {"time_logged", "10:00"},
    {"fullname", ""},
    // fields the format does not set keep their initial values
    {"sec_remaining", "12345"},
    {"page_length", "23"},
    {"node", "  "},
    {"parity", "0"},
};

// DOOR32.SYS as Synchronet writes it for a socket door: LF, the software's
// name and version on line 4, the relay socket's number on line 2.
std::vector<std::string> door32_lines()
{
    return {"2",        "15",
            "115200",   "Synchronet BBS for Linux Version 3.22a ",
            "7",        "John Quincy Doe",
            "CYBERJOE", "90",
            "58",       "1",
            "2"};
}

const Expect door32_fields = {
    {"comm_type", "2"},
    {"comm_handle", "15"},
    {"port", "1"},
    {"aport", "1"},
    {"baud_rate", "115200"},
    {"bps_open", "115200"},
    {"user_record", "7"},
    {"fullname", "CYBERJOE"},
    {"firstname", "CYBERJOE"},
    {"security_level", "90"},
    {"user.security", "90"},
    {"min_remaining", "58"},
    {"min_left", "58"},
    {"graphics", "1"},
    {"node", "2"},
    {"local", "0"},
    {"DOOR32", "1"},
    {"GAP", "1"},
    {"PCB", "0"},
    {"WILDCAT", "0"},
    {"GENERIC", "0"},
    {"line_dropfile", "1"},
    {"time_logged", "10:00"},
    {"display", "1"},
    {"pos", "0"},
};

// Works on a copy, so calls can be nested to patch two places, as the MBF case does at offsets 72
// and 76. `text` carries its own length and may contain NUL bytes, which that case needs for its
// zero.
std::string pcb_with(std::string img, int off, const std::string &text)
{
    put(img, off, text);
    return img;
}

// The node is one binary byte, not digits. 200 does not fit a signed char, so the cast keeps just
// its bit pattern; the expected "200" shows that the reader takes the byte as unsigned.
std::string pcb_node(int node)
{
    std::string img = pcb_newer();
    img[111] = static_cast<char>(node);
    return img;
}

// The table is built at the first call and kept. Its rows copy the Expect constants above, which
// have to stay ahead of it in this file so that they are filled before it.
const std::vector<ReadCase> &cases()
{
    static const std::vector<ReadCase> all = {
        // PCBOARD.SYS
        {"newer layout, 128 bytes, blank padded", "PCBOARD.SYS", pcb_newer(), nullptr, 0,
         newer_fields, nullptr},
        {"newer layout, 144 bytes, NUL padded, speed Telne", "PCBOARD.SYS",
         pcb_newer(144, '\0', "Telnet"), nullptr, 0,
         newer_fields +
             Expect{{"baud_rate", "Telne"}, {"bps_open", "Telne"}, {"image_size", "144"}},
         nullptr},
        {"newer layout, three-digit node",
         "PCBOARD.SYS",
         pcb_node(200),
         nullptr,
         0,
         {{"node", "200"}},
         nullptr},
        {"newer layout, single-word name taken whole",
         "PCBOARD.SYS",
         pcb_with(pcb_newer(), 84, "ALEXANDERTHEGREATOFMACEDO"),
         nullptr,
         0,
         {{"fullname", "ALEXANDERTHEGREATOFMACEDO"}},
         nullptr},
        {"older layout, MBF times", "PCBOARD.SYS", pcb_older(), nullptr, 0, older_fields, nullptr},
        {"older layout, local speed",
         "PCBOARD.SYS",
         pcb_older(128, "Loca"),
         nullptr,
         0,
         {{"baud_rate", "Local"}, {"port", "0"}},
         nullptr},
        {"older layout, MBF zero and negative",
         "PCBOARD.SYS",
         pcb_with(pcb_with(pcb_older(), 72, std::string(4, '\0')), 76,
                  std::string("\x00\xC0\xA8\x8D", 4)),
         nullptr,
         0,
         {{"time_on", "0"}, {"time_limit", "-90"}},
         nullptr},
        {"blanked by a log-off",
         "PCBOARD.SYS",
         pcb_with(pcb_newer(), 9, std::string(20, ' ')),
         nullptr,
         1,
         {},
         "Error reading: PCBOARD.SYS"},
        {"shorter than 128 bytes",
         "PCBOARD.SYS",
         pcb_newer().substr(0, 100),
         nullptr,
         1,
         {},
         "Error reading: PCBOARD.SYS"},

        // The 52-line format
        {"52 lines, CR LF", "DOOR.SYS", with_eol(door_sys_lines(), "\r\n"), nullptr, 0,
         door_sys_fields, nullptr},
        {"52 lines, bare LF", "DOOR.SYS", with_eol(door_sys_lines(), "\n"), nullptr, 0,
         door_sys_fields, nullptr},
        {"52 lines, Ctrl-Z at the end", "DOOR.SYS", with_eol(door_sys_lines(), "\r\n") + "\x1a",
         nullptr, 0, door_sys_fields, nullptr},
        {"COM1 without the colon", "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 1, "COM1"), "\r\n"), nullptr, 0, door_sys_fields,
         nullptr},
        {"COM0: is local", "DOOR.SYS", with_eol(replaced(door_sys_lines(), 1, "COM0:"), "\r\n"),
         nullptr, 0,
         door_sys_fields + Expect{{"aport", "0"}, {"port", "0"}, {"baud_rate", "Local"}}, nullptr},
        {"date as MM-DD-YYYY",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 17, "03-13-2026"), "\r\n"),
         nullptr,
         0,
         {{"user.last_date_on", "260313"}},
         nullptr},
        {"NG refuses graphics",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 20, "NG"), "\r\n"),
         nullptr,
         0,
         {{"graphics", "0"}},
         nullptr},
        {"placeholders taken as they come",
         "DOOR.SYS",
         with_eol(replaced(replaced(replaced(door_sys_lines(), 33, "NOPE"), 45, "none"), 38, "X"),
                  "\r\n"),
         nullptr,
         0,
         {{"main_dir", "NOPE"}, {"last_called", "none"}, {"error_connection", "0"}},
         nullptr},
        {"30 characters into a 15-character field",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 33, "C:\\BBS\\MAIN\\DOORS\\STAKORA\\DAT"), "\r\n"),
         nullptr,
         0,
         {{"main_dir", "C:\\x5CBBS\\x5CMAIN\\x5CDOO"}, {"gen_dir", "C:\\x5CBBS\\x5CGEN"}},
         nullptr},
        {"31-line short form keeps lines 32 to 52", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 31), "\r\n"), previous_tail, 0,
         door_sys_tail_kept + Expect{{"dload_limit", "2048"}}, nullptr},
        {"31 lines padded to 52 with empty lines", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 31), "\r\n") + repeat("\r\n", 21), previous_tail, 0,
         door_sys_tail_empty, nullptr},
        {"31 lines without the last line end", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 30), "\r\n") + "2048", previous_tail, 0,
         door_sys_tail_empty + Expect{{"dload_limit", "2048"}}, nullptr},

        // CALLINFO.BBS
        {"CALLINFO, 38 lines", "CALLINFO.BBS", with_eol(callinfo_lines(), "\r\n"), nullptr, 0,
         callinfo_fields, nullptr},
        {"CALLINFO, 36 lines with COM1", "CALLINFO.BBS",
         with_eol(first_lines(callinfo_lines(), 36), "\r\n"), nullptr, 0,
         callinfo_fields + Expect{{"node", ""}, {"door_opened", ""}}, nullptr},
        {"CALLINFO, 31 lines, bare port digit, mixed line ends", "CALLINFO.BBS",
         mixed_eol(replaced(first_lines(callinfo_lines(), 31), 30, "1"), 15), nullptr, 0,
         callinfo_fields + Expect{{"bps_open", ""},
                                  {"name_in_use", "1"},
                                  {"error_connection", "0"},
                                  {"node", ""},
                                  {"door_opened", ""}},
         nullptr},
        {"CALLINFO, speed code 5 is local",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "5"), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", "Local"}, {"local", "1"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, line 29 LOCAL",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 29, "LOCAL"), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", "Local"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, speed code 7 is an unknown speed",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "7"), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", ""}, {"local", "0"}, {"port", "1"}},
         nullptr},
        {"CALLINFO, speed written out",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "57600"), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", "57600"}},
         nullptr},
        {"CALLINFO, speed code with a trailing blank",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "5 "), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", "Local"}, {"local", "1"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, written speed with its unit",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "38400 BPS"), "\r\n"),
         nullptr,
         0,
         {{"baud_rate", "38400"}, {"local", "0"}},
         nullptr},
        {"CALLINFO, monochrome",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 6, "MONO"), "\r\n"),
         nullptr,
         0,
         {{"graphics", "0"}, {"monitor_type", "MONO"}},
         nullptr},

        // GENERIC.SYS
        {"GENERIC, local", "GENERIC.SYS", "JANE SYSOP\r\nCOM0:\r\n30\r\n", nullptr, 0,
         generic_fields, nullptr},
        {"GENERIC, remote port",
         "GENERIC.SYS",
         "JANE SYSOP\r\nCOM2:\r\n30\r\n",
         nullptr,
         0,
         {{"port", "2"}, {"baud_rate", ""}},
         nullptr},
        {"splitter: lone CR kept, Ctrl-Z LF ends, trailing CR dropped",
         "GENERIC.SYS",
         "JANE\rSYSOP\x1a\nCOM0:\n30\r",
         nullptr,
         0,
         {{"sysop_name", "JANE\\x0DSYSOP"}, {"baud_rate", "Local"}, {"min_remaining", "30"}},
         nullptr},

        // DOOR32.SYS
        {"DOOR32, LF, long software name", "door32.sys", with_eol(door32_lines(), "\n"), nullptr, 0,
         door32_fields, nullptr},
        {"DOOR32, WWIV gives seconds on line 9",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 4, "WWIV 5.8.0"), 9, "3540"), "\r\n"),
         nullptr,
         0,
         {{"min_left", "59"}, {"min_remaining", "59"}, {"sec_remaining", "3540"}},
         nullptr},
        {"DOOR32, WWIV named in lower case, 3599 seconds",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 4, "wwiv bbs"), 9, "3599"), "\n"),
         nullptr,
         0,
         {{"min_left", "59"}, {"min_remaining", "59"}},
         nullptr},
        {"DOOR32, another BBS's line 9 stays minutes",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 4, "Mystic BBS"), 9, "59"), "\r\n"),
         nullptr,
         0,
         {{"min_left", "59"}, {"min_remaining", "59"}, {"sec_remaining", "12345"}},
         nullptr},
        {"DOOR32, CR LF, handle -1 of a stdio door", "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 2, "-1"), "\r\n"), nullptr, 0,
         door32_fields + Expect{{"comm_handle", "-1"}}, nullptr},
        {"DOOR32, BBS name beyond 80 characters, no last line end", "DOOR32.SYS",
         with_eol(first_lines(replaced(door32_lines(), 4, std::string(120, 'B')), 10), "\n") + "2",
         nullptr, 0, door32_fields, nullptr},
        {"DOOR32, empty alias: the real name",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, ""), "\n"),
         nullptr,
         0,
         {{"fullname", "John Quincy Doe"}, {"firstname", "John"}},
         nullptr},
        {"DOOR32, blank alias: the real name",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, "   "), "\n"),
         nullptr,
         0,
         {{"fullname", "John Quincy Doe"}},
         nullptr},
        {"DOOR32, alias longer than 25 characters",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, "THE GREAT AND POWERFUL WIZARD OF OZ"), "\n"),
         nullptr,
         0,
         {{"fullname", "THE GREAT AND POWERFUL WI"}, {"firstname", "THE"}},
         nullptr},
        {"DOOR32, emulation 0 is a caller without ANSI",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 10, "0"), "\n"),
         nullptr,
         0,
         {{"graphics", "0"}},
         nullptr},
        {"DOOR32, emulation 4 and up is ANSI",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 10, "5"), "\n"),
         nullptr,
         0,
         {{"graphics", "1"}},
         nullptr},
        {"DOOR32, serial",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 1, "1"), 3, "38400"), "\r\n"),
         nullptr,
         0,
         {{"comm_type", "1"}, {"port", "1"}, {"baud_rate", "38400"}, {"local", "0"}},
         nullptr},
        {"DOOR32, local",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 1, "0"), 2, "0"), "\r\n"),
         nullptr,
         0,
         {{"comm_type", "0"},
          {"port", "0"},
          {"aport", "0"},
          {"baud_rate", "Local"},
          {"bps_open", "115200"}},
         nullptr},
        {"DOOR32, three-digit node",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 11, "250"), "\n"),
         nullptr,
         0,
         {{"node", "250"}},
         nullptr},
        {"DOOR32, unknown comm type",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 1, "3"), "\n"),
         nullptr,
         1,
         {},
         "Error reading: DOOR32.SYS"},
        {"DOOR32, a 52-line file under the name",
         "DOOR32.SYS",
         with_eol(door_sys_lines(), "\r\n"),
         nullptr,
         1,
         {},
         "Error reading: DOOR32.SYS"},

        // Failures of the line reader
        {"line file of one byte", "DOOR.SYS", "x", nullptr, 1, {}, "Error reading: DOOR.SYS"},
    };
    return all;
}

} // namespace

// Holds no state: each row makes its own folder, and read_file starts a machine for it.
class DropFileRead : public ::testing::TestWithParam<ReadCase> {};

// Writes the row's bytes to a scratch folder, reads them back through read_file and compares.
// Besides the named fields, it checks what the table does not repeat in each row: the raw image
// and the state of the handle.
TEST_P(DropFileRead, GivesTheFields)
{
    const ReadCase &c = GetParam();
    TempDir dir;
    dir.write(c.file, c.content);
    const Read got = read_file(dir, c.file, c.before);
    EXPECT_EQ(got.r.rc, c.rc) << got.r.why;
    EXPECT_EQ(mismatches(got.values, c.want), "");
    if (c.rc == 0) {
        // The image holds the start of the file, up to 144 bytes for PCBOARD.SYS and 4095 for the
        // line formats. A 128-byte PCBOARD.SYS therefore gives 128 and the longer layout 144.
        const size_t kept = std::min<size_t>(c.content.size(),
                                             dropfile_kind_of(c.file) == DROP_PCBOARD ? 144 : 4095);
        // The image must be the file's bytes as they were, with line ends, padding and Ctrl-Z in
        // place, even though the fields are split and trimmed.
        EXPECT_EQ(bytes(got.r.image, static_cast<int>(got.r.image_size)),
                  bytes(reinterpret_cast<const unsigned char *>(c.content.data()),
                        static_cast<int>(kept)));
        EXPECT_EQ(got.pos, 0);
    } else {
        // A read that fails must not hand out a handle, since its caller is then not expected to
        // close one.
        EXPECT_LT(got.r.handle, 0);
    }
    if (c.message) {
        // An ASSERT rather than an EXPECT, because the next line builds a string from the pointer
        // and must not run with null.
        ASSERT_NE(got.r.message, nullptr);
        // The reader's message ends where the path belongs: "Error reading: " and "DOOR.SYS"
        // together make the text in the row.
        EXPECT_EQ(got.r.message + std::string(c.file), c.message);
    }
}

// GoogleTest accepts just letters, digits and underscores in a parameter's name and wants each
// name once. Every run of other characters becomes one underscore, and none is put at the start:
// "52 lines, CR LF" gives 52_lines_CR_LF.
std::string case_name(const ::testing::TestParamInfo<ReadCase> &info)
{
    std::string name;
    // The cast inside the loop is needed because isalnum is undefined for negative values, which a
    // plain char can have.
    for (const char *p = info.param.name; *p; p++)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    // A description that ends in punctuation would otherwise leave an underscore at the end.
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

INSTANTIATE_TEST_SUITE_P(DropFiles, DropFileRead, ::testing::ValuesIn(cases()), case_name);

// A missing file: the open's reason, for both kinds of reader.
TEST(DropFiles, MissingFileNamesTheReason)
{
    // The first two names lie in a folder that does not exist; the third is absent from an empty
    // folder that does. The slash in the name is what picks the expected reason below.
    for (const char *file : {"NOWHERE/PCBOARD.SYS", "NOWHERE/DOOR.SYS", "PCBOARD.SYS"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const Read got = read_file(dir, file);
        EXPECT_EQ(got.r.rc, 1);
        EXPECT_STREQ(got.r.message, "ERROR: Unable to open: ");
        EXPECT_STREQ(got.r.why, std::strchr(file, '/') ? "cannot open the drop file: no such folder"
                                                       : "cannot open the drop file: no such file");
    }
}

// A file longer than the image is cut at 4095 bytes; the rest is never read.
TEST(DropFiles, LineFileCutAtImageSize)
{
    TempDir dir;
    dir.write("DOOR.SYS", with_eol(replaced(door_sys_lines(), 52, std::string(5000, '9')), "\r\n"));
    const Read got = read_file(dir, "DOOR.SYS");
    EXPECT_EQ(got.r.rc, 0);
    EXPECT_EQ(got.values.at("image_size"), "4095");
    // Thousands of nines reach the parser, but the field keeps five.
    EXPECT_EQ(got.values.at("msgs_left"), "99999");
}

// A read leaves the visit record alone: open_door stores what it returns.
TEST(DropFiles, ReadingWritesNoRecord)
{
    TempDir dir;
    dir.write("DOOR.SYS", join_lines(door_sys_lines(), "\r\n"));
    // Uses scenario::run instead of read_file, since this case needs the visit record itself
    // reported before and after the read.
    scenario::Result r = scenario::run(in_dir(dir, [] {
        report_visit("before.");
        dropfile_read got = read_dropfile("DOOR.SYS", DROP_52_LINES, visit_dropfile_fields());
        // Shows that the read did find the caller. Without it, a read that failed early would also
        // leave the record unchanged and the comparison would prove nothing.
        scenario::report("fullname_read", got.fields.fullname);
        report_visit("after.");
        return 0;
    }));
    EXPECT_EQ(scenario::reported(r, "fullname_read"), "JOHN QUINCY DOE");
    std::istringstream lines(r.report);
    int keys = 0;
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests whether the line starts with the prefix; the other reported
        // lines are passed over.
        if (line.rfind("before.", 0) != 0)
            continue;
        // "before." is 7 characters long, so "before.port=1" gives the key "port" and the value
        // "1". The split is at the first '=', so a value may contain another.
        const std::string key = line.substr(7, line.find('=') - 7);
        keys++;
        EXPECT_EQ(scenario::reported(r, "after." + key), line.substr(line.find('=') + 1)) << key;
    }
    // Guards against an empty report, with which the loop would compare nothing and the test would
    // pass.
    EXPECT_GT(keys, 100);
}

// visit_record_reset (used by the fuzz targets) gives back the values of
// program start, after reads that changed nearly every field.
TEST(DropFiles, ResetGivesTheStartValues)
{
    TempDir dir;
    dir.write("DOOR.SYS", join_lines(door_sys_lines(), "\r\n"));
    dir.write("CALLINFO.BBS", join_lines(callinfo_lines(), "\r\n"));
    dir.write("PCBOARD.SYS", pcb_newer());
    // Reports the record three times: at the start, after everything was changed, and after the
    // reset. The start values serve as the expectation, so no list of defaults has to be kept
    // here.
    scenario::Result r = scenario::run(in_dir(dir, [] {
        report_visit("start.");
        for (const char *file : {"DOOR.SYS", "CALLINFO.BBS", "PCBOARD.SYS"}) {
            // Each read starts from the record as the previous file left it, because the result is
            // stored before the next one begins. The order of the files therefore decides which
            // values stand at "mid.".
            dropfile_read got =
                read_dropfile(file, dropfile_kind_of(file), visit_dropfile_fields());
            visit_store_dropfile(got.fields);
            dos_close(got.handle);
        }
        // Static, because the record is made to refer to this text beyond the statement that sets
        // it.
        static char conference_line[] = "1,2,3";
        conferences = conference_line;
        dropfile_image_size = 128;
        // From here on, state that the drop files do not supply is changed by hand, to values that
        // differ from those at the start. A field added to the record belongs here too if no read
        // changes it.
        DUMP_USER = 1;
        carrier_lost = 1;
        kbd_timeout = 1;
        time_expired = 1;
        sysop_exit = 1;
        flow_held = 1;
        option = 5;
        FORCEOFFHOOK = USERSFILE = 1;
        std::strcpy(cmdline, "X");
        std::strcpy(progname, "P");
        std::strcpy(error_msg11, "E");
        exit_msg = logoff_msg = "M";
        logoff_color = 1;
        date_text(todays_date_MMDDYY);
        time_text(start_time_HHMMSS);
        report_visit("mid.");
        visit_record_reset();
        report_visit("reset.");
        return 0;
    }));
    int keys = 0, changed = 0;
    std::istringstream lines(r.report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("start.", 0) != 0)
            continue;
        // "start." is 6 characters long; the rest is split as in the test above.
        std::string key = line.substr(6, line.find('=') - 6);
        std::string start = line.substr(line.find('=') + 1);
        keys++;
        // Counts the fields whose value at "mid." differs from the start. A field that was not
        // changed would pass the comparison below even if the reset skipped it.
        changed += scenario::reported(r, "mid." + key) != start;
        EXPECT_EQ(scenario::reported(r, "reset." + key), start) << key;
    }
    EXPECT_GT(keys, 100);
    // Whole-number arithmetic: with 120 keys the limit is 90, so at least 91 must have changed.
    // This fails when the record grows without the changes above keeping up.
    EXPECT_GT(changed, keys * 3 / 4);
}
