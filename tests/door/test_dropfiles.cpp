// The drop-file readers, one hand-made fixture per layout and per variant
// that BBSes are known to write, each read in a fresh child.
#include <gtest/gtest.h>

#include "tests/door/test_drop_support.h"

using namespace droptest;

namespace {

enum Kind { PCBSYS, LINES };

struct ReadCase {
    const char *name;
    const char *file; // name of the drop file in the scratch folder
    std::string content;
    Kind kind;
    std::function<void()> before; // state set in the child before the read
    int rc;
    Expect want;
    const char *message; // failure text shown on the local screen, if any
};

Expect operator+(Expect a, const Expect &b)
{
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

scenario::Result read_in_child(const TempDir &dir, const ReadCase &c)
{
    dir.write(c.file, c.content);
    return scenario::run(in_dir(dir, [&] {
        if (c.before)
            c.before();
        int rc = c.kind == PCBSYS ? read_pcboard_sys(c.file, PCBSYS_IMAGE_SIZE)
                                  : read_line_dropfile(c.file);
        scenario::report("rc", rc);
        if (rc == 0) {
            report_visit();
            scenario::report("DOOR32", DOOR32);
            scenario::report("comm_type", comm_type);
            scenario::report("comm_handle", comm_handle);
            scenario::report("pos", dos_lseek(dropfile_handle, 0, DOS_SEEK_CUR));
            scenario::report("image", bytes(dropfile_image, static_cast<int>(dropfile_image_size)));
        }
        return 0;
    }));
}

std::string with_eol(std::vector<std::string> lines, const std::string &eol)
{
    return join_lines(lines, eol);
}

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
    for (size_t i = 0; i < lines.size(); i++)
        out += lines[i] + (static_cast<int>(i) < crlf ? "\r\n" : "\n");
    return out;
}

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

std::string first30(const std::string &s) { return s.substr(0, 30); }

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
void previous_tail()
{
    std::strcpy(sysop_name, "PREVIOUS");
    std::strcpy(event_time, "11:11");
    std::strcpy(user.comment, "OLD COMMENT");
    std::strcpy(msgs_left, "77");
    time_credit = 9;
}
const Expect door_sys_tail_kept = {
    {"sysop_name", "PREVIOUS"}, {"event_time", "11:11"}, {"user.comment", "OLD COMMENT"},
    {"msgs_left", "77"},        {"time_credit", "9"},    {"time_logged", "10:00"},
    {"line_dropfile", "1"},
};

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
    {"USERSFILE", "0"},
    {"PCB", "0"},
    {"line_dropfile", "1"},
    {"pos", "0"},
};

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
    {"USERSFILE", "0"},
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

void door32()
{
    DOOR32 = 1;
    USERSFILE = 1;
}
void wildcat()
{
    WILDCAT = 1;
    USERSFILE = 1;
}
void generic()
{
    GENERIC = 1;
    USERSFILE = 1;
}

std::string pcb_with(std::string img, int off, const std::string &text)
{
    put(img, off, text);
    return img;
}

std::string pcb_node(int node)
{
    std::string img = pcb_newer();
    img[111] = static_cast<char>(node);
    return img;
}

