// The caller's record in the BBS's user file: read, update_user, write-back.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include "tests/door/test_drop_support.h"

using namespace droptest;

namespace {

// One 400-byte record of the newer layout; `n` makes each record distinct.
std::string users_record(int n)
{
    // A single-digit `n` is assumed: the dates at 87, 101 and 185 then take exactly six bytes and
    // the time at 93 five, so record 3 has "260313" in 87 to 92 and "10:03" in 93 to 97. A
    // two-digit tag would run into the next field.
    std::string r(400, ' ');
    std::string tag = std::to_string(n);
    put_field(r, 0, 25, "USER NUMBER " + tag, ' ');
    put_field(r, 25, 24, "CITY " + tag, ' ');
    put_field(r, 49, 12, "PASS" + tag, ' ');
    put_field(r, 61, 13, "555-000" + tag, ' ');
    put_field(r, 74, 13, "555-111" + tag, ' ');
    put(r, 87, "26031" + tag);
    put(r, 93, "10:0" + tag);
    r[98] = 'Y';
    r[99] = 'Z';
    r[100] = 0x21;
    put(r, 101, "26020" + tag);
    r[107] = static_cast<char>(100 + n);
    put_word(r, 108, 1000 + n);
    r[110] = static_cast<char>(20 + n);
    put_word(r, 111, 300 + n);
    put_word(r, 113, 400 + n);
    // The last byte carries `n`, so these eight bytes differ between records, as the four at 225
    // do.
    put_bytes(r, 115, {1, 2, 3, 4, 5, 6, 7, n});
    put_field(r, 123, 30, "COMMENT " + tag, ' ');
    // 153: second comment left blank
    put_word(r, 183, 500 + n);
    put(r, 185, "27010" + tag);
    r[191] = 10;
    r[192] = static_cast<char>(n);
    put_bytes(r, 193, {0xF1, 0xF2, 0xF3, 0xF4, 0xF5});
    put_bytes(r, 198, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5});
    put_bytes(r, 203, {0xD1, 0xD2, 0xD3, 0xD4, 0xD5});
    for (int i = 0; i < 8; i++) {
        r[208 + i] = static_cast<char>(0xC0 + i);
        r[216 + i] = static_cast<char>(0xB0 + i);
    }
    r[224] = 'N';
    put_bytes(r, 225, {9, 8, 7, n});
    // The tail fills offsets 229 to 384 with a ramp shifted by `n`, so a copy that starts one byte
    // off, or comes from another record, shows up as different values.
    for (int i = 0; i < 156; i++)
        r[229 + i] = static_cast<char>(i + n);
    // The last 15 bytes, 385 to 399, match none of the fields that report_user prints. Only the
    // comparison of the whole record image covers them.
    for (int i = 385; i < 400; i++)
        r[i] = static_cast<char>(0xA0 + i - 385);
    return r;
}

// Records lie end to end with no header, so record n starts at (n - 1) * 400: 0, 400 and 800 in a
// file of 1200 bytes.
std::string users_file() { return users_record(1) + users_record(2) + users_record(3); }

