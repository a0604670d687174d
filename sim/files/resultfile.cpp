// Text start and result files: a header of 24 values, then 15 values for
// every slot of the run's range. Written as numbered result files and as the
// final result file "tolvi28.dat"; read as the start file of start modes
// other than 0.
#include <cstdint>
#include <string>
#include <type_traits>

#include "filelayer.h"
#include "records.h"
#include "rmath.h"
#include "stages.h"
#include "startname.h"

namespace vk {

namespace {

using text::ListReader;

// 09G, or for the end of the file the file layer's stop (Linux builds).
void check_read(const Store& S, text::ReadStatus st, const std::string& name) {
  if (st == text::ReadStatus::Ok) return;
  if (st == text::ReadStatus::Eof && !kWindows) stop_at_end_of_file(name);
  msg::start_read_09G(S.FIMA4);
}

}  // namespace

void read_start_file(Store& S) {
  const i32 mode = S.Pi[line::StartMode];
  const bool named = mode == 2 || mode == 4;
  std::string name = named ? text::trim_name(S.FIMA4) : std::string(FIMA2);
  if (named && name.empty()) name = blank_start_name();

  std::string content;
  const io::FileRead got = name.empty() ? io::FileRead::NotOpened : io::read_file(name, content);
  if (got == io::FileRead::NotOpened) msg::start_missing_07G(S.FIMA4);
  if (got == io::FileRead::Error) msg::start_read_09G(S.FIMA4);

  ListReader rd(std::move(content));
  std::vector<ListReader::Target> targets;
  header_record(S, [&](int, auto& v) { targets.push_back(ListReader::to(v)); });
  check_read(S, rd.read(targets), name);

  // Node product in 32-bit signed arithmetic, wrapping as the hardware does.
  const i32 l2 = static_cast<i32>(static_cast<std::uint32_t>(S.NX) * static_cast<std::uint32_t>(S.NY) *
                                  static_cast<std::uint32_t>(S.NZ));
  if (l2 > NBMAX) msg::start_nodes_08G(l2);

  for (i32 k = S.Kbeg; k <= S.Kend; ++k) {
    targets.clear();
    body_record(S, k, [&](Real& v) { targets.push_back(ListReader::to(v)); });
    check_read(S, rd.read(targets), name);
  }
}

std::string next_numbered_name(OutputCounters& O) {
  O.Nres = add_wrap(O.Nres, 1);
  const std::string TOLVI = text::numbered_field(O.Nres, 6);
  return text::trim_name(TOLVI);
}

bool write_result_file(const Store& S, const std::string& name) {
  // Written beside the old file and renamed over it, so that a run stopped
  // in the middle of the write leaves the previous file whole.
  io::TextWriter w;
  if (!w.open_replacing(name)) return false;
  // The header as a reader takes it back, but for item 1, the absolute time
  // of the step, and items 18 to 20, a lattice of 1 x 1 x N nodes.
  Items header;
  header_record(S, [&](int item, const auto& v) {
    switch (item) {
      case 1: header.push_back(R(S.Tabs)); break;
      case 18:
      case 19: header.push_back(I(1)); break;
      case 20: header.push_back(I(S.Kend)); break;
      default:
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, i32>)
          header.push_back(I(v));
        else
          header.push_back(R(v));
    }
  });
  w.write(header);
  for (i32 k = S.Kbeg; k <= S.Kend; ++k) {
    Items record;
    body_record(S, k, [&](const Real& v) { record.push_back(R(v)); });
    w.write(record);
  }
  w.close();
  return true;
}

}  // namespace vk
