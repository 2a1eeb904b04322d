// The tool's listing on several threads: each chunk of a sweep is listed in
// the output's format on a thread of its own and written to standard output
// from that thread, in order (at its offset in a regular file, one chunk
// after the other into a pipe or a terminal).
#ifndef NEMRIK_CLI_PARALLEL_OUTPUT_H_
#define NEMRIK_CLI_PARALLEL_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/output.h"
#include "containers/container.h"

namespace nemrik {

// Lists the count bytes at bytes (kPadding zeros behind them) from address
// base into out on jobs threads (0: as many as the input gains from), with
// the symbols (by address; may be null) as labels; the records' facts come
// from the avail bytes there (Output::SetCode). The output is the same for
// every number of threads. Returns false when memory ran out.
bool ListToOutput(const uint8_t* bytes, size_t count, size_t avail, uint32_t base, unsigned jobs,
                  Output* out, const std::vector<containers::Symbol>* symbols = nullptr);

}  // namespace nemrik

#endif  // NEMRIK_CLI_PARALLEL_OUTPUT_H_
