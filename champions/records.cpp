// The champions' records: their 40 bytes on disk, their ranking, and the
// table's size as the file holds it.
#include <cstring>
#include <string>

#include "champions/store.h"

// Turns raw table bytes into ranked records and back. On the way in, check_table filters the bytes
// through valid_record and decode_record and sorts what is left; rank_entry then inserts new
// entries, and table_bytes encodes the result. A score of zero marks an empty row throughout, so
// rows in use must stay packed at the front, best first. The functions keep no state between
// calls: the caller owns the table, which must have nhisc rows.
const char hiscnm[12] = "hiscore.dat";

namespace champions {

void blank_controls(char *s, int n)
{
    for (int i = 0; i < n && s[i]; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            s[i] = ' ';
    }
}

void decode_record(const unsigned char *p, Record *h)
{
    h->score = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    h->rclr = static_cast<uint16_t>(p[4] | p[5] << 8);
    h->lvl = p[6];
    h->hgt = p[7];
    std::memcpy(h->name, p + 8, sizeof h->name);
    h->name[sizeof h->name - 1] = 0;
    std::memcpy(h->date, p + 28, sizeof h->date);
    // Forces an end on the text, since blank_controls and later string calls stop at the NUL.
    h->date[sizeof h->date - 1] = 0;
    h->fill = p[39];
    blank_controls(h->name, sizeof h->name);
    blank_controls(h->date, sizeof h->date);
}

void encode_record(const Record *h, unsigned char *p)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(h->score >> (8 * i));
    p[4] = static_cast<unsigned char>(h->rclr);
    p[5] = static_cast<unsigned char>(h->rclr >> 8);
    p[6] = h->lvl;
    p[7] = h->hgt;
    std::memcpy(p + 8, h->name, sizeof h->name);
    std::memcpy(p + 28, h->date, sizeof h->date);
    p[39] = h->fill;
}

int records_to_write(const Record *tab)
{
    int n = 0;
    while (n < nhisc && tab[n].score != 0)
        n++;
    // The first empty row is written too, as the end mark: no records give 1 row (40 bytes), three
    // give 4 (160 bytes), a full table has no room for one.
    return n == nhisc ? nhisc : n + 1;
}

// Copies at most size - 1 characters of src and zero-fills the rest.
void copy_text(char *dst, int size, const char *src)
{
    int n = 0;
    while (n < size - 1 && src[n])
        n++;
    std::memcpy(dst, src, n);
    // At least one zero is always written, and clearing the whole tail matters because
    // encode_record copies the full array to disk.
    std::memset(dst + n, 0, size - n);
}

int rank_entry(Record *tab, int *marks, const Record *e)
{
    int i = 0;
    // Passing equal scores puts a newcomer below them: 700 entered into 900, 700, 500 lands at
    // index 2. A zero score passes every row and is refused.
    while (i < nhisc && tab[i].score >= e->score)
        i++;
    if (i == nhisc)
        return -1;
    // Runs from the bottom up so no row is overwritten before it is copied; the last row drops
    // out, and marks move with their rows.
    for (int j = nhisc - 1; j > i; j--) {
        tab[j] = tab[j - 1];
        if (marks)
            marks[j] = marks[j - 1];
    }
    tab[i].score = e->score;
    tab[i].lvl = e->lvl;
    tab[i].rclr = e->rclr;
    copy_text(tab[i].name, sizeof tab[i].name, e->name);
    blank_controls(tab[i].name, sizeof tab[i].name);
    copy_text(tab[i].date, sizeof tab[i].date, e->date);
    if (marks)
        marks[i] = 1;
    return i;
}

static uint32_t scoreof(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool valid_record(const unsigned char *p)
{
    return scoreof(p) != 0 && p[6] <= hiscmaxlvl && std::memchr(p + 8, 0, 20) != nullptr &&
           std::memchr(p + 28, 0, 11) != nullptr;
}

static void because(std::string &why, const char *what)
{
    // The first reason found is the one reported.
    if (why.empty())
        why = what;
}

bool check_table(const unsigned char *buf, int n, Record *tab, std::string &why)
{
    std::memset(tab, 0, sizeof(Record) * nhisc);
    why.clear();
    if (n > nhisc * hiscrec_size)
        because(why, "bytes beyond fifteen records");
    else if (n % hiscrec_size != 0)
        because(why, "a partial record");
    // Only whole records within the table's size are looked at: 130 bytes give 3, and the last 10
    // are ignored.
    int k = (n > nhisc * hiscrec_size ? nhisc * hiscrec_size : n) / hiscrec_size;
    int m = 0;
    bool ended = false;
    for (int i = 0; i < k; i++) {
        const unsigned char *p = buf + i * hiscrec_size;
        if (scoreof(p) == 0) {
            // The scan goes on, so valid records behind a gap are still recovered.
            ended = true;
            continue;
        }
        if (ended)
            because(why, "records after the empty one");
        if (!valid_record(p)) {
            because(why, "values no game gives");
            continue;
        }
        if (m > 0 && scoreof(p) > tab[m - 1].score)
            because(why, "records out of order");
        decode_record(p, &tab[m++]);
    }
    // Best first; equal scores keep their order.
    for (int i = 1; i < m; i++) {
        Record h = tab[i];
        int j = i;
        while (j > 0 && tab[j - 1].score < h.score) {
            tab[j] = tab[j - 1];
            j--;
        }
        tab[j] = h;
    }
    return !why.empty();
}

std::string table_bytes(const Record *tab)
{
    const int n = records_to_write(tab);
    std::string bytes(static_cast<size_t>(n) * hiscrec_size, '\0');
    for (int i = 0; i < n; i++)
        encode_record(&tab[i], reinterpret_cast<unsigned char *>(&bytes[i * hiscrec_size]));
    return bytes;
}

} // namespace champions
