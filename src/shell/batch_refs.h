// The numbering references of a batch run from the command line. A
// configuration file has no room for them, and a load takes them afresh from
// the addresses it finds, which walks each following address seven down per
// run and out of its block of eight. So each --write run keeps them beside
// the file (CONFIG.refs), together with the addresses it saved: the next run
// takes them back only while the file still holds exactly those addresses,
// and the batch numbers on as it would in one editor session.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx {

// The name of the references file of `config` into `out`; 0 when it does not fit.
uint8_t batch_refs_name(const char* config, char* out, size_t size);
// Takes the references back from `config`'s references file when it names
// the addresses the record holds now; 1 when it did, 0 otherwise (the
// references of the load stand).
uint8_t load_batch_refs(const char* config);
// Saves the references and the current addresses beside `config`, replaced
// whole or not at all; 1 on success.
uint8_t save_batch_refs(const char* config);

}  // namespace tvx
