// The line formats: CALLINFO.BBS, GENERIC.SYS, DOOR32.SYS and the 52-line
// file, one field a line, over the line reader.
#include <cstring>

#include "door/link/dropfiles.h"
#include "door/link/line_reader.h"

namespace {

// Speeds in the line formats are read up to six digits (115200); node
// numbers up to three.
constexpr int LINE_SPEED_WIDTH = 6;
constexpr int LINE_NODE_WIDTH = 3;

// COMn or COMn: (the digit is the fourth character); a bare digit is taken
// as the port digit too. A line too short for either gives port 0 and an
// empty aport.
void port_line(line_file &lf, dropfile_fields &f)
{
    line_t l = take_line(lf);
    int digit = 0;
    if (l.len >= 4)
        digit = l.text[3];
    else if (l.len >= 1 && l.text[0] >= '0' && l.text[0] <= '9')
        digit = l.text[0];
    f.aport[0] = static_cast<char>(digit);
    f.aport[1] = 0;
    // digit holds a character code, so '2' becomes 2. The test keeps a missing digit at port 0,
    // where the subtraction alone would give -48.
    f.port = digit ? digit - '0' : 0;
}

// fullname from `name`, and firstname as its first word (at most 14
// characters).
void name_from(const line_t &name, dropfile_fields &f)
{
    copy_text(f.fullname, name, 25);
    int n = 0;
    // "JOHN SMITH" stops at the blank with n at 4 and gives JOHN. The NUL test ends a one-word
    // name, the count a first word longer than 14.
    while (n < 14 && f.fullname[n] != 0 && f.fullname[n] != ' ') {
        f.firstname[n] = f.fullname[n];
        n++;
    }
    f.firstname[n] = 0;
}

void name_line(line_file &lf, dropfile_fields &f) { name_from(take_line(lf), f); }

// The conference line is kept whole, beside the fields.
void conference_line(line_file &lf, dropfile_read &r)
{
    line_t l = take_line(lf);
    // The length plus one takes the line's terminator along. A line may hold NULs of its own,
    // where a string copy would stop early.
    std::memcpy(r.conferences, l.text, static_cast<size_t>(l.len) + 1);
    r.has_conferences = 1;
}

// MM/DD/YY (or MM-DD-YYYY) stored as YYMMDD.
void date_line(line_file &lf, char *dst)
{
    line_t l = take_line(lf);
    const unsigned char *s = l.text;
    // Eight characters are the shortest full date, and the fixed indexes below reach s[7]. A
    // shorter line leaves an empty date.
    if (l.len < 8) {
        dst[0] = 0;
        return;
    }
    // The last two digits of the year start at index 6 in 03/15/94 and at index 8 in 03-15-1994;
    // both give 940315. The digit test keeps a short date with other text behind it on index 6.
    int y = 6;
    if (l.len >= 10 && s[8] >= '0' && s[8] <= '9' && s[9] >= '0' && s[9] <= '9')
        y = 8;
    const char out[6] = {char(s[y]), char(s[y + 1]), char(s[0]),
                         char(s[1]), char(s[3]),     char(s[4])};
    std::memcpy(dst, out, 6);
    dst[6] = 0;
}

// ---- CALLINFO.BBS ----------------------------------------------------------------

const char *const callinfo_speeds[6] = {"2400", "300", "1200", "9600", "19200", "Local"};

// Speed code 0 to 5 from the table; a number of two or more digits is the
// speed itself (its digits, at most six); anything else is a caller at an
// unknown speed. Blanks around the digits do not count.
void callinfo_speed(line_file &lf, dropfile_fields &f)
{
    line_t l = take_line(lf);
    // Emptied first, so a line that fits neither case below, such as 7 or plain text, leaves the
    // speed empty.
    f.baud_rate[0] = 0;
    int i = 0;
    while (i < l.len && l.text[i] == ' ')
        i++;
    int digits = 0;
    while (i + digits < l.len && l.text[i + digits] >= '0' && l.text[i + digits] <= '9')
        digits++;
    // A lone digit is a table index: 3 gives 9600. The upper bound keeps 6 to 9 from reading past
    // the six entries.
    if (digits == 1 && l.text[i] <= '5') {
        int code = l.text[i] - '0';
        std::strcpy(f.baud_rate, callinfo_speeds[code]);
        if (code == 5) {
            f.local = 1;
            f.port = 0;
        }
    } else if (digits >= 2) {
        // 38400 is copied whole; a run of seven digits keeps its first six.
        int n = digits < LINE_SPEED_WIDTH ? digits : LINE_SPEED_WIDTH;
        std::memcpy(f.baud_rate, l.text + i, static_cast<size_t>(n));
        f.baud_rate[n] = 0;
    }
}

// Fields are found by position alone. Each call takes one line and the trailing numbers keep the
// count, so an unused line must still be skipped. Past the end of the file take_line gives empty
// lines, so a short file is read through without a failure.
void read_callinfo(line_file &lf, dropfile_read &r)
{
    dropfile_fields &f = r.fields;
    f.WILDCAT = 1;
    // Makes store_dropfile clear USERSFILE, so open_door does not read the user file for this
    // format.
    r.users_file_off = 1;
    name_line(lf, f);                   // 1
    callinfo_speed(lf, f);              // 2
    text_line(lf, f.user.city, 24);     // 3
    text_line(lf, f.security_level, 5); // 4
    // Text and number come from the same line: number_of reads the copy just stored, where
    // number_line would take the next line.
    f.user.security = number_of(f.security_level, 5);
    text_line(lf, f.min_remaining, 5); // 5
    f.min_left = number_of(f.min_remaining, 5);
    { // 6
        line_t l = take_line(lf);
        // The second lowest bit of the distance from 'M' decides. 'M' gives 0; 'C' is 67 - 77 =
        // -10, shifted to -5, whose low bit is 1. Small letters give the same results, and an
        // empty line gives 0.
        f.graphics = l.len > 0 ? (((l.text[0] - 'M') >> 1) & 1) : 0;
        copy_text(f.monitor_type, l, 5);
    }
    text_line(lf, f.password, 12);                                  // 7
    f.user_record = number_line(lf, 5);                             // 8
    f.user.times_on = number_line(lf, 5);                           // 9
    text_line(lf, f.time_logged, 5);                                // 10
    skip_line(lf);                                                  // 11
    conference_line(lf, r);                                         // 12
    text_line(lf, f.daily_files, 5);                                // 13
    text_line(lf, f.max_sec, 5);                                    // 14
    text_line(lf, f.daily_bytes, 5);                                // 15
    f.dload_limit = number_line(lf, 5);                             // 16
    text_line(lf, f.user.voice_phone, 13);                          // 17
    skip_line(lf);                                                  // 18
    f.expert = yes_no_line(lf);                                     // 19
    text_line(lf, f.protocol, 15);                                  // 20
    text_line(lf, f.last_file_scan, 8);                             // 21
    f.user.times_on = number_line(lf, 5);                           // 22
    f.page_length = static_cast<unsigned char>(number_line(lf, 3)); // 23
    f.user.page_len = f.page_length;
    text_line(lf, f.high_msg, 10);    // 24
    text_line(lf, f.upload_total, 5); // 25
    text_line(lf, f.dload_total, 5);  // 26
    f.parity = char_code_line(lf);    // 27
    skip_line(lf);                    // 28
    if (char_code_line(lf) == 'L')    // 29
        std::strcpy(f.baud_rate, "Local");
    port_line(lf, f);                                  // 30
    text_line(lf, f.caller_bday, 8);                   // 31
    text_line(lf, f.bps_open, LINE_SPEED_WIDTH);       // 32
    // Anything but a leading F counts as 1, an empty line too, since its code is 0.
    f.name_in_use = char_code_line(lf) == 'F' ? 0 : 1; // 33
    f.error_connection = yes_no_line(lf);              // 34
    skip_line(lf);                                     // 35
    skip_line(lf);                                     // 36
    text_line(lf, f.node, LINE_NODE_WIDTH);            // 37
    text_line(lf, f.door_opened, 5);                   // 38
}

// ---- The 52-line format -----------------------------------------------------------

// Whether line 1 of the 52-line format is a port line as the BBSes write it
// (COMn or COMn:, any case, or a bare port digit): a file with anything else
// there is no drop file at all.
bool is_port_line(const line_t &l)
{
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    // The two length cases mirror those of port_line, so a line accepted here leaves a digit in
    // aport there. 12 passes on its first digit; 1200 has four characters and is refused because
    // it does not start with COM.
    if (l.len >= 4)
        return upper(l.text[0]) == 'C' && upper(l.text[1]) == 'O' && upper(l.text[2]) == 'M' &&
               l.text[3] >= '0' && l.text[3] <= '9';
    return l.len >= 1 && l.text[0] >= '0' && l.text[0] <= '9';
}

void read_52_lines(line_file &lf, dropfile_read &r)
{
    dropfile_fields &f = r.fields;
    f.GAP = 1;
    f.prev_used = 0;
    // take_line advances the reader, so the position is saved and put back. port_line then reads
    // the same line again and the later fields stay in step.
    const int first = lf.next;
    const bool port = is_port_line(take_line(lf));
    lf.next = first;
    if (!port) {
        dropfile_failed(r, "Error reading: ",
                        "not a drop file the door knows: line 1 is no COM port line (COM0: to "
                        "COM4:)");
        return;
    }
    port_line(lf, f);        // 1
    if (f.aport[0] == '0') { // 2
        skip_line(lf);
        std::strcpy(f.baud_rate, "Local");
    } else {
        text_line(lf, f.baud_rate, LINE_SPEED_WIDTH);
    }
    f.parity = char_code_line(lf);               // 3
    text_line(lf, f.node, LINE_NODE_WIDTH);      // 4
    text_line(lf, f.bps_open, LINE_SPEED_WIDTH); // 5
    f.display = yes_no_line(lf);                 // 6
    f.printer = yes_no_line(lf);                 // 7
    f.pagebell = yes_no_line(lf);                // 8
    f.callalarm = yes_no_line(lf);               // 9
    name_line(lf, f);                            // 10
    text_line(lf, f.user.city, 24);              // 11
    text_line(lf, f.user.voice_phone, 13);       // 12
    text_line(lf, f.user.data_phone, 13);        // 13
    text_line(lf, f.password, 12);               // 14
    text_line(lf, f.security_level, 5);          // 15
    f.user.security = number_of(f.security_level, 5);
    f.user.times_on = number_line(lf, 5); // 16
    date_line(lf, f.user.last_date_on);   // 17
    text_line(lf, f.sec_remaining, 5);    // 18
    text_line(lf, f.min_remaining, 5);    // 19
    f.min_left = number_of(f.min_remaining, 5);
    { // 20
        line_t l = take_line(lf);
        // The second character decides: the R of GR is even (82) and gives 1, the G of NG is odd
        // (71) and gives 0. A line of one character or none gives 0.
        f.graphics = l.len >= 2 ? ((l.text[1] & 1) ? 0 : 1) : 0;
    }
    f.page_length = static_cast<unsigned char>(number_line(lf, 3)); // 21
    f.user.page_len = f.page_length;
    { // 22
        line_t l = take_line(lf);
        // The same low-bit rule as yes_no_line, Y (89) for 1 and N (78) for 0. The line is taken
        // by hand because the character itself is kept too.
        f.expert = l.len > 0 ? (l.text[0] & 1) : 0;
        f.user.expert_char = l.len > 0 ? static_cast<char>(l.text[0]) : 0;
    }
    conference_line(lf, r);              // 23
    f.current_conf = number_line(lf, 3); // 24
    skip_line(lf);                       // 25
    f.user_record = number_line(lf, 5);  // 26
    text_line(lf, f.protocol, 15);       // 27
    f.user.protocol_char = f.protocol[0];
    text_line(lf, f.upload_total, 5);   // 28
    text_line(lf, f.dload_total, 5);    // 29
    text_line(lf, f.daily_bytes, 5);    // 30
    f.dload_limit = number_line(lf, 5); // 31
    // The test is for exactly 31 line ends in the whole text. The fields below then keep what
    // r.fields held before; with another count they are overwritten, by empty lines where the file
    // has run out.
    if (lf.line_ends == 31)             // the short form ends here
        return;
    text_line(lf, f.caller_bday, 8);      // 32
    text_line(lf, f.main_dir, 15);        // 33
    text_line(lf, f.gen_dir, 15);         // 34
    text_line(lf, f.sysop_name, 15);      // 35
    text_line(lf, f.sysop_alias, 15);     // 36
    text_line(lf, f.event_time, 5);       // 37
    f.error_connection = yes_no_line(lf); // 38
    f.ansi_ng = yes_no_line(lf);          // 39
    f.record_lock = yes_no_line(lf);      // 40
    text_line(lf, f.default_color, 2);    // 41
    f.time_credit = number_line(lf, 5);   // 42
    text_line(lf, f.last_file_scan, 8);   // 43
    text_line(lf, f.time_logged, 5);      // 44
    text_line(lf, f.last_called, 5);      // 45
    text_line(lf, f.daily_files, 5);      // 46
    text_line(lf, f.max_files, 4);        // 47
    text_line(lf, f.download_Kbytes, 10); // 48
    text_line(lf, f.upload_Kbytes, 10);   // 49
    text_line(lf, f.user.comment, 30);    // 50
    text_line(lf, f.total_doors, 5);      // 51
    text_line(lf, f.msgs_left, 5);        // 52
}

// ---- DOOR32.SYS --------------------------------------------------------------------

// WWIV writes the time left in seconds; every other BBS in minutes.
bool names_wwiv(const line_t &bbs)
{
    // A window of four characters slides over the name, so WWIV is found anywhere in it. A name
    // shorter than four never enters the loop.
    for (int i = 0; i + 4 <= bbs.len; i++) {
        // Setting bit 0x20 turns W (0x57) into w (0x77), so case does not matter. A hit needs all
        // four characters to match.
        int same = 0;
        for (int k = 0; k < 4; k++)
            same += (bbs.text[i + k] | 0x20) == "wwiv"[k];
        if (same == 4)
            return true;
    }
    return false;
}

// Line 9: the minutes left, or WWIV's seconds (kept in sec_remaining).
void time_left_line(line_file &lf, bool seconds, dropfile_fields &f)
{
    line_t l = take_line(lf);
    if (!seconds) {
        copy_text(f.min_remaining, l, 5);
        f.min_left = number_of(f.min_remaining, 5);
        return;
    }
    copy_text(f.sec_remaining, l, 5);
    // The minutes come from the line itself, not from the five characters kept above: 100000
    // seconds gives 1666 minutes, where the cut text would give 166. The limit of nine characters
    // keeps the number within a 32-bit int.
    f.min_left = number_of(l.text, l.len < 9 ? l.len : 9) / 60;
    int n = 0;
    char digits[12];
    // Digits come out lowest first, 60 as 0 then 6, and the loop below turns them round. The n ==
    // 0 test makes zero minutes "0" and not an empty string. A negative count is written as 0,
    // while min_left keeps its sign.
    for (int v = f.min_left < 0 ? 0 : f.min_left; n == 0 || v > 0; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    int k = 0;
    while (n > 0 && k < 5)
        f.min_remaining[k++] = digits[--n];
    f.min_remaining[k] = 0;
}

void read_door32(line_file &lf, dropfile_read &r)
{
    dropfile_fields &f = r.fields;
    f.DOOR32 = 1;
    f.GAP = 1;
    f.prev_used = 0;
    long value = 0;
    line_t l = take_line(lf); // 1 comm type
    if (!whole_number(l, value) || value < 0 || value > 2) {
        dropfile_failed(r, "Error reading: ",
                        "not a DOOR32.SYS: line 1 is no comm type (0 local, 1 serial, 2 telnet)");
        return;
    }
    f.comm_type = static_cast<int>(value);
    l = take_line(lf); // 2 handle
    // -1 stands for no usable handle; adopt_handle then leaves COM1 as it is.
    f.comm_handle = whole_number(l, value) && value >= 0 ? static_cast<int>(value) : -1;
    // Serial and telnet callers both get port 1, the line that adopt_handle ties to the
    // descriptor.
    f.port = f.comm_type == 0 ? 0 : 1;
    f.aport[0] = static_cast<char>('0' + f.port);
    f.aport[1] = 0;
    text_line(lf, f.bps_open, LINE_SPEED_WIDTH); // 3 speed
    // bps_open keeps the speed for a local caller too, because adopt_handle copies it into
    // baud_rate when an option has mapped COM1.
    std::strcpy(f.baud_rate, f.comm_type == 0 ? "Local" : f.bps_open);
    const bool wwiv = names_wwiv(take_line(lf)); // 4 BBS name
    f.user_record = number_line(lf, 5);          // 5
    line_t real_name = take_line(lf);            // 6
    line_t alias = take_line(lf);                // 7
    // Counts the characters that are not blanks, so an alias of blanks alone falls back to the
    // real name, as an empty one does.
    int alias_chars = 0;
    for (int i = 0; i < alias.len; i++)
        alias_chars += alias.text[i] != ' ';
    name_from(alias_chars ? alias : real_name, f);
    text_line(lf, f.security_level, 5); // 8
    f.user.security = number_of(f.security_level, 5);
    time_left_line(lf, wwiv, f);                  // 9
    f.graphics = number_line(lf, 3) != 0 ? 1 : 0; // 10 emulation: 0 is plain ASCII
    text_line(lf, f.node, LINE_NODE_WIDTH);       // 11
}

// ---- GENERIC.SYS -------------------------------------------------------------------

void read_generic(line_file &lf, dropfile_read &r)
{
    dropfile_fields &f = r.fields;
    // The format carries no caller name. open_door sees this flag and lets ask_name ask for it
    // once the port is open.
    f.GENERIC = 1;
    r.users_file_off = 1;
    text_line(lf, f.sysop_name, 15); // 1
    port_line(lf, f);                // 2
    // Tests the character and not the port number: an empty line also gives port 0, but with an
    // empty aport, and is not taken as local.
    if (f.aport[0] == '0')
        std::strcpy(f.baud_rate, "Local");
    text_line(lf, f.min_remaining, 5); // 3
    f.min_left = number_of(f.min_remaining, 5);
}

} // namespace

// n must not exceed LINE_IMAGE_SIZE, the limit of split_lines. On failure r.rc is no longer
// LINK_OK, and r.fields may already be partly changed.
void parse_line_dropfile(const unsigned char *bytes, unsigned n, dropfile_kind kind,
                         dropfile_read &r)
{
    if (n < 2) {
        dropfile_failed(r, "Error reading: ", "the drop file holds less than two bytes");
        return;
    }
    line_file lf;
    split_lines(lf, bytes, static_cast<int>(n));
    dropfile_fields &f = r.fields;
    f.display = 1;
    f.PCB = 0;
    f.PCB12 = 0;
    switch (kind) {
    case DROP_CALLINFO: read_callinfo(lf, r); break;
    case DROP_DOOR32: read_door32(lf, r); break;
    case DROP_GENERIC: read_generic(lf, r); break;
    // A kind without its own case is read as the 52-line format, so a new format needs a case
    // here.
    default: read_52_lines(lf, r); break;
    }
    if (r.rc != LINK_OK)
        return;
    // A local visit has no port, whatever the port line said.
    if (std::strcmp(f.baud_rate, "Local") == 0)
        f.port = 0;
    // With this flag at 1 close_door does not write the drop file back; that is done for
    // PCBOARD.SYS alone.
    f.line_dropfile = 1;
}
