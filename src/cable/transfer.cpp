// One place for the order of the cable steps, so the program, its tests and
// the benchmark drive the pager the same way. What the steps sampled on the
// way (acknowledges, POWER DETECT, failed port accesses) is judged only
// here, after the traffic, which never depends on it.
#include "cable/transfer.h"

#include <cstdio>

#include "cable/at24c01.h"
#include "cable/buffers.h"
#include "cable/link.h"
#include "cable/pcf5001.h"

namespace tvx {

TransferState transfer;

namespace {

// The message line leaves about 60 columns after "fail! ".
constexpr int REASON_COLUMNS = 60;
static_assert(sizeof transfer.port_text == REASON_COLUMNS + 1, "a port failure fits the reason line");
static_assert(sizeof transfer.reason_text == REASON_COLUMNS + 1, "a reason is one line");

void fail_with(uint8_t cause, int index = 0, uint8_t array = 0)
{
    transfer.fail_cause = cause;
    transfer.fail_index = static_cast<int16_t>(index);
    transfer.fail_array = array;
}

// The failures that no read-back can outweigh, in the order in which one
// explains the next: a port that did not pass our line changes on, a pager
// without power, an EEPROM that did not answer.
uint8_t cable_failed()
{
    if (const char* port = link_port_failure()) {
        std::snprintf(transfer.port_text, sizeof transfer.port_text, "port: %s", port);
        fail_with(FAIL_PORT);
    } else if (eeprom_bus.power_low_seen != 0) {
        fail_with(FAIL_POWER);
    } else if (eeprom_bus.nak_first != NAK_NONE) {
        fail_with(FAIL_NO_ANSWER);
    } else {
        fail_with(FAIL_NONE);
    }
    return transfer.fail_cause != FAIL_NONE ? 1 : 0;
}

const char* nak_text()
{
    const int group = eeprom_bus.nak_group;
    switch (eeprom_bus.nak_first) {
    case NAK_CONTROL:
        if (group == 0) return "no answer from the EEPROM (control byte)";
        std::snprintf(transfer.reason_text, sizeof transfer.reason_text, "EEPROM control byte of group %d not acknowledged", group);
        return transfer.reason_text;
    case NAK_WORD_ADDRESS:
        std::snprintf(transfer.reason_text, sizeof transfer.reason_text, "EEPROM word address of group %d not acknowledged", group);
        return transfer.reason_text;
    case NAK_DATA:
        std::snprintf(transfer.reason_text, sizeof transfer.reason_text, "EEPROM data byte %d of group %d not acknowledged",
                      static_cast<int>(eeprom_bus.nak_byte), group);
        return transfer.reason_text;
    case NAK_RD_CONTROL: return "no answer from the EEPROM (control byte of the read)";
    case NAK_RD_WORD_ADDRESS: return "EEPROM read: word address not acknowledged";
    case NAK_RD_ADDRESSING: return "EEPROM read: read control byte not acknowledged";
    default: return "no answer from the EEPROM";
    }
}

}  // namespace

void transfer_begin()
{
    link_clear_failure();
    ack_clear();
    fail_with(FAIL_NONE);
    transfer.stage = STAGE_IDLE;
}

void wr_pager()
{
    transfer_begin();
    transfer.stage = STAGE_START;
    reset_5001();
    ini_pin();
    transfer.stage = STAGE_EEPROM;
    wr_page(0);
    transfer.stage = STAGE_ARRAYS;
    for (uint8_t n = 1; n <= 3; ++n) {
        transfer.stage_array = n;
        wr_array(n);
    }
    transfer.stage = STAGE_VERIFY;
    // A kill during the verification must not lose what a pager already holds.
    link_keep_written();
}

uint8_t rd_pager()
{
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
    cable_failed();
    // An acknowledge missing in the write before is the write's business:
    // the read itself counts as answered when its two control bytes were.
    if (transfer.fail_cause == FAIL_NO_ANSWER && eeprom_bus.e2answered != 0) fail_with(FAIL_NONE);
    return transfer.fail_cause == FAIL_NONE ? 1 : 0;
}

uint8_t verify_pager()
{
    if (cable_failed() != 0) return 0;
    const int16_t byte = first_diff_byte();
    if (byte >= 0) {
        fail_with(FAIL_EEPROM_BYTE, byte);
        return 0;
    }
    for (int n = 0; n < DECODER_ARRAYS; ++n) {
        const int8_t element = first_diff38((buffers.*RARRAYS[n]).data(), (buffers.*WARRAYS[n]).data());
        if (element >= 0) {
            fail_with(FAIL_ARRAY, element, static_cast<uint8_t>(n + 1));
            return 0;
        }
    }
    return 1;
}

uint8_t write_pager(const CableLink& link)
{
    const LinkInUse in_use(link);
    wr_pager();
    rd_pager();
    const uint8_t verified = verify_pager();
    release_pin();
    transfer.stage = STAGE_IDLE;
    return verified;
}

uint8_t read_pager(const CableLink& link)
{
    const LinkInUse in_use(link);
    transfer_begin();
    reset_5001();
    ini_pin();
    const uint8_t answered = rd_pager();
    release_pin();
    return answered;
}

const char* transfer_stage_text()
{
    char* text = transfer.stage_text;
    constexpr size_t TEXT_SIZE = sizeof transfer.stage_text;
    switch (transfer.stage) {
    case STAGE_START: return "the decoder reset before the EEPROM write";
    case STAGE_EEPROM:
        std::snprintf(text, TEXT_SIZE, "the EEPROM write, group %d of %d", eeprom_bus.write_group + 1,
                      IMAGE_SIZE / 8);
        return text;
    case STAGE_ARRAYS:
        std::snprintf(text, TEXT_SIZE, "the write of decoder array %d of 3", static_cast<int>(transfer.stage_array));
        return text;
    case STAGE_VERIFY: return "the verification";
    default: return "";
    }
}

const char* transfer_fail_reason()
{
    switch (transfer.fail_cause) {
    case FAIL_PORT: return transfer.port_text;
    case FAIL_POWER: return "no power at the pager (POWER DETECT low)";
    case FAIL_NO_ANSWER: return nak_text();
    case FAIL_EEPROM_BYTE:
        std::snprintf(transfer.reason_text, sizeof transfer.reason_text, "EEPROM byte 0x%02X written 0x%02X read 0x%02X",
                      static_cast<unsigned>(transfer.fail_index), static_cast<unsigned>(buffers.databufout[transfer.fail_index]),
                      static_cast<unsigned>(buffers.databufin[transfer.fail_index]));
        return transfer.reason_text;
    case FAIL_ARRAY:
        std::snprintf(transfer.reason_text, sizeof transfer.reason_text, "decoder array %d element %d differs",
                      static_cast<int>(transfer.fail_array), static_cast<int>(transfer.fail_index));
        return transfer.reason_text;
    default: return "";
    }
}

}  // namespace tvx
