// SPDX-License-Identifier: MIT
// The standard descriptors that were closed when the program started. The
// program opens them on /dev/null (so that no file of the run takes their
// numbers), which would make a result named /dev/stdout vanish there while
// the run reports success.
#pragma once

#include <string>

namespace vespra {

// Bit fd (0, 1, 2) set for each standard descriptor that is not open now.
// Asked before anything opens a file.
unsigned closed_standard_descriptors();

// The standard descriptor of `closed` (bits as above) that `name` leads
// to through the process's own descriptor directory, whatever the spelling
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, /proc/<pid>/fd/1, a link to any
// of them), or -1 when it leads to none of them.
int closed_descriptor_named(const std::string& name, unsigned closed);

}  // namespace vespra
