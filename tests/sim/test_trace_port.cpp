// The cable trace read back as a Value Change Dump: the header the viewers
// need, every line change and input sample in order at its time, and, where
// sigrok-cli is installed, a whole write decoded by its I2C decoder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bitbang.h"
#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"
#include "sim/trace_port.h"
#include "sim_fixture.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

// One level change of one named wire. The time is in the dump's own unit, nanoseconds for these
// traces, so ticks must go through trace_time_ns before they can be compared with it.
struct Change {
    uint64_t time;
    std::string wire;
    bool level;
};

// Keeps the $dumpvars levels apart from the later changes, so a test can replay the trace: start
// from initial, then apply changes in file order.
struct Vcd {
    std::string timescale;
    std::string comment;
    std::vector<std::string> wires;        // in $var order
    std::map<std::string, bool> initial;   // $dumpvars
    uint64_t start = 0;                    // time of $dumpvars
    std::vector<Change> changes;
};

// Enough of the format to check what the trace writes.
Vcd parse_vcd(const std::string& path)
{
    // A file that cannot be opened yields an empty Vcd and no error, so the tests have to check
    // contents, not just that parsing returned.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    Vcd vcd;
    // Maps the short identifier a $var line gives a wire to its readable name. Value lines carry
    // the identifier alone.
    std::map<std::string, std::string> names;
    std::string word;
    uint64_t now = 0;
    bool in_dumpvars = false;
    // Reads up to the closing $end and joins the words with single spaces, so "$timescale 1 ns
    // $end" gives "1 ns" however the file breaks its lines.
    const auto until_end = [&] {
        std::string body, w;
        while (text >> w && w != "$end") body += (body.empty() ? "" : " ") + w;
        return body;
    };
    // The order of the branches matters. $dumpvars and its $end must be caught before the general
    // '$' branch, which would skip to the next $end and swallow the initial levels. Sections such
    // as $date do end up there and are dropped.
    while (text >> word) {
        if (word == "$timescale") vcd.timescale = until_end();
        else if (word == "$comment") vcd.comment = until_end();
        else if (word == "$var") {
            std::string type, width, id, name;
            text >> type >> width >> id >> name;
            // Discards what is left of the declaration, up to and including its $end, which would
            // otherwise be read as the end of a section.
            until_end();
            names[id] = name;
            vcd.wires.push_back(name);
        } else if (word == "$dumpvars") {
            in_dumpvars = true;
            // The timestamp has to come before $dumpvars in the file, because the start is
            // whatever '#' value was read last, or 0 if there was none.
            vcd.start = now;
        } else if (word == "$end") {
            in_dumpvars = false;
        } else if (word[0] == '$') {
            until_end();
        } else if (word[0] == '#') {
            now = std::stoull(word.substr(1));
        } else if (word[0] == '0' || word[0] == '1') {
            // A value line is the level followed directly by the identifier, so "1!" sets the wire
            // declared as "!" high. An identifier with no $var line makes at() throw, which fails
            // the test.
            const std::string& name = names.at(word.substr(1));
            if (in_dumpvars) vcd.initial[name] = word[0] == '1';
            else vcd.changes.push_back({now, name, word[0] == '1'});
        }
    }
    return vcd;
}

// Gives each test a pager and a directory of its own. Tests that parse the dump keep the TracePort
// in an inner block, because the file is only finished once that object is destroyed.
class Trace : public PagerTest {
protected:
    void SetUp() override
    {
        PagerTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tvx-trace-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = dir_ + "/cable.vcd";
    }
    void TearDown() override
    {
        PagerTest::TearDown();
        fs::remove_all(dir_);
    }
    std::string dir_;
    std::string path_;
};

