// PCBOARD.SYS: a fixed-offset record of 128 bytes, in a newer layout (a
// colon at byte 114) and an older one with times as MBF reals.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/link/dropfiles.h"

namespace {

// Both layouts use bytes 0 to 127; a shorter file is refused.
constexpr unsigned PCBSYS_MIN_SIZE = 128;

// The low bit of the word's first byte is enough: a stored -1 (FF FF) gives 1 and a stored 0 gives
// 0.
int flag_word(const unsigned char *img, int off) { return img[off] & 1; }
int byte_at(const unsigned char *img, int off) { return img[off]; }
// Low byte first, and signed: FF FF gives -1, not 65535.
int word_at(const unsigned char *img, int off)
{
    return static_cast<int16_t>(img[off] | (img[off + 1] << 8));
}
void char_at(const unsigned char *img, char *dst, int off)
{
    dst[0] = static_cast<char>(img[off]);
    dst[1] = 0;
}

// Up to the first blank (or NUL), at most `width` characters.
void fixed_text(const unsigned char *img, char *dst, int off, int width)
{
    // dst needs width + 1 bytes, as a field filled to its width still gets a terminator.
    int n = 0;
    while (n < width && img[off + n] != ' ' && img[off + n] != 0) {
        dst[n] = static_cast<char>(img[off + n]);
        n++;
    }
    dst[n] = 0;
}

// First word, one blank, second word; a field without a blank is taken whole.
void name_field(const unsigned char *img, char *dst, int off)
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
    // A run of blanks counts as one separator: JOHN, three blanks, SMITH gives "JOHN SMITH". Text
    // after the second word is left out.
    while (i < width && f[i] == ' ')
        i++;
    // A field that ends in blanks gets no trailing blank, and one that starts with a blank gets no
    // leading one, because n is still 0.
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
long mbf_whole(const unsigned char *img, int off)
{
    const unsigned char *b = img + off;
    // An exponent byte of 0 means the value zero, whatever the other bytes hold.
    if (b[3] == 0)
        return 0;
    // The top bit of b[2] is the sign, and the mantissa's leading 1 is implied and put back here.
    // Bytes 00 00 61 8C give E10000 hex, or 14745600, times 2 to the power 140 - 152, which is
    // 3600.
    long mant = 0x800000L | (static_cast<long>(b[2] & 0x7F) << 16) | (b[1] << 8) | b[0];
    double v = std::ldexp(static_cast<double>(mant), b[3] - 128 - 24);
    // Clamped before the conversion, since a double beyond the range of long has no defined
    // result. The sign is put on afterwards, so the lower limit is -2147483647.
    if (v > 2147483647.0)
        v = 2147483647.0;
    long whole = static_cast<long>(v);
    return (b[2] & 0x80) ? -whole : whole;
}

// Seconds as an MBF real, to minutes within the range of a 16-bit int.
int mbf_minutes(const unsigned char *img, int off)
{
    // The division truncates, so 3599 seconds is 59 minutes. The largest clamped value gives
    // 35791394 minutes, hence the second clamp.
    long m = mbf_whole(img, off) / 60;
    if (m > 32767)
        m = 32767;
    if (m < -32767)
        m = -32767;
    return static_cast<int>(m);
}

void read_newer(const unsigned char *img, dropfile_fields &f)
{
    f.PCB12 = 0;
    f.error_connection = byte_at(img, 9) & 1;
    // Bit 1 of the character decides: N (4E hex) has it set and gives 0, Y (59 hex) has it clear
    // and gives 1.
    f.graphics = (byte_at(img, 11) & 2) ? 0 : 1;
    char_at(img, f.netchat, 12);
    fixed_text(img, f.bps_open, 13, 5);
    fixed_text(img, f.baud_rate, 18, 5);
    f.user_record = word_at(img, 23);
    fixed_text(img, f.firstname, 25, 15);
    fixed_text(img, f.password, 40, 12);
    f.time_on = word_at(img, 52);
    // The file holds this count with the opposite sign: a stored -20 becomes 20.
    f.prev_used = -word_at(img, 54);
    fixed_text(img, f.time_logged, 56, 5);
    f.time_limit = word_at(img, 61);
    f.dload_limit = word_at(img, 63);
    f.current_conf = byte_at(img, 65);
    std::memcpy(f.conf_joined, img + 66, 5);
    std::memcpy(f.conf_scanned, img + 71, 5);
    f.time_added = word_at(img, 76);
    f.time_credit = word_at(img, 78);
    fixed_text(img, f.language, 80, 4);
    name_field(img, f.fullname, 84);
    f.min_left = word_at(img, 109);
    std::snprintf(f.node, sizeof f.node, "%d", byte_at(img, 111));
    fixed_text(img, f.event_time, 112, 5);
    f.event_active = flag_word(img, 117);
    f.event_slide = flag_word(img, 119);
    std::memcpy(f.mem_msg, img + 121, 4);
    char_at(img, f.aport, 125);
    f.port = byte_at(img, 125) - '0';
}

void read_older(const unsigned char *img, dropfile_fields &f)
{
    f.PCB12 = 1;
    fixed_text(img, f.baud_rate, 10, 4);
    // The field is four bytes wide, with the name right behind it at 14, so the word arrives as
    // "Loca" and is written out in full here.
    if (f.baud_rate[0] == 'L') {
        std::strcpy(f.baud_rate, "Local");
        f.port = 0;
    } else {
        f.port = 1;
    }
    name_field(img, f.fullname, 14);
    fixed_text(img, f.firstname, 41, 15);
    f.graphics = flag_word(img, 56);
    fixed_text(img, f.password, 58, 12);
    f.user_record = word_at(img, 70);
    f.time_on = mbf_minutes(img, 72);
    f.time_limit = mbf_minutes(img, 76);
    fixed_text(img, f.time_logged, 84, 5);
    f.current_conf = word_at(img, 89);
    f.time_added = word_at(img, 109);
    f.time_credit = word_at(img, 119);
    fixed_text(img, f.language, 121, 4);
    f.error_connection = byte_at(img, 125) & 1;
    char_at(img, f.netchat, 127);
}

} // namespace

void parse_pcboard_sys(const unsigned char *img, unsigned n, dropfile_read &r)
{
    // Must come first: both layouts are read by fixed offsets up to byte 127 with no further
    // length check.
    if (n < PCBSYS_MIN_SIZE) {
        dropfile_failed(r, "Error reading: ", "a PCBOARD.SYS is at least 128 bytes long");
        return;
    }
    dropfile_fields &f = r.fields;
    // close_door writes the image back only with PCB at 1 and line_dropfile at 0.
    f.PCB = 1;
    f.line_dropfile = 0;
    f.display = flag_word(img, 0);
    f.printer = flag_word(img, 2);
    f.pagebell = flag_word(img, 4);
    f.callalarm = flag_word(img, 6);
    char_at(img, f.sysop_next, 8);

    // After a log-off write_back_pcboard blanks bytes 9 to 127. Bytes 9 to 28 all blank are taken
    // as that mark. The test must precede the choice of layout, because blanking also removes the
    // colon at 114 and the record would pass for an older one.
    int blanks = 0;
    for (int i = 9; i <= 28; i++)
        blanks += img[i] == ' ';
    if (blanks == 20) {
        dropfile_failed(r,
                        "Error reading: ", "the PCBOARD.SYS is blank (the caller has logged off)");
        return;
    }
    // Byte 114 is the third character of the newer layout's event time, the colon in 23:30, which
    // starts at 112.
    if (img[114] == ':')
        read_newer(img, f);
    else
        read_older(img, f);
}
