// Drop-file readers: PCBOARD.SYS (fixed offsets, two layouts) and the line
// formats CALLINFO.BBS, GENERIC.SYS, DOOR32.SYS and the 52-line file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/link/link.h"
#include "platform/pc.h"

int dropfile_handle = -1;

// ---- Failure messages ------------------------------------------------------------

const char *dropfile_as_given;

// The screen text, and the diagnostic line with the path as the sysop gave
// it and the reason.
static int fail(const char *text, const char *path, const char *why)
{
    startup_message("\a\r\n");
    startup_message(text);
    if (path)
        startup_message(path);
    char line[400];
    std::snprintf(line, sizeof line, "%s: %s", dropfile_as_given ? dropfile_as_given : path, why);
    report_problem(line);
    return 1;
}

static int fail_memory()
{
    startup_message("\a\r\n");
    startup_message("Unable to allocate memory\n");
    report_problem("out of memory reading the drop file");
    return 1;
}

static const char *dos_reason(int err)
{
    switch (err) {
    case DOSERR_FILE_NOT_FOUND: return "cannot open the drop file: no such file";
    case DOSERR_PATH_NOT_FOUND: return "cannot open the drop file: no such folder";
    case DOSERR_TOO_MANY_FILES: return "cannot open the drop file: too many open files";
    case DOSERR_SHARING: return "cannot open the drop file: another program holds it";
    case DOSERR_LOCK: return "cannot open the drop file: it is locked";
    default: return "cannot open the drop file: access denied (permissions, or not a file)";
    }
}

// The image lives for the whole visit; a second read reuses it.
static unsigned char *image_of_size(unsigned size)
{
    static unsigned allocated;
    if (dropfile_image && allocated < size) {
        std::free(dropfile_image);
        dropfile_image = nullptr;
    }
    if (!dropfile_image) {
        dropfile_image = static_cast<unsigned char *>(std::malloc(size));
        allocated = dropfile_image ? size : 0;
    }
    if (dropfile_image)
        std::memset(dropfile_image, 0, size);
    return dropfile_image;
}

static void close_dropfile()
{
    if (dropfile_handle >= 0)
        dos_close(dropfile_handle);
    dropfile_handle = -1;
}

// ---- PCBOARD.SYS encodings ---------------------------------------------------------

static const unsigned char *img;

static int flag_word(int off) { return img[off] & 1; }
static int byte_at(int off) { return img[off]; }
static int word_at(int off) { return static_cast<int16_t>(img[off] | (img[off + 1] << 8)); }
static void char_at(char *dst, int off)
{
    dst[0] = static_cast<char>(img[off]);
    dst[1] = 0;
}

// Up to the first blank (or NUL), at most `width` characters.
static void fixed_text(char *dst, int off, int width)
{
    int n = 0;
    while (n < width && img[off + n] != ' ' && img[off + n] != 0) {
        dst[n] = static_cast<char>(img[off + n]);
        n++;
    }
    dst[n] = 0;
}

// First word, one blank, second word; a field without a blank is taken whole.
static void name_field(char *dst, int off)
{
    const int width = 25;
    const unsigned char *f = img + off;
    int blank = -1;
    for (int i = 0; i < width && f[i] != 0; i++)
        if (f[i] == ' ') {
            blank = i;
            break;
        }
    int n = 0;
    if (blank < 0) {
        while (n < width && f[n] != 0) {
            dst[n] = static_cast<char>(f[n]);
            n++;
        }
        dst[n] = 0;
        return;
    }
    for (int i = 0; i < blank; i++)
        dst[n++] = static_cast<char>(f[i]);
    int i = blank;
    while (i < width && f[i] == ' ')
        i++;
    if (i < width && f[i] != 0) {
        if (n > 0)
            dst[n++] = ' ';
        while (i < width && f[i] != ' ' && f[i] != 0)
            dst[n++] = static_cast<char>(f[i++]);
    }
    dst[n] = 0;
}

// A 4-byte Microsoft Binary Format real truncated to a whole number. The
// value is kept in 32 bits (times after 09:06:08 exceed 16 bits), clamped.
static long mbf_whole(int off)
{
    const unsigned char *b = img + off;
    if (b[3] == 0)
        return 0;
    long mant = 0x800000L | (static_cast<long>(b[2] & 0x7F) << 16) | (b[1] << 8) | b[0];
    double v = std::ldexp(static_cast<double>(mant), b[3] - 128 - 24);
    if (v > 2147483647.0)
        v = 2147483647.0;
    long whole = static_cast<long>(v);
    return (b[2] & 0x80) ? -whole : whole;
}