TEST(TraceTime, TicksBecomeWholeNanoseconds)
{
    // Results are rounded down: 129 ticks at 1,193,182 per second are 108,114.27 ns and must give
    // 108,114. The last case is about 4.1e13 ticks, and multiplying that by 1e9 in one go would
    // not fit in 64 bits.
    const std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {0, 0}, {1, 838}, {129, 108'114}, {1'193'182, 1'000'000'000}, {1'193'183, 1'000'000'838},
        // A year of ticks and more: no overflow on the way.
        {1'193'182ull * 86'400 * 400, 86'400ull * 400 * 1'000'000'000},
    };
    for (const auto& [ticks, ns] : cases) EXPECT_EQ(sim::trace_time_ns(ticks), ns) << ticks;
}

TEST_F(Trace, HeaderNamesTheProgramTheTimescaleAndEveryWire)
{
    // These accesses come before the trace exists, so their levels have to appear as initial
    // values and not as changes. The clock is moved on as well, to show that the dump starts at
    // the current time, 838,095 ns for 1000 ticks, and not at zero.
    pager_->write(PORT_DATA, 0x96);
    pager_->write(PORT_CONTROL, 0x04);
    clock_.advance(1000);
    {
        sim::TracePort trace(*pager_, path_, pager_.get());
        ASSERT_TRUE(trace.ok()) << trace.error();
    }
    const Vcd vcd = parse_vcd(path_);
    EXPECT_EQ(vcd.timescale, "1 ns");
    EXPECT_NE(vcd.comment.find("torvexa-prog"), std::string::npos) << vcd.comment;
    EXPECT_NE(vcd.comment.find(TVX_VERSION), std::string::npos) << vcd.comment;
    EXPECT_EQ(vcd.wires, std::vector<std::string>(sim::TRACE_WIRES.begin(), sim::TRACE_WIRES.end()));
    EXPECT_EQ(vcd.start, sim::trace_time_ns(1000));

    // 0x96: SCL, SDA, DATA ENABLE, P09 high; RESET low so the bus is seen,
    // SDA released by the EEPROM, so SDA IN and SDA_BUS high; powered.
    const std::map<std::string, bool> expected = {
        {"RESET", false},      {"SCL", true},         {"SDA", true},        {"CLOCK", false},
        {"DATA_ENABLE", true}, {"WRITE_DATA", false}, {"MHZ_ENABLE", false}, {"P09", true},
        {"P16", true},         {"SDA_IN", true},      {"READ_DATA", false}, {"POWER_DETECT", true},
        {"SDA_BUS", true},
    };
    EXPECT_EQ(vcd.initial, expected);
    EXPECT_TRUE(vcd.changes.empty());
}

TEST_F(Trace, WithoutAVirtualPagerThereIsNoBusWire)
{
    platform::NoCablePort none;
    {
        // With a null pager there is nothing to take the bus level from, so SDA_BUS must be left
        // out of the declarations altogether.
        sim::TracePort trace(none, path_, nullptr);
        // 0xB7 has bits 0, 1, 2, 4, 5 and 7 set, which gives the six changes counted below. The
        // status read must add none, since the level it returns matches the initial one.
        trace.write(PORT_DATA, 0xB7);
        trace.read(PORT_STATUS);
    }
    const Vcd vcd = parse_vcd(path_);
    EXPECT_EQ(vcd.wires.size(), sim::TRACE_WIRES.size() - 1);
    EXPECT_EQ(std::count(vcd.wires.begin(), vcd.wires.end(), "SDA_BUS"), 0);
    EXPECT_EQ(vcd.initial.at("POWER_DETECT"), false);
    EXPECT_EQ(vcd.changes.size(), 6u) << "RESET, SCL, SDA, DATA_ENABLE, WRITE_DATA, P09";
}

TEST_F(Trace, EveryLineChangeAndSampleAppearsInOrderAtItsTime)
{
    fill_test_image();
    // The recorder sits behind the trace and so sees each access the trace passes on, plus the
    // reads the trace makes for itself. That gives an independent list to compare the dump with.
    platform::RecordingPort recording(*pager_);
    {
        sim::TracePort trace(recording, path_, pager_.get());
        ASSERT_TRUE(trace.ok()) << trace.error();
        platform::set_port_backend(&trace);
        reset_5001();
        ini_pin();
        wr_8bytes(0, 0x18, 0x18);
        rd_page(0);
        wr_array(2);
        rd_array(2);
        release_pin();
        // The backend is a global pointer, so it goes back to the pager before the trace is
        // destroyed at the end of this block.
        platform::set_port_backend(pager_.get());
    }
    const Vcd vcd = parse_vcd(path_);

    // What the trace must show, worked out from the accesses themselves. The
    // first three events are the trace's own reads for its initial values.
    std::map<std::string, bool> level = vcd.initial;
    std::vector<Change> expected;
    const auto events = recording.events();
    ASSERT_GT(events.size(), 3u);
    // A dump holds changes only, so an access that leaves a wire at its level adds nothing. Going
    // from 0x96 to 0xB6, for instance, yields a single WRITE_DATA change.
    const auto set = [&](const std::string& wire, bool v, uint64_t tick) {
        if (level[wire] == v) return;
        level[wire] = v;
        expected.push_back({sim::trace_time_ns(tick), wire, v});
    };
    for (size_t i = 3; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.is_write && e.address == PORT_DATA) {
            // The first eight TRACE_WIRES are in data port bit order, bit 0 being RESET. Wires
            // that change in one write are expected in that same order.
            for (int b = 0; b < 8; ++b) set(sim::TRACE_WIRES[b], ((e.value >> b) & 1) != 0, e.tick);
        } else if (e.is_write && e.address == PORT_CONTROL) {
            set("P16", (e.value & 0x04) != 0, e.tick);
        } else if (!e.is_write && e.address == PORT_STATUS) {
            set("SDA_IN", (e.value & 0x40) != 0, e.tick);
            set("READ_DATA", (e.value & 0x80) != 0, e.tick);
            set("POWER_DETECT", (e.value & 0x20) != 0, e.tick);
        }
    }

    std::vector<Change> traced;
    // SDA_BUS is left out because it does not follow from the value of any single access. It is
    // checked on its own further down.
    for (const auto& c : vcd.changes) {
        if (c.wire != "SDA_BUS") traced.push_back(c);
    }
    ASSERT_EQ(traced.size(), expected.size());
    uint64_t last = 0;
    for (size_t i = 0; i < traced.size(); ++i) {
        ASSERT_EQ(traced[i].wire, expected[i].wire) << "change " << i;
        ASSERT_EQ(traced[i].level, expected[i].level) << "change " << i;
        // Same-tick edges of one wire are spread by a nanosecond each.
        ASSERT_GE(traced[i].time, expected[i].time) << "change " << i;
        // The nudge of up to 2 ns is far below the 838 ns of a tick, so an edge cannot slip into
        // the next one.
        ASSERT_LE(traced[i].time, expected[i].time + 2) << "change " << i;
        ASSERT_GE(traced[i].time, last) << "time runs forward";
        last = traced[i].time;
    }
    EXPECT_GT(std::count_if(traced.begin(), traced.end(), [](const Change& c) { return c.wire == "READ_DATA"; }), 0);
    EXPECT_GT(std::count_if(vcd.changes.begin(), vcd.changes.end(), [](const Change& c) { return c.wire == "SDA_BUS"; }),
              0);

    // SDA IN is the bus level: wherever it was sampled, the two agree.
    bool bus = vcd.initial.at("SDA_BUS");
    // Replays the changes in file order, so a bus change has to be written before the sample that
    // shows it, even when both carry the same time.
    for (const auto& c : vcd.changes) {
        if (c.wire == "SDA_BUS") bus = c.level;
        if (c.wire == "SDA_IN") {
            EXPECT_EQ(c.level, bus) << "at " << c.time;
        }
    }
}

