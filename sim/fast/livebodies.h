// The store's bodies as the fast paths of the pair loops take them: the
// columns of the body store and the list of the live slots of the run's
// range, in ascending order.
#pragma once

#include "fast.h"
#include "store.h"

namespace vk {

// The bodies B over the run's range of S. The live slots are listed anew at
// every call, in the store's workspace (which the next call reuses); in the
// binary128 build the bodies also carry the workspace's storage for the pair
// terms.
fast::Bodies live_bodies(const Store& S, const Bodies& B);

}  // namespace vk
