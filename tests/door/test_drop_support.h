// Helpers for the BBS-link tests: drop-file fixtures built byte by byte, a
// scratch folder per test, and a report of the visit record from the child.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/link/door.h"
#include "tests/support/scenario.h"

namespace droptest {

// ---- Scratch folder ---------------------------------------------------------

struct TempDir {
    // Owns the folder made by the constructor. Copying path alone, as in_dir does, does not keep
    // the folder alive: the TempDir itself must outlive any scenario working in it.
    std::string path;
    TempDir()
    {
        // mkdtemp overwrites the six X's in place with a unique suffix, so the template has to be
        // a writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/stakora-link-XXXXXX";
        path = mkdtemp(tmpl);
    }
    // Removes the folder with everything in it, including files that the child left behind, so
    // results must be read before the object goes out of scope.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const
    {
        // The stream is a temporary, closed and flushed at the end of this statement, so a reader
        // started afterwards finds the full contents. A file of the same name is replaced, not
        // appended to.
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file; a test that
    // must tell them apart has to check for existence itself.
    std::string read(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// ---- PCBOARD.SYS fixtures -------------------------------------------------------

inline void put(std::string &img, int off, const std::string &text)
{
    // Replaces as many bytes as it inserts, so later offsets stay put. Text running past the end
    // would lengthen the image, and an offset beyond the end throws.
    img.replace(off, text.size(), text);
}
// Low byte first: 600 (0258h) is stored as 58h 02h. Both bytes must already lie inside the image,
// as indexing does not extend it.
inline void put_word(std::string &img, int off, int v)
{
    img[off] = static_cast<char>(v & 0xFF);
    img[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// Takes ints so that values above 7Fh can be listed in braces, where a signed char would be a
// narrowing error. The image must already reach past the last byte.
inline void put_bytes(std::string &img, int off, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        img[off++] = static_cast<char>(b);
}
// A text field of `width`, padded with `pad`.
inline void put_field(std::string &img, int off, int width, const std::string &text, char pad)
{
    // Cut first, then padded, so that exactly `width` bytes are written: JOHN in 15 gives four
    // letters and 11 pads, while text that fills the field leaves no pad or terminator after it.
    std::string f = text.substr(0, width);
    f.resize(width, pad);
    put(img, off, f);
}

// The newer layout (colon at 114): every field set to a recognisable value.
// `size` 128 or 144, text fields and the tail padded with `pad`.
inline std::string pcb_newer(int size = 128, char pad = ' ', const std::string &speed = "38400")
{
    // Starting from all pad bytes leaves the gaps and, with size 144, bytes 128 to 143 as padding.
    // The highest offset set below is 125, so the image needs at least 126 bytes.
    std::string img(size, pad);
    // Four flags of two characters each, at 0, 2, 4 and 6: "-1", " 0", "-1", " 0".
    put(img, 0, "-1 0-1 0"); // display, printer, pagebell, callalarm
    // Written out although the default pad is a blank too: with another pad, such as NUL, this
    // byte must still be a space.
    img[8] = ' ';            // sysop_next
    img[9] = '1';            // error corrected
    img[10] = ' ';
    img[11] = 'Y'; // graphics
    img[12] = 'A'; // netchat
    // The speed goes into both five-character fields. A six-digit speed is cut: 115200 would be
    // stored as 11520.
    put_field(img, 13, 5, speed, pad);
    put_field(img, 18, 5, speed, pad);
    put_word(img, 23, 42); // user_record
    put_field(img, 25, 15, "JOHN", pad);
    put_field(img, 40, 12, "SECRET", pad);
    put_word(img, 52, 600);           // time_on 10:00
    // Low byte first this is FFFBh, which is -5 as a signed 16-bit word.
    put_bytes(img, 54, {0xFB, 0xFF}); // prev_used, negated: 5
    put(img, 56, "09:55");
    put_word(img, 61, 60);   // time_limit
    put_word(img, 63, 1024); // dload_limit
    // A binary 3, not the digit '3'; the node at 111 is binary as well, whereas the flag at 9 and
    // the port at 125 are digit characters.
    img[65] = 3;             // current_conf
    // These five bytes and the five after them are all different, so a shifted or swapped read
    // shows up in the comparison.
    put_bytes(img, 66, {1, 2, 3, 4, 5});
    put_bytes(img, 71, {0x0A, 0x0B, 0x0C, 0x0D, 0x0E});
    put_word(img, 76, 7); // time_added
    put_word(img, 78, 2); // time_credit
    put_field(img, 80, 4, "ENG", pad);
    put_field(img, 84, 25, "JOHN QUINCY DOE", pad);
    put_word(img, 109, 45); // min_left
    img[111] = 7;           // node
    // Starting at 112 puts the colon at 114, the byte that marks this layout; moving the field
    // would lose the mark.
    put(img, 112, "12:30"); // event_time
    put(img, 117, "-1");    // event_active
    put(img, 119, " 0");    // event_slide
    put_bytes(img, 121, {0x81, 0x82, 0x83, 0x84});
    img[125] = '1'; // port
    return img;
}

// The older layout: times as MBF reals, no colon at 114.
inline std::string pcb_older(int size = 128, const std::string &speed = "2400")
{
    // Blanks everywhere first: nothing below writes 111 to 118, so offset 114 stays a space and
    // the image cannot pass for the newer layout.
    std::string img(size, ' ');
    put(img, 0, " 0-1 0-1");
    img[8] = 'N';
    // Only four characters wide here, so a speed of 38400 would be stored as 3840.
    put_field(img, 10, 4, speed, ' ');
    put_field(img, 14, 25, "MARY ANN SMITH", ' ');
    put_field(img, 41, 15, "MARY", ' ');
    put(img, 56, "-1"); // graphics
    put_field(img, 58, 12, "PW", ' ');
    put_word(img, 70, 9);                         // user_record
    // The last byte is the exponent, biased by 128: 90h gives 2^16. The mantissa 0CA000h gets its
    // implied top bit, 8CA000h, and as a fraction of 2^24 times 2^16 that is 8CA0h = 36000.
    put_bytes(img, 72, {0x00, 0xA0, 0x0C, 0x90}); // 36000.0 s: 10:00
    // Exponent 8Dh gives 2^13; the mantissa with its top bit is A8C000h, and A8C000h / 2^11 =
    // 5400.
    put_bytes(img, 76, {0x00, 0xC0, 0x28, 0x8D}); // 5400.0 s: 90 minutes
    put(img, 84, "09:40");
    put_word(img, 89, 4);  // current_conf
    put_word(img, 109, 6); // time_added
    put_word(img, 119, 3); // time_credit
    put(img, 121, "DEU ");
    img[125] = '1'; // error corrected
    img[127] = 'B'; // netchat
    return img;
}

// ---- Line-format fixtures ----------------------------------------------------------

inline std::string join_lines(const std::vector<std::string> &lines, const std::string &eol)
{
    // The last line gets its `eol` too, and an empty list gives an empty string.
    std::string s;
    for (const auto &l : lines)
        s += l + eol;
    return s;
}

// A 52-line file, every line recognisable.
inline std::vector<std::string> door_sys_lines()
{
    return {
        "COM1:",
        "115200",
        "8",
        "3",
        "38400",
        "Y",
        "N",
        "Y",
        "N",
        "JOHN QUINCY DOE", // 10
        "SPRINGFIELD, IL",
        "217-555-0100",
        "217-555-0199",
        "SECRET",
        "110",
        "42",
        "03/13/26", // 17
        "3600",
        "60",
        "GR",
        "24",
        "Y",
        "1,2,3",
        "2",
        "01/01/99",
        "17",
        "ZMODEM",
        "5",
        "12",
        "100",
        "2048", // 31
        "07/04/76",
        "C:\\BBS\\MAIN",
        "C:\\BBS\\GEN",
        "JANE SYSOP",
        "THE BOSS",
        "23:00",
        "Y",
        "Y",
        "N",
        "7",
        "3",
        "03/12/26",
        "09:58",
        "09:00",
        "10",
        "20",
        "1024",
        "512",
        "A COMMENT LINE LONGER THAN THIRTY CHARACTERS", // 50
        "4",
        "9",
    };
}

// A 38-line CALLINFO.BBS.
inline std::vector<std::string> callinfo_lines()
{
    // Line order is the format here, so an entry may be replaced but not dropped: removing one
    // would shift all that follow. The name, password, security level and some others repeat the
    // values of door_sys_lines.
    return {
        "JOHN QUINCY DOE",
        "3",
        "SPRINGFIELD",
        "110",
        "45",
        "COLOR",
        "SECRET",
        "17",
        "40",
        "09:58",
        "x",
        "1,2,3",
        "10",
        "600",
        "1000",
        "2048",
        "217-555-0100",
        "x",
        "Y",
        "ZMODEM",
        "03/12/26",
        "42",
        "24",
        "1234",
        "5",
        "12",
        "8",
        "x",
        "REMOTE",
        "COM1",
        "07/04/76",
        "38400",
        "FALSE",
        "Y",
        "x",
        "x",
        "3",
        "10:00",
    };
}

// ---- Reporting the visit record (in the child) ---------------------------------------

// Bytes outside 20h-7Eh as \xHH, so any value fits one report line.
inline std::string esc(const char *s, size_t n = std::string::npos)
{
    std::string out;
    // Without a count the text ends at its NUL; with one, exactly n bytes are taken and a NUL
    // among them comes out as \x00.
    for (size_t i = 0; (n == std::string::npos ? s[i] != 0 : i < n); i++) {
        // Through unsigned char, 81h prints as \x81; a negative char would be widened to an int
        // and print as FFFFFF81.
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The backslash is escaped as well, so that a real one cannot be mistaken for the start of
        // an escape. A path C:\BBS is therefore reported as C:\x5CBBS, and expectations must be
        // written that way.
        if (c < 0x20 || c > 0x7E || c == '\\') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
// For binary fields with no terminator: 1, 2, 3 becomes \x01\x02\x03. The count must not be
// negative, since -1 would turn into the npos that means "up to the NUL".
inline std::string bytes(const unsigned char *p, int n)
{
    return esc(reinterpret_cast<const char *>(p), n);
}

// Every field as "<prefix><name>=<value>".
inline void report_visit(const std::string &prefix = "")
{
    // Generic in the value, so numbers and strings share it. The prefix keeps the keys apart when
    // one body reports the record more than once.
    auto report = [&prefix](const std::string &k, const auto &v) {
        scenario::report(prefix + k, v);
    };
    // For NUL-terminated text only; byte arrays and single characters go through `report` with an
    // explicit length instead.
    auto t = [&report](const char *k, const char *v) { report(k, esc(v)); };
    t("fullname", fullname);
    t("firstname", firstname);
    t("password", password);
    t("baud_rate", baud_rate);
    t("bps_open", bps_open);
    report("port", port);
    t("aport", aport);
    report("local", local);
    report("graphics", graphics);
    report("parity", parity);
    t("node", node);
    t("netchat", netchat);
    t("sysop_next", sysop_next);
    t("security_level", security_level);
    report("user_record", user_record);
    report("expert", expert);
    report("page_length", page_length);
    t("protocol", protocol);
    t("language", language);
    report("error_connection", error_connection);
    report("current_conf", current_conf);
    // Counted, because a zero among the five bytes is data and must not end the value early.
    report("conf_joined", bytes(conf_joined, 5));
    report("conf_scanned", bytes(conf_scanned, 5));
    report("mem_msg", bytes(mem_msg, 4));
    report("min_left", min_left);
    report("time_credit", time_credit);
    report("time_added", time_added);
    report("prev_used", prev_used);
    report("time_on", time_on);
    report("time_limit", time_limit);
    report("dload_limit", dload_limit);
    t("time_logged", time_logged);
    t("event_time", event_time);
    report("event_active", event_active);
    report("event_slide", event_slide);
    report("display", display);
    report("printer", printer);
    report("pagebell", pagebell);
    report("callalarm", callalarm);
    report("PCB", PCB);
    report("PCB12", PCB12);
    report("WILDCAT", WILDCAT);
    report("GAP", GAP);
    report("GENERIC", GENERIC);
    report("line_dropfile", line_dropfile);
    report("USERSFILE", USERSFILE);
    t("caller_bday", caller_bday);
    t("main_dir", main_dir);
    t("gen_dir", gen_dir);
    t("sysop_name", sysop_name);
    t("sysop_alias", sysop_alias);
    report("ansi_ng", ansi_ng);
    report("record_lock", record_lock);
    t("default_color", default_color);
    t("last_file_scan", last_file_scan);
    t("total_doors", total_doors);
    t("msgs_left", msgs_left);
    report("name_in_use", name_in_use);
    t("min_remaining", min_remaining);
    t("sec_remaining", sec_remaining);
    t("conferences", conferences);
    t("last_called", last_called);
    t("daily_files", daily_files);
    t("max_files", max_files);
    t("download_Kbytes", download_Kbytes);
    t("upload_Kbytes", upload_Kbytes);
    t("high_msg", high_msg);
    t("max_sec", max_sec);
    t("monitor_type", monitor_type);
    t("door_opened", door_opened);
    t("upload_total", upload_total);
    t("dload_total", dload_total);
    t("daily_bytes", daily_bytes);
    t("user.name", user.name);
    t("user.city", user.city);
    t("user.data_phone", user.data_phone);
    t("user.voice_phone", user.voice_phone);
    t("user.last_date_on", user.last_date_on);
    // A lone char has no NUL behind it that could stop esc, hence the count of 1. An unset one
    // shows as \x00.
    report("user.expert_char", esc(&user.expert_char, 1));
    report("user.protocol_char", esc(&user.protocol_char, 1));
    report("user.security", user.security);
    report("user.times_on", user.times_on);
    report("user.page_len", user.page_len);
    t("user.comment", user.comment);
    report("image_size", static_cast<long>(dropfile_image_size));
    report("cmdline", esc(cmdline));
    report("par", esc(par));
    t("progname", progname);
    t("exit_msg", exit_msg);
    t("logoff_msg", logoff_msg);
    report("logoff_color", logoff_color);
    t("error_msg11", error_msg11);
    report("DUMP_USER", DUMP_USER);
    report("carrier_lost", carrier_lost);
    report("kbd_timeout", kbd_timeout);
    report("time_expired", time_expired);
    report("sysop_exit", sysop_exit);
    report("flow_held", flow_held);
    report("option", option);
    report("FORCEOFFHOOK", FORCEOFFHOOK);
    report("time_credit_old", time_credit_old);
    t("system_time_HHMMSS", system_time_HHMMSS);
    t("todays_date_MMDDYY", todays_date_MMDDYY);
    t("start_time_HHMMSS", start_time_HHMMSS);
}

using Expect = std::vector<scenario::Reported>;
using scenario::mismatches;

// A screen row as the message leaves it: the text, then blanks to column 80.
inline std::string row_of(const std::string &text)
{
    // HELLO gets 75 blanks. The text may be at most 80 bytes: the subtraction is unsigned, and a
    // longer text would ask for an enormous string and throw.
    return text + std::string(80 - text.size(), ' ');
}

// Compares whole rows, so the text must start in column 0 and have nothing but blanks after it; a
// part of a row does not match, and an empty text matches any blank row.
inline bool screen_has_row(const scenario::Result &r, const std::string &text)
{
    for (int i = 0; i < 25; i++)
        if (r.row(i) == row_of(text))
            return true;
    return false;
}

// Only prepares the scenario; the caller still has to run it, and can adjust the configuration
// first. The folder's path is copied, so `dir` must stay alive until the run is over.
inline scenario::Scenario in_dir(const TempDir &dir, std::function<int()> body)
{
    scenario::Scenario s;
    // Half a minute in, so that the minute reads the same whatever the
    // clock makes of the first tick.
    s.cfg.start_time = "2026-03-14 10:00:30";
    s.workdir = dir.path;
    s.body = std::move(body);
    return s;
}

} // namespace droptest
