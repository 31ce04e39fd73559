// The visit record: everything the door knows about the caller, the line,
// the caller's time and how the visit will end. Program-wide variables, read
// and written directly by the door and the application.
//
// Text fields hold their width plus one byte for the terminator. Flags hold
// 0 or 1. The visit-ending flags are set from interrupt code at any moment,
// so they are volatile.
#pragma once

// ---- Caller and connection -------------------------------------------------
extern char fullname[26];  // caller's name
extern char firstname[16]; // caller's first name
extern char password[13];  // as the BBS passed it
extern char baud_rate[7];  // connect speed as text, or "Local"; six digits for 115200
extern char bps_open[7];   // speed at which the port is to be opened
extern int port;           // COM port 1..4; 0 means no port
extern char aport[2];      // the port digit as the drop file gave it
extern int local;          // 1: the caller sits at the local keyboard
extern int graphics;       // 1: the caller takes ANSI sequences
extern int parity;         // code of the word-length line's first character; 0 if none
extern char node[4];       // node number as decimal text, two blanks initially;
                           // three digits for nodes 100 to 255
extern char netchat[2];    // node chat flag character
extern char sysop_next[2]; // sysop-next flag character
extern char security_level[6];
extern int user_record; // record number in the user file (1 is the sysop)
extern int expert;
extern unsigned char page_length; // lines per page; 23 until a drop file sets it
extern char protocol[16];
extern char language[5];
extern int error_connection;
extern int current_conf;
extern unsigned char conf_joined[5];
extern unsigned char conf_scanned[5];
extern unsigned char mem_msg[4]; // memorized message number, unconverted

// ---- Time (minutes unless noted) ---------------------------------------------
extern int min_left;        // minutes the caller may stay, from the door's start
extern int time_credit;     // credit granted during this visit
extern int time_credit_old; // credit carried from the drop file
extern int time_added;
extern int prev_used;
extern int time_on; // log-on time, minutes after midnight
extern int time_limit;
extern int dload_limit;
extern char time_logged[6]; // HH:MM
extern char event_time[6];  // HH:MM
extern int event_active;
extern int event_slide;
extern char system_time_HHMMSS[9];
extern char todays_date_MMDDYY[9];
extern char start_time_HHMMSS[9];

// ---- Console flags, toggled by the sysop keys --------------------------------
extern int display; // 1: the local screen mirrors the caller's output
extern int printer;
extern int pagebell;
extern int callalarm;

// ---- Drop-file kind -------------------------------------------------------------
extern int PCB;
extern int PCB12;
extern int WILDCAT;
extern int GAP;
extern int GENERIC;
extern int DOOR32; // DOOR32.SYS (GAP is set with it: read as a line format)
extern int line_dropfile;
extern int comm_type;   // DOOR32.SYS: 0 local, 1 serial, 2 telnet
extern int comm_handle; // DOOR32.SYS: the line's descriptor; -1 when none

// ---- Further drop-file fields (line formats) ------------------------------------
// Texts are taken as the line gives them, cut to their width.
extern char caller_bday[9];
extern char main_dir[16];
extern char gen_dir[16];
extern char sysop_name[16];
extern char sysop_alias[16];
extern int ansi_ng;     // yes/no line
extern int record_lock; // yes/no line
extern char default_color[3];
extern char last_file_scan[9];
extern char total_doors[6];
extern char msgs_left[6];
extern int name_in_use;       // 0 when the line begins with F, else 1
extern char min_remaining[6]; // "12345" until a drop file sets it
extern char sec_remaining[6]; // "12345" until a drop file sets it
extern char *conferences;     // copy of the whole conference line ("" until read)
extern char last_called[6];
extern char daily_files[6];
extern char max_files[5];
extern char download_Kbytes[11];
extern char upload_Kbytes[11];
extern char high_msg[11];
extern char max_sec[6];
extern char monitor_type[6];
extern char door_opened[6];
extern char upload_total[6];
extern char dload_total[6];
extern char daily_bytes[6];

// ---- Visit-ending state ---------------------------------------------------------
extern volatile int DUMP_USER; // the caller must be dropped
extern volatile int carrier_lost;
extern volatile int kbd_timeout;
extern volatile int time_expired;
extern volatile int sysop_exit;
extern volatile int flow_held;
extern unsigned char option; // closing cause and exit code, 0..5

// ---- Switches the application sets before open_door -----------------------------
extern int FORCEOFFHOOK;
extern int USERSFILE;

// ---- Buffers ------------------------------------------------------------------------
extern unsigned char *dropfile_image; // PCBOARD.SYS image or raw line-format text
extern unsigned char *pcbsysbuf;      // the same address, published
extern unsigned dropfile_image_size;  // bytes held in the image
extern char *display_buffer;          // 2048-byte read buffer of the text display
// cmdline and par are defined with the visit record (visit.cpp); the input
// layer fills them.
extern char cmdline[129]; // the caller's typed command line
extern char par[128];     // its current parameter

// ---- The caller's user record ---------------------------------------------------------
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
extern user_rec user;

// ---- Texts the application sets or may replace ------------------------------------------
extern char progname[21];      // shown at the right end of the status line
extern const char *exit_msg;   // closing message for a normal return
extern const char *logoff_msg; // closing message when option is 5
extern int logoff_color;       // colour code of the closing message, 13
extern char error_msg11[41];   // replacement open-failure message of the text display

// Every field above back to its value at program start (the buffers stay
// allocated). For tests and fuzzing, which read many drop files in one
// process.
void visit_record_reset();
