# Compares the register log of the emulated port with the program's trace.
# Usage: awk -v seg=N[,M...] -f compare_trace.awk ports.txt trace.vcd
#   ports.txt: one access a line, "R|W OFFSET VALUE" in decimal, offset 3
#              being the guest's marks; the segment is what follows mark N
#              (and M, for a program that paused across other marks).
#   trace.vcd: the program's --trace of that run.
# The program's accesses begin where its trace took its first samples: the
# first status read of the segment (before it, ppdev's claim and the
# direction setting write the control register on the program's behalf).
# Every write from there on changes the lines the trace shows changing, in
# the same order; the data register ends at 0xB7, P16 (control bit 2) low,
# and no other control bit ever differs from what the driver had set.
# Prints one line; exits 1 on a mismatch.
function bit(v, b) { return int(v / 2 ^ b) % 2 }
function hex(v) { return sprintf("0x%02x", v) }
function problem(text) { if (err == "") err = text }

BEGIN {
    split("RESET SCL SDA CLOCK DATA_ENABLE WRITE_DATA MHZ_ENABLE P09", DATA_WIRE, " ")
    data = 0; control = 0; mark = -1; anchored = 0; nlog = 0; nvcd = 0
}

FNR == NR {
    if ($1 == "W" && $2 == 3) { mark = $3; next }
    inside = index("," seg ",", "," mark ",") > 0
    if (inside && !anchored && $1 == "R" && $2 == 1) {
        anchored = 1; data0 = data; control0 = control
        next
    }
    if ($1 != "W") next
    if (inside && anchored) {
        writes++
        if ($2 == 0) {
            data_writes++
            for (b = 0; b < 8; b++)
                if (bit($3, b) != bit(data, b)) log_change[++nlog] = DATA_WIRE[b + 1] "=" bit($3, b)
        } else if ($2 == 2) {
            control_writes++
            if (bit($3, 2) != bit(control, 2)) log_change[++nlog] = "P16=" bit($3, 2)
            if ($3 - 4 * bit($3, 2) != control0 - 4 * bit(control0, 2))
                problem("control write " hex($3) " changes a bit other than P16 (driver's value " hex(control0) ")")
        } else {
            problem("write to offset " $2)
        }
    }
    if ($2 == 0) data = $3
    else if ($2 == 2) control = $3
    if (inside) { last_data = data; last_control = control }
    next
}

$1 == "$var" { wire[$4] = $5; next }
$1 == "$dumpvars" { dumping = 1; next }
dumping && $1 == "$end" { dumping = 0; next }
/^[01]/ {
    name = wire[substr($0, 2)]
    level = substr($0, 1, 1)
    if (dumping) { initial[name] = level; next }
    if (name == "SDA_IN" || name == "READ_DATA" || name == "POWER_DETECT" || name == "SDA_BUS") next
    vcd_change[++nvcd] = name "=" level
}

END {
    if (!anchored) { print "no status read after mark " seg ": the program never sampled the port"; exit 1 }
    if (nvcd == 0) problem("the trace records no line change")
    trace_data0 = 0
    for (b = 0; b < 8; b++) trace_data0 += initial[DATA_WIRE[b + 1]] * 2 ^ b
    if (trace_data0 != data0) problem("trace starts at data " hex(trace_data0) ", the register held " hex(data0))
    if (initial["P16"] != bit(control0, 2)) problem("trace starts with P16=" initial["P16"] ", control held " hex(control0))
    for (i = 1; i <= nlog || i <= nvcd; i++) {
        if (log_change[i] != vcd_change[i]) {
            problem("line change " i ": register log " (i <= nlog ? log_change[i] : "(none)") \
                    ", trace " (i <= nvcd ? vcd_change[i] : "(none)"))
            break
        }
    }
    if (last_data != 183) problem("data register ends at " hex(last_data) ", not 0xb7")
    if (bit(last_control, 2) != 0) problem("P16 is left high (control " hex(last_control) ")")
    if (err != "") { print err; exit 1 }
    printf "%d writes (%d data, %d control) make the trace's %d line changes; data ends 0xb7, control %s -> %s\n", \
        writes, data_writes, control_writes, nvcd, hex(control0), hex(last_control)
}
