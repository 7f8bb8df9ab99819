#include "production/production_log.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

#include "model/record.h"
#include "platform/append_file.h"
#include "platform/file_read.h"

namespace tvx {

const char LOG_HEADER[] =
    "time,cable,command,result,reason,write_format,"
    "address1,active1,address2,active2,address3,active3,address4,active4,"
    "order,run,sequence,host\n";

ProductionLogState production_log;

namespace {

// The header of the logs before the order, run, sequence and host columns.
constexpr std::string_view EARLIER_HEADER =
    "time,cable,command,result,reason,write_format,"
    "address1,active1,address2,active2,address3,active3,address4,active4\n";

void set_error(const std::string& text) { std::snprintf(production_log.error, sizeof production_log.error, "%s", text.c_str()); }

// Appends `text` to out[pos..] as one CSV field: quoted, with quotes doubled,
// when it holds a comma, a quote or a line break. Returns the new position,
// or size when it does not fit.
size_t put_field(char* out, size_t size, size_t pos, const char* text)
{
    const bool quote = std::strpbrk(text, ",\"\r\n") != nullptr;
    auto put = [&](char c) {
        if (pos + 1 < size) out[pos] = c;
        ++pos;
    };
    if (quote) put('"');
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '"') put('"');
        put(*p);
    }
    if (quote) put('"');
    return pos < size ? pos : size;
}

}  // namespace

LogStart judge_log_start(const char* text, size_t size)
{
    const std::string_view start(text, size);
    const std::string_view header(LOG_HEADER, sizeof LOG_HEADER - 1);
    const size_t end = start.find('\n');
    const std::string_view first = end == std::string_view::npos ? start : start.substr(0, end + 1);
    if (first == header) return LogStart::ours;
    // A first line still being written by another program that opened the
    // new log at the same time: only ever a part of this header.
    if (end == std::string_view::npos && header.substr(0, first.size()) == first) return LogStart::ours;
    if (first == EARLIER_HEADER) return LogStart::earlier;
    return LogStart::foreign;
}

uint8_t open_log(const char* path)
{
    std::snprintf(production_log.path, sizeof production_log.path, "%s", path);
    std::string error;
    if (!production_log.file.open(path, error)) {
        set_error(error);
        return 0;
    }
    // Opened first, so that a link, a FIFO or a folder is refused as
    // before; what it holds is read through the name it was opened by.
    std::array<uint8_t, sizeof LOG_HEADER + 1> start {};
    size_t have = 0;
    bool missing = false;
    if (!platform::read_file_start(path, start, have, missing, error)) {
        production_log.file.close();
        set_error(error);
        return 0;
    }
    switch (judge_log_start(reinterpret_cast<const char*>(start.data()), have)) {
    case LogStart::ours: break;
    case LogStart::earlier:
        production_log.file.close();
        set_error("has the columns of an earlier version; give a new --log file (the old one is kept as it is)");
        return 0;
    case LogStart::foreign:
        production_log.file.close();
        set_error("is not a production log (its first line is not the log's header); give a new --log file "
                  "(this one is kept as it is)");
        return 0;
    }
    if (production_log.run[0] == '\0') start_log_run();
    return 1;
}

void close_log() { production_log.file.close(); }

uint8_t log_is_open() { return production_log.file.is_open() ? 1 : 0; }

void set_log_cable(const char* cable) { std::snprintf(production_log.cable, sizeof production_log.cable, "%s", cable); }

const char* cable_name() { return production_log.cable; }

void set_log_order(const char* config)
{
    std::snprintf(production_log.order, sizeof production_log.order, "%s", config != nullptr ? config : "");
}

void set_log_sequence(uint32_t sequence) { production_log.sequence = sequence; }

