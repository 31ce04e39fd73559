// The user-file reader: byte 0 picks the layout, bytes 1 and 2 the record
// number, the rest is the file. Every field is then copied back with
// update_user and the record written.
#include "fuzz/fuzz_support.h"

namespace {

int read_one(int, char **)
{
    fuzz::fresh_state();
    const fuzz::Input &in = fuzz::input;
    if (in.size < 3)
        return 0;
    PCB12 = in.data[0] & 1;
    user_record = static_cast<int16_t>(in.data[1] | (in.data[2] << 8));
    std::string path = fuzz::write_scratch("USERS", in.data + 3, in.size - 3);
    if (read_users_file(path.c_str(), USERS_RECORD_SIZE, &user) != LINK_OK)
        return 0;
    const unsigned char *base = reinterpret_cast<const unsigned char *>(&user);
    for (size_t off = 0; off < sizeof user; off++)
        update_user(base + off);
    write_users_file();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::run_on_machine(data, size, read_one);
    return 0;
}
