/*
 * Both entry points reduce their source to the same list of Pager rows, and print_pagers writes
 * that list as text or CSV. report_order reads the whole log, has its start judged, splits it into
 * records and keeps the write lines of one order. report_store_order connects, opens the order and
 * turns its attempts into rows with pager_of. Printing starts only after the source has been read
 * and accepted, so a failure before that leaves the output untouched.
 */
#include "production/report.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "platform/file_read.h"
#include "platform/unique_fd.h"
#include "production/order_store_pg.h"
#include "production/production_log.h"

namespace tvx {

namespace {

// One CSV record of the log and the line it starts on.
struct LogRecord {
    std::vector<std::string> fields;
    size_t line = 0;
};

// Splits the log into records: a quoted field may hold commas, doubled
// quotes and line breaks (a reason can carry any of them).
std::vector<LogRecord> records_of(std::string_view text)
{
    std::vector<LogRecord> records;
    // Counts line breaks of the text rather than records, so a note about a record after a
    // multi-line field still names the right line.
    size_t line = 1;
    size_t pos = 0;
    while (pos < text.size()) {
        LogRecord record;
        record.line = line;
        std::string field;
        bool quoted = false;
        for (; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (quoted) {
                // This test comes before the closing one: the pair stands for one quote and the
                // second is skipped, so "a ""b""" in the log gives a "b".
                if (c == '"' && pos + 1 < text.size() && text[pos + 1] == '"') {
                    field += '"';
                    ++pos;
                } else if (c == '"') {
                    // Only the quoting ends here, not the field: text up to the next comma is
                    // still appended to it.
                    quoted = false;
                } else {
                    if (c == '\n') ++line;
                    field += c;
                }
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                record.fields.push_back(std::move(field));
                // A moved-from string has no specified value, so it is cleared before the next
                // field is collected.
                field.clear();
            } else if (c == '\n') {
                ++line;
                // The break skips the loop's own step. Without this one the next record would
                // start on the same line break and the outer loop would never advance.
                ++pos;
                break;
            } else {
                field += c;
            }
        }
        // The last field has no comma behind it, so it is stored here, also when the text ends
        // without a line break or inside quotes. A blank line therefore gives a record with one
        // empty field.
        record.fields.push_back(std::move(field));
        records.push_back(std::move(record));
    }
    return records;
}

bool read_whole(const char* path, std::string& text, std::string& why)
{
    const platform::UniqueFd fd = platform::open_regular_file(path, why);
    if (!fd.valid()) return false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // A signal arrived before any data was read; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        text.append(chunk, static_cast<size_t>(n));
    }
}

// One pager of the order as its write line has it.
struct Pager {
    uint32_t sequence = 0;   // 0: the line has none
    std::string address[4];  // "" where the address is not active
    std::string time, result, run, cable, host;
};

// The sequence column as a number; 0 when empty or not one.
uint32_t sequence_of(const std::string& text)
{
    // Nine digits reach at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return 0;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

bool is_pager_result(const std::string& result)
{
    return result == "ok" || result == "fail" || result == "interrupted" || result == "unknown";
}

// "5, 7-8" for the numbers missing between the lowest and the highest.
std::string gaps_of(const std::vector<Pager>& pagers)
{
    // Rows without a number are skipped. For 4, 6, 9, 9 the list becomes 4, 6, 9 and the result is
    // "5, 7-8".
    std::vector<uint32_t> seen;
    for (const Pager& p : pagers) {
        if (p.sequence != 0) seen.push_back(p.sequence);
    }
    std::sort(seen.begin(), seen.end());
    // Duplicates must go: two neighbouring 9s would otherwise be taken for a gap from 10 to 8.
    // std::unique removes only neighbours, hence the sort first.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    std::string gaps;
    for (size_t i = 1; i < seen.size(); ++i) {
        if (seen[i] == seen[i - 1] + 1) continue;
        const uint32_t from = seen[i - 1] + 1;
        const uint32_t to = seen[i] - 1;
        if (!gaps.empty()) gaps += ", ";
        gaps += std::to_string(from);
        if (to != from) gaps += "-" + std::to_string(to);
    }
    return gaps.empty() ? "none" : gaps;
}

// A CSV field as the log writes one: quoted when it must be.
std::string csv_field(const std::string& text)
{
    // These are the characters that would end or confuse a field when read back; a text without
    // them is written as it is.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// `title`: "order CONFIG in LOG", or the order in the store.
void print_text(const std::vector<Pager>& pagers, const std::string& title, std::FILE* out)
{
    size_t ok = 0, failed = 0, interrupted = 0, unknown = 0;
    // First and last go by the order of the rows, not by the lowest and highest number.
    const Pager* first = nullptr;
    const Pager* last = nullptr;
    for (const Pager& p : pagers) {
        if (p.result == "ok") {
            ++ok;
            if (first == nullptr) first = &p;
            last = &p;
        } else if (p.result == "fail") {
            ++failed;
        } else if (p.result == "interrupted") {
            ++interrupted;
        } else {
            // Takes every other word too, since pager_of passes unfamiliar outcomes through; the
            // four counts thus add up to the number of rows.
            ++unknown;
        }
    }
    std::fprintf(out, "%s: %zu %s\n", title.c_str(), pagers.size(), pagers.size() == 1 ? "pager" : "pagers");
    std::fprintf(out, "verified %zu, failed %zu, interrupted %zu, unknown %zu\n", ok, failed, interrupted, unknown);
    if (first != nullptr) {
        std::fprintf(out, "address 1 verified: first %s, last %s\n", first->address[0].c_str(),
                     last->address[0].c_str());
    } else {
        std::fprintf(out, "address 1 verified: none\n");
    }
    std::fprintf(out, "gaps in the sequence: %s\n", gaps_of(pagers).c_str());
    std::fprintf(out, "%8s  %-8s %-8s %-8s %-8s %-29s %s\n", "sequence", "address1", "address2", "address3",
                 "address4", "time", "result");
    for (const Pager& p : pagers) {
        const std::string sequence = p.sequence != 0 ? std::to_string(p.sequence) : "-";
        std::fprintf(out, "%8s ", sequence.c_str());
        for (const std::string& a : p.address) std::fprintf(out, " %-8s", a.empty() ? "-" : a.c_str());
        std::fprintf(out, " %-29s %s\n", p.time.c_str(), p.result.c_str());
    }
}

// Each row has the ten columns of the header, because a missing number or an inactive address
// still leaves its empty column. A change to the header needs the same change in the two loops.
void print_csv(const std::vector<Pager>& pagers, std::FILE* out)
{
    std::fputs("sequence,address1,address2,address3,address4,time,result,run,cable,host\n", out);
    for (const Pager& p : pagers) {
        std::string line = p.sequence != 0 ? std::to_string(p.sequence) : "";
        for (const std::string& a : p.address) line += "," + csv_field(a);
        for (const std::string* f : {&p.time, &p.result, &p.run, &p.cable, &p.host}) line += "," + csv_field(*f);
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void print_pagers(const std::vector<Pager>& pagers, const std::string& title, ReportForm form, std::FILE* out)
{
    if (form == ReportForm::csv) {
        print_csv(pagers, out);
    } else {
        print_text(pagers, title, out);
    }
}

// An attempt of the store as the log would have its write line: the
// outcome's word, the addresses active in the order's configuration.
Pager pager_of(const OrderStore& store, const OrderAttempt& a)
{
    Pager p;
    p.sequence = a.sequence;
    char addresses[4][8] = {};
    std::string why;
    // When the addresses cannot be worked out the row is kept with all four empty, and the reason
    // is dropped.
    if (addresses_of_sequence(store.base, a.sequence, addresses, why)) {
        for (int k = 0; k < 4; ++k) {
            if (store.base.address[k].pnenable) p.address[k] = addresses[k];
        }
    }
    p.time = a.claimed;
    // Translates the store's words into the log's, which print_text counts by. An empty outcome is
    // a claim nobody has settled; "interrupted" passes through unchanged.
    p.result = a.outcome == "verified" ? "ok" : a.outcome == "failed" ? "fail" : a.outcome.empty() ? "unknown" : a.outcome;
    p.run = a.run;
    p.cable = a.cable;
    p.host = a.station;
    return p;
}

}  // namespace

Failure report_store_order(const std::string& url, const std::string& name, ReportForm form, std::FILE* out)
{
    if (!store_available()) return failure_of(EXIT_USAGE, STORE_MISSING);
    OrderStore store;
    std::string why;
    std::vector<OrderAttempt> rows;
    // The order matters: the chain stops at the first step that fails, so no later step runs and
    // `why` is that step's reason.
    if (!connect(store, url, why) || !open_order(store, name, why) || !attempts(store, rows, why)) {
        return failure_of(EXIT_USAGE, why.c_str());
    }
    std::vector<Pager> pagers;
    pagers.reserve(rows.size());
    // Each attempt becomes its own row; unlike report_order, nothing is merged here.
    for (const OrderAttempt& a : rows) pagers.push_back(pager_of(store, a));
    print_pagers(pagers, "order " + name + " in " + store.server, form, out);
    return {};
}

Failure report_order(const char* log, const char* config, ReportForm form, std::FILE* out)
{
    std::string text;
    std::string why;
    if (!read_whole(log, text, why)) return failure_of(EXIT_USAGE, log, why.c_str());
    switch (judge_log_start(text.data(), text.size())) {
    case LogStart::ours: break;
    case LogStart::earlier:
        return failure_of(EXIT_USAGE, log, "has the columns of an earlier version: its lines name no order");
    case LogStart::foreign:
        return failure_of(EXIT_USAGE, log, "is not a production log (its first line is not the log's header)");
    }
    std::vector<Pager> pagers;
    size_t left_out = 0;
    size_t first_left_out = 0;
    const std::vector<LogRecord> records = records_of(text);
    // The first record is the header (or the part of it being written).
    for (size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::string>& f = records[i].fields;
        // Checked before any column is indexed, as the accesses below rely on the full count.
        // Blank lines and lines cut short end up here.
        if (f.size() != LOG_COLUMNS) {
            if (left_out++ == 0) first_left_out = records[i].line;
            continue;
        }
        if (f[LOG_COMMAND] != "write" || f[LOG_ORDER] != config || !is_pager_result(f[LOG_RESULT])) continue;
        Pager p;
        p.sequence = sequence_of(f[LOG_SEQUENCE]);
        for (int a = 0; a < 4; ++a) {
            // Address and active flag alternate from LOG_ADDRESS1 on: for a = 2 the address is at
            // offset 4 and its flag at offset 5.
            if (f[LOG_ADDRESS1 + 2 * a + 1] == "1") p.address[a] = f[LOG_ADDRESS1 + 2 * a];
        }
        p.time = f[LOG_TIME];
        p.result = f[LOG_RESULT];
        p.run = f[LOG_RUN];
        p.cable = f[LOG_CABLE];
        p.host = f[LOG_HOST];
        // A pager found with no known outcome and later settled is one
        // attempt: the settling line takes the place of the unknown one.
        const auto found = std::find_if(pagers.rbegin(), pagers.rend(), [&p](const Pager& earlier) {
            // The search runs from the newest row back, so the latest matching unknown attempt is
            // the one settled.
            return earlier.result == "unknown" && earlier.sequence == p.sequence && earlier.address[0] == p.address[0];
        });
        // Rows without a number cannot be told apart, so they are never merged. If 12 is unknown
        // and then ok, the ok row takes the old row's place in the list; a further ok for 12 finds
        // no unknown row and is added as a new one.
        if (p.sequence != 0 && p.result != "unknown" && found != pagers.rend()) {
            *found = std::move(p);
            continue;
        }
        pagers.push_back(std::move(p));
    }
    print_pagers(pagers, std::string("order ") + config + " in " + log, form, out);
    if (left_out == 0) return {};
    char note[160];
    std::snprintf(note, sizeof note, "%zu %s no log %s, left out (line %zu%s)", left_out,
                  left_out == 1 ? "line is" : "lines are", left_out == 1 ? "line" : "lines", first_left_out,
                  left_out == 1 ? "" : " first");
    // The report is already printed at this point; the note only accompanies it.
    return failure_of(EXIT_DONE, log, note);
}

}  // namespace tvx
