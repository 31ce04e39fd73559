// Another process holding the write lock on bytes 0-599 of a champions
// table, as a node's save, an older node or a sysop's tool takes it. It lets
// go when told (or after `hold_ms` of host time: a slow saver), first doing
// `then` in its own process when given (replacing the file, say).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

class LockHolder {
public:
    explicit LockHolder(const std::string &file, int hold_ms = -1,
                        const std::function<void()> &then = {})
    {
        int ready[2], go[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(go), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(go[1]);
            int fd = open(file.c_str(), O_RDWR | O_CREAT, 0666);
            struct flock fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 600;
            char ok = fd >= 0 && fcntl(fd, F_OFD_SETLKW, &fl) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pollfd p = {go[0], POLLIN, 0};
            poll(&p, 1, hold_ms); // until told, or the test is gone
            if (then)
                then();
            _exit(0);
        }
        close(ready[1]);
        close(go[0]);
        char ok = 'n';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        EXPECT_EQ(ok, 'y');
        go_ = go[1];
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;
    ~LockHolder() { release(); }
    void release()
    {
        if (go_ < 0)
            return;
        close(go_);
        go_ = -1;
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};