TEST_F(Trace, APulseWithinOneTickStaysVisible)
{
    {
        sim::TracePort trace(*pager_, path_, pager_.get());
        clock_.advance(10);
        trace.write(PORT_DATA, 0x08);   // CLOCK up and down in one tick
        trace.write(PORT_DATA, 0x00);
    }
    const Vcd vcd = parse_vcd(path_);
    ASSERT_EQ(vcd.changes.size(), 2u);
    EXPECT_EQ(vcd.changes[0].wire, "CLOCK");
    // Ten ticks are 8380 ns, so the rising edge is at 8380 and the falling edge at 8381. With
    // equal times a viewer would have no width to draw.
    EXPECT_EQ(vcd.changes[0].time, sim::trace_time_ns(10));
    EXPECT_TRUE(vcd.changes[0].level);
    EXPECT_EQ(vcd.changes[1].time, sim::trace_time_ns(10) + 1);
    EXPECT_FALSE(vcd.changes[1].level);
}

TEST_F(Trace, AFileThatCannotBeWrittenIsReportedAndAccessesStillPass)
{
    const std::string path = dir_ + "/missing/cable.vcd";
    sim::TracePort trace(*pager_, path, pager_.get());
    EXPECT_FALSE(trace.ok());
    EXPECT_NE(trace.error().find(path), std::string::npos) << trace.error();
    // The trace is only an observer: with no file to write, accesses must still reach the pager,
    // and reads must return what the pager itself gives.
    trace.write(PORT_DATA, 0xB7);
    EXPECT_EQ(pager_->read(PORT_DATA), 0xB7);
    EXPECT_EQ(trace.read(PORT_STATUS), pager_->read(PORT_STATUS));
    EXPECT_FALSE(fs::exists(path));
}

