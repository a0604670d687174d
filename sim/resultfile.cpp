// Text start and result files: a header of 24 values, then 15 values for
// every slot of the run's range. Written as numbered result files and as the
// final result file "tolvi28.dat"; read as the start file of start modes
// other than 0.
#include <cstdint>
#include <string>

#include "filelayer.h"
#include "rmath.h"
#include "stages.h"
#include "startname.h"

namespace vk {

namespace {

using text::ListReader;

Items name_items(Store& S, const char* code) {
  return {T(code), T(FIMA2), T(" or "), T(S.FIMA4), T("**")};
}

// 09G, or for the end of the file the file layer's stop (Linux builds).
void check_read(Store& S, text::ReadStatus st, const std::string& name) {
  if (st == text::ReadStatus::Ok) return;
  if (st == text::ReadStatus::Eof && !kWindows) io::end_of_file(name);
  fatal_message(S, name_items(S, "* 09G Error reading file "));
}

}  // namespace

void read_start_file(Store& S) {
  const i32 mode = S.Pi[26];
  const bool named = mode == 2 || mode == 4;
  std::string name = named ? text::trim_name(S.FIMA4) : std::string(FIMA2);
  if (named && name.empty()) name = blank_start_name();

  std::string content;
  const io::FileRead got = name.empty() ? io::FileRead::NotOpened : io::read_file(name, content);
  if (got == io::FileRead::NotOpened) fatal_message(S, name_items(S, "*07G Error opening file "));
  if (!named) S.IRESUM = 1;
  if (got == io::FileRead::Error) fatal_message(S, name_items(S, "* 09G Error reading file "));

  ListReader rd(std::move(content));
  check_read(S, rd.read({ListReader::to(S.TOFF), ListReader::to(S.Mmax), ListReader::to(S.vmax),
                         ListReader::to(S.dtStep), ListReader::to(S.Px), ListReader::to(S.Py),
                         ListReader::to(S.Pz), ListReader::to(S.Lx), ListReader::to(S.Ly),
                         ListReader::to(S.Lz), ListReader::to(S.Sx), ListReader::to(S.Sy),
                         ListReader::to(S.Sz), ListReader::to(S.Ekin), ListReader::to(S.Ekmax),
                         ListReader::to(S.SumET), ListReader::to(S.dt), ListReader::to(S.NX),
                         ListReader::to(S.NY), ListReader::to(S.NZ), ListReader::to(S.Pr[1]),
                         ListReader::to(S.Pr[2]), ListReader::to(S.Pr[3]), ListReader::to(S.Pi[7])}),
             name);

  // Node product in 32-bit signed arithmetic, wrapping as the hardware does.
  const i32 l2 = static_cast<i32>(static_cast<std::uint32_t>(S.NX) * static_cast<std::uint32_t>(S.NY) *
                                  static_cast<std::uint32_t>(S.NZ));
  if (l2 > NBMAX) fatal_message(S, {T("* 08G Change the dimension of arrays ***"), T("Change l2> = "), I(l2)});

  for (i32 k = S.Kbeg; k <= S.Kend; ++k) {
    check_read(S, rd.read({ListReader::to(S.OM(k)), ListReader::to(S.X(k, 1)), ListReader::to(S.X(k, 2)),
                           ListReader::to(S.X(k, 3)), ListReader::to(S.U(k, 1)), ListReader::to(S.U(k, 2)),
                           ListReader::to(S.U(k, 3)), ListReader::to(S.DUP(k, 1)),
                           ListReader::to(S.DUP(k, 2)), ListReader::to(S.DUP(k, 3)),
                           ListReader::to(S.SP(k, 1)), ListReader::to(S.SP(k, 2)), ListReader::to(S.SP(k, 3)),
                           ListReader::to(S.RA(k)), ListReader::to(S.ET(k))}),
               name);
  }

  S.dt0 = S.dt;
  if (mode != 1 && mode != 3) {
    S.dt = R0001 * S.dt0;
    S.dtStep = S.dt;
  }
  if (S.Pi[27] == 0 || S.Pi[27] == 2) S.TOFF = 0;
}

bool write_result_file(Store& S, bool final_file) {
  std::string name;
  if (final_file) {
    name = FIMA2;
  } else {
    S.Nres = add_wrap(S.Nres, 1);
    name = text::trim_name(text::numbered_field(S.Nres, 6));
  }
  // Written beside the old file and renamed over it, so that a run stopped
  // in the middle of the write leaves the previous file whole.
  io::TextWriter w;
  if (!w.open_replacing(name)) {
    io::console({T(final_file ? "19G Error openning file 4 TOLVI28 " : "18G Error openning file 4 TOLVI numbered 1, 2 ... ")});
    return false;
  }
  w.write({R(S.Tabs), R(S.Mmax), R(S.vmax), R(S.dtStep), R(S.Px), R(S.Py), R(S.Pz), R(S.Lx), R(S.Ly),
           R(S.Lz), R(S.Sx), R(S.Sy), R(S.Sz), R(S.Ekin), R(S.Ekmax), R(S.SumET), R(S.dt), I(1), I(1),
           I(S.Kend), R(S.Pr[1]), R(S.Pr[2]), R(S.Pr[3]), I(S.Pi[7])});
  for (i32 k = S.Kbeg; k <= S.Kend; ++k) {
    w.write({R(S.OM(k)), R(S.X(k, 1)), R(S.X(k, 2)), R(S.X(k, 3)), R(S.U(k, 1)), R(S.U(k, 2)), R(S.U(k, 3)),
             R(S.DUP(k, 1)), R(S.DUP(k, 2)), R(S.DUP(k, 3)), R(S.SP(k, 1)), R(S.SP(k, 2)), R(S.SP(k, 3)),
             R(S.RA(k)), R(S.ET(k))});
  }
  w.close();
  return true;
}

}  // namespace vk
