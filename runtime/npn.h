// The host side of the browser functions: counts for tests and failure
// injection. The NPN functions themselves are declared in npapi/npapi.h.
#ifndef NEMRIK_RUNTIME_NPN_H_
#define NEMRIK_RUNTIME_NPN_H_

#include <cstdint>

#include "npapi/npapi.h"

namespace nemrik {

struct NpnCounts {
  uint64_t mem_alloc_calls;      // NPN_MemAlloc calls so far, failed ones included
  uint64_t create_object_calls;  // NPN_CreateObject calls so far
  int64_t live_blocks;           // NPN_MemAlloc blocks not yet freed
  int64_t live_objects;          // objects created and not yet deallocated
};

NpnCounts GetNpnCounts();

// Makes the n-th call from now of NPN_MemAlloc (or of NPN_CreateObject) fail,
// once; n = 0 takes the request back.
void FailMemAllocAt(uint64_t n);
void FailCreateObjectAt(uint64_t n);

// Whether a requested failure is still to come.
bool MemAllocFailurePending();
bool CreateObjectFailurePending();

}  // namespace nemrik

#endif  // NEMRIK_RUNTIME_NPN_H_
