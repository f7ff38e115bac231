// The sample add-in module of the delivery agent. It marks the message it
// is given with the header line "X-Processed-By: samplemodule" in front of
// its header and answers "CharSet:" followed by its argument text (or
// "us-ascii" without one), which names the character set of the user's
// automatic reply. Install it as a bare file name in the modules directory
// and name it on the control file's "Module=" line.
#include "delivery/usercontrol/messageproc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool ReadAll(int fd, std::string* out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out->append(buf, static_cast<std::size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

} // namespace

extern "C" int MessageProc(const char* directory, const char* messagePath, char* arguments)
{
    (void)directory;
    std::string charset = arguments && arguments[0] ? arguments : "us-ascii";
    if (arguments) {
        std::snprintf(arguments, MESSAGEPROC_ARGUMENT_SIZE, "CharSet:%s", charset.c_str());
    }
    int fd = ::open(messagePath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    std::string message;
    bool ok = ReadAll(fd, &message);
    if (ok) {
        ok = WriteAll(fd, "X-Processed-By: samplemodule\r\n" + message);
    }
    ::close(fd);
    return ok ? 1 : 0;
}
