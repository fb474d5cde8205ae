// The pure I/O of a run, for the benchmark to measure quendal against: the
// table read whole and an output of the same size written, nothing laid out.
//
//     io_floor TABLE OUT BYTES
//
// Reads TABLE in blocks of 1 MiB and writes BYTES bytes to OUT (created or
// truncated) in blocks of 1 MiB, a read and a write taking turns as a run's
// walk does; each block written holds what was just read (the block's bytes
// are not the point). POSIX read and write only, no buffering in between.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBlock = 1 << 20;

bool parse_bytes(const char* text, std::uint64_t& bytes) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    bytes = value;
    return true;
}

// One block, or less at the end of the file; -1 on an error.
ssize_t read_block(int fd, unsigned char* data) {
    std::size_t got = 0;
    while (got < kBlock) {
        const ssize_t n = ::read(fd, data + got, kBlock - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int fail(const char* what, const char* name) {
    std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t bytes = 0;
    if (argc != 4 || !parse_bytes(argv[3], bytes)) {
        std::fputs("usage: io_floor TABLE OUT BYTES\n", stderr);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY);
    if (in < 0) return fail("cannot open", argv[1]);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return fail("cannot create", argv[2]);

    // Page-aligned: the kernel copies a page into a buffer at malloc's
    // offset (16 bytes past a page) at half the speed on some processors
    // (AMD EPYC seen), and the floor is to be the lowest a reader can pay.
    unsigned char* const block = static_cast<unsigned char*>(std::aligned_alloc(4096, kBlock));
    if (block == nullptr) {
        std::fputs("io_floor: no memory for a block\n", stderr);
        return 1;
    }
    bool table_read = false;
    while (!table_read || bytes > 0) {
        if (!table_read) {
            const ssize_t got = read_block(in, block);
            if (got < 0) return fail("cannot read", argv[1]);
            table_read = got == 0;
        }
        if (bytes > 0) {
            const std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kBlock));
            if (!write_all(out, block, size)) return fail("cannot write", argv[2]);
            bytes -= size;
        }
    }
    if (::close(out) != 0) return fail("cannot close", argv[2]);
    ::close(in);
    std::free(block);
    return 0;
}
