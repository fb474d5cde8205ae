#include "walk/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

// Opens for writing without emptying; O_NONBLOCK keeps a FIFO with no reader
// from holding the run up (it is refused instead).
bool open_target(OutputTarget& t) {
    t.fd = ::open(t.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (t.fd >= 0) {
        t.created = true;
    } else if (errno == EEXIST) {
        t.fd = ::open(t.name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (t.fd < 0) return false;
    const int flags = ::fcntl(t.fd, F_GETFL);
    if (flags >= 0) ::fcntl(t.fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

// Closes every target not yet handed to a stream and removes the files this
// run made; files that were there before stay as they were.
void abandon_targets(std::vector<OutputTarget>& targets) {
    for (OutputTarget& t : targets) {
        if (t.out.stream != nullptr) {
            std::fclose(t.out.stream);
            t.out.stream = nullptr;
        } else if (t.fd >= 0) {
            ::close(t.fd);
        }
        t.fd = -1;
        if (t.created) ::unlink(t.name.c_str());
    }
}
