// Properties of part files and their join, through the command line's own
// join run (`zentrovia-render join`, in this process): whatever the parts
// hold, the join either refuses them with one line, exit code 2 and nothing
// written (no poster, no temporary file), or writes a PNG that zlib and the
// recipe reader take whole and whose rows, inflated and unfiltered here on
// their own, are those that the parts' pieces inflate to. A violated
// property prints what and aborts, so fuzzers report it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrovia::fuzz {

// `data` is part files one after another, each from its signature on (bytes
// before the first signature are a part of their own). The parts are joined
// in that order as they are, with every chunk's CRC made right, and with the
// piece tables (PEND) also rewritten to list what the pieces inflate to (so
// that mutations reach past the checksums into the pieces and counts).
void CheckPartJoin(const uint8_t* data, std::size_t size);

}  // namespace zentrovia::fuzz