// Seconds as an MBF real, to minutes within the range of a 16-bit int.
static int mbf_minutes(int off)
{
    long m = mbf_whole(off) / 60;
    if (m > 32767)
        m = 32767;
    if (m < -32767)
        m = -32767;
    return static_cast<int>(m);
}

// ---- PCBOARD.SYS layouts -------------------------------------------------------------

static void read_pcb_newer()
{
    PCB12 = 0;
    error_connection = byte_at(9) & 1;
    graphics = (byte_at(11) & 2) ? 0 : 1;
    char_at(netchat, 12);
    fixed_text(bps_open, 13, 5);
    fixed_text(baud_rate, 18, 5);
    user_record = word_at(23);
    fixed_text(firstname, 25, 15);
    fixed_text(password, 40, 12);
    time_on = word_at(52);
    prev_used = -word_at(54);
    fixed_text(time_logged, 56, 5);
    time_limit = word_at(61);
    dload_limit = word_at(63);
    current_conf = byte_at(65);
    std::memcpy(conf_joined, img + 66, 5);
    std::memcpy(conf_scanned, img + 71, 5);
    time_added = word_at(76);
    time_credit = word_at(78);
    fixed_text(language, 80, 4);
    name_field(fullname, 84);
    min_left = word_at(109);
    std::snprintf(node, sizeof node, "%d", byte_at(111));
    fixed_text(event_time, 112, 5);
    event_active = flag_word(117);
    event_slide = flag_word(119);
    std::memcpy(mem_msg, img + 121, 4);
    char_at(aport, 125);
    port = byte_at(125) - '0';
}

static void read_pcb_older()
{
    PCB12 = 1;
    fixed_text(baud_rate, 10, 4);
    if (baud_rate[0] == 'L') {
        std::strcpy(baud_rate, "Local");
        port = 0;
    } else {
        port = 1;
    }
    name_field(fullname, 14);
    fixed_text(firstname, 41, 15);
    graphics = flag_word(56);
    fixed_text(password, 58, 12);
    user_record = word_at(70);
    time_on = mbf_minutes(72);
    time_limit = mbf_minutes(76);
    fixed_text(time_logged, 84, 5);
    current_conf = word_at(89);
    time_added = word_at(109);
    time_credit = word_at(119);
    fixed_text(language, 121, 4);
    error_connection = byte_at(125) & 1;
    char_at(netchat, 127);
}

// Both layouts use bytes 0 to 127; a shorter file is refused.
constexpr int PCBSYS_MIN_SIZE = 128;

int read_pcboard_sys(const char *path, int size)
{
    if (size < PCBSYS_MIN_SIZE)
        size = PCBSYS_MIN_SIZE;
    if (!image_of_size(static_cast<unsigned>(size)))
        return fail_memory();
    close_dropfile();
    dropfile_handle = dos_open(path, DOS_RDWR | DOS_DENYRW);
    if (dropfile_handle < 0)
        return fail("ERROR: Unable to open: ", path, dos_reason(dos_error()));
    int n = dos_read(dropfile_handle, dropfile_image, static_cast<unsigned>(size));
    dos_lseek(dropfile_handle, 0, DOS_SEEK_SET);
    if (n < PCBSYS_MIN_SIZE)
        return fail("Error reading: ", path, "a PCBOARD.SYS is at least 128 bytes long");
    dropfile_image_size = static_cast<unsigned>(n);
    PCB = 1;
    line_dropfile = 0;
    img = dropfile_image;

    display = flag_word(0);
    printer = flag_word(2);
    pagebell = flag_word(4);
    callalarm = flag_word(6);
    char_at(sysop_next, 8);

    int blanks = 0;
    for (int i = 9; i <= 28; i++)
        blanks += img[i] == ' ';
    if (blanks == 20)
        return fail("Error reading: ", path,
                    "the PCBOARD.SYS is blank (the caller has logged off)");

    if (img[114] == ':')
        read_pcb_newer();
    else
        read_pcb_older();
    return 0;
}

// ---- Line formats ------------------------------------------------------------------------