// Has to run inside the scenario body after a read, because it prints the globals that the read
// filled and asks the still open `users_handle` for its position. Tests may check just some of the
// names reported here.
void report_user()
{
    using scenario::report;
    report("name", esc(user.name));
    report("city", esc(user.city));
    report("passwd", esc(user.passwd));
    report("data_phone", esc(user.data_phone));
    report("voice_phone", esc(user.voice_phone));
    report("last_date_on", esc(user.last_date_on));
    report("last_time_on", esc(user.last_time_on));
    // Single characters have no NUL after them, so the length 1 is passed to keep esc from running
    // on into the next member.
    report("expert_char", esc(&user.expert_char, 1));
    report("protocol_char", esc(&user.protocol_char, 1));
    report("packed_flags", user.packed_flags);
    report("last_dir_scan", esc(user.last_dir_scan));
    report("security", user.security);
    report("times_on", user.times_on);
    report("page_len", user.page_len);
    report("uploads", user.uploads);
    report("downloads", user.downloads);
    report("daily_dl_bytes", bytes(user.daily_dl_bytes, 8));
    report("comment", esc(user.comment));
    report("comment2", esc(user.comment2));
    report("elapsed_on", user.elapsed_on);
    report("reg_date", esc(user.reg_date));
    report("expired_security", user.expired_security);
    // the three conference maps are held with a NUL after their five bytes
    report("last_conf", user.last_conf);
    report("conf_reg", bytes(user.conf_reg, 6));
    report("conf_expired", bytes(user.conf_expired, 6));
    report("conf_selected", bytes(user.conf_selected, 6));
    report("total_dl_bytes", bytes(user.total_dl_bytes, 8));
    report("total_ul_bytes", bytes(user.total_ul_bytes, 8));
    report("delete_flag", esc(&user.delete_flag, 1));
    report("last_msg_read", bytes(user.last_msg_read, 4));
    report("tail", bytes(user.tail, 156));
    report("page_length", page_length);
    report("protocol", esc(protocol));
    report("pos", users_record_pos);
    // Seeking by 0 from the current position moves nothing and returns the offset, which shows
    // where the read left the file.
    report("at", dos_lseek(users_handle, 0, DOS_SEEK_CUR));
}

// Gives expected data the same text form that report_user gets from `bytes`, so the two compare as
// strings.
std::string bytes_of(const std::string &s)
{
    return bytes(reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
}

} // namespace

TEST(UserFile, ReadsTheCallersRecord)
{
    TempDir dir;
    dir.write("USERS", users_file());
    scenario::Result r = scenario::run(in_dir(dir, [] {
        user_record = 3;
        scenario::report("ok", read_users_file("USERS", USERS_RECORD_SIZE, &user) == LINK_OK);
        report_user();
        scenario::report("image", bytes(users_record_image, 400));
        return 0;
    }));
    // The record is built again here, outside the scenario body, and the binary fields below are
    // cut from it by file offset, for example substr(115, 8) for `daily_dl_bytes`.
    std::string rec = users_record(3);
    // Text fields lose their blank padding, yet the all-blank second comment comes back as one
    // space, not as an empty string. `pos` and `at` are both 800, the start of record 3, so after
    // reading 400 bytes the file position is back at the record and not at 1200.
    const Expect want = {
        {"ok", "1"},
        {"name", "USER NUMBER 3"},
        {"city", "CITY 3"},
        {"passwd", "PASS3"},
        {"data_phone", "555-0003"},
        {"voice_phone", "555-1113"},
        {"last_date_on", "260313"},
        {"last_time_on", "10:03"},
        {"expert_char", "Y"},
        {"protocol_char", "Z"},
        {"packed_flags", "33"},
        {"last_dir_scan", "260203"},
        {"security", "103"},
        {"times_on", "1003"},
        {"page_len", "23"},
        {"uploads", "303"},
        {"downloads", "403"},
        {"daily_dl_bytes", bytes_of(rec.substr(115, 8))},
        {"comment", "COMMENT 3"},
        {"comment2", " "},
        {"elapsed_on", "503"},
        {"reg_date", "270103"},
        {"expired_security", "10"},
        {"last_conf", "3"},
        {"conf_reg", bytes_of(rec.substr(193, 5) + '\0')},
        {"conf_expired", bytes_of(rec.substr(198, 5) + '\0')},
        {"conf_selected", bytes_of(rec.substr(203, 5) + '\0')},
        {"total_dl_bytes", bytes_of(rec.substr(208, 8))},
        {"total_ul_bytes", bytes_of(rec.substr(216, 8))},
        {"delete_flag", "N"},
        {"last_msg_read", bytes_of(rec.substr(225, 4))},
        {"tail", bytes_of(rec.substr(229, 156))},
        {"page_length", "23"},
        {"protocol", "Z"},
        {"pos", "800"},
        {"at", "800"},
        {"image", bytes_of(rec)},
    };
    EXPECT_EQ(mismatches(r, want), "");
}

