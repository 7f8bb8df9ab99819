// The cable trace: a port wrapper that passes every access on and records
// each line change and input sample in a Value Change Dump, for GTKWave,
// PulseView and sigrok's protocol decoders.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/cable_lines.h"
#include "platform/atomic_replace.h"
#include "platform/port.h"

namespace tvx::sim {

class VirtualPager;

// Wire names in the trace, in $var order: every cable line, then the bus
// level that only the virtual pager can show.
inline constexpr std::array<const char*, CABLE_LINES.size() + 1> TRACE_WIRES = [] {
    std::array<const char*, CABLE_LINES.size() + 1> names{};
    for (size_t w = 0; w < CABLE_LINES.size(); ++w) names[w] = CABLE_LINES[w].name;
    names[CABLE_LINES.size()] = "SDA_BUS";
    return names;
}();

// Trace time in ns from ticks of 1,193,182 Hz, rounded down.
uint64_t trace_time_ns(uint64_t ticks);

// Where a trace goes, opened before the cable is: never through a link (a
// second user's link in a shared folder would have us overwrite what it
// points at), its folder reached as every output's is (platform/output_folder.h). A missing file is created; an existing regular file is
// written as a new file that replaces the old one only when the trace is
// complete; a FIFO is taken when it has a reader, a character device
// (/dev/null) as it is.
class TraceOutput {
public:
    // nullptr, with `error` one line naming the file and the reason, when it cannot be written.
    static std::unique_ptr<TraceOutput> open(const std::string& path, std::string& error);
    TraceOutput(std::FILE* file, platform::Replacement replacement);
    ~TraceOutput();
    TraceOutput(const TraceOutput&) = delete;
    TraceOutput& operator=(const TraceOutput&) = delete;
    std::FILE* file() const { return file_; }
    // Writes out what is buffered and puts a new file in place; false with `error` (the reason) otherwise.
    bool finish(std::string& error);

private:
    std::FILE* file_;
    platform::Replacement replacement_;   // none under way for a FIFO, a device or a file made new
};

class TracePort final : public platform::PortBackend {
public:
    // Opens the file and writes the header and the initial levels; ok() is
    // false and error() says why if it cannot. `pager` may be null: then
    // there is no SDA_BUS wire.
    TracePort(platform::PortBackend& inner, const std::string& path, const VirtualPager* pager);
    // The same into an output opened already (TraceOutput::open).
    TracePort(platform::PortBackend& inner, std::unique_ptr<TraceOutput> output, const std::string& path,
              const VirtualPager* pager);
    ~TracePort() override;
    TracePort(const TracePort&) = delete;
    TracePort& operator=(const TracePort&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    uint8_t read(uint16_t address) override;
    void write(uint16_t address, uint8_t value) override;
    platform::PortFailure failure() const override { return inner_.failure(); }
    void clear_failure() override { inner_.clear_failure(); }
    void keep_written() override { inner_.keep_written(); }
    bool present() const override { return inner_.present(); }
    // Flushes the trace; its first write error (after which the trace is
    // closed) and whatever the back end behind it reports.
    std::string take_notice() override;
    // Pushes what is buffered to the file; a write error shows in ok() and
    // closes the trace.
    void flush();
    // Ends the trace: a new file takes the name only now. A write error shows in ok().
    void finish();

private:
    // Wires 0 to CABLE_LINES.size() - 1 are the cable lines in their order.
    enum Wire : size_t { sda_bus = CABLE_LINES.size(), wire_count };
    void write_header(uint8_t data, uint8_t control, uint8_t status);
    void note_lines(uint16_t address, uint8_t value, bool outputs, uint64_t ns);
    void note_bus(uint64_t ns);
    void change(Wire wire, bool level, uint64_t ns);
    void fail(const std::string& what);

    platform::PortBackend& inner_;
    const VirtualPager* pager_;
    std::string path_;
    std::unique_ptr<TraceOutput> output_;
    std::string error_;
    bool error_reported_ = false;
    std::array<bool, wire_count> level_{};
    std::array<bool, wire_count> changed_at_last_{};  // changed at last_ns_
    uint64_t last_ns_ = 0;
};

}  // namespace tvx::sim
