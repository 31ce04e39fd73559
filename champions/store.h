// The champions store: hiscore.dat (the fifteen best games), its journal
// of entries not merged yet, the lock that guards a merge, and the two score
// bulletins that list the table. The game, the league and the sysop's tools
// reach the champions through this header alone.
#pragma once

#include <cstdint>

constexpr int nhisc = 15;      // champions
constexpr int hiscmaxlvl = 10; // the highest level a game reaches

// ---- Records (records.cpp) -----------------------------------------------------------
constexpr int hiscrec_size = 40; // bytes per record on disk
struct hiscrec {
    uint32_t score; // 0 marks an empty entry
    uint16_t rclr;  // rows cleared
    uint8_t lvl;    // level at the end of the game
    uint8_t hgt;    // kept from the slot's previous holder; 0 in tables the game built
    char name[20];  // NUL-terminated, at most 19 characters, control characters blanked
    char date[11];  // MM/DD/YYYY
    uint8_t fill;   // unused byte 39
};
extern hiscrec hisc[nhisc];   // the table, best first
extern int hiscmine[nhisc];   // 1: entered this visit and in no file yet (not journalled)
extern const char hiscnm[12]; // "hiscore.dat"
extern char bullbbsn[80];     // the plain-text bulletin's name (stkr.cfg line 3)
extern char bullscrn[80];     // the ANSI bulletin's name (stkr.cfg line 4)

// ---- The table, its view and its merge (table.cpp) ---------------------------------
extern int hiscbroken; // the last read of hiscore.dat found it damaged
// Ranks the journal's entries and this visit's unsaved ones into hisc: the
// table the caller is shown. Reads only; never waits.
void refreshhisc();
// The merged table as every node will see it: hiscore.dat's valid records
// (re-sorted) with the journal's entries not in it yet entered. Reads only,
// never waits, takes no lock. The number of journal entries entered.
int champview(hiscrec *tab);
// Under the table's lock, had within wait_ms: the journal and this visit's
// unsaved entries are entered into hiscore.dat's table, which replaces
// hiscore.dat; both bulletins are rewritten from the table as saved (when
// `bulletins` is set, or the table was written). A damaged table is set
// aside first. `tell`: a lock not had is told to the sysop (other failures
// always are). 0 when nothing is left to merge.
int mergehisc(unsigned wait_ms, int bulletins, int tell);
// 1 when the journal holds entries or this visit has unsaved ones.
int hiscpending();
// Tells the sysop: standard error, and champteller when it is set.
void champtell(const char *text);
// The first whole records of a file's n bytes that are valid, re-sorted
// best first, into tab (all else zero); 1 when the bytes are not a table
// as the game writes one (a partial record, records out of order, values
// no game gives, bytes beyond fifteen records), else 0. `why` says which.
int checkhisc(const unsigned char *buf, int n, hiscrec *tab, char *why, int whysize);
// A record a game could have made: score set, level 0..hiscmaxlvl, name and
// date terminated.
int validrec(const unsigned char *p);

// ---- Journal (journal.cpp) ----------------------------------------------------------
constexpr int jnlidsize = 48; // bytes of an entry id, NUL included
constexpr int jnlmax = 256;   // entries taken in one merge
constexpr char jnlnm[] = "hiscore.jnl";
constexpr char aplnm[] = "applied";
// The journal's path for `leaf` ("" for the folder), beside hiscore.dat's
// true name. 0, or -1.
int jnlpath(const char *leaf, char *out, int size);
// Writes e as a new entry, whole and committed; its file name in `name`.
// 0, or -1 with the reason in why.
int jnladd(const hiscrec *e, char *name, int size, char *why, int whysize);
int jnlids(char (*ids)[jnlidsize], int max); // the entries' ids in order
int jnlget(const char *id, hiscrec *e);      // 0; -1 unreadable, -2 damaged
void jnldrop(const char *id);                // removes an entry merged
// A damaged entry renamed "<id>.bad", never replacing a file; its name in `name`.
int jnlsetaside(const char *id, char *name, int size);
// Records that the table `image` (n bytes, as written to hiscore.dat) holds
// the entries `ids`; 0, or -1.
int jnlmark(const unsigned char *image, int n, char (*ids)[jnlidsize], int count);
// The ids recorded for hiscore.dat's table when that is still `image`.
int jnlmarked(const unsigned char *image, int n, char (*ids)[jnlidsize], int max);
void jnlunmark();
uint32_t crc32of(const unsigned char *p, int n);
// Enters e's score, rows, level, name and date into `tab` by the ranking
// rule: before the first entry with a lower score, so an equal score ranks
// below the entries holding it, and 0 never enters. Later entries move one
// place down (the last leaves); the new entry keeps its slot's hgt and fill
// bytes. `marks` (may be null) moves along with the entries. Returns the
// place, or -1.
int rankentry(hiscrec *tab, int *marks, const hiscrec *e);
const char *champart(); // the champions screen art, 1732 characters
// The entries in use of tab as cursor sequences and values, each piece to out().
void champentries(const hiscrec *tab, void (*out)(const char *, void *), void *arg);
void blankctl(char *s, int n);
void copytext(char *dst, int size,
              const char *src); // at most size - 1 characters, zero-filled // control characters of
                                // s (up to n bytes) become blanks
void getrec(const unsigned char *p, hiscrec *h); // one record from its 40 bytes
void putrec(const hiscrec *h, unsigned char *p); // one record into its 40 bytes
// Records to write for a table: the entries in use and one empty, or all 15.
int hisccount(const hiscrec *tab);
// Parses n bytes of the file into tab; returns the whole records read.
int parsehisc(const unsigned char *buf, int n, hiscrec *tab);

// ---- Bulletins (bulletins.cpp) ------------------------------------------------------------
// Both score bulletins from tab; 0, or -1 after telling the sysop which
// could not be written and why.
int writebulls(const hiscrec *tab);

// ---- Files (files.cpp) ----------------------------------------------------------------------
// A file replaced as a whole: written beside its target and renamed over it,
// so a failure leaves the old file intact. A symbolic link stays a link: the
// file it points to is replaced. In a folder that takes no new file the old
// file is rewritten in place, all of it in one write, and put back when that
// fails.
struct outfile {
    int handle;       // -1 when not open
    int direct;       // 1: writing the target itself (its folder takes no new file)
    int failed;       // a write failed: the target is left alone
    int keep;         // set after outopen: outclose leaves the handle open on success
    char why[96];     // the first failure's reason, for the sysop
    char target[512]; // the file being replaced, links followed
    char temp[512];   // the new file's name
    int len;          // bytes waiting in buf
    int oldlen;       // direct: bytes of the old file in old
    char buf[8192];
    char old[8192];
};
int outopen(outfile *f, const char *dosname); // 0, or -1
void outwrite(outfile *f, const void *p, int n);
void outtext(outfile *f, const char *s); // text mode: LF stored as CR LF
int outclose(outfile *f);                // renames into place; 0, or -1
// A file made whole under a temporary name, then linked in as `dosname`;
// an existing file of that name is never replaced (then -1). 0, or -1 with
// the reason in `why`.
int writenew(const char *dosname, const void *p, int n, char *why, int whysize);

// ---- Telling the sysop (table.cpp) ----------------------------------------------------
// Where the store's messages go besides standard error: the game sends them
// to the sysop's screen and the log. Null: standard error alone.
extern void (*champteller)(const char *text);
