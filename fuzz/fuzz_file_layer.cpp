// The file layer's open-and-read in front of the parsers. The first byte
// picks what the name holds (a regular file of the input's bytes, a FIFO, a
// device, a folder, a dangling link, a loop of links), the second the read
// limit; the read must end at once, keep to the limit and give back exactly
// the file's bytes or its prefix with EFBIG. What was read goes to the
// drop-file parsers, as the door hands them the bytes it read.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "door/link/dropfiles.h"
#include "fuzz/fuzz_support.h"
#include "platform/files/files.h"

namespace {

enum Holder { kRegular, kFifo, kDevice, kFolder, kDangling, kLoop, kHolders };

std::string make_holder(Holder h, const uint8_t *body, size_t n)
{
    const std::string path = fuzz::scratch_dir() + "/held";
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    std::filesystem::remove(path + ".loop", ec);
    switch (h) {
    case kRegular: return fuzz::write_scratch("held", body, n);
    case kFifo: ::mkfifo(path.c_str(), 0600); break;
    case kDevice: std::filesystem::create_symlink("/dev/zero", path, ec); break;
    case kFolder: std::filesystem::create_directory(path, ec); break;
    case kDangling: std::filesystem::create_symlink(path + ".none", path, ec); break;
    default:
        std::filesystem::create_symlink(path + ".loop", path, ec);
        std::filesystem::create_symlink(path, path + ".loop", ec);
        break;
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Holder holder = static_cast<Holder>(data[0] % kHolders);
    const size_t limit = static_cast<size_t>(data[1]) * 17; // 0 to 4335, past the line image
    const uint8_t *body = data + 2;
    const size_t n = size - 2;
    const std::string path = make_holder(holder, body, n);

    std::string bytes;
    const files::Status s = files::read_file(path, bytes, limit);
    if (bytes.size() > limit)
        std::abort();
    if (holder == kRegular) {
        const size_t want = n < limit ? n : limit;
        if (bytes.size() != want || std::memcmp(bytes.data(), body, want) != 0)
            std::abort();
        if ((n > limit) != (s.error == EFBIG) || (n <= limit && !s.ok()))
            std::abort();
    } else if (s.ok() || s.reason().empty()) {
        std::abort(); // nothing but a regular file is read, and the reason is told
    }

    static dropfile_read r;
    r = dropfile_read{};
    const unsigned got = static_cast<unsigned>(
        bytes.size() < LINE_IMAGE_SIZE ? bytes.size() : static_cast<size_t>(LINE_IMAGE_SIZE));
    std::memcpy(r.image, bytes.data(), got);
    if (got >= 1 && (body[0] & 1))
        parse_pcboard_sys(r.image, got < PCBSYS_IMAGE_SIZE ? got : PCBSYS_IMAGE_SIZE, r);
    else
        parse_line_dropfile(r.image, got, DROP_52_LINES, r);
    return 0;
}
