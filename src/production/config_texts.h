// The commands of configurations as text: --show prints a configuration as
// its text form, --import writes the binary file a text stands for, --diff
// names the settings two configurations differ in, and --set changes
// settings of the configuration a command loads. None of them needs the
// cable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "model/config_text.h"
#include "production/failure.h"

namespace tvx {

// The configuration just loaded (databufin and rarray1-3) as a file's bytes.
void loaded_config(ConfigBytes& out);
// Puts a file's bytes where a load puts them (databufin and rarray1-3).
void put_loaded_config(const ConfigBytes& file);
// Applies every --set (`sets`, "LABEL=VALUE" in the order given) to the configuration just loaded, in order; on a
// refusal EXIT_REFUSED naming `file` and the assignment, and nothing changed.
Failure apply_text_changes(const char* file, const std::vector<std::string>& sets);

// --show FILE: the text form of FILE on `out`.
Failure show_config_text(const char* file, std::FILE* out);
// For an incrementing configuration, one comment line saying how many pagers
// its numbering gives and address 1 of the first and the last, and what ends
// it ("# Numbering: 17 pagers, address 1 from 2004000 to 2004016; ..."); into
// `out`, its length; 0 for a fixed write format.
size_t describe_numbering_reach(const ConfigBytes& bytes, char* out, size_t size);
// --import TEXT OUT: the configuration TEXT stands for (a binary one is taken
// too), with the --set changes, saved to OUT all at once; an existing OUT
// only with `force`.
Failure import_config_text(const char* text, const char* out, bool force, const std::vector<std::string>& sets = {});
// --diff A B: one line per setting that differs on `out`; EXIT_DONE when
// none does, EXIT_PAGER_FAILED (1) when some do.
Failure diff_configs(const char* a, const char* b, std::FILE* out);
// After a verification that found differences: every setting in which the
// pager (databufin, rarray1-3) differs from what the write of `config` would
// leave (databufout, warray1-3), one line each on `out` in the words of
// --diff, "torvexa-prog: CONFIG -> pager: Write format: INCRE1 -> NORMAL".
void print_verify_differences(const char* config, std::FILE* out);
// Saves the record back to `name` as a configuration text, as F3 would save
// it but in the text form (for a batch whose CONFIG is a text): the text last
// loaded with its values brought up to date, so its comments and the
// settings it leaves out stay. 1 on success, 0 with the old file kept.
uint8_t save_config_text(const char* name);
// The same with `base` (nullptr: none) as the text to bring up to date.
uint8_t save_config_text(const char* name, const uint8_t* base, size_t base_size);

}  // namespace tvx
