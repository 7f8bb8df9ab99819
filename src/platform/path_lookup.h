// Typed names of files: keys arrive upper case and files made by other
// tools are often lower case, so every component is looked up by its exact
// name or else by the one entry of its folder that matches it ignoring case.
#pragma once

#include <string>

namespace tvx::platform {

// What a typed path stands for once every component is looked up ignoring case.
enum class PathLookup {
    found,       // an entry of that name exists (the exact name or its one case-insensitive match)
    new_name,    // every folder exists, the last component does not: a save creates it as typed
    missing,     // a folder on the way does not exist
    ambiguous,   // several entries of one folder match ignoring case and none exactly
    empty,       // nothing was typed
    too_long,    // the result is longer than any path the system takes (PATH_MAX)
};

// The folder part of a path: "." for a bare name, "/" for an entry of the root.
std::string directory_of(const std::string& path);

// Looks `typed` up one component at a time into `path` (the typed text when
// nothing was found). Unless found or new_name, `why` says why in one line.
PathLookup find_path_ignoring_case(const std::string& typed, std::string& path, std::string& why);

}  // namespace tvx::platform
