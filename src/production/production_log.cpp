#include "production/production_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "model/record.h"
#include "platform/append_file.h"

namespace tvx {

const char LOG_HEADER[] =
    "time,cable,command,result,reason,write_format,"
    "address1,active1,address2,active2,address3,active3,address4,active4\n";

ProductionLogState production_log;

namespace {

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

uint8_t open_log(const char* path)
{
    std::snprintf(production_log.path, sizeof production_log.path, "%s", path);
    std::string error;
    if (!production_log.file.open(path, error)) {
        set_error(error);
        return 0;
    }
    return 1;
}

void close_log() { production_log.file.close(); }

uint8_t log_is_open() { return production_log.file.is_open() ? 1 : 0; }

void set_log_cable(const char* cable) { std::snprintf(production_log.cable, sizeof production_log.cable, "%s", cable); }

const char* cable_name() { return production_log.cable; }

const char* log_error() { return production_log.error; }

const char* log_name() { return production_log.path; }

void format_local_time(char* out, size_t size)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char zone[8] = "+0000";
    std::strftime(zone, sizeof zone, "%z", &local);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // strftime gives +hhmm; ISO 8601's extended form wants +hh:mm.
    std::snprintf(out, size, "%s%.3s:%.2s", stamp, zone, zone + 3);
}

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
    char line[512];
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
