// The visit record's variables with their values at program start.
#include "door/link/visit.h"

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
int line_dropfile;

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
