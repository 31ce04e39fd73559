// The caller's record in the BBS's user file: read at start, fields copied
// back into the record image by update_user, written back at close.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "door/link/link.h"
#include "platform/pc.h"

// Keeps one user record in two forms, the raw image as it stands in the file and the unpacked
// user_rec, and moves fields between them through a table of offsets. read_users_file opens the
// file, loads the image and unpacks it. After changing a member of the global user, the program
// passes its address to update_user, which packs that one field into the image. write_users_file
// then puts the whole image back if anything changed, and closes the file. Bytes that no update
// touched therefore return exactly as they were read.
unsigned char *users_record_image;
// Set by update_user and cleared by a successful read; write_users_file writes nothing while it is
// 0.
int user_changed;
// -1 means no file is open.
int users_handle = -1;
// Byte offset of the record, worked out when it is read and used again for the write.
long users_record_pos;

namespace {

// How a field is converted. TEXT is blank-padded in the record and NUL-terminated in memory,
// NUMBER becomes an int, RAW and CHAR are plain byte copies, and RAW_NUL adds a NUL in memory
// only.
enum Kind { TEXT, NUMBER, RAW, RAW_NUL, CHAR };

struct Field {
    size_t mem; // offset in user_rec
    int file;   // offset in the record
    // For NUMBER this must be 1 or 2, the sizes the conversions handle.
    int width;  // bytes in the record
    Kind kind;
};

#define F(member, file, width, kind)                                                               \
    {                                                                                              \
        offsetof(user_rec, member), file, width, kind                                              \
    }
// The entries follow the record without gaps, the last ending at 225 + 4 = 229, where the tail
// starts. The first five must stay first and in this order, because read_older takes them by
// index.
const Field fields[] = {
    F(name, 0, 25, TEXT),
    F(city, 25, 24, TEXT),
    F(passwd, 49, 12, TEXT),
    F(data_phone, 61, 13, TEXT),
    F(voice_phone, 74, 13, TEXT),
    F(last_date_on, 87, 6, TEXT),
    F(last_time_on, 93, 5, TEXT),
    F(expert_char, 98, 1, CHAR),
    F(protocol_char, 99, 1, CHAR),
    F(packed_flags, 100, 1, NUMBER),
    F(last_dir_scan, 101, 6, TEXT),
    F(security, 107, 1, NUMBER),
    F(times_on, 108, 2, NUMBER),
    F(page_len, 110, 1, RAW),
    F(uploads, 111, 2, NUMBER),
    F(downloads, 113, 2, NUMBER),
    F(daily_dl_bytes, 115, 8, RAW),
    F(comment, 123, 30, TEXT),
    F(comment2, 153, 30, TEXT),
    F(elapsed_on, 183, 2, NUMBER),
    F(reg_date, 185, 6, TEXT),
    F(expired_security, 191, 1, NUMBER),
    F(last_conf, 192, 1, NUMBER),
    F(conf_reg, 193, 5, RAW_NUL),
    F(conf_expired, 198, 5, RAW_NUL),
    F(conf_selected, 203, 5, RAW_NUL),
    F(total_dl_bytes, 208, 8, RAW),
    F(total_ul_bytes, 216, 8, RAW),
    F(delete_flag, 224, 1, CHAR),
    F(last_msg_read, 225, 4, RAW),
};
#undef F
constexpr int TAIL_OFFSET = 229;
constexpr int TAIL_SIZE = 156;
constexpr int TAIL_ENTRY = 4;

// The Kind in the table must match the member's real type, since callers cast this address to int
// or char on its word alone.
unsigned char *member(user_rec *u, const Field &f)
{
    return reinterpret_cast<unsigned char *>(u) + f.mem;
}

// Trailing blanks removed; a field of blanks only keeps one blank.
void text_from_record(char *dst, const unsigned char *src, int width)
{
    int n = width;
    // Stops at one character, so five blanks give " " and "AB   " gives "AB". dst needs width + 1
    // bytes.
    while (n > 1 && src[n - 1] == ' ')
        n--;
    std::memcpy(dst, src, static_cast<size_t>(n));
    dst[n] = 0;
}

int number_from_record(const unsigned char *src, int width)
{
    // One byte is unsigned, 0 to 255; two bytes are low byte first and signed, so FF FF is -1.
    return width == 1 ? src[0] : static_cast<int16_t>(src[0] | (src[1] << 8));
}

void field_from_record(user_rec *u, const Field &f, const unsigned char *rec)
{
    unsigned char *m = member(u, f);
    switch (f.kind) {
    case TEXT: text_from_record(reinterpret_cast<char *>(m), rec + f.file, f.width); break;
    case NUMBER: *reinterpret_cast<int *>(m) = number_from_record(rec + f.file, f.width); break;
    case RAW:
    case CHAR: std::memcpy(m, rec + f.file, static_cast<size_t>(f.width)); break;
    case RAW_NUL:
        std::memcpy(m, rec + f.file, static_cast<size_t>(f.width));
        m[f.width] = 0;
        break;
    }
}

// Up to the NUL, padded with blanks to the field's width. The dates and
// times go back this way too: they are held without their trailing blanks,
// and copied byte for byte their NUL would land in the BBS's record.
void text_to_record(unsigned char *dst, const char *src, int width)
{
    int n = 0;
    for (; n < width && src[n]; n++)
        dst[n] = static_cast<unsigned char>(src[n]);
    for (; n < width; n++)
        dst[n] = ' ';
}

void field_to_record(user_rec *u, const Field &f, unsigned char *rec)
{
    unsigned char *m = member(u, f);
    switch (f.kind) {
    case TEXT: text_to_record(rec + f.file, reinterpret_cast<const char *>(m), f.width); break;
    case NUMBER: {
        int v = *reinterpret_cast<int *>(m);
        // Low byte first, the reverse of number_from_record: -1 goes back as FF FF in a two-byte
        // field.
        rec[f.file] = static_cast<unsigned char>(v & 0xFF);
        if (f.width == 2)
            rec[f.file + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        break;
    }
    case RAW:
    case RAW_NUL:
    case CHAR: std::memcpy(rec + f.file, m, static_cast<size_t>(f.width)); break;
    }
}

// The older layout: fields up to voice_phone as in the newer one, then an
// 8-byte MM-DD-YY date, the last time on, expert and protocol letters and
// the flags byte.
void read_older(user_rec *u, const unsigned char *rec)
{
    // name to voice_phone, bytes 0 to 86, lie at the same offsets in both layouts.
    for (int i = 0; i < 5; i++)
        field_from_record(u, fields[i], rec);
    const unsigned char *d = rec + 87;
    // Reordered to the YYMMDD form by picking the digits around the dashes: "03-15-92" becomes
    // "920315".
    const char date[7] = {char(d[6]), char(d[7]), char(d[0]), char(d[1]),
                          char(d[3]), char(d[4]), 0};
    std::memcpy(u->last_date_on, date, 7);
    // The date is two bytes longer than in the newer layout, so what follows it is shifted by two:
    // 95 here against 93 in the table.
    text_from_record(u->last_time_on, rec + 95, 5);
    u->expert_char = static_cast<char>(rec[100]);
    u->protocol_char = static_cast<char>(rec[101]);
    u->packed_flags = rec[102];
}

// Shows the text and returns LINK_FAILED, so a caller can report and leave in one statement.
int users_fail(const char *text)
{
    startup_message(text);
    return LINK_FAILED;
}

} // namespace

int read_users_file(const char *path, int size, user_rec *u)
{
    // The image is never smaller than a newer record, the length that update_user and
    // write_users_file work with.
    if (size < USERS_RECORD_SIZE)
        size = USERS_RECORD_SIZE;
    if (!users_record_image)
        users_record_image = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(size)));
    if (!users_record_image)
        return users_fail("Unable to allocate memory\n");
    // Bytes that a short read doesn't reach are then zero.
    std::memset(users_record_image, 0, static_cast<size_t>(size));
    if (users_handle >= 0)
        dos_close(users_handle);
    // A null path ends in the same open error as a file that can't be opened.
    users_handle = path ? dos_open(path, DOS_RDWR | DOS_DENYNONE) : -1;
    if (users_handle < 0)
        return users_fail("Unable to open USERS file!\n");

    long record_size = PCB12 ? USERS_RECORD_SIZE_OLD : USERS_RECORD_SIZE;
    // Records count from 1, so record 3 starts at twice the record size. A user_record of 0 gives
    // a negative position and is refused below. Widening to long comes before the multiplication
    // so that the product is formed in long.
    users_record_pos = (static_cast<long>(user_record) - 1) * record_size;
    if (users_record_pos < 0 ||
        dos_lseek(users_handle, users_record_pos, DOS_SEEK_SET) != users_record_pos)
        return users_fail("Error finding USER record!\n");
    int n = dos_read(users_handle, users_record_image, static_cast<unsigned>(record_size));
    // A read error or the end of the file ends here; a record cut short after at least two bytes
    // is accepted.
    if (n < 2) {
        dos_close(users_handle);
        users_handle = -1;
        return users_fail("Error reading USERS\n");
    }
    dos_lseek(users_handle, users_record_pos, DOS_SEEK_SET);

    if (PCB12) {
        read_older(u, users_record_image);
    } else {
        for (const Field &f : fields)
            field_from_record(u, f, users_record_image);
        // The tail has no table entry and is carried over unconverted.
        std::memcpy(u->tail, users_record_image + TAIL_OFFSET, TAIL_SIZE);
        page_length = u->page_len;
    }
    protocol[0] = u->protocol_char;
    protocol[1] = 0;
    // Changes the name in memory only; the image keeps the one from the file, and record 1 is
    // never written back.
    if (user_record == 1)
        std::strcpy(u->name, "SYSOP");
    user_changed = 0;
    return LINK_OK;
}