// Speeds in the line formats are read up to six digits (115200); node
// numbers up to three.
constexpr int LINE_SPEED_WIDTH = 6;
constexpr int LINE_NODE_WIDTH = 3;

// The split copy of the file text: where each line starts and how long it is.
constexpr int MAX_LINES = 64;
static unsigned char *lines_text;
static int line_start[MAX_LINES];
static int line_len[MAX_LINES];
static int lines_stored;
static int line_ends;
static int next_line; // the reading position: the next line to read (0-based)

// CR LF, Ctrl-Z LF and a lone LF end a line; a CR or Ctrl-Z as the file's
// last byte is dropped; every other CR or Ctrl-Z is an ordinary character.
static void split_lines(int n)
{
    lines_stored = 0;
    line_ends = 0;
    next_line = 0;
    int start = 0;
    int end = n;
    if (n > 0 && (lines_text[n - 1] == '\r' || lines_text[n - 1] == 26))
        end = n - 1;
    int i = 0;
    auto close_line = [&](int at, int skip) {
        if (lines_stored < MAX_LINES) {
            line_start[lines_stored] = start;
            line_len[lines_stored] = at - start;
            lines_stored++;
        }
        line_ends++;
        i = at + skip;
        start = i;
    };
    while (i < end) {
        unsigned char c = lines_text[i];
        if ((c == '\r' || c == 26) && i + 1 < n && lines_text[i + 1] == '\n')
            close_line(i, 2);
        else if (c == '\n')
            close_line(i, 1);
        else
            i++;
    }
    if (lines_stored < MAX_LINES) {
        line_start[lines_stored] = start;
        line_len[lines_stored] = (end > start ? end : start) - start;
        lines_stored++;
    }
    for (int k = 0; k < lines_stored; k++)
        lines_text[line_start[k] + line_len[k]] = 0;
}

// The next line (empty once the file has no more lines); advances.
struct line_t {
    const unsigned char *text;
    int len;
};
static line_t take_line()
{
    static const unsigned char empty[1] = {0};
    line_t l{empty, 0};
    if (next_line < lines_stored) {
        l.text = lines_text + line_start[next_line];
        l.len = line_len[next_line];
    }
    next_line++;
    return l;
}

static void skip_line() { take_line(); }

static void copy_text(char *dst, const line_t &l, int width)
{
    int n = l.len < width ? l.len : width;
    std::memcpy(dst, l.text, static_cast<size_t>(n));
    dst[n] = 0;
}

static void text_line(char *dst, int width) { copy_text(dst, take_line(), width); }

static int number_of(const unsigned char *s, int len)
{
    int i = 0;
    while (i < len && s[i] == ' ')
        i++;
    int sign = 1;
    if (i < len && (s[i] == '-' || s[i] == '+')) {
        sign = s[i] == '-' ? -1 : 1;
        i++;
    }
    long v = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9' && v < 100000000L)
        v = v * 10 + (s[i++] - '0');
    return static_cast<int>(sign * v);
}

static int number_line(int width)
{
    line_t l = take_line();
    return number_of(l.text, l.len < width ? l.len : width);
}

static int yes_no_line()
{
    line_t l = take_line();
    return l.len > 0 ? (l.text[0] & 1) : 0;
}

static int char_code_line()
{
    line_t l = take_line();
    return l.len > 0 ? l.text[0] : 0;
}

// COMn or COMn: (the digit is the fourth character); a bare digit is taken
// as the port digit too. A line too short for either gives port 0 and an
// empty aport.
static void port_line()
{
    line_t l = take_line();
    int digit = 0;
    if (l.len >= 4)
        digit = l.text[3];
    else if (l.len >= 1 && l.text[0] >= '0' && l.text[0] <= '9')
        digit = l.text[0];
    aport[0] = static_cast<char>(digit);
    aport[1] = 0;
    port = digit ? digit - '0' : 0;
}

// fullname, and firstname as its first word (at most 14 characters).
static void name_line()
{
    text_line(fullname, 25);
    int n = 0;
    while (n < 14 && fullname[n] != 0 && fullname[n] != ' ') {
        firstname[n] = fullname[n];
        n++;
    }
    firstname[n] = 0;
}

static int conference_line()
{
    line_t l = take_line();
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(l.len) + 1));
    if (!copy)
        return 1;
    std::memcpy(copy, l.text, static_cast<size_t>(l.len) + 1);
    static char *owned;
    std::free(owned);
    owned = copy;
    conferences = copy;
    return 0;
}

