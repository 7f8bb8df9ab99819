// The trace holds levels, not accesses: a register write that leaves a line
// as it was writes nothing, and inputs appear when the program samples them,
// since that is all the program ever knows of them.
#include "sim/trace_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/output_folder.h"
#include "sim/virtual_pager.h"

namespace tvx::sim {

namespace {

constexpr uint64_t NS_PER_S = 1'000'000'000;

char wire_id(size_t wire) { return static_cast<char>('!' + wire); }

uint64_t now_ns() { return trace_time_ns(clock_now_ticks()); }

}  // namespace

// Split in seconds and the rest so that no run is long enough to overflow.
uint64_t trace_time_ns(uint64_t ticks) { return ticks / TICK_HZ * NS_PER_S + ticks % TICK_HZ * NS_PER_S / TICK_HZ; }

std::unique_ptr<TraceOutput> TraceOutput::open(const std::string& path, std::string& error)
{
    auto refuse = [&](const std::string& why) {
        error = "cannot write the trace " + path + ": " + why;
        return nullptr;
    };
    if (path.empty()) return refuse("no file name");
    // A pipe the shell handed us (--trace >(gzip > t.vcd.gz)): written as it is, never replaced.
    if (const int pipe = platform::inherited_pipe(path); pipe >= 0) {
        const int fd = ::fcntl(pipe, F_DUPFD_CLOEXEC, 0);
        std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
        if (file == nullptr) {
            const int err = errno;
            if (fd >= 0) ::close(fd);
            return refuse(std::strerror(err));
        }
        return std::make_unique<TraceOutput>(file, platform::Replacement());
    }
    // Every open below is made in the folder reached once, so that nothing on the way is looked up twice.
    platform::OutputFolder folder;
    std::string why;
    if (!folder.open(path, why, false)) return refuse(why);
    const int dir = folder.descriptor();
    const char* name = folder.name().c_str();
    struct stat st {};
    const bool exists = ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(st.st_mode)) return refuse("is a symbolic link");
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // Without blocking: a FIFO with no reader is refused rather than
        // waited for, while a pipe with a reader (--trace >(gzip > t.vcd.gz))
        // is fine. O_NOFOLLOW and the fstat after: whatever took the name
        // since the look must still be a FIFO or a device, never a link.
        const int fd = ::openat(dir, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENXIO) return refuse("a FIFO with no reader");
            if (errno == ELOOP) return refuse("is a symbolic link");
            return refuse(std::strerror(errno));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
            ::close(fd);
            return refuse("not a regular file, FIFO or character device");
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        std::FILE* file = ::fdopen(fd, "w");
        if (file == nullptr) {
            const int err = errno;
            ::close(fd);
            return refuse(std::strerror(err));
        }
        return std::make_unique<TraceOutput>(file, platform::Replacement());
    }
    if (exists && !S_ISREG(st.st_mode)) return refuse("not a regular file, FIFO or character device");
    if (!exists) {
        // No file yet: a new one, made here and now (so it can be watched as
        // it grows), never through whatever took the name since the look.
        const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = ::fdopen(fd, "w");
            if (file != nullptr) return std::make_unique<TraceOutput>(file, platform::Replacement());
            const int err = errno;
            ::close(fd);
            return refuse(std::strerror(err));
        }
        if (errno == ELOOP) return refuse("is a symbolic link");
        if (errno != EEXIST) return refuse(std::strerror(errno));
        // Someone made it meanwhile: it is replaced as an existing file is.
    }
    // An existing regular file: the trace goes to a new file, which takes
    // the name when the trace is complete. Never O_TRUNC on a name.
    platform::Replacement replacement;
    if (!replacement.begin(path, why)) {
        return refuse(why.rfind("a symbolic link", 0) == 0 ? "is a symbolic link" : why);
    }
    const int fd = ::dup(replacement.descriptor());
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return refuse(std::strerror(err));
    }
    return std::make_unique<TraceOutput>(file, std::move(replacement));
}

TraceOutput::TraceOutput(std::FILE* file, platform::Replacement replacement)
    : file_(file), replacement_(std::move(replacement))
{
}

// Dropped without finish(): a replaced file stays as it was.
TraceOutput::~TraceOutput()
{
    if (file_ != nullptr) std::fclose(file_);
}

bool TraceOutput::finish(std::string& error)
{
    errno = 0;
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const int err = errno;
    std::fclose(file_);
    file_ = nullptr;
    if (!flushed) {
        error = err != 0 ? std::strerror(err) : "write error";
        return false;
    }
    if (replacement_.under_way() && !replacement_.commit(error)) return false;
    return true;
}

TracePort::TracePort(platform::PortBackend& inner, const std::string& path, const VirtualPager* pager)
    : TracePort(inner, nullptr, path, pager)
{
}

TracePort::TracePort(platform::PortBackend& inner, std::unique_ptr<TraceOutput> output, const std::string& path,
                     const VirtualPager* pager)
    : inner_(inner), pager_(pager), path_(path), output_(std::move(output))
{
    if (!output_) {
        output_ = TraceOutput::open(path, error_);
        if (!output_) return;
    }
    // A large buffer: a write with verification changes lines some 60,000 times.
    std::setvbuf(output_->file(), nullptr, _IOFBF, 1 << 16);
    const uint8_t data = inner_.read(PORT_DATA);
    const uint8_t control = inner_.read(PORT_CONTROL);
    const uint8_t status = inner_.read(PORT_STATUS);
    write_header(data, control, status);
}

