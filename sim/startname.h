// The start-file name when line 48 of the parameter file is blank in start
// modes 2 and 4. The Windows build takes it from the first command-line
// argument or asks for it on the console; the Linux builds have none (the
// start file then does not open: 07G).
#pragma once

#include <string>

namespace vk {

// Command-line arguments as main() received them.
void set_arguments(int argc, char** argv);
// The name, or "" when none is given.
std::string blank_start_name();

}  // namespace vk