TEST(UserFile, SysopRecordReadsAsSysop)
{
    TempDir dir;
    dir.write("USERS", users_file());
    scenario::Result r = scenario::run(in_dir(dir, [] {
        user_record = 1;
        scenario::report("ok", read_users_file("USERS", USERS_RECORD_SIZE, &user) == LINK_OK);
        report_user();
        return 0;
    }));
    // The file holds "USER NUMBER 1" for this record, so the name is replaced on reading while the
    // city still comes from the file. Only the four names listed are compared.
    EXPECT_EQ(mismatches(r, {{"ok", "1"}, {"name", "SYSOP"}, {"city", "CITY 1"}, {"pos", "0"}}),
              "");
}

// One failing read: the path handed to read_users_file, the record number set beforehand, and the
// text that must appear on the screen.
struct FailureMessagesCase {
    const char *path;
    int record;
    const char *message;
};
// The file has three records. A missing file and a null path give the same message; record 0 has
// no place in the file; record 4 would start at 3 * 400 = 1200, exactly the end of the file, so it
// is the read that fails.
const FailureMessagesCase FailureMessages_cases[] = {
    {"NOUSERS", 3, "Unable to open USERS file!"},
    {nullptr, 3, "Unable to open USERS file!"},
    {"USERS", 0, "Error finding USER record!"},
    {"USERS", 4, "Error reading USERS"},
};

class FailureMessages : public ::testing::TestWithParam<FailureMessagesCase> {};

TEST_P(FailureMessages, Case)
{
    const FailureMessagesCase &c = GetParam();
    TempDir dir;
    dir.write("USERS", users_file());
    scenario::Result r = scenario::run(in_dir(dir, [&c] {
        user_record = c.record;
        scenario::report("ok", read_users_file(c.path, USERS_RECORD_SIZE, &user) == LINK_OK);
        return 0;
    }));
    EXPECT_EQ(scenario::reported(r, "ok"), "0");
    // The whole screen is printed on failure, which shows what message came up instead.
    EXPECT_TRUE(screen_has_row(r, c.message)) << r.screen;
}

INSTANTIATE_TEST_SUITE_P(UserFile, FailureMessages, ::testing::ValuesIn(FailureMessages_cases),
                         test_names::case_name);

// update_user copies one field into the image at its file offset; the
// write-back puts the image over the caller's record and nothing else.
TEST(UserFile, UpdateAndWriteBack)
{
    TempDir dir;
    dir.write("USERS", users_file());
    scenario::Result r = scenario::run(in_dir(dir, [] {
        user_record = 2;
        read_users_file("USERS", USERS_RECORD_SIZE, &user);
        // The new city is shorter than the old "CITY 2", so the buffer still has the "2" behind
        // the new NUL. The expected file has only blanks after "OHIO", so the copy into the image
        // must stop at the NUL and pad.
        std::strcpy(user.city, "OHIO");
        scenario::report("city", update_user(user.city));
        std::strcpy(user.comment2, "SECOND");
        scenario::report("comment2", update_user(user.comment2));
        // The two bytes differ, so a swapped byte order would show in the file.
        user.times_on = 0x1234;
        scenario::report("times_on", update_user(&user.times_on));
        // A value above 127 checks that the level is treated as an unsigned byte.
        user.security = 250;
        scenario::report("security", update_user(&user.security));
        std::strcpy(user.last_date_on, "2604");
        scenario::report("last_date_on", update_user(user.last_date_on));
        // Two bytes are changed but only the address of the first is passed. Both must reach the
        // file, so one update inside the tail covers at least indexes 40 to 43.
        user.tail[40] = 0x77;
        user.tail[43] = 0x78;
        scenario::report("tail", update_user(&user.tail[40]));
        // The same span from 153 would need index 156, past the last one, 155. The update is
        // refused with 1, and the 0x55 set here must not appear in the file.
        user.tail[155] = 0x55;
        scenario::report("tail_end", update_user(&user.tail[153]));
        // Outside the tail a field is recognised by its start address, so a pointer one byte into
        // the name is refused, as is the address of a variable that is not part of `user`.
        scenario::report("inside_name", update_user(user.name + 1));
        scenario::report("elsewhere", update_user(&port));
        // Still 1 after three refused updates: a refusal in this layout does not cancel the
        // changes already accepted.
        scenario::report("changed", user_changed);
        write_users_file();
        return 0;
    }));
    EXPECT_EQ(mismatches(r, {{"city", "0"},
                             {"comment2", "0"},
                             {"times_on", "0"},
                             {"security", "0"},
                             {"last_date_on", "0"},
                             {"tail", "0"},
                             {"tail_end", "1"},
                             {"inside_name", "1"},
                             {"elsewhere", "1"},
                             {"changed", "1"}}),
              "");
    // Starts from the untouched file and patches record 2 alone, hence the base offset 400 in each
    // line. Comparing all 1200 bytes also proves that records 1 and 3 were left as they were.
    std::string want = users_file();
    put(want, 400 + 25, "OHIO" + std::string(20, ' '));
    put_field(want, 400 + 153, 30, "SECOND", ' ');
    put_word(want, 400 + 108, 0x1234);
    want[400 + 107] = static_cast<char>(250);
    put(want, 400 + 87, "2604  "); // a short date goes back blank-padded
    want[400 + 229 + 40] = 0x77;
    want[400 + 229 + 43] = 0x78;
    EXPECT_EQ(bytes_of(dir.read("USERS")), bytes_of(want));
}

