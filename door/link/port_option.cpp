// The PORT option: a UART named by base address and interrupt line,
// "PORT:03F8:4", for a port outside the COM1-COM4 table.
#include <cstring>

#include "door/link/link.h"
#include "door/serial/serial.h"

constexpr int OPTION_LOOK = 15; // characters of an argument looked at

static const char usage_text[] = "Error in \"PORT\" usage: PORT:03F8:4\n";

// The argument's first 15 characters, upper-cased, when they hold "PORT".
static bool take_option(const char *arg, char *out)
{
    if (!arg)
        return false;
    int n = 0;
    for (; n < OPTION_LOOK && arg[n]; n++) {
        char c = arg[n];
        out[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    out[n] = 0;
    return std::strstr(out, "PORT") != nullptr;
}

static int hex_digit(char c) { return c >= 'A' ? c - 55 : c - 48; }

// Leading blanks and a sign, then digits; at most `len` characters.
static int decimal(const char *s, int len)
{
    int i = 0;
    while (i < len && s[i] == ' ')
        i++;
    int sign = 1;
    if (i < len && (s[i] == '-' || s[i] == '+'))
        sign = s[i++] == '-' ? -1 : 1;
    int v = 0;
    while (i < len && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    return sign * v;
}

int parse_port_option(const char *portoption, const char *usersfile)
{
    char text[OPTION_LOOK + 1];
    if (!take_option(portoption, text) && !take_option(usersfile, text))
        return LINK_OK;

    const char *first = nullptr, *second = nullptr;
    int colons = 0;
    for (const char *p = text; *p; p++)
        if (*p == ':') {
            if (colons == 0)
                first = p;
            else if (colons == 1)
                second = p;
            colons++;
        }
    if (colons != 2) {
        startup_message(usage_text);
        return LINK_FAILED;
    }

    unsigned base = 0;
    for (const char *p = first + 1; p < second && p < first + 5; p++)
        base = ((base << 4) + static_cast<unsigned>(hex_digit(*p))) & 0xFFFF;

    int len = 0;
    while (len < 2 && second[1 + len])
        len++;
    int irq = decimal(second + 1, len);
    // Only the master interrupt controller exists.
    if (!port_irq_ok(irq)) {
        startup_message(usage_text);
        startup_message("Interrupt line must be 0 to 7\n");
        return LINK_FAILED;
    }
    port_base = static_cast<uint16_t>(base);
    port_vector = static_cast<uint8_t>(irq + 8);
    port_irq_mask = static_cast<uint8_t>(1u << irq);
    port_option_given = 1;
    return LINK_OK;
}