std::string text_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Trace, ALinkAtTheNameIsRefusedAndWhatItPointsAtStaysAsItWas)
{
    // A second user's link in a shared folder, at a name root is about to trace to.
    const std::string precious = dir_ + "/precious";
    std::ofstream(precious) << "keep me";
    const std::string fifo = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Holding a reader open matters: a FIFO without one is refused anyway, which would hide
    // whether the link had been followed. O_NONBLOCK lets this open return without waiting for a
    // writer.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const struct {
        const char* name;
        std::string points_at;
    } links[] = {
        {"to-a-file.vcd", precious},
        {"to-a-fifo-with-a-reader.vcd", fifo},
        {"to-nothing.vcd", dir_ + "/made-through-the-link"},
    };
    // Both ways in are tried, TraceOutput::open directly and the TracePort constructor. The
    // dangling link is there because opening through it for writing could create its target.
    for (const auto& l : links) {
        const std::string link = dir_ + "/" + l.name;
        ASSERT_EQ(::symlink(l.points_at.c_str(), link.c_str()), 0);
        std::string error;
        EXPECT_EQ(sim::TraceOutput::open(link, error), nullptr) << l.name;
        EXPECT_EQ(error, "cannot write the trace " + link + ": is a symbolic link");
        sim::TracePort trace(*pager_, link, pager_.get());
        EXPECT_FALSE(trace.ok()) << l.name;
    }
    EXPECT_EQ(text_of(precious), "keep me");
    char got[8];
    // Either 0, for no writer, or -1, for no data yet, shows that nothing was written.
    EXPECT_LT(::read(reader, got, sizeof got), 1) << "nothing reached the FIFO";
    ::close(reader);
    EXPECT_FALSE(fs::exists(dir_ + "/made-through-the-link"));
}

TEST_F(Trace, AnExistingTraceIsReplacedWhenCompleteAndNeverTruncated)
{
    // A second name of the old file sees what truncating it would do.
    std::ofstream(path_) << "old trace";
    // Both names share one inode. Truncating would empty the file under either name, while putting
    // a new file in place changes path_ alone.
    const std::string other_name = dir_ + "/other-name";
    ASSERT_EQ(::link(path_.c_str(), other_name.c_str()), 0);
    {
        sim::TracePort trace(*pager_, path_, pager_.get());
        ASSERT_TRUE(trace.ok()) << trace.error();
        trace.write(PORT_DATA, 0xB6);
        // Without the flush, the old text could still be there merely because the new trace had
        // not left its buffer.
        trace.flush();
        EXPECT_EQ(text_of(path_), "old trace") << "the name keeps the old trace until the new one is complete";
    }
    EXPECT_EQ(text_of(path_).substr(0, 5), "$date");
    EXPECT_EQ(text_of(other_name), "old trace");

    // A new name: the file is there from the start and grows as the trace is written.
    const std::string fresh = dir_ + "/fresh.vcd";
    sim::TracePort trace(*pager_, fresh, pager_.get());
    ASSERT_TRUE(trace.ok()) << trace.error();
    trace.write(PORT_DATA, 0xB6);
    trace.flush();
    EXPECT_EQ(text_of(fresh).substr(0, 5), "$date");
}

