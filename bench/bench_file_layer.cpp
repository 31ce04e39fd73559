// The file layer beside the bare system calls it wraps, in the same run:
//   RawOpenRead / LayerReadFile   a 640-byte file (hiscore.dat's size) opened,
//                                 read whole and closed: what the layer's
//                                 checks (fstat, the non-blocking open made
//                                 blocking again, the cap) cost a reader.
//   RawPread / SeamPread          one byte read at an offset, bare and through
//                                 the fault seam with no plan installed: what
//                                 the seam costs production (one pointer test).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/fault.h"
#include "platform/files/files.h"

namespace {

const std::string &table_path()
{
    static const std::string path = [] {
        char dir[] = "/tmp/stk-bench-files-XXXXXX";
        const std::string p = std::string(::mkdtemp(dir)) + "/hiscore.dat";
        FILE *f = std::fopen(p.c_str(), "wb");
        const std::string bytes(640, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void RawOpenRead(benchmark::State &state)
{
    char buf[641];
    for (auto _ : state) {
        const int fd = ::open(table_path().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t total = 0, n;
        while ((n = ::read(fd, buf + total, sizeof buf - static_cast<size_t>(total))) > 0)
            total += n;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(RawOpenRead);

void LayerReadFile(benchmark::State &state)
{
    std::string bytes;
    for (auto _ : state) {
        const files::Status s = files::read_file(table_path(), bytes, 640);
        benchmark::DoNotOptimize(s.error);
    }
}
BENCHMARK(LayerReadFile);

void RawPread(benchmark::State &state)
{
    const int fd = ::open(table_path().c_str(), O_RDONLY | O_CLOEXEC);
    char c;
    for (auto _ : state)
        benchmark::DoNotOptimize(::pread(fd, &c, 1, 100));
    ::close(fd);
}
BENCHMARK(RawPread);

void SeamPread(benchmark::State &state)
{
    const int fd = ::open(table_path().c_str(), O_RDONLY | O_CLOEXEC);
    char c;
    for (auto _ : state)
        benchmark::DoNotOptimize(files::seam_call("read", [&] { return ::pread(fd, &c, 1, 100); }));
    ::close(fd);
}
BENCHMARK(SeamPread);

} // namespace

BENCHMARK_MAIN();
