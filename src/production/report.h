// The record of one order, from the production log (--report CONFIG): how
// many of its pagers verified, failed, were cut short or have no known
// outcome, the numbers handed out, the sequence numbers missing, and one
// line per pager, as text for the operator or as CSV for a label program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "production/failure.h"

namespace tvx {

enum class ReportForm : uint8_t {
    text,   // the counts, the first and last number, the gaps, then a table
    csv,    // the pagers only, with a header: sequence,address1..4,time,result,run,cable,host
};

// The pagers of an order are the log's write lines whose order column is
// `config` exactly, with the result ok, fail, interrupted or unknown (a
// no-power line wrote nothing). Reads the log `log` whole and prints the
// report to `out`, nothing else. A log that cannot be read, or one that is
// not this version's (an earlier version's lines name no order), gives
// EXIT_USAGE with the reason and prints nothing; lines that are no log
// lines are left out and named in the reason of an EXIT_DONE.
Failure report_order(const char* log, const char* config, ReportForm form, std::FILE* out);
// The same report of the order `name` in the shared store at `url` (a libpq
// connection string): one line per attempt, by sequence, the time the
// number was claimed, the station as the host; a claim without an outcome
// is unknown. A store that cannot be reached or has no such order gives
// EXIT_USAGE and prints nothing.
Failure report_store_order(const std::string& url, const std::string& name, ReportForm form, std::FILE* out);

}  // namespace tvx
