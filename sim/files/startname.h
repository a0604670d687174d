// The start-file name when line 48 of the parameter file is blank in start
// modes 2 and 4. The Windows build takes it from the first command-line
// argument or, when there is none, asks for it on the console and reads one
// line of standard input; an empty answer or the end of the input leaves it
// empty. The Linux builds have none (the start file then does not open: 07G).
#pragma once

#include <string>

namespace vk {

// The question asked on the console (shown without its opening blank).
inline constexpr const char* kStartNamePrompt = "Line 48 of kesvol17.dat is blank. Start file name: ";

// Command-line arguments as main() received them.
void set_arguments(int argc, char** argv);
// The name without leading and trailing blanks, or "" when none is given.
std::string blank_start_name();

}  // namespace vk
