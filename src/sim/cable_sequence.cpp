// The program's own cable steps, so that what the tests and the benchmark
// see is what a user's pager sees.
#include "sim/cable_sequence.h"

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "cable/transfer.h"

namespace tvx::sim {

bool write_and_verify_pager()
{
    wr_pager();
    rd_pager();
    const bool verified = verify_pager() == 1;
    release_pin();
    return verified;
}

void read_pager()
{
    reset_5001();
    ini_pin();
    rd_pager();
    release_pin();
}

}  // namespace tvx::sim
