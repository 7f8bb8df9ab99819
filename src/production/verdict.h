// --verify's verdict after its result line: what differs between the pager
// and the configuration, kept to a few lines whatever the pager holds (an
// empty or foreign pager differs in nearly every field and byte).
#pragma once

#include <cstddef>

#include "model/config_image.h"

namespace tvx {

// Fields named one by one before the rest are counted.
inline constexpr int VERDICT_FIELDS_NAMED = 3;

// What differs from `config` in `pager`, in the words of --diff:
// the first VERDICT_FIELDS_NAMED fields that differ as "Label: A -> B",
// then "and N more fields", then the bytes no field gives by count
// ("and 23 other bytes differ", or "23 other bytes differ" alone). Each
// line starts with `prefix` and ends with a line end; NUL-terminated into
// `out` (cut at `size`), its length; nothing when the two are the same.
size_t format_verdict(const ConfigBytes& config, const ConfigBytes& pager, const char* prefix, char* out,
                      size_t size);

}  // namespace tvx