const std::vector<ReadCase> &cases()
{
    static const std::vector<ReadCase> all = {
        // PCBOARD.SYS
        {"newer layout, 128 bytes, blank padded", "PCBOARD.SYS", pcb_newer(), PCBSYS, nullptr, 0,
         newer_fields, nullptr},
        {"newer layout, 144 bytes, NUL padded, speed Telne", "PCBOARD.SYS",
         pcb_newer(144, '\0', "Telnet"), PCBSYS, nullptr, 0,
         newer_fields +
             Expect{{"baud_rate", "Telne"}, {"bps_open", "Telne"}, {"image_size", "144"}},
         nullptr},
        {"newer layout, three-digit node",
         "PCBOARD.SYS",
         pcb_node(200),
         PCBSYS,
         nullptr,
         0,
         {{"node", "200"}},
         nullptr},
        {"newer layout, single-word name taken whole",
         "PCBOARD.SYS",
         pcb_with(pcb_newer(), 84, "ALEXANDERTHEGREATOFMACEDO"),
         PCBSYS,
         nullptr,
         0,
         {{"fullname", "ALEXANDERTHEGREATOFMACEDO"}},
         nullptr},
        {"older layout, MBF times", "PCBOARD.SYS", pcb_older(), PCBSYS, nullptr, 0, older_fields,
         nullptr},
        {"older layout, local speed",
         "PCBOARD.SYS",
         pcb_older(128, "Loca"),
         PCBSYS,
         nullptr,
         0,
         {{"baud_rate", "Local"}, {"port", "0"}},
         nullptr},
        {"older layout, MBF zero and negative",
         "PCBOARD.SYS",
         pcb_with(pcb_with(pcb_older(), 72, std::string(4, '\0')), 76,
                  std::string("\x00\xC0\xA8\x8D", 4)),
         PCBSYS,
         nullptr,
         0,
         {{"time_on", "0"}, {"time_limit", "-90"}},
         nullptr},
        {"blanked by a log-off",
         "PCBOARD.SYS",
         pcb_with(pcb_newer(), 9, std::string(20, ' ')),
         PCBSYS,
         nullptr,
         1,
         {},
         "Error reading: PCBOARD.SYS"},
        {"shorter than 128 bytes",
         "PCBOARD.SYS",
         pcb_newer().substr(0, 100),
         PCBSYS,
         nullptr,
         1,
         {},
         "Error reading: PCBOARD.SYS"},

        // The 52-line format
        {"52 lines, CR LF", "DOOR.SYS", with_eol(door_sys_lines(), "\r\n"), LINES, nullptr, 0,
         door_sys_fields, nullptr},
        {"52 lines, bare LF", "DOOR.SYS", with_eol(door_sys_lines(), "\n"), LINES, nullptr, 0,
         door_sys_fields, nullptr},
        {"52 lines, Ctrl-Z at the end", "DOOR.SYS", with_eol(door_sys_lines(), "\r\n") + "\x1a",
         LINES, nullptr, 0, door_sys_fields, nullptr},
        {"COM1 without the colon", "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 1, "COM1"), "\r\n"), LINES, nullptr, 0,
         door_sys_fields, nullptr},
        {"COM0: is local", "DOOR.SYS", with_eol(replaced(door_sys_lines(), 1, "COM0:"), "\r\n"),
         LINES, nullptr, 0,
         door_sys_fields + Expect{{"aport", "0"}, {"port", "0"}, {"baud_rate", "Local"}}, nullptr},
        {"date as MM-DD-YYYY",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 17, "03-13-2026"), "\r\n"),
         LINES,
         nullptr,
         0,
         {{"user.last_date_on", "260313"}},
         nullptr},
        {"NG refuses graphics",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 20, "NG"), "\r\n"),
         LINES,
         nullptr,
         0,
         {{"graphics", "0"}},
         nullptr},
        {"placeholders taken as they come",
         "DOOR.SYS",
         with_eol(replaced(replaced(replaced(door_sys_lines(), 33, "NOPE"), 45, "none"), 38, "X"),
                  "\r\n"),
         LINES,
         nullptr,
         0,
         {{"main_dir", "NOPE"}, {"last_called", "none"}, {"error_connection", "0"}},
         nullptr},
        {"30 characters into a 15-character field",
         "DOOR.SYS",
         with_eol(replaced(door_sys_lines(), 33, "C:\\BBS\\MAIN\\DOORS\\STAKORA\\DAT"), "\r\n"),
         LINES,
         nullptr,
         0,
         {{"main_dir", "C:\\x5CBBS\\x5CMAIN\\x5CDOO"}, {"gen_dir", "C:\\x5CBBS\\x5CGEN"}},
         nullptr},
        {"31-line short form keeps lines 32 to 52", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 31), "\r\n"), LINES, previous_tail, 0,
         door_sys_tail_kept + Expect{{"dload_limit", "2048"}}, nullptr},
        {"31 lines padded to 52 with empty lines", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 31), "\r\n") + repeat("\r\n", 21), LINES,
         previous_tail, 0, door_sys_tail_empty, nullptr},
        {"31 lines without the last line end", "DOOR.SYS",
         with_eol(first_lines(door_sys_lines(), 30), "\r\n") + "2048", LINES, previous_tail, 0,
         door_sys_tail_empty + Expect{{"dload_limit", "2048"}}, nullptr},

        // CALLINFO.BBS
        {"CALLINFO, 38 lines", "CALLINFO.BBS", with_eol(callinfo_lines(), "\r\n"), LINES, wildcat,
         0, callinfo_fields, nullptr},
        {"CALLINFO, 36 lines with COM1", "CALLINFO.BBS",
         with_eol(first_lines(callinfo_lines(), 36), "\r\n"), LINES, wildcat, 0,
         callinfo_fields + Expect{{"node", ""}, {"door_opened", ""}}, nullptr},
        {"CALLINFO, 31 lines, bare port digit, mixed line ends", "CALLINFO.BBS",
         mixed_eol(replaced(first_lines(callinfo_lines(), 31), 30, "1"), 15), LINES, wildcat, 0,
         callinfo_fields + Expect{{"bps_open", ""},
                                  {"name_in_use", "1"},
                                  {"error_connection", "0"},
                                  {"node", ""},
                                  {"door_opened", ""}},
         nullptr},
        {"CALLINFO, speed code 5 is local",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "5"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", "Local"}, {"local", "1"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, line 29 LOCAL",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 29, "LOCAL"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", "Local"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, speed code 7 is an unknown speed",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "7"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", ""}, {"local", "0"}, {"port", "1"}},
         nullptr},
        {"CALLINFO, speed written out",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "57600"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", "57600"}},
         nullptr},
        {"CALLINFO, speed code with a trailing blank",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "5 "), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", "Local"}, {"local", "1"}, {"port", "0"}},
         nullptr},
        {"CALLINFO, written speed with its unit",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 2, "38400 BPS"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"baud_rate", "38400"}, {"local", "0"}},
         nullptr},
        {"CALLINFO, monochrome",
         "CALLINFO.BBS",
         with_eol(replaced(callinfo_lines(), 6, "MONO"), "\r\n"),
         LINES,
         wildcat,
         0,
         {{"graphics", "0"}, {"monitor_type", "MONO"}},
         nullptr},

        // GENERIC.SYS
        {"GENERIC, local", "GENERIC.SYS", "JANE SYSOP\r\nCOM0:\r\n30\r\n", LINES, generic, 0,
         generic_fields, nullptr},
        {"GENERIC, remote port",
         "GENERIC.SYS",
         "JANE SYSOP\r\nCOM2:\r\n30\r\n",
         LINES,
         generic,
         0,
         {{"port", "2"}, {"baud_rate", ""}},
         nullptr},
        {"splitter: lone CR kept, Ctrl-Z LF ends, trailing CR dropped",
         "GENERIC.SYS",
         "JANE\rSYSOP\x1a\nCOM0:\n30\r",
         LINES,
         generic,
         0,
         {{"sysop_name", "JANE\\x0DSYSOP"}, {"baud_rate", "Local"}, {"min_remaining", "30"}},
         nullptr},

        // DOOR32.SYS
        {"DOOR32, LF, long software name", "door32.sys", with_eol(door32_lines(), "\n"), LINES,
         door32, 0, door32_fields, nullptr},
        {"DOOR32, CR LF, handle -1 of a stdio door", "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 2, "-1"), "\r\n"), LINES, door32, 0,
         door32_fields + Expect{{"comm_handle", "-1"}}, nullptr},
        {"DOOR32, BBS name beyond 80 characters, no last line end", "DOOR32.SYS",
         with_eol(first_lines(replaced(door32_lines(), 4, std::string(120, 'B')), 10), "\n") + "2",
         LINES, door32, 0, door32_fields, nullptr},
        {"DOOR32, empty alias: the real name",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, ""), "\n"),
         LINES,
         door32,
         0,
         {{"fullname", "John Quincy Doe"}, {"firstname", "John"}},
         nullptr},
        {"DOOR32, blank alias: the real name",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, "   "), "\n"),
         LINES,
         door32,
         0,
         {{"fullname", "John Quincy Doe"}},
         nullptr},
        {"DOOR32, alias longer than 25 characters",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 7, "THE GREAT AND POWERFUL WIZARD OF OZ"), "\n"),
         LINES,
         door32,
         0,
         {{"fullname", "THE GREAT AND POWERFUL WI"}, {"firstname", "THE"}},
         nullptr},
        {"DOOR32, emulation 0 is a caller without ANSI",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 10, "0"), "\n"),
         LINES,
         door32,
         0,
         {{"graphics", "0"}},
         nullptr},
        {"DOOR32, emulation 4 and up is ANSI",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 10, "5"), "\n"),
         LINES,
         door32,
         0,
         {{"graphics", "1"}},
         nullptr},
        {"DOOR32, serial",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 1, "1"), 3, "38400"), "\r\n"),
         LINES,
         door32,
         0,
         {{"comm_type", "1"}, {"port", "1"}, {"baud_rate", "38400"}, {"local", "0"}},
         nullptr},
        {"DOOR32, local",
         "DOOR32.SYS",
         with_eol(replaced(replaced(door32_lines(), 1, "0"), 2, "0"), "\r\n"),
         LINES,
         door32,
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
         LINES,
         door32,
         0,
         {{"node", "250"}},
         nullptr},
        {"DOOR32, unknown comm type",
         "DOOR32.SYS",
         with_eol(replaced(door32_lines(), 1, "3"), "\n"),
         LINES,
         door32,
         1,
         {},
         "Error reading: DOOR32.SYS"},
        {"DOOR32, a 52-line file under the name",
         "DOOR32.SYS",
         with_eol(door_sys_lines(), "\r\n"),
         LINES,
         door32,
         1,
         {},
         "Error reading: DOOR32.SYS"},

        // Failures of the line reader
        {"line file of one byte",
         "DOOR.SYS",
         "x",
         LINES,
         nullptr,
         1,
         {},
         "Error reading: DOOR.SYS"},
    };
    return all;
}

} // namespace