void start_log_run()
{
    char host[sizeof production_log.host] = "";
    // A name cut at the buffer's end may come without its terminator.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
    host[sizeof host - 1] = '\0';
    std::snprintf(production_log.host, sizeof production_log.host, "%s", host);
    // UTC: a run started in the hour a clock goes back twice is still one.
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    char stamp[24] = "";
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    std::snprintf(production_log.run, sizeof production_log.run, "%s-%ld-%s", production_log.host,
                  static_cast<long>(getpid()), stamp);
}

const char* log_run() { return production_log.run; }

const char* log_error() { return production_log.error; }

const char* log_name() { return production_log.path; }

namespace {

// The local time of `when` as ISO 8601 with its UTC offset, `fraction` (".123" or "") after the seconds.
void format_local(std::time_t when, const char* fraction, char* out, size_t size)
{
    std::tm local {};
    localtime_r(&when, &local);
    char zone[8] = "+0000";
    std::strftime(zone, sizeof zone, "%z", &local);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // strftime gives +hhmm; ISO 8601's extended form wants +hh:mm.
    std::snprintf(out, size, "%s%s%.3s:%.2s", stamp, fraction, zone, zone + 3);
}

}  // namespace

void format_local_time(char* out, size_t size)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, ".%03ld", static_cast<long>(now.tv_nsec / 1'000'000));
    format_local(now.tv_sec, fraction, out, size);
}

void format_local_seconds(int64_t when, char* out, size_t size) { format_local(static_cast<std::time_t>(when), "", out, size); }

size_t format_log_line(char* out, size_t size, const char* when, const char* command, const char* result,
                       const char* reason, uint8_t with_addresses)
{
    if (size == 0) return 0;
    // The columns describe the pager; when nothing came from it or went to
    // it they stay empty rather than show the editor's settings as its.
    const char* format = with_addresses ? value_text(text_wri_format, record.wri_format) : "";
    const char* fields[6] = {when, production_log.cable, command, result, reason, format};
    size_t pos = 0;
    for (int i = 0; i < 6 && pos < size; ++i) {
        if (i > 0 && pos + 1 < size) out[pos++] = ',';
        pos = put_field(out, size, pos, fields[i]);
    }
    for (int a = 0; a < 4 && pos < size; ++a) {
        char number[8];
        std::snprintf(number, sizeof number, "%.7s", record.address[a].pn);
        const int n = with_addresses
                          ? std::snprintf(out + pos, size - pos, ",%s,%d", number, record.address[a].pnenable != 0 ? 1 : 0)
                          : std::snprintf(out + pos, size - pos, ",,");
        pos = (n < 0 || static_cast<size_t>(n) >= size - pos) ? size : pos + static_cast<size_t>(n);
    }
    char sequence[12] = "";
    if (production_log.sequence != 0) std::snprintf(sequence, sizeof sequence, "%u", production_log.sequence);
    const char* names[4] = {production_log.order, production_log.run, sequence, production_log.host};
    for (int i = 0; i < 4 && pos < size; ++i) {
        if (pos + 1 < size) out[pos++] = ',';
        pos = put_field(out, size, pos, names[i]);
    }
    if (pos + 1 >= size) {
        out[0] = '\0';
        return 0;
    }
    out[pos++] = '\n';
    out[pos] = '\0';
    return pos;
}

uint8_t log_transfer(const char* command, const char* result, const char* reason, uint8_t with_addresses)
{
    if (!production_log.file.is_open()) return 1;
    char when[40];
    format_local_time(when, sizeof when);
    // Room for every field at its longest, each quote doubled.
    char line[3 * PATH_MAX];   // a cable and a configuration named as long as the system takes
    const size_t length = format_log_line(line, sizeof line, when, command, result, reason, with_addresses);
    if (length == 0) {
        set_error("line too long");
        return 0;
    }
    std::string error;
    if (!production_log.file.append(line, length, error, std::string_view(LOG_HEADER, sizeof LOG_HEADER - 1))) {
        set_error(error);
        return 0;
    }
    return 1;
}

}  // namespace tvx
