// Support of the start, result and trajectory file tests: a two-slot start
// file whose run is computable by hand, the parameter file that goes with it,
// and the fields of the free-format layouts for writing expected files out.
//
// The two-slot state: slot 1 is a single live body (mass 2) that moves freely;
// slot 2 is an empty slot (mass 0) whose other fields hold values of their
// own. With no partner the body feels no force, its step is 7.5 (all step
// coefficients exact in binary), and its stored crackle gives a pop term at
// the first step of a continued run that turns its velocity into (3, 0, 4)
// and brings it to (10, 4, -2). Every later step of 7.5 adds (22.5, 0, 30).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "e2e.h"

namespace files {

// ---------------------------------------------------------------- fields
// Linux binary64: a real given by its exact decimal value ("107.5",
// "-0.25") in fixed form, 15 significant digits right-justified in 19
// characters and 5 blanks.
std::string F(const std::string& exact);
// Linux binary64: an exponent-form real as written out ("6.250000000000000E-002").
std::string E(const std::string& text);
// Linux binary64: a zero real.
extern const std::string Z;
// Linux: an integer, right-justified in 12 characters.
std::string N(long long v);
// Linux binary128: fixed form, 33 significant digits in 37 characters and 6 blanks.
std::string FQ(const std::string& exact);
// Linux binary128: exponent form right-justified in 43 characters.
std::string EQ(const std::string& text);
// Linux binary128: a zero real.
extern const std::string ZQ;

// One line made of the given fields.
std::string line(std::initializer_list<std::string> fields);
std::string line(const std::vector<std::string>& fields);

// A multiple of 0.5 (given as twice its value), as an exact decimal text for F().
std::string half(long long twice);

// ------------------------------------------------------------ start files
struct StartFile {
  std::vector<std::string> header;              // 24 values
  std::vector<std::vector<std::string>> slots;  // 15 values each
  // Header on one line, one line per slot record.
  std::string text() const;
};

// The two-slot state described above; header item 1 (time) is 100, item 4
// (step just made) is 4, item 15 (largest kinetic energy) is 30, item 17
// (next step) is 7.5.
StartFile free_body();

// Parameters for a run from free_body() saved as "tolvi28.dat": start mode 1,
// parameter 27 = 1, two steps in one cycle, a numbered result file at every
// step, N = 2, no trajectories.
e2e::Params free_body_params();

// The result file of the two-slot run at absolute time `tabs` with the body
// at (x1, 4, x3), as varmokd writes it (exact decimal texts for F()).
std::string free_body_result(const std::string& tabs, const std::string& x1, const std::string& x3);
// The same for varmokq.
std::string free_body_result_q(const std::string& tabs, const std::string& x1, const std::string& x3);

// The message that a fatal stop writes: one line of the Linux layout.
std::string text_line(const std::string& text);

}  // namespace files
