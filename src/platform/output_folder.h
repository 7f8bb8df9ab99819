// The folder a file of ours is written in, reached so that no other user can
// steer the write elsewhere: every folder on the way is opened without
// following links, and a link met on the way is followed by hand, only where
// the kernel's fs.protected_symlinks would follow it: never a link that sits
// in a world-writable sticky folder (/tmp) and belongs to neither this
// (effective) user nor that folder's owner. The rule holds whether the
// kernel enforces it or not. The file itself is then opened relative to the
// folder's descriptor, so nothing on the way is looked up twice.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace tvx::platform {

class OutputFolder {
public:
    // Opens the folder of `path` (directory_of). False with `why`
    // the reason: "DIR/LINK: a link in a world-writable folder that another
    // user owns; not followed" (link_refused() then true), or the system's
    // words ("No such file or directory", "Not a directory", ...).
    // With `readable` clear the folder needs no read permission, only the
    // search permission every folder on the way needs: descriptor() then
    // serves openat, fstatat and the like, but no listing and no fsync.
    bool open(const std::string& path, std::string& why, bool readable = true);
    bool is_open() const { return dir_.valid(); }
    // The folder (openat; with `readable`, fsync and a listing too).
    int descriptor() const { return dir_.get(); }
    // The file's name in the folder: the last component of the path, "."
    // when the path ends in a slash.
    const std::string& name() const { return name_; }
    // True when the last open() failed on a link it would not follow.
    bool link_refused() const { return link_refused_; }

private:
    UniqueFd dir_;
    std::string name_;
    bool link_refused_ = false;
};

// The descriptor a path names when it stands for a pipe this process was
// given (a shell's process substitution passes `>(gzip > t.vcd.gz)` as
// /dev/fd/63): "/dev/fd/N" or "/proc/self/fd/N" with N an open descriptor of
// this process that is a pipe or FIFO. Such a path is a link by its nature
// and names no file of anyone's; -1 for any other path.
int inherited_pipe(const std::string& path);

}  // namespace tvx::platform
