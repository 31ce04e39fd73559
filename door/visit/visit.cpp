// The visit record's variables with their values at program start.
#include "door/visit/visit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Caller and connection
char fullname[26];
char firstname[16];
char password[13];
char baud_rate[7];
char bps_open[7];
int port;
char aport[2];
int local;
int graphics;
int parity;
char node[4] = "  ";
char netchat[2];
char sysop_next[2];
char security_level[6];
int user_record;
int expert;
unsigned char page_length = 23;
char protocol[16];
char language[5];
int error_connection;
int current_conf;
unsigned char conf_joined[5];
unsigned char conf_scanned[5];
unsigned char mem_msg[4];

// Time
int min_left;
int time_credit;
int time_credit_old;
int time_added;
int prev_used;
int time_on;
int time_limit;
int dload_limit;
char time_logged[6];
char event_time[6];
int event_active;
int event_slide;
char system_time_HHMMSS[9];
char todays_date_MMDDYY[9];
char start_time_HHMMSS[9];

// Console flags
int display;
int printer;
int pagebell;
int callalarm;

// Drop-file kind
int PCB;
int PCB12;
int WILDCAT;
int GAP;
int GENERIC;
int DOOR32;
int line_dropfile;
int comm_type;
int comm_handle = -1;

// Further drop-file fields
char caller_bday[9];
char main_dir[16];
char gen_dir[16];
char sysop_name[16];
char sysop_alias[16];
int ansi_ng;
int record_lock;
char default_color[3];
char last_file_scan[9];
char total_doors[6];
char msgs_left[6];
int name_in_use;
char min_remaining[6] = "12345";
char sec_remaining[6] = "12345";
static char no_conferences[1];
char *conferences = no_conferences;
char last_called[6];
char daily_files[6];
char max_files[5];
char download_Kbytes[11];
char upload_Kbytes[11];
char high_msg[11];
char max_sec[6];
char monitor_type[6];
char door_opened[6];
char upload_total[6];
char dload_total[6];
char daily_bytes[6];

// Visit-ending state
volatile int DUMP_USER;
volatile int carrier_lost;
volatile int kbd_timeout;
volatile int time_expired;
volatile int sysop_exit;
volatile int flow_held;
unsigned char option;

// Switches
int FORCEOFFHOOK;
int USERSFILE;

// Buffers
unsigned char *dropfile_image;
unsigned char *pcbsysbuf;
unsigned dropfile_image_size;
char *display_buffer;
// Starts out holding the name prompt of a local visit; open_door empties it.
char cmdline[129] = "Please enter first and last name (MAX 25) -> ";
char par[128];

user_rec user;

// Texts the application sets or may replace
char progname[21];
const char *exit_msg = "Returning to system, Please wait...      \r\n";
const char *logoff_msg = "Thanks for calling ...                   \r\n";
int logoff_color = 13;
char error_msg11[41];

// ---- Back to the values at program start ------------------------------------------

namespace {
template <size_t N> void text(char (&a)[N], const char *init = "")
{
    std::memset(a, 0, N);
    const size_t n = std::min(std::strlen(init), N - 1);
    std::memcpy(a, init, n);
}
template <size_t N> void zero(unsigned char (&a)[N]) { std::memset(a, 0, N); }
} // namespace

void visit_record_reset()
{
    text(fullname);
    text(firstname);
    text(password);
    text(baud_rate);
    text(bps_open);
    port = 0;
    text(aport);
    local = 0;
    graphics = 0;
    parity = 0;
    text(node, "  ");
    text(netchat);
    text(sysop_next);
    text(security_level);
    user_record = 0;
    expert = 0;
    page_length = 23;
    text(protocol);
    text(language);
    error_connection = 0;
    current_conf = 0;
    zero(conf_joined);
    zero(conf_scanned);
    zero(mem_msg);

    min_left = 0;
    time_credit = 0;
    time_credit_old = 0;
    time_added = 0;
    prev_used = 0;
    time_on = 0;
    time_limit = 0;
    dload_limit = 0;
    text(time_logged);
    text(event_time);
    event_active = 0;
    event_slide = 0;
    text(system_time_HHMMSS);
    text(todays_date_MMDDYY);
    text(start_time_HHMMSS);

    display = 0;
    printer = 0;
    pagebell = 0;
    callalarm = 0;
    PCB = 0;
    PCB12 = 0;
    WILDCAT = 0;
    GAP = 0;
    GENERIC = 0;
    DOOR32 = 0;
    line_dropfile = 0;
    comm_type = 0;
    comm_handle = -1;

    text(caller_bday);
    text(main_dir);
    text(gen_dir);
    text(sysop_name);
    text(sysop_alias);
    ansi_ng = 0;
    record_lock = 0;
    text(default_color);
    text(last_file_scan);
    text(total_doors);
    text(msgs_left);
    name_in_use = 0;
    text(min_remaining, "12345");
    text(sec_remaining, "12345");
    conferences = no_conferences;
    text(last_called);
    text(daily_files);
    text(max_files);
    text(download_Kbytes);
    text(upload_Kbytes);
    text(high_msg);
    text(max_sec);
    text(monitor_type);
    text(door_opened);
    text(upload_total);
    text(dload_total);
    text(daily_bytes);

    DUMP_USER = 0;
    carrier_lost = 0;
    kbd_timeout = 0;
    time_expired = 0;
    sysop_exit = 0;
    flow_held = 0;
    option = 0;
    FORCEOFFHOOK = 0;
    USERSFILE = 0;

    dropfile_image_size = 0;
    text(cmdline, "Please enter first and last name (MAX 25) -> ");
    text(par);
    user = user_rec{};

    text(progname);
    exit_msg = "Returning to system, Please wait...      \r\n";
    logoff_msg = "Thanks for calling ...                   \r\n";
    logoff_color = 13;
    text(error_msg11);
}