// MM/DD/YY (or MM-DD-YYYY) stored as YYMMDD.
static void date_line(char *dst)
{
    line_t l = take_line();
    const unsigned char *s = l.text;
    if (l.len < 8) {
        dst[0] = 0;
        return;
    }
    int y = 6;
    if (l.len >= 10 && s[8] >= '0' && s[8] <= '9' && s[9] >= '0' && s[9] <= '9')
        y = 8;
    const char out[6] = {char(s[y]), char(s[y + 1]), char(s[0]),
                         char(s[1]), char(s[3]),     char(s[4])};
    std::memcpy(dst, out, 6);
    dst[6] = 0;
}

// ---- CALLINFO.BBS ----------------------------------------------------------------------------

static const char *const callinfo_speeds[6] = {"2400", "300", "1200", "9600", "19200", "Local"};

// Speed code 0 to 5 from the table; a number of two or more digits is the
// speed itself (its digits, at most six); anything else is a caller at an
// unknown speed. Blanks around the digits do not count.
static void callinfo_speed()
{
    line_t l = take_line();
    baud_rate[0] = 0;
    int i = 0;
    while (i < l.len && l.text[i] == ' ')
        i++;
    int digits = 0;
    while (i + digits < l.len && l.text[i + digits] >= '0' && l.text[i + digits] <= '9')
        digits++;
    if (digits == 1 && l.text[i] <= '5') {
        int code = l.text[i] - '0';
        std::strcpy(baud_rate, callinfo_speeds[code]);
        if (code == 5) {
            local = 1;
            port = 0;
        }
    } else if (digits >= 2) {
        int n = digits < LINE_SPEED_WIDTH ? digits : LINE_SPEED_WIDTH;
        std::memcpy(baud_rate, l.text + i, static_cast<size_t>(n));
        baud_rate[n] = 0;
    }
}

static int read_callinfo()
{
    USERSFILE = 0;
    name_line();                  // 1
    callinfo_speed();             // 2
    text_line(user.city, 24);     // 3
    text_line(security_level, 5); // 4
    user.security = number_of(reinterpret_cast<const unsigned char *>(security_level), 5);
    text_line(min_remaining, 5); // 5
    min_left = number_of(reinterpret_cast<const unsigned char *>(min_remaining), 5);
    { // 6
        line_t l = take_line();
        graphics = l.len > 0 ? (((l.text[0] - 'M') >> 1) & 1) : 0;
        copy_text(monitor_type, l, 5);
    }
    text_line(password, 12);        // 7
    user_record = number_line(5);   // 8
    user.times_on = number_line(5); // 9
    text_line(time_logged, 5);      // 10
    skip_line();                    // 11
    if (conference_line())          // 12
        return fail_memory();
    text_line(daily_files, 5);                                // 13
    text_line(max_sec, 5);                                    // 14
    text_line(daily_bytes, 5);                                // 15
    dload_limit = number_line(5);                             // 16
    text_line(user.voice_phone, 13);                          // 17
    skip_line();                                              // 18
    expert = yes_no_line();                                   // 19
    text_line(protocol, 15);                                  // 20
    text_line(last_file_scan, 8);                             // 21
    user.times_on = number_line(5);                           // 22
    page_length = static_cast<unsigned char>(number_line(3)); // 23
    user.page_len = page_length;
    text_line(high_msg, 10);     // 24
    text_line(upload_total, 5);  // 25
    text_line(dload_total, 5);   // 26
    parity = char_code_line();   // 27
    skip_line();                 // 28
    if (char_code_line() == 'L') // 29
        std::strcpy(baud_rate, "Local");
    port_line();                                   // 30
    text_line(caller_bday, 8);                     // 31
    text_line(bps_open, LINE_SPEED_WIDTH);         // 32
    name_in_use = char_code_line() == 'F' ? 0 : 1; // 33
    error_connection = yes_no_line();              // 34
    skip_line();                                   // 35
    skip_line();                                   // 36
    text_line(node, LINE_NODE_WIDTH);              // 37
    text_line(door_opened, 5);                     // 38
    return 0;
}

// ---- The 52-line format -------------------------------------------------------------------------