TracePort::~TracePort() { finish(); }

void TracePort::write_header(uint8_t data, uint8_t control, uint8_t status)
{
    std::FILE* f = output_->file();
    const std::time_t t = std::time(nullptr);
    char date[64] = "";
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    std::fprintf(f, "$date %s $end\n", date);
    std::fprintf(f, "$version torvexa-prog %s $end\n", TVX_VERSION);
    std::fprintf(f,
                 "$comment torvexa-prog %s cable trace: parallel port lines of the pager cable, "
                 "inputs as sampled, time from the cable clock (1 tick = 1/%u s) $end\n",
                 TVX_VERSION, static_cast<unsigned>(TICK_HZ));
    std::fprintf(f, "$timescale 1 ns $end\n");
    std::fprintf(f, "$scope module cable $end\n");
    const size_t wires = pager_ != nullptr ? wire_count : sda_bus;
    for (size_t w = 0; w < wires; ++w) std::fprintf(f, "$var wire 1 %c %s $end\n", wire_id(w), TRACE_WIRES[w]);
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n");

    for (size_t w = 0; w < CABLE_LINES.size(); ++w) {
        const CableLine& line = CABLE_LINES[w];
        const uint8_t value = line.reg == PORT_DATA ? data : line.reg == PORT_CONTROL ? control : status;
        level_[w] = line_bit(line, value) != 0;
    }
    level_[sda_bus] = pager_ != nullptr && pager_->sda_bus();

    last_ns_ = now_ns();
    std::fprintf(f, "#%llu\n$dumpvars\n", static_cast<unsigned long long>(last_ns_));
    for (size_t w = 0; w < wires; ++w) std::fprintf(f, "%c%c\n", level_[w] ? '1' : '0', wire_id(w));
    std::fprintf(f, "$end\n");
    changed_at_last_.fill(false);   // an initial value that lasts no time may be replaced
    if (std::ferror(f)) fail("write error");
}

uint8_t TracePort::read(uint16_t address)
{
    const uint8_t value = inner_.read(address);
    if (output_) {
        const uint64_t ns = now_ns();
        note_lines(address, value, false, ns);
        note_bus(ns);
    }
    return value;
}

void TracePort::write(uint16_t address, uint8_t value)
{
    inner_.write(address, value);
    if (output_) {
        const uint64_t ns = now_ns();
        note_lines(address, value, true, ns);
        note_bus(ns);
    }
}

void TracePort::flush()
{
    if (!output_) return;
    errno = 0;
    if (std::fflush(output_->file()) != 0 || std::ferror(output_->file())) {
        fail(errno != 0 ? std::strerror(errno) : "write error");
        // Nothing more goes to a file that lost part of the trace, and a file it would replace stays.
        output_.reset();
    }
}

void TracePort::finish()
{
    if (!output_) return;
    std::string why;
    if (!output_->finish(why)) fail(why);
    output_.reset();
}

std::string TracePort::take_notice()
{
    flush();
    std::string notice;
    if (!error_.empty() && !error_reported_) {
        error_reported_ = true;
        notice = "trace " + path_ + " not written: " + error_.substr(error_.rfind(": ") + 2);
    }
    const std::string inner = inner_.take_notice();
    if (!inner.empty()) notice += notice.empty() ? inner : "; " + inner;
    return notice;
}

// A write shows the output lines of its register, a read the inputs the
// program sampled.
void TracePort::note_lines(uint16_t address, uint8_t value, bool outputs, uint64_t ns)
{
    for (size_t w = 0; w < CABLE_LINES.size(); ++w) {
        const CableLine& line = CABLE_LINES[w];
        if (line.reg == address && line.output == outputs) change(static_cast<Wire>(w), line_bit(line, value) != 0, ns);
    }
}

void TracePort::note_bus(uint64_t ns)
{
    if (pager_ != nullptr) change(sda_bus, pager_->sda_bus(), ns);
}

void TracePort::change(Wire wire, bool level, uint64_t ns)
{
    if (level_[wire] == level) return;
    if (!output_) {
        level_[wire] = level;
        return;
    }
    uint64_t t = std::max(ns, last_ns_);
    // A pulse shorter than the clock's resolution would vanish if both its
    // edges had one time stamp; the second edge goes 1 ns later instead.
    if (t == last_ns_ && changed_at_last_[wire]) t = last_ns_ + 1;
    if (t != last_ns_) {
        std::fprintf(output_->file(), "#%llu\n", static_cast<unsigned long long>(t));
        last_ns_ = t;
        changed_at_last_.fill(false);
    }
    std::fprintf(output_->file(), "%c%c\n", level ? '1' : '0', wire_id(wire));
    level_[wire] = level;
    if (std::ferror(output_->file())) {
        // errno still tells why the buffer could not go out.
        fail(std::strerror(errno));
        output_.reset();
        return;
    }
    changed_at_last_[wire] = true;
}

void TracePort::fail(const std::string& what)
{
    if (error_.empty()) error_ = "cannot write the trace " + path_ + ": " + what;
}

}  // namespace tvx::sim