TEST(DropFiles, ReadsEveryLayoutAndVariant)
{
    for (const ReadCase &c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        scenario::Result r = read_in_child(dir, c);
        ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
        EXPECT_EQ(scenario::reported(r, "rc"), std::to_string(c.rc));
        EXPECT_EQ(mismatches(r, c.want), "");
        if (c.rc == 0) {
            size_t kept = std::min<size_t>(c.content.size(), c.kind == PCBSYS ? 144 : 4095);
            EXPECT_EQ(scenario::reported(r, "image"),
                      bytes(reinterpret_cast<const unsigned char *>(c.content.data()),
                            static_cast<int>(kept)));
        }
        if (c.message) {
            EXPECT_TRUE(screen_has_row(r, c.message)) << r.screen;
        }
    }
}

TEST(DropFiles, MissingFileNamesThePath)
{
    for (Kind kind : {PCBSYS, LINES}) {
        TempDir dir;
        scenario::Result r = scenario::run(in_dir(dir, [kind] {
            const char *path = kind == PCBSYS ? "NOWHERE/PCBOARD.SYS" : "NOWHERE/DOOR.SYS";
            scenario::report("rc", kind == PCBSYS ? read_pcboard_sys(path, PCBSYS_IMAGE_SIZE)
                                                  : read_line_dropfile(path));
            return 0;
        }));
        EXPECT_EQ(scenario::reported(r, "rc"), "1");
        // The bell and CR LF come first: the message starts a row of its own.
        EXPECT_TRUE(screen_has_row(r, kind == PCBSYS ? "ERROR: Unable to open: NOWHERE/PCBOARD.SYS"
                                                     : "ERROR: Unable to open: NOWHERE/DOOR.SYS"))
            << r.screen;
    }
}

