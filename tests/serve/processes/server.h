// A real "stakora serve --listen" on a loopback port of the kernel's choice,
// and the connections and waits the process tests make against it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace servetest {

inline long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

inline std::string scratch()
{
    char dir[] = "/tmp/stkr-serve.XXXXXX";
    return mkdtemp(dir);
}

inline void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Polls `done` every millisecond for up to `ms`.
template <class F> bool wait_for(int ms, F done)
{
    const long end = now_ms() + ms;
    while (!done()) {
        if (now_ms() > end)
            return false;
        usleep(1000);
    }
    return true;
}

// Bytes from `fd` until `want` is among them, or `ms` passed, or the end.
inline std::string read_until(int fd, const std::string &want, int ms)
{
    std::string got;
    const long end = now_ms() + ms;
    while (got.find(want) == std::string::npos) {
        const long left = end - now_ms();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
    }
    return got;
}

inline int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void send_bytes(int fd, const std::string &b) { (void)!write(fd, b.data(), b.size()); }

// Whether node `n` of the folder is taken (its byte of nodes.lock locked).
inline bool node_taken(const std::string &data, int n)
{
    const int fd = open((data + "/locks/nodes.lock").c_str(), O_RDWR);
    if (fd < 0)
        return false;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = n;
    l.l_len = 1;
    fcntl(fd, F_OFD_GETLK, &l);
    close(fd);
    return l.l_type != F_UNLCK;
}

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string data, log;

    // Starts "stakora serve --listen=127.0.0.1:0 ARGS... --log=LOG DATA".
    bool start(const std::string &folder, std::vector<std::string> args)
    {
        data = folder + "/data";
        log = folder + "/serve.log";
        int err[2];
        if (pipe(err) != 0)
            return false;
        args.insert(args.begin(), {STAKORA_BIN, "serve", "--listen=127.0.0.1:0"});
        args.push_back("--log=" + log);
        args.push_back(data);
        pid = fork();
        if (pid == 0) {
            dup2(err[1], 2);
            close(err[0]);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err[1]);
        const std::string said = read_until(err[0], "\n", 5000);
        // The rest of its standard error (the log's copy) goes nowhere.
        if (fork() == 0) {
            char buf[4096];
            while (read(err[0], buf, sizeof buf) > 0) {
            }
            _exit(0);
        }
        close(err[0]);
        const size_t colon = said.rfind(':');
        if (said.rfind("Listening on ", 0) != 0 || colon == std::string::npos)
            return false;
        port = std::atoi(said.c_str() + colon + 1);
        return port > 0;
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bool log_has(const std::string &text) const
    {
        return read_file(log).find(text) != std::string::npos;
    }
};

} // namespace servetest