static int read_52_lines()
{
    GAP = 1;
    prev_used = 0;
    port_line();           // 1
    if (aport[0] == '0') { // 2
        skip_line();
        std::strcpy(baud_rate, "Local");
    } else {
        text_line(baud_rate, LINE_SPEED_WIDTH);
    }
    parity = char_code_line();             // 3
    text_line(node, LINE_NODE_WIDTH);      // 4
    text_line(bps_open, LINE_SPEED_WIDTH); // 5
    display = yes_no_line();               // 6
    printer = yes_no_line();               // 7
    pagebell = yes_no_line();              // 8
    callalarm = yes_no_line();             // 9
    name_line();                           // 10
    text_line(user.city, 24);              // 11
    text_line(user.voice_phone, 13);       // 12
    text_line(user.data_phone, 13);        // 13
    text_line(password, 12);               // 14
    text_line(security_level, 5);          // 15
    user.security = number_of(reinterpret_cast<const unsigned char *>(security_level), 5);
    user.times_on = number_line(5); // 16
    date_line(user.last_date_on);   // 17
    text_line(sec_remaining, 5);    // 18
    text_line(min_remaining, 5);    // 19
    min_left = number_of(reinterpret_cast<const unsigned char *>(min_remaining), 5);
    { // 20
        line_t l = take_line();
        graphics = l.len >= 2 ? ((l.text[1] & 1) ? 0 : 1) : 0;
    }
    page_length = static_cast<unsigned char>(number_line(3)); // 21
    user.page_len = page_length;
    { // 22
        line_t l = take_line();
        expert = l.len > 0 ? (l.text[0] & 1) : 0;
        user.expert_char = l.len > 0 ? static_cast<char>(l.text[0]) : 0;
    }
    if (conference_line()) // 23
        return fail_memory();
    current_conf = number_line(3); // 24
    skip_line();                   // 25
    user_record = number_line(5);  // 26
    text_line(protocol, 15);       // 27
    user.protocol_char = protocol[0];
    text_line(upload_total, 5);   // 28
    text_line(dload_total, 5);    // 29
    text_line(daily_bytes, 5);    // 30
    dload_limit = number_line(5); // 31
    if (line_ends == 31)          // the short form ends here
        return 0;
    text_line(caller_bday, 8);        // 32
    text_line(main_dir, 15);          // 33
    text_line(gen_dir, 15);           // 34
    text_line(sysop_name, 15);        // 35
    text_line(sysop_alias, 15);       // 36
    text_line(event_time, 5);         // 37
    error_connection = yes_no_line(); // 38
    ansi_ng = yes_no_line();          // 39
    record_lock = yes_no_line();      // 40
    text_line(default_color, 2);      // 41
    time_credit = number_line(5);     // 42
    text_line(last_file_scan, 8);     // 43
    text_line(time_logged, 5);        // 44
    text_line(last_called, 5);        // 45
    text_line(daily_files, 5);        // 46
    text_line(max_files, 4);          // 47
    text_line(download_Kbytes, 10);   // 48
    text_line(upload_Kbytes, 10);     // 49
    text_line(user.comment, 30);      // 50
    text_line(total_doors, 5);        // 51
    text_line(msgs_left, 5);          // 52
    return 0;
}

// ---- DOOR32.SYS
// ----------------------------------------------------------------------------------

// A line that holds one whole number (blanks around it allowed); false for
// an empty line, text or a number beyond six digits.
static bool whole_number(const line_t &l, long &value)
{
    int i = 0, end = l.len;
    while (i < end && l.text[i] == ' ')
        i++;
    while (end > i && (l.text[end - 1] == ' ' || l.text[end - 1] == '\t'))
        end--;
    bool negative = i < end && l.text[i] == '-';
    if (negative)
        i++;
    if (i == end || end - i > 6)
        return false;
    value = 0;
    for (; i < end; i++) {
        if (l.text[i] < '0' || l.text[i] > '9')
            return false;
        value = value * 10 + (l.text[i] - '0');
    }
    if (negative)
        value = -value;
    return true;
}

// Sets fullname and firstname from `name` as the name line of the 52-line
// format does.
static void name_from(const line_t &name)
{
    copy_text(fullname, name, 25);
    int n = 0;
    while (n < 14 && fullname[n] != 0 && fullname[n] != ' ') {
        firstname[n] = fullname[n];
        n++;
    }
    firstname[n] = 0;
}