// field must be the address of a member of the global user, not of a copy, because the field is
// identified by its address alone.
int update_user(const void *field)
{
    // The table's offsets fit the newer record only, so an older one is never changed.
    if (PCB12) {
        user_changed = 0;
        return LINK_FAILED;
    }
    // Without a user file the image exists in memory only.
    if (!users_record_image)
        users_record_image = static_cast<unsigned char *>(std::calloc(USERS_RECORD_SIZE, 1));
    if (!users_record_image)
        return LINK_FAILED;
    const unsigned char *p = static_cast<const unsigned char *>(field);
    const unsigned char *base = reinterpret_cast<const unsigned char *>(&user);
    for (const Field &f : fields)
        if (p == base + f.mem) {
            field_to_record(&user, f, users_record_image);
            user_changed = 1;
            return LINK_OK;
        }
    // Within the tail any position with four bytes left is accepted, 0 to 152. user.tail + 8, for
    // example, updates image bytes 237 to 240.
    if (p >= user.tail && p <= user.tail + TAIL_SIZE - TAIL_ENTRY) {
        long t = p - user.tail;
        std::memcpy(users_record_image + TAIL_OFFSET + t, p, TAIL_ENTRY);
        user_changed = 1;
        return LINK_OK;
    }
    return LINK_FAILED;
}

void write_users_file()
{
    if (users_handle < 0)
        return;
    // Record 1 and older-layout records are left alone even when something changed, and a failed
    // seek skips the write so that it can't land on another record.
    if (user_changed && user_record != 1 && !PCB12 &&
        dos_lseek(users_handle, users_record_pos, DOS_SEEK_SET) == users_record_pos)
        dos_write(users_handle, users_record_image, USERS_RECORD_SIZE);
    // Closes the file whether or not it was written; with the handle at -1 a second call does
    // nothing.
    dos_close(users_handle);
    users_handle = -1;
}
