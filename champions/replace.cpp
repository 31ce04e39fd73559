// Files replaced whole: a new file beside the target, synced and renamed
// over it, so a failure or a kill leaves the old file whole. In a folder
// that takes no new file the target is rewritten in place from one buffer,
// its end cut after the new bytes, and the old bytes put back on failure.
#include <cerrno>

#include "champions/internal.h"

namespace champions {

namespace {

constexpr size_t in_place_limit = 64 * 1024; // an old file put back must fit

bool folder_takes_no_file(int err) { return err == EACCES || err == EPERM || err == EROFS; }

} // namespace

files::Status Replacement::open(const std::string &path)
{
    path_ = path;
    open_ = false;
    in_place_ = false;
    files::Kind kind;
    if (files::Status s = files::kind_of(path, kind); s && kind != files::Kind::regular) {
        files::Status refused =
            files::Status::failed(kind == files::Kind::directory ? EISDIR : EINVAL);
        refused.kind = kind;
        return refused;
    }
    files::Status s = temp_.create(path);
    if (s) {
        open_ = true;
        return s;
    }
    if (!folder_takes_no_file(s.error))
        return s;
    if (files::Status d = files::open_file(path, files::Mode::read_write(), direct_); !d)
        return s.error == EACCES && d.error == ENOENT ? s : d;
    open_ = true;
    in_place_ = true;
    return {};
}

int Replacement::fd() const { return in_place_ ? direct_.get() : temp_.fd(); }

files::Status Replacement::commit(const std::string &bytes)
{
    if (!open_)
        return files::Status::failed(EBADF);
    if (!in_place_) {
        if (files::Status s = files::write_all(temp_.fd(), bytes); !s)
            return s;
        return temp_.replace(path_);
    }
    std::string old;
    if (files::Status s = files::read_capped(direct_.get(), old, in_place_limit); !s)
        return s.error == EFBIG ? files::Status::failed(EFBIG) : s;
    files::Status s = files::seek(direct_.get(), 0, SEEK_SET);
    if (s)
        s = files::write_all(direct_.get(), bytes);
    if (s)
        s = files::truncate_at(direct_.get(), static_cast<off_t>(bytes.size()));
    if (s)
        s = files::sync_file(direct_.get());
    if (s)
        return s;
    // Put back what was there.
    files::seek(direct_.get(), 0, SEEK_SET);
    files::write_all(direct_.get(), old);
    files::truncate_at(direct_.get(), static_cast<off_t>(old.size()));
    files::sync_file(direct_.get());
    return s;
}

} // namespace champions