static int read_door32(const char *path)
{
    GAP = 1;
    prev_used = 0;
    long value = 0;
    line_t l = take_line(); // 1 comm type
    if (!whole_number(l, value) || value < 0 || value > 2)
        return fail("Error reading: ", path,
                    "not a DOOR32.SYS: line 1 is no comm type (0 local, 1 serial, 2 telnet)");
    comm_type = static_cast<int>(value);
    l = take_line(); // 2 handle
    comm_handle = whole_number(l, value) && value >= 0 ? static_cast<int>(value) : -1;
    port = comm_type == 0 ? 0 : 1;
    aport[0] = static_cast<char>('0' + port);
    aport[1] = 0;
    text_line(bps_open, LINE_SPEED_WIDTH); // 3 speed
    std::strcpy(baud_rate, comm_type == 0 ? "Local" : bps_open);
    skip_line();                    // 4 BBS name
    user_record = number_line(5);   // 5
    line_t real_name = take_line(); // 6
    line_t alias = take_line();     // 7
    int alias_chars = 0;
    for (int i = 0; i < alias.len; i++)
        alias_chars += alias.text[i] != ' ';
    name_from(alias_chars ? alias : real_name);
    text_line(security_level, 5); // 8
    user.security = number_of(reinterpret_cast<const unsigned char *>(security_level), 5);
    text_line(min_remaining, 5); // 9
    min_left = number_of(reinterpret_cast<const unsigned char *>(min_remaining), 5);
    graphics = number_line(3) != 0 ? 1 : 0; // 10 emulation: 0 is plain ASCII
    text_line(node, LINE_NODE_WIDTH);       // 11
    return 0;
}

// ---- GENERIC.SYS
// ----------------------------------------------------------------------------------

static void read_generic()
{
    USERSFILE = 0;
    text_line(sysop_name, 15); // 1
    port_line();               // 2
    if (aport[0] == '0')
        std::strcpy(baud_rate, "Local");
    text_line(min_remaining, 5); // 3
    min_left = number_of(reinterpret_cast<const unsigned char *>(min_remaining), 5);
}

// ---- The line reader
// ----------------------------------------------------------------------------------

int read_line_dropfile(const char *path)
{
    if (!image_of_size(LINE_IMAGE_SIZE))
        return fail_memory();
    static unsigned char *copy;
    if (!copy)
        copy = static_cast<unsigned char *>(std::malloc(LINE_IMAGE_SIZE + 1));
    if (!copy)
        return fail_memory();
    close_dropfile();
    dropfile_handle = dos_open(path, DOS_RDWR | DOS_DENYNONE);
    // Nothing is written back to a line format: a file the door may only
    // read (by its permissions, or while another program denies writing)
    // is read all the same.
    int err = dropfile_handle < 0 ? dos_error() : DOSERR_NONE;
    if (err == DOSERR_ACCESS_DENIED || err == DOSERR_SHARING)
        dropfile_handle = dos_open(path, DOS_RDONLY | DOS_DENYNONE);
    if (dropfile_handle < 0)
        return fail("ERROR: Unable to open: ", path, dos_reason(dos_error()));
    int n = dos_read(dropfile_handle, dropfile_image, LINE_IMAGE_SIZE);
    dos_lseek(dropfile_handle, 0, DOS_SEEK_SET);
    if (n < 2)
        return fail("Error reading: ", path,
                    n < 0 ? "cannot read the drop file"
                          : "the drop file holds less than two bytes");
    dropfile_image_size = static_cast<unsigned>(n);
    std::memcpy(copy, dropfile_image, static_cast<size_t>(n));
    copy[n] = 26;
    lines_text = copy;
    split_lines(n);

    display = 1;
    PCB = 0;
    PCB12 = 0;
    int rc = 0;
    if (WILDCAT)
        rc = read_callinfo();
    else if (DOOR32)
        rc = read_door32(path);
    else if (GENERIC)
        read_generic();
    else
        rc = read_52_lines();
    if (rc)
        return rc;
    // A local visit has no port, whatever the port line said.
    if (std::strcmp(baud_rate, "Local") == 0)
        port = 0;
    dostime_t now;
    dos_gettime(&now);
    std::snprintf(time_logged, sizeof time_logged, "%02d:%02d", now.hour % 100, now.minute % 100);
    line_dropfile = 1;
    return 0;
}
