// The champions' records: their 40 bytes on disk, their ranking, and the
// table's size as the file holds it.
#include <cstring>

#include "champions/store.h"

const char hiscnm[12] = "hiscore.dat";

void blankctl(char *s, int n)
{
    for (int i = 0; i < n && s[i]; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            s[i] = ' ';
    }
}

void getrec(const unsigned char *p, hiscrec *h)
{
    h->score = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    h->rclr = static_cast<uint16_t>(p[4] | p[5] << 8);
    h->lvl = p[6];
    h->hgt = p[7];
    std::memcpy(h->name, p + 8, sizeof h->name);
    h->name[sizeof h->name - 1] = 0;
    std::memcpy(h->date, p + 28, sizeof h->date);
    h->date[sizeof h->date - 1] = 0;
    h->fill = p[39];
    blankctl(h->name, sizeof h->name);
    blankctl(h->date, sizeof h->date);
}

void putrec(const hiscrec *h, unsigned char *p)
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

int parsehisc(const unsigned char *buf, int n, hiscrec *tab)
{
    // Bytes not in the file keep what the table held, as a read into it would.
    unsigned char image[nhisc * hiscrec_size];
    for (int i = 0; i < nhisc; i++)
        putrec(&tab[i], image + i * hiscrec_size);
    if (n > nhisc * hiscrec_size)
        n = nhisc * hiscrec_size;
    if (n > 0)
        std::memcpy(image, buf, n);
    int k = n > 0 ? n / hiscrec_size : 0;
    for (int i = 0; i < nhisc; i++) {
        getrec(image + i * hiscrec_size, &tab[i]);
        if (i >= k)
            tab[i].score = 0;
    }
    return k;
}

int hisccount(const hiscrec *tab)
{
    int n = 0;
    while (n < nhisc && tab[n].score != 0)
        n++;
    return n == nhisc ? nhisc : n + 1;
}

// Copies at most size - 1 characters of src and zero-fills the rest.
void copytext(char *dst, int size, const char *src)
{
    int n = 0;
    while (n < size - 1 && src[n])
        n++;
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

int rankentry(hiscrec *tab, int *marks, const hiscrec *e)
{
    int i = 0;
    while (i < nhisc && tab[i].score >= e->score)
        i++;
    if (i == nhisc)
        return -1;
    for (int j = nhisc - 1; j > i; j--) {
        tab[j] = tab[j - 1];
        if (marks)
            marks[j] = marks[j - 1];
    }
    tab[i].score = e->score;
    tab[i].lvl = e->lvl;
    tab[i].rclr = e->rclr;
    copytext(tab[i].name, sizeof tab[i].name, e->name);
    blankctl(tab[i].name, sizeof tab[i].name);
    copytext(tab[i].date, sizeof tab[i].date, e->date);
    if (marks)
        marks[i] = 1;
    return i;
}
