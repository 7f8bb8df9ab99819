// The same calls in the same order as the program's write and read
// commands, so that what the tests and the benchmark see is what a user's
// pager sees.
#include "sim/cable_sequence.h"

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "model/image.h"

namespace tvx::sim {

bool write_and_verify_pager()
{
    reset_5001();
    ini_pin();
    wr_page(0);
    wr_array(1);
    wr_array(2);
    wr_array(3);
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
    // In this order, stopping at the first difference.
    const bool verified = verifybuf() == 1 && cmp38(rarray1, warray1) == 1 && cmp38(rarray2, warray2) == 1 &&
                          cmp38(rarray3, warray3) == 1;
    release_pin();
    return verified;
}

void read_pager()
{
    reset_5001();
    ini_pin();
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
    release_pin();
}

}  // namespace tvx::sim
