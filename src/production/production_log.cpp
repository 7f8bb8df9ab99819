#include "production/production_log.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "model/record.h"
#include "platform/append_file.h"
#include "platform/file_read.h"
#include "platform/unique_fd.h"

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

namespace {

// Every column of one line, in the order of the header.
struct LineColumns {
    const char* when;
    const char* cable;
    const char* command;
    const char* result;
    const char* reason;
    const char (*addresses)[8];   // nullptr: nothing came from the pager or went to it
    const char* order;
    const char* run;
    uint32_t sequence;
    const char* host;
};

size_t format_columns(char* out, size_t size, const LineColumns& c)
{
    if (size == 0) return 0;
    // The columns describe the pager; when nothing came from it or went to
    // it they stay empty rather than show the editor's settings as its.
    const bool with_addresses = c.addresses != nullptr;
    const char* format = with_addresses ? value_text(text_wri_format, record.wri_format) : "";
    const char* fields[6] = {c.when, c.cable, c.command, c.result, c.reason, format};
    size_t pos = 0;
    for (int i = 0; i < 6 && pos < size; ++i) {
        if (i > 0 && pos + 1 < size) out[pos++] = ',';
        pos = put_field(out, size, pos, fields[i]);
    }
    for (int a = 0; a < 4 && pos < size; ++a) {
        const int n = with_addresses ? std::snprintf(out + pos, size - pos, ",%.7s,%d", c.addresses[a],
                                                     record.address[a].pnenable != 0 ? 1 : 0)
                                     : std::snprintf(out + pos, size - pos, ",,");
        pos = (n < 0 || static_cast<size_t>(n) >= size - pos) ? size : pos + static_cast<size_t>(n);
    }
    char sequence[12] = "";
    if (c.sequence != 0) std::snprintf(sequence, sizeof sequence, "%u", c.sequence);
    const char* names[4] = {c.order, c.run, sequence, c.host};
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

// The record's four addresses, as a line of this run's transfer names them.
struct RecordAddresses {
    char four[4][8] = {};
    RecordAddresses()
    {
        for (int a = 0; a < 4; ++a) std::snprintf(four[a], sizeof four[a], "%.7s", record.address[a].pn);
    }
};

// Room for every field at its longest, each quote doubled: a cable and a
// configuration named as long as the system takes.
constexpr size_t LOG_LINE_ROOM = 3 * PATH_MAX;

uint8_t append_columns(LineColumns columns)
{
    if (!production_log.file.is_open()) return 1;
    char when[40];
    format_local_time(when, sizeof when);
    columns.when = when;
    char line[LOG_LINE_ROOM];
    const size_t length = format_columns(line, sizeof line, columns);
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

}  // namespace

size_t format_log_line(char* out, size_t size, const char* when, const char* command, const char* result,
                       const char* reason, uint8_t with_addresses)
{
    const RecordAddresses record_addresses;
    return format_columns(out, size,
                          {when, production_log.cable, command, result, reason,
                           with_addresses ? record_addresses.four : nullptr, production_log.order, production_log.run,
                           production_log.sequence, production_log.host});
}

uint8_t log_transfer(const char* command, const char* result, const char* reason, uint8_t with_addresses)
{
    const RecordAddresses record_addresses;
    return append_columns({"", production_log.cable, command, result, reason,
                           with_addresses ? record_addresses.four : nullptr, production_log.order, production_log.run,
                           production_log.sequence, production_log.host});
}

size_t format_journal_pager_line(char* out, size_t size, const char* when, const char* result, const char* reason,
                                 const char* order, const JournalPager& pager)
{
    return format_columns(out, size,
                          {when, pager.cable, "write", result, reason, pager.addresses, order, pager.run,
                           pager.sequence, pager.host});
}

uint8_t log_holds_write(const char* run, uint32_t sequence, const char* result)
{
    if (!production_log.file.is_open() || run == nullptr || run[0] == '\0') return 0;
    std::string why;
    const platform::UniqueFd fd = platform::open_regular_file(production_log.path, why);
    if (!fd.valid()) return 0;
    const std::string number = std::to_string(sequence);
    // One record at a time; a quoted field may hold commas, doubled quotes and line breaks.
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool was_quote = false;   // the last character was a quote inside a quoted field
    const auto matches = [&] {
        return fields.size() == LOG_COLUMNS && fields[LOG_COMMAND] == "write" && fields[LOG_RUN] == run &&
               fields[LOG_SEQUENCE] == number && (result == nullptr || fields[LOG_RESULT] == result);
    };
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (quoted) {
                if (was_quote) {
                    was_quote = false;
                    if (c == '"') {
                        fields.back() += '"';
                        continue;
                    }
                    quoted = false;   // the closing quote: c is read as outside
                } else if (c == '"') {
                    was_quote = true;
                    continue;
                } else {
                    fields.back() += c;
                    continue;
                }
            }
            if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                fields.emplace_back();
            } else if (c == '\n') {
                if (matches()) return 1;
                fields.assign(1, std::string());
            } else {
                fields.back() += c;
            }
        }
    }
    return 0;
}

uint8_t log_journal_pager(const char* result, const char* reason, const char* order, const JournalPager& pager)
{
    return append_columns(
        {"", pager.cable, "write", result, reason, pager.addresses, order, pager.run, pager.sequence, pager.host});
}

}  // namespace tvx