TEST_F(Trace, AWriteErrorIsNoticedOnceAndClosesTheTrace)
{
    fill_test_image();
    // /dev/full opens normally and fails writes with ENOSPC, so the error can only show up once
    // buffered data is pushed out, here in the middle of a pager write.
    sim::TracePort trace(*pager_, "/dev/full", pager_.get());
    ASSERT_TRUE(trace.ok()) << "the header still sits in the buffer";
    platform::set_port_backend(&trace);
    EXPECT_TRUE(write_pager()) << "the pager is written all the same";
    EXPECT_STREQ(take_cable_notice(), "trace /dev/full not written: No space left on device");
    EXPECT_FALSE(trace.ok());
    EXPECT_TRUE(write_pager()) << "a closed trace still passes every access on";
    // Taking the notice clears it. An empty one after a second full write shows that the closed
    // trace does not report the error again.
    EXPECT_STREQ(take_cable_notice(), "");
}

TEST_F(Trace, AFifoIsTakenOnlyWithAReader)
{
    const std::string fifo = dir_ + "/trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        sim::TracePort trace(*pager_, fifo, pager_.get());
        EXPECT_FALSE(trace.ok());
        EXPECT_NE(trace.error().find("a FIFO with no reader"), std::string::npos) << trace.error();
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        sim::TracePort trace(*pager_, fifo, pager_.get());
        EXPECT_TRUE(trace.ok()) << trace.error();
        trace.write(PORT_DATA, 0xB6);
        trace.flush();
    }
    char head[6] = {};
    // The trace is closed by now, but the bytes stay in the pipe as long as this reader is open.
    // The array is one byte longer than the read and zeroed, which ends the string.
    EXPECT_EQ(::read(reader, head, 5), 5);
    EXPECT_STREQ(head, "$date");
    ::close(reader);
}

// A shell's process substitution hands the program /dev/fd/N, a link to a
// pipe it holds open: that is written to; the same name for a file, or for a
// pipe of another process, stays refused as the link it is.
TEST_F(Trace, APipeThisProcessHoldsIsTakenByItsDevFdName)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        sim::TracePort trace(*pager_, prefix + std::to_string(ends[1]), pager_.get());
        EXPECT_TRUE(trace.ok()) << prefix << ": " << trace.error();
        trace.write(PORT_DATA, 0xB6);
        trace.flush();
        char head[6] = {};
        EXPECT_EQ(::read(ends[0], head, 5), 5) << prefix;
        EXPECT_STREQ(head, "$date") << prefix;
        // Drain what is left, so the next round reads its own header.
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        char rest[4096];
        while (::read(ends[0], rest, sizeof rest) > 0) {
        }
        ::fcntl(ends[0], F_SETFL, 0);
    }
    // The reading end is no output.
    sim::TracePort reading(*pager_, "/dev/fd/" + std::to_string(ends[0]), pager_.get());
    EXPECT_FALSE(reading.ok());
    ::close(ends[0]);
    ::close(ends[1]);

    const std::string file = dir_ + "/plain.vcd";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    sim::TracePort regular(*pager_, "/dev/fd/" + std::to_string(fd), pager_.get());
    EXPECT_FALSE(regular.ok());
    EXPECT_NE(regular.error().find("is a symbolic link"), std::string::npos) << regular.error();
    ::close(fd);
}

