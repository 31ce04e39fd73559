// The visit record: everything the door knows about the caller, the line,
// the caller's time and how the visit will end. Program-wide variables, read
// and written directly by the door and the application. The fields are
// listed once, in visit_record.def.
#pragma once

// The caller's user record, one of the fields below.
// Fields in the order of the user file's 400-byte record; texts hold their
// file width plus the terminator. Integers are held as int and written back
// little-endian at their file width.
struct user_rec {
    char name[26];                   // file offset 0; "SYSOP" for user record 1
    char city[25];                   // 25
    char passwd[13];                 // 49
    char data_phone[14];             // 61
    char voice_phone[14];            // 74
    char last_date_on[7];            // 87, YYMMDD
    char last_time_on[6];            // 93, HH:MM
    char expert_char;                // 98
    char protocol_char;              // 99
    int packed_flags;                // 100, one byte
    char last_dir_scan[7];           // 101, YYMMDD
    int security;                    // 107, one byte
    int times_on;                    // 108, 16-bit
    unsigned char page_len;          // 110
    int uploads;                     // 111, 16-bit
    int downloads;                   // 113, 16-bit
    unsigned char daily_dl_bytes[8]; // 115, raw
    char comment[31];                // 123
    char comment2[31];               // 153
    int elapsed_on;                  // 183, 16-bit
    char reg_date[7];                // 185, YYMMDD
    int expired_security;            // 191, one byte
    int last_conf;                   // 192, one byte
    unsigned char conf_reg[6];       // 193, raw
    unsigned char conf_expired[6];   // 198, raw
    unsigned char conf_selected[6];  // 203, raw; these three end in a NUL
    unsigned char total_dl_bytes[8]; // 208, raw
    unsigned char total_ul_bytes[8]; // 216, raw
    char delete_flag;                // 224
    unsigned char last_msg_read[4];  // 225, raw
    unsigned char tail[156];         // 229, raw; 4-byte entries
};

// The record's variables.
#define VISIT(type, name, size, start) extern type name size;
#define VISIT_DROP VISIT
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT

// What a drop file says: the fields it may set, at their start values until
// a reader fills them. The readers return one; open_door stores it.
struct dropfile_fields {
#define VISIT(type, name, size, start)
#define VISIT_DROP(type, name, size, start) type name size = start;
#define VISIT_KEPT VISIT
#include "door/visit/visit_record.def"
#undef VISIT
#undef VISIT_DROP
#undef VISIT_KEPT
};

// The drop-file fields of the record as they are now.
dropfile_fields visit_dropfile_fields();
// Puts every drop-file field of `f` into the record.
void visit_store_dropfile(const dropfile_fields &f);

// Every field back to its value at program start (the buffers stay
// allocated). For tests and fuzzing, which run many visits in one process.
void visit_record_reset();
