// The PORT option: base address and interrupt line of a non-standard UART.
#include <gtest/gtest.h>

#include "tests/support/test_names.h"

#include "tests/door/test_drop_support.h"

using namespace droptest;

namespace {

struct PortCase {
    const char *portoption; // nullptr: absent
    const char *usersfile;
    int ok;    // 1: LINK_OK (no option, or applied)
    int given; // port_option_given afterwards
    unsigned base;
    int vector;
    int mask;
    const char *message; // second line of the usage error, if any
};

const PortCase port_cases[] = {
    {"PORT:03F8:4", nullptr, 1, 1, 0x3F8, 12, 0x10, nullptr},
    {"port:2f8:3", nullptr, 1, 1, 0x2F8, 11, 0x08, nullptr},
    {"Port:02E8:7", nullptr, 1, 1, 0x2E8, 15, 0x80, nullptr},
    {"PORT:3F8:04", nullptr, 1, 1, 0x3F8, 12, 0x10, nullptr},
    {"PORT:3E8: 5", nullptr, 1, 1, 0x3E8, 13, 0x20, nullptr},
    // only the first four characters of the base count
    {"PORT:12345:3", nullptr, 1, 1, 0x1234, 11, 0x08, nullptr},
    // not looked at beyond 15 characters: the second colon is the 12th
    {"XXXXXPORT:2F8:3", nullptr, 1, 1, 0x2F8, 11, 0x08, nullptr},
    // the option in the user-file argument
    {nullptr, "PORT:2F8:3", 1, 1, 0x2F8, 11, 0x08, nullptr},
    {"", "port:3e8:4", 1, 1, 0x3E8, 12, 0x10, nullptr},
    // the port option wins over the user-file argument
    {"PORT:2F8:3", "PORT:3F8:4", 1, 1, 0x2F8, 11, 0x08, nullptr},
    // no option: nothing changes
    {nullptr, nullptr, 1, 0, 0, 0, 0, nullptr},
    {"COM2", "C:\\PCB\\USERS", 1, 0, 0, 0, 0, nullptr},
    // a PORT beyond the first 15 characters is not seen
    {"C:\\BBS\\NODE1\\XXPORT:2F8:3", nullptr, 1, 0, 0, 0, 0, nullptr},
    // usage errors
    {"PORT:03F8", nullptr, 0, 0, 0, 0, 0, ""},
    {"PORT:03F8:4:1", nullptr, 0, 0, 0, 0, 0, ""},
    {"PORT", nullptr, 0, 0, 0, 0, 0, ""},
    {nullptr, "C:\\PORTS\\USERS", 0, 0, 0, 0, 0, ""},
    // only the master interrupt controller: lines 0 to 7
    {"PORT:03F8:9", nullptr, 0, 0, 0, 0, 0, "Interrupt line must be 0 to 7"},
    {"PORT:03F8:15", nullptr, 0, 0, 0, 0, 0, "Interrupt line must be 0 to 7"},
    {"PORT:03F8:-1", nullptr, 0, 0, 0, 0, 0, "Interrupt line must be 0 to 7"},
};

} // namespace

class ParsesAppliesOrRefuses : public ::testing::TestWithParam<PortCase> {};

TEST_P(ParsesAppliesOrRefuses, Case)
{
    const PortCase &c = GetParam();
    TempDir dir;
    scenario::Result r = scenario::run(in_dir(dir, [&c] {
        scenario::report("ok", parse_port_option(c.portoption, c.usersfile) == LINK_OK);
        scenario::report("given", port_option_given);
        scenario::report("base", port_base);
        scenario::report("vector", port_vector);
        scenario::report("mask", port_irq_mask);
        return 0;
    }));
    ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_EQ(
        scenario::mismatches(r, {{"ok", std::to_string(c.ok)}, {"given", std::to_string(c.given)}}),
        "");
    if (c.given) {
        EXPECT_EQ(scenario::mismatches(r, {{"base", std::to_string(c.base)},
                                           {"vector", std::to_string(c.vector)},
                                           {"mask", std::to_string(c.mask)}}),
                  "");
    }
    bool usage_shown = screen_has_row(r, "Error in \"PORT\" usage: PORT:03F8:4");
    EXPECT_EQ(usage_shown, c.message != nullptr) << r.screen;
    if (c.message && *c.message) {
        EXPECT_TRUE(screen_has_row(r, c.message)) << r.screen;
    }
}

INSTANTIATE_TEST_SUITE_P(PortOption, ParsesAppliesOrRefuses, ::testing::ValuesIn(port_cases),
                         test_names::case_name);
