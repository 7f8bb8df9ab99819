// Small jobs inside the test guest that busybox cannot do:
//   mark N             writes N to I/O port 0x37B, a register the emulated
//                      port logs but neither ppdev nor our program touches,
//                      so the register log can be cut into scenarios
//   reverse DEVICE     claims the port, turns the data lines to input and
//                      releases it again, as a careless program would
//   as-user UID CMD..  drops root for UID and runs CMD
//   now                prints the monotonic clock in ns
//   bench DEVICE N     N rounds of the ioctls one line change costs the
//                      program (PPWDATA, PPRCONTROL + PPWCONTROL); prints ns
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int die(const char* what)
{
    std::fprintf(stderr, "guest_helper: %s: %s\n", what, std::strerror(errno));
    return 1;
}

long long now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int mark(const char* value)
{
    const unsigned char byte = static_cast<unsigned char>(std::strtoul(value, nullptr, 0));
    const int fd = open("/dev/port", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return die("/dev/port");
    if (pwrite(fd, &byte, 1, 0x37B) != 1) return die("write /dev/port");
    close(fd);
    return 0;
}

int claim(const char* device)
{
    const int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    if (ioctl(fd, PPCLAIM) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int reverse(const char* device)
{
    const int fd = claim(device);
    if (fd < 0) return die(device);
    int reverse_direction = 1;
    if (ioctl(fd, PPDATADIR, &reverse_direction) != 0) return die("PPDATADIR");
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}

int as_user(const char* uid_text, char** command)
{
    const uid_t uid = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) return die("setuid");
    execv(command[0], command);
    return die(command[0]);
}

int bench(const char* device, const char* rounds_text)
{
    const long rounds = std::strtol(rounds_text, nullptr, 10);
    const int fd = claim(device);
    if (fd < 0) return die(device);
    unsigned char value = 0;
    long long start = now_ns();
    for (long i = 0; i < rounds; ++i) {
        value = static_cast<unsigned char>(i & 1 ? 0xB7 : 0xB6);
        ioctl(fd, PPWDATA, &value);
    }
    const long long data_ns = now_ns() - start;
    start = now_ns();
    for (long i = 0; i < rounds; ++i) {
        unsigned char control = 0;
        ioctl(fd, PPRCONTROL, &control);
        control = static_cast<unsigned char>(i & 1 ? control | 0x04 : control & ~0x04);
        ioctl(fd, PPWCONTROL, &control);
    }
    const long long control_ns = now_ns() - start;
    ioctl(fd, PPRELEASE);
    close(fd);
    std::printf("bench: %ld rounds: data line change %lld ns, control line change %lld ns\n", rounds,
                data_ns / rounds, control_ns / rounds);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "now") == 0) return std::printf("%lld\n", now_ns()) < 0;
    if (argc == 3 && std::strcmp(argv[1], "mark") == 0) return mark(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "reverse") == 0) return reverse(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "as-user") == 0) return as_user(argv[2], argv + 3);
    if (argc == 4 && std::strcmp(argv[1], "bench") == 0) return bench(argv[2], argv[3]);
    std::fprintf(stderr, "usage: guest_helper mark N | now | reverse DEVICE | as-user UID CMD... | bench DEVICE N\n");
    return 2;
}