// A file longer than the image is cut at 4095 bytes; the rest is never read.
TEST(DropFiles, LineFileCutAtImageSize)
{
    TempDir dir;
    std::string text = with_eol(replaced(door_sys_lines(), 52, std::string(5000, '9')), "\r\n");
    dir.write("DOOR.SYS", text);
    scenario::Result r = scenario::run(in_dir(dir, [] {
        scenario::report("rc", read_line_dropfile("DOOR.SYS"));
        report_visit();
        return 0;
    }));
    EXPECT_EQ(scenario::reported(r, "rc"), "0");
    EXPECT_EQ(scenario::reported(r, "image_size"), "4095");
    EXPECT_EQ(scenario::reported(r, "msgs_left"), "99999");
}

// visit_record_reset (used by the fuzz targets) gives back the values of
// program start, after reads that changed nearly every field.
TEST(DropFiles, ResetGivesTheStartValues)
{
    TempDir dir;
    dir.write("DOOR.SYS", join_lines(door_sys_lines(), "\r\n"));
    dir.write("CALLINFO.BBS", join_lines(callinfo_lines(), "\r\n"));
    dir.write("PCBOARD.SYS", pcb_newer());
    scenario::Result r = scenario::run(in_dir(dir, [] {
        report_visit("start.");
        read_line_dropfile("DOOR.SYS");
        WILDCAT = 1;
        read_line_dropfile("CALLINFO.BBS");
        read_pcboard_sys("PCBOARD.SYS", PCBSYS_IMAGE_SIZE);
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
        std::string key = line.substr(6, line.find('=') - 6);
        std::string start = line.substr(line.find('=') + 1);
        keys++;
        changed += scenario::reported(r, "mid." + key) != start;
        EXPECT_EQ(scenario::reported(r, "reset." + key), start) << key;
    }
    EXPECT_GT(keys, 100);
    EXPECT_GT(changed, keys * 3 / 4);
}
