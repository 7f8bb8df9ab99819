// One place for the order of the cable steps, so the program, its tests and
// the benchmark drive the pager the same way.
#include "cable/transfer.h"

#include "cable/at24c01.h"
#include "cable/pcf5001.h"
#include "model/image.h"

namespace tvx {

void wr_pager()
{
    reset_5001();
    ini_pin();
    wr_page(0);
    wr_array(1);
    wr_array(2);
    wr_array(3);
}

void rd_pager()
{
    rd_page(0);
    rd_array(1);
    rd_array(2);
    rd_array(3);
}

uint8_t verify_pager()
{
    return verifybuf() == 1 && cmp38(rarray1, warray1) == 1 && cmp38(rarray2, warray2) == 1 &&
                   cmp38(rarray3, warray3) == 1
               ? 1
               : 0;
}

}  // namespace tvx