// Runs a command and returns its standard output.
std::string run_command(const std::string& command)
{
    std::string out;
    // The deleter closes the pipe and drops the command's exit status. Callers must judge by the
    // output, and a command that could not be started looks like one that printed nothing.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

// The trace stands between the program and a real port, so a failed ioctl
// behind it must still reach the transfer.
class FailedAccessPort final : public platform::PortBackend {
public:
    explicit FailedAccessPort(platform::PortBackend& inner) : inner_(inner) {}
    uint8_t read(uint16_t address) override { return inner_.read(address); }
    void write(uint16_t address, uint8_t value) override
    {
        inner_.write(address, value);
        // The access itself still goes through. The first failure is kept until it is cleared, and
        // a null operation stands for no failure.
        if (address == PORT_CONTROL && failure_.operation == nullptr) failure_ = platform::PortFailure{EIO, "PPWCONTROL"};
    }
    platform::PortFailure failure() const override { return failure_; }
    void clear_failure() override { failure_ = {}; }

private:
    platform::PortBackend& inner_;
    platform::PortFailure failure_;
};

TEST_F(Trace, APortFailureBehindTheTraceFailsTheWrite)
{
    fill_test_image();
    FailedAccessPort failing(*pager_);
    sim::TracePort trace(failing, path_, pager_.get());
    platform::set_port_backend(&trace);
    EXPECT_FALSE(write_pager()) << "the decoder reset writes the control register";
    EXPECT_STREQ(transfer_fail_reason(), "port: PPWCONTROL failed: Input/output error");
    // This acts on the current backend, which is the trace, so the failure disappears only if the
    // trace hands the call on to the port behind it.
    port_clear_failure();
    EXPECT_EQ(failing.failure().operation, nullptr) << "cleared through the trace";
    platform::set_port_backend(pager_.get());
}

TEST_F(Trace, SigrokDecodesTheEepromTrafficOfAWholeWrite)
{
    if (std::system("command -v sigrok-cli > /dev/null 2>&1") != 0) GTEST_SKIP() << "sigrok-cli is not installed";
    fill_test_image();
    {
        sim::TracePort trace(*pager_, path_, pager_.get());
        platform::set_port_backend(&trace);
        reset_5001();
        release_pin();
        ASSERT_TRUE(write_pager());
        platform::set_port_backend(pager_.get());
    }
    // One sample per microsecond is plenty for a bus whose edges are 108 us
    // apart, and keeps the decoder from stepping through every nanosecond.
    const std::string decode = "sigrok-cli -I vcd:downsample=1000 -i " + path_ + " -P i2c:scl=SCL:sda=SDA_BUS -A i2c=";
    // Writes and reads are decoded in separate runs, so each list can be compared by itself.
    // Standard error is merged in so that a complaint from sigrok-cli makes the comparison fail.
    std::istringstream writes(run_command(decode + "address-write:data-write 2>&1"));
    std::istringstream reads(run_command(decode + "address-read:data-read 2>&1"));

    // The 32 groups, each: address 0x50, word address, 8 bytes; then the
    // dummy write of the read with word address 0.
    std::vector<std::string> want_writes;
    const auto hex = [](int v) {
        char s[3];
        std::snprintf(s, sizeof s, "%02X", v);
        return std::string(s);
    };
    // Each group gives ten lines, one for the device address, one for the word address and eight
    // for data. Group 5 starts at word address 28 hex, and the last, group 31, at F8.
    for (int g = 0; g < 32; ++g) {
        want_writes.push_back("Address write: 50");
        want_writes.push_back("Data write: " + hex(g * 8));
        for (int k = 0; k < 8; ++k) want_writes.push_back("Data write: " + hex(buffers.databufout[g * 8 + k]));
    }
    want_writes.push_back("Address write: 50");
    want_writes.push_back("Data write: 00");
    // A single address line followed by the whole image means that the read back must be one
    // sequential transaction, not one for each page.
    std::vector<std::string> want_reads = {"Address read: 50"};
    for (int i = 0; i < IMAGE_SIZE; ++i) want_reads.push_back("Data read: " + hex(buffers.databufout[i]));

    // Each transaction also gets a bare "Write" or "Read" line; anything
    // else, from the decoder or from sigrok-cli, shows up in the comparison.
    const auto annotations = [](std::istringstream& in) {
        std::vector<std::string> got;
        std::string line;
        while (std::getline(in, line)) {
            if (line == "i2c-1: Write" || line == "i2c-1: Read") continue;
            // Removes the seven characters of the "i2c-1: " prefix. Lines without it are kept
            // whole, so that they turn up as a mismatch.
            got.push_back(line.rfind("i2c-1: ", 0) == 0 ? line.substr(7) : line);
        }
        return got;
    };
    EXPECT_EQ(annotations(writes), want_writes);
    EXPECT_EQ(annotations(reads), want_reads);
}

}  // namespace
}  // namespace tvx::test
