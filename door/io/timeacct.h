// Time accounting and events: the caller's minutes counted from the door's
// start, credit granted during the visit, the cut an upcoming BBS event
// forces, the used/left display and the test that ends the visit when the
// time is used up.
//
// All arithmetic is in whole minutes after midnight taken from the HH:MM of
// a time text; a negative difference has 1440 added once. The routines that
// measure elapsed time refresh system_time_HHMMSS from the clock first.
#pragma once

#include <cstdint>

constexpr int MINUTES_PER_DAY = 1440;
// PCBOARD.SYS image offsets kept current here.
constexpr int IMAGE_MIN_LEFT = 109;   // newer layout: minutes left
constexpr int IMAGE_CREDIT = 78;      // newer layout: credit
constexpr int IMAGE_CREDIT_OLD = 119; // older layout: credit

// Balance (mins_left_system() + time_credit). Stores the minutes left in the
// newer PCBOARD.SYS image; below 0 sets time_expired and DUMP_USER.
int check_time_left();
// min_left minus the minutes since the door started (refreshes the clock).
int mins_left_system();
// Minutes since start_time_HHMMSS, wrapped (refreshes the clock).
int minutes_since_start();
// PCBOARD.SYS only: adds to time_credit, applies the event cut, stores the
// credit in the image.
void adjust_time_allowed(int minutes);
// How far min_left overruns the minutes before the event; 0 when it does not.
int check_event();
// From the last refreshed time of day to event_time, wrapped.
int mins_before_event();
int event_minutes(); // event_time as minutes after midnight
// Sends "(used used, left left) " to the caller and the local screen.
void display_time();
// Seconds since midnight from the clock.
uint32_t get_time();
// Timer ticks until the clock's minute changes: the next moment the time
// left can run out.
uint32_t minute_quiet_ticks();
// Waits seconds x 1000 ms. Longer than 65 s is waited in whole, in pieces
// that fit the millisecond delay; 0 or less returns at once.
void ck_wait(int seconds);
// End of open_door: the event cut (newer PCBOARD.SYS layout only) and the
// move of the drop file's credit into time_credit_old.
void time_startup();
// Older PCBOARD.SYS layout: min_left from time_limit and time_logged.
void limit_from_logon();
// "MM/DD/YY" and "HH:MM:SS" from the clock into buffer (9 bytes).
void date_text(char *buffer);
void time_text(char *buffer);

// Minute value of an HH:MM text (non-digits count 0).
int hhmm_minutes(const char *text);
// a - b wrapped at midnight (1440 added once when negative).
int minutes_wrap(int diff);
// A 16-bit little-endian value into the PCBOARD.SYS image at offset.
void put_image_word(int value, int offset);
// Shows the event warning to the caller and the local screen.
void event_warning();
