// Shared support of the fuzz targets.
//
// Every target runs the program's own stages in one process, input after
// input, inside a private working directory. A fatal message of the set-up
// (or the end of an input file) is thrown by the reader that meets it as a
// vk::Stop, which run_program ends the run with and which a target that
// calls a reader itself takes as an ordinary outcome of an input, like a
// normal return.
//
// After every input the harness checks what the program left in its
// working directory: a temporary file of the atomic replace (".<name>.tmp")
// that outlives the stage is a finding, as is a sanitizer report, a crash
// or a time-out. Then the directory is emptied for the next input.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "store.h"

namespace fuzz {

// Creates the private working directory and sets the Linux text style.
// Called once from LLVMFuzzerInitialize.
void init();

// Runs `stage` in the working directory; a stop of the set-up counts as a
// normal outcome. Afterwards the stray-temporary check and the clean-up of
// the directory.
void run(const std::function<void()>& stage);

// The store of the program, all zero as when the program starts. One store
// serves every input (reset each time): a fresh allocation per input costs
// more than the stages themselves under the sanitizers.
vk::Store& fresh_store();

// Writes `size` bytes at `data` to the file `name` of the working directory.
void write_file(const std::string& name, const void* data, std::size_t size);

}  // namespace fuzz
