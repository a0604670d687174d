/*
 * Builds the program's numbered messages, 01G to 20G, as lists of text, integer and real items.
 * The set-up errors 01G to 10G and 12G end the run by throwing a Stop of kind Fatal, which carries
 * a screen text and a log text. 11G and 13G to 20G only write lines through io::console and
 * return, so the caller decides what happens next. stop_at_end_of_file throws a Stop of kind
 * EndOfFile, and nothing in this file catches a Stop.
 */
#include "messages.h"

#include "filelayer.h"

namespace vk {

// Both item lists are empty; the only thing passed on is the file's name, in the last member.
void stop_at_end_of_file(const std::string& name) { throw Stop{Stop::Kind::EndOfFile, {}, {}, name}; }

namespace msg {

namespace {

// A fatal message, with the text the error log takes when it differs.
[[noreturn]] void fatal_stop(const Items& screen, const Items& log) { throw Stop{Stop::Kind::Fatal, screen, log, {}}; }

// Used when the log takes the same text as the screen; only 03G passes a separate log text.
[[noreturn]] void fatal_stop(const Items& screen) { fatal_stop(screen, screen); }

// Shared by 07G and 09G, which differ only in their code text. The message names FIMA2 and the
// caller's FIMA4 joined by " or ", so it shows both names the start file may have.
Items start_file_names(const char* code, const std::string& FIMA4) {
  return {T(code), T(FIMA2), T(" or "), T(FIMA4), T("**")};
}

// The prefix of both parameter_10G overloads; step_10G uses its own shorter prefix, without the
// file name.
const char* const k10G = "*10G Parameter out of range in kesvol17.dat *** ";

}  // namespace

void restart_nodes_01G(i32 l2) {
  fatal_stop({T("* 01G Change the dimension of arrays ***"), T("Change l2> = "), I(l2), T(" Reading from pirmex4")});
}

void restart_read_02G() { fatal_stop({T("*02G Error reading file pirmex4 *** ")}); }

void parameters_missing_03G() {
  // The log's text has no blank after the asterisk.
  fatal_stop({T("* 03G Error opening file kesvol17.dat *** ")}, {T("*03G Error opening file kesvol17.dat *** ")});
}

void parameters_read_04G() { fatal_stop({T("*04G Error reading file kesvol17.dat *** ")}); }

void table_too_small_05G(const TableTooSmall05G& m) {
  fatal_stop({T("*05G Change the dimension of TR ***"), T("Kl12d0 = "), I(m.Kl12d0), T("Kl12e0 ="), I(m.Kl12e0)});
}

void lattice_nodes_06G(i32 l2) {
  fatal_stop({T("* 06G Change the dimension of arrays ***"), T("Change l2> = "), I(l2)});
}

void start_missing_07G(const std::string& FIMA4) { fatal_stop(start_file_names("*07G Error opening file ", FIMA4)); }

void start_nodes_08G(i32 l2) { fatal_stop({T("* 08G Change the dimension of arrays ***"), T("Change l2> = "), I(l2)}); }

void start_read_09G(const std::string& FIMA4) { fatal_stop(start_file_names("* 09G Error reading file ", FIMA4)); }

void parameter_10G(const std::string& what) { fatal_stop({T(k10G), T(what)}); }

// The value item is passed through as given, so the caller chooses whether it prints as an integer
// or a real.
void parameter_10G(const std::string& what, const text::Item& value) { fatal_stop({T(k10G), T(what), value}); }

void step_10G(const std::string& what, Real value) {
  fatal_stop({T("*10G Parameter out of range *** "), T(what), R(value)});
}

void restart_12G(const std::string& what, i32 value) {
  fatal_stop({T("*12G Restart file pirmex4 out of range *** "), T(what), I(value)});
}

// Prints two console lines and returns without throwing, although its second line tells the user
// the task is stopped.
void contact_11G(const Contact11G& m) {
  io::console({T("11G Positive Vra = "), R(m.Vra), T("Mergence of mass k= "), I(m.k), T(" with mass l= "), I(m.l)});
  io::console({T("The task is stopped. Should try to reduce dt")});
}

// Same form as 11G, with l named before k and a leading blank in both lines.
void contact_13G(const Contact13G& m) {
  io::console({T(" 13G Positive Vra = "), R(m.Vra), T("Mergence of mass l= "), I(m.l), T(" with mass k= "), I(m.k)});
  io::console({T("The task is stopped. Should try to reduce dt ")});
}

void approach_14G(const Approach14G& m) {
  io::console({T(" 14G negative rn = "), R(m.rn), T(" r2 = "), R(m.r), T("dtfk ="), R(m.dtfk), T("Lt ="), I(m.Lt),
               T("l ="), I(m.l), T("k ="), I(m.k)});
  io::console({T("Vra ="), R(m.Vra), T("Wrat ="), R(m.Wrat), T("Wra ="), R(m.Wra),
               T("Calculated time until approach dtfk ="), R(m.dtfk)});
}

void restart_15G(const Restart15G& m) {
  io::console(
      {T(" 15G Calculated time until approach dtf = "), R(m.dtf), T("New dt ="), R(m.new_dt), T("Lt ="), I(m.Lt)});
}

void endless_16G(const Endless16G& m) {
  io::console({T(" 16G Approach restarts repeat without end, dt = "), R(m.dt), T("Lt ="), I(m.Lt)});
  io::console({T("The task is stopped. Check the step factor FDT (parameter 40) = "), R(m.FDT)});
}

void closing_17G(const Closing17G& m) {
  io::console({T(" 17G  dtk.LE.0 "), T(" Lt = "), I(m.Lt), T(" r2min = "), R(m.r2min), T(" dt ="), R(m.dt), T(" lkm ="),
               I(m.lkm), T(" llm ="), I(m.llm), T(" dtk = "), R(m.dtk)});
  io::console({T(" Vra ="), R(m.Vra), T(" Wra ="), R(m.Wra), T(" r2mi ="), R(m.r2mi)});
  io::console({T("Bodies are removed after convergence. "), T("Maybe it is need to reduce dt and to repeate.")});
}

// Failing to open a result file is only reported on the console here, and this call returns.
void numbered_result_18G() { io::console({T("18G Error openning file 4 TOLVI numbered 1, 2 ... ")}); }

void final_result_19G() { io::console({T("19G Error openning file 4 TOLVI28 ")}); }

void summary_20G(const Summary20G& m) { io::console({T("20G Lsls = "), I(m.Lsls), T("  Nb = "), I(m.Nb)}); }

}  // namespace msg
}  // namespace vk