TEST(UserFile, NothingWrittenForTheSysopOrWithoutChange)
{
    // Record 1 is changed and passed to update_user, but belongs to the sysop; record 3 is an
    // ordinary caller with no update made. Each must leave the file as it was for its own reason.
    for (int record : {1, 3}) {
        TempDir dir;
        dir.write("USERS", users_file());
        scenario::run(in_dir(dir, [record] {
            user_record = record;
            read_users_file("USERS", USERS_RECORD_SIZE, &user);
            if (record == 1) {
                std::strcpy(user.city, "CHANGED");
                update_user(user.city);
            }
            write_users_file();
            return 0;
        }));
        EXPECT_EQ(dir.read("USERS"), users_file()) << "record " << record;
    }
}

// The older layout: 256-byte records, an 8-byte date, never written back.
TEST(UserFile, OlderLayout)
{
    std::string rec(256, ' ');
    put_field(rec, 0, 25, "OLD TIMER", ' ');
    put_field(rec, 25, 24, "TOPEKA", ' ');
    put_field(rec, 74, 13, "555-2222", ' ');
    // The date takes eight bytes here instead of six, so the fields after it sit two bytes later
    // than in the newer layout: time at 95 instead of 93, flags at 102 instead of 100. It is read
    // back as year, month, day: "911231".
    put(rec, 87, "12-31-91");
    put(rec, 95, "23:59");
    rec[100] = 'N';
    rec[101] = 'X';
    rec[102] = 5;
    // Record 1 is filler, so reading from a wrong offset would give x's instead of the caller's
    // fields.
    std::string file = std::string(256, 'x') + rec;
    TempDir dir;
    dir.write("USERS", file);
    scenario::Result r = scenario::run(in_dir(dir, [] {
        // Must be set before the read. The size argument is still USERS_RECORD_SIZE, yet the
        // expected position is 256, so this flag decides the layout.
        PCB12 = 1;
        user_record = 2;
        scenario::report("ok", read_users_file("USERS", USERS_RECORD_SIZE, &user) == LINK_OK);
        report_user();
        std::strcpy(user.city, "WICHITA");
        // Set by hand to show that update_user, besides returning 1 for this layout, puts the flag
        // back to 0. The write that follows then leaves the file alone.
        user_changed = 1;
        scenario::report("update", update_user(user.city));
        scenario::report("changed", user_changed);
        write_users_file();
        return 0;
    }));
    EXPECT_EQ(mismatches(r, {{"ok", "1"},
                             {"name", "OLD TIMER"},
                             {"city", "TOPEKA"},
                             {"voice_phone", "555-2222"},
                             {"last_date_on", "911231"},
                             {"last_time_on", "23:59"},
                             {"expert_char", "N"},
                             {"protocol_char", "X"},
                             {"packed_flags", "5"},
                             {"pos", "256"},
                             {"update", "1"},
                             {"changed", "0"}}),
              "");
    EXPECT_EQ(dir.read("USERS"), file);
}
