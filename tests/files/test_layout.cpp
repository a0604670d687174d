// The restart file byte by byte, for the configuration this test is built
// with: every item of the first record at its offset, the triples, the body
// records of Kbeg..Kend and the trajectory rows, then the reader's way back
// from those bytes into a store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "filelayer.h"
#include "layout_table.h"
#include "dice.h"
#include "stages.h"
#include "stages_detail.h"

namespace {

using vk::i32;
using vk::NBMAX;

using vk::Store;

constexpr long kR = sizeof(Real);

long offset_of(const restart_layout::Item& it) {
  if constexpr (vk::kQuad) return it.off_q;
  if constexpr (vk::kWindows) return it.off_w;
  return it.off_d;
}

long record1_size() {
  if constexpr (vk::kQuad) return restart_layout::kRecord1_q;
  if constexpr (vk::kWindows) return restart_layout::kRecord1_w;
  return restart_layout::kRecord1_d;
}

// The variable behind each item of the first record (item 57, the codes,
// has none).
struct Var {
  Real* r = nullptr;
  i32* i = nullptr;
};
Var var(Store& S, int item) {
  auto r = [](Real& v) { return Var{&v, nullptr}; };
  auto i = [](i32& v) { return Var{nullptr, &v}; };
  switch (item) {
    case 1: return r(S.TOFF);
    case 2: return r(S.Mmax);
    case 3: return r(S.vmax);
    case 4: return r(S.dtStep);
    case 5: return r(S.Px);
    case 6: return r(S.Py);
    case 7: return r(S.Pz);
    case 8: return r(S.Lx);
    case 9: return r(S.Ly);
    case 10: return r(S.Lz);
    case 11: return r(S.Sx);
    case 12: return r(S.Sy);
    case 13: return r(S.Sz);
    case 14: return r(S.Ekin);
    case 15: return r(S.Ekmax);
    case 16: return r(S.SumET);
    case 17: return r(S.dt);
    case 18: return i(S.NX);
    case 19: return i(S.NY);
    case 20: return i(S.NZ);
    case 21: return r(S.Pr[1]);
    case 22: return r(S.Pr[2]);
    case 23: return r(S.Pr[3]);
    case 24: return i(S.Pi[7]);
    case 25: return i(S.KeepOne1);
    case 26: return i(S.KeepOne2);
    case 27: return i(S.Kbeg);
    case 28: return i(S.Pi[24]);
    case 29: return i(S.Pi[25]);
    case 30: return i(S.Ksamp);
    case 31: return i(S.Ktr);
    case 32: return i(S.Nchunk);
    case 33: return i(S.NSTEP);
    case 34: return i(S.Pi[34]);
    case 35: return i(S.Pi[41]);
    case 36: return i(S.mz);
    case 37: return i(S.Lout);
    case 38: return i(S.Kout);
    case 39: return i(S.Lwin);
    case 40: return i(S.Lwend);
    case 41: return i(S.P31s);
    case 42: return i(S.Pi[27]);
    case 43: return i(S.ITRACK);
    case 44: return i(S.Pi[29]);
    case 45: return i(S.Kend);
    case 46: return i(S.Pi[26]);
    case 47: return i(S.Pi[21]);
    case 48: return i(S.Pi[32]);
    case 49: return i(S.Pi[33]);
    case 50: return i(S.Kl12e0);
    case 51: return i(S.Kl12d0);
    case 52: return i(S.IRESUM);
    case 53: return i(S.Pi[36]);
    case 54: return i(S.Pi[50]);
    case 55: return i(S.Nres);
    case 56: return i(S.IRESTR);
    case 58: return r(S.T);
    case 59: return r(S.T0);
    case 60: return r(S.dt0);
    case 61: return r(S.DX);
    case 62: return r(S.DY);
    case 63: return r(S.DZ);
    case 64: return r(S.ZERO);
    case 65: return r(S.PI);
    case 66: return r(S.RHO);
    case 67: return r(S.THIRD);
    case 68: return r(S.LzRef);
    case 69: return r(S.Ekmax);
    case 70: return r(S.TEkmax);
    case 71: return r(S.FDT);
    case 72: return r(S.Pr[37]);
    case 73: return r(S.Pr[46]);
    case 74: return r(S.Pr[42]);
    case 75: return r(S.Pr[47]);
    case 76: return i(S.my);
    case 77: return r(S.Rwide);
    case 78: return r(S.Pr[38]);
    case 79: return r(S.Pr[39]);
    case 80: return i(S.Pi[35]);
    case 81: return r(S.cos43);
    case 82: return r(S.cos42);
    case 83: return r(S.sin43);
    case 84: return r(S.sin42);
    case 85: return r(S.Pr[44]);
    case 86: return r(S.Pr[45]);
    case 87: return i(S.Lsls);
    case 88: return i(S.NTRIP);
    case 89: return i(S.Nb);
    case 90: return r(S.SumET);
    case 91: return r(S.Keep800);
    case 92: return r(S.Keep600);
    case 93: return i(S.Ncol);
    case 94: return r(S.Rdice);
    case 95: return i(S.Kdice);
    case 96: return r(S.Tdice);
  }
  return {};
}

// The shape of the test file: 3 triples, slots 2..6, 4 stored rows of 7
// values. Every other item gets a value of its own (reals n + 0.125 + 1000,
// integers 7000 + n), so that any item written in another item's place, or
// with the wrong width, shows up.
constexpr i32 kNtrip = 3, kKbeg = 2, kKend = 6, kKtr = 5, kNcol = 7;

Real real_value(int item) { return Real(item) + Real(0.125) + Real(1000); }
i32 int_value(int item) { return 7000 + item; }
Real body_value(int k, int field) { return Real(k * 1000 + field) + Real(0.25); }
Real row_value(int row, int col) { return Real(row * 100 + col) + Real(0.5); }
i32 code_value(int k) { return 500000 + k; }

void fill(Store& S) {
  for (const auto& it : restart_layout::kItems) {
    Var v = var(S, it.item);
    if (v.r) *v.r = real_value(it.item);
    if (v.i) *v.i = int_value(it.item);
  }
  // Items 15/69 and 16/90 are one variable each; item 69 and 90 set them last.
  S.NTRIP = kNtrip;
  S.Kbeg = kKbeg;
  S.Kend = kKend;
  S.Ktr = kKtr;
  S.Ncol = kNcol;
  for (int k = 0; k <= NBMAX; ++k) S.IC[k] = code_value(k);
  for (int t = 1; t <= vk::MAX_TRIPLES; ++t) {
    S.IPP[t] = 10 * t + 1;
    S.JPP[t] = 10 * t + 2;
    S.KPP[t] = 10 * t + 3;
  }
  // Every slot of the capacity, so that a slot outside Kbeg..Kend written
  // by mistake would show.
  for (int k = 1; k <= NBMAX; ++k) {
    int f = 0;
    S.OM(k) = body_value(k, ++f);
    for (int c = 1; c <= 3; ++c) S.X(k, c) = body_value(k, ++f);
    for (int c = 1; c <= 3; ++c) S.U(k, c) = body_value(k, ++f);
    for (int c = 1; c <= 3; ++c) S.DUP(k, c) = body_value(k, ++f);
    for (int c = 1; c <= 3; ++c) S.SP(k, c) = body_value(k, ++f);
    S.RA(k) = body_value(k, ++f);
    S.ET(k) = body_value(k, ++f);
  }
  for (int j = 1; j <= vk::TR_ROWS; ++j)
    for (int c = 1; c <= vk::TR_COLS; ++c) S.tr(j, c) = row_value(j, c);
}

// A temporary working directory that the test changes into.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "varmok-restart-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    if constexpr (vk::kWindows)
      vk::io::set_style(vk::text::Style::Windows);
    else if constexpr (vk::kQuad)
      vk::io::set_style(vk::text::Style::LinuxQ);
    else
      vk::io::set_style(vk::text::Style::LinuxD);
  }
  void TearDown() override {
    vk::dice_close();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void spit(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  std::filesystem::path old_, dir_;
};

template <class V>
V at(const std::string& b, long off) {
  V v;
  std::memcpy(&v, b.data() + off, sizeof v);
  return v;
}

// Bitwise equality of two reals (a real compares with == only by value).
bool same_bits(Real a, Real b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using RestartLayout = InTempDir;

TEST_F(RestartLayout, Record1ItemsAtTheirOffsets) {
  auto S = std::make_unique<Store>();
  fill(*S);
  vk::write_restart(*S);
  const std::string b = slurp("pirmex4");
  ASSERT_GE(static_cast<long>(b.size()), record1_size());

  for (const auto& it : restart_layout::kItems) {
    SCOPED_TRACE("item " + std::to_string(it.item));
    const long off = offset_of(it);
    if (it.type == 'B') {
      for (int k = 1; k <= NBMAX; ++k) ASSERT_EQ(at<i32>(b, off + 4 * (k - 1)), code_value(k)) << "slot " << k;
      continue;
    }
    Var v = var(*S, it.item);
    if (it.type == 'R') {
      ASSERT_NE(v.r, nullptr);
      EXPECT_TRUE(same_bits(at<Real>(b, off), *v.r));
    } else {
      ASSERT_NE(v.i, nullptr);
      EXPECT_EQ(at<i32>(b, off), *v.i);
    }
  }
  // The values themselves, item by item, including the two items that share
  // a variable: both copies hold it.
  EXPECT_TRUE(same_bits(at<Real>(b, offset_of(restart_layout::kItems[14])), real_value(69)));
  EXPECT_TRUE(same_bits(at<Real>(b, offset_of(restart_layout::kItems[68])), real_value(69)));
  EXPECT_TRUE(same_bits(at<Real>(b, offset_of(restart_layout::kItems[15])), real_value(90)));
  EXPECT_TRUE(same_bits(at<Real>(b, offset_of(restart_layout::kItems[89])), real_value(90)));
  EXPECT_TRUE(same_bits(at<Real>(b, offset_of(restart_layout::kItems[0])), real_value(1)));
  EXPECT_EQ(at<i32>(b, offset_of(restart_layout::kItems[95 - 1])), int_value(95));
  // The last item ends where the first record ends.
  EXPECT_EQ(offset_of(restart_layout::kItems[95]) + kR, record1_size());
}

TEST_F(RestartLayout, TriplesBodiesAndRowsFollowRecord1) {
  auto S = std::make_unique<Store>();
  fill(*S);
  vk::write_restart(*S);
  const std::string b = slurp("pirmex4");

  long off = record1_size();
  for (int t = 1; t <= kNtrip; ++t) {
    EXPECT_EQ(at<i32>(b, off), 10 * t + 1) << "IPP " << t;
    EXPECT_EQ(at<i32>(b, off + 4), 10 * t + 2) << "JPP " << t;
    EXPECT_EQ(at<i32>(b, off + 8), 10 * t + 3) << "KPP " << t;
    off += 12;
  }
  // Body records: slots Kbeg..Kend, 15 reals each, OM, X, U, DUP, SP
  // component by component, RA, ET.
  for (int k = kKbeg; k <= kKend; ++k)
    for (int f = 1; f <= 15; ++f) {
      EXPECT_TRUE(same_bits(at<Real>(b, off), body_value(k, f))) << "slot " << k << " value " << f;
      off += kR;
    }
  // Rows 1..Ktr-1, Ncol values each, the column index fastest.
  for (int j = 1; j <= kKtr - 1; ++j)
    for (int c = 1; c <= kNcol; ++c) {
      EXPECT_TRUE(same_bits(at<Real>(b, off), row_value(j, c))) << "row " << j << " column " << c;
      off += kR;
    }
  EXPECT_EQ(static_cast<long>(b.size()), off);
  EXPECT_EQ(static_cast<long>(b.size()),
            record1_size() + 12 * kNtrip + 15 * kR * (kKend - kKbeg + 1) + kR * kNcol * (kKtr - 1));
}

TEST_F(RestartLayout, NoTriplesNoRows) {
  // NTRIP = 0 and Ktr = 1: the first body record follows record 1 directly
  // and the file ends with the last body record.
  auto S = std::make_unique<Store>();
  fill(*S);
  S->NTRIP = 0;
  S->Ktr = 1;
  S->Kbeg = 1;
  S->Kend = 1;
  vk::write_restart(*S);
  const std::string b = slurp("pirmex4");
  ASSERT_EQ(static_cast<long>(b.size()), record1_size() + 15 * kR);
  EXPECT_TRUE(same_bits(at<Real>(b, record1_size()), body_value(1, 1)));
  EXPECT_TRUE(same_bits(at<Real>(b, record1_size() + 14 * kR), body_value(1, 15)));
}

// The reader fills exactly what the writer wrote: write a full store, read
// it into an empty one, compare every item and array; writing the read store
// again gives the same bytes except for the two flags the hand-off sets.
TEST_F(RestartLayout, ReaderRestoresEveryItem) {
  auto A = std::make_unique<Store>();
  fill(*A);
  // Within the limits the reader refuses to go beyond.
  A->NX = 2;
  A->NY = 5;
  A->NZ = 7;
  A->Kl12d0 = 740;
  A->Kl12e0 = 19;
  A->Pi[50] = 1;  // 2 + 6 * 3 = 20 values per sample with Pi[33] != 0
  for (int t = 1; t <= kNtrip; ++t) A->KPP[t] = kKbeg + t;
  A->IRESUM = 0;
  A->IRESTR = 0;
  vk::write_restart(*A);
  const std::string first = slurp("pirmex4");

  auto B = std::make_unique<Store>();
  ASSERT_TRUE(vk::read_restart(*B));
  vk::start_values_of_continued_run(*B);
  for (const auto& it : restart_layout::kItems) {
    if (it.type == 'B') continue;
    SCOPED_TRACE("item " + std::to_string(it.item));
    Var a = var(*A, it.item), b = var(*B, it.item);
    if (it.item == 52 || it.item == 56) {
      EXPECT_EQ(*b.i, 1);  // IRESUM, IRESTR set by the hand-off
    } else if (a.r) {
      EXPECT_TRUE(same_bits(*a.r, *b.r));
    } else {
      EXPECT_EQ(*a.i, *b.i);
    }
  }
  for (int k = 1; k <= NBMAX; ++k) ASSERT_EQ(B->IC[k], A->IC[k]) << "slot " << k;
  EXPECT_EQ(B->IC[0], 0);
  for (int t = 1; t <= vk::MAX_TRIPLES; ++t) {
    const bool read = t <= kNtrip;
    EXPECT_EQ(B->IPP[t], read ? A->IPP[t] : 0);
    EXPECT_EQ(B->JPP[t], read ? A->JPP[t] : 0);
    EXPECT_EQ(B->KPP[t], read ? A->KPP[t] : 0);
  }
  for (int k = 1; k <= NBMAX; ++k) {
    const bool read = k >= kKbeg && k <= kKend;
    auto expect = [&](Real a, Real b, const char* what) {
      EXPECT_TRUE(same_bits(b, read ? a : Real(0))) << what << " slot " << k;
    };
    expect(A->OM(k), B->OM(k), "OM");
    for (int c = 1; c <= 3; ++c) {
      expect(A->X(k, c), B->X(k, c), "X");
      expect(A->U(k, c), B->U(k, c), "U");
      expect(A->DUP(k, c), B->DUP(k, c), "DUP");
      expect(A->SP(k, c), B->SP(k, c), "SP");
    }
    expect(A->RA(k), B->RA(k), "RA");
    expect(A->ET(k), B->ET(k), "ET");
  }
  for (int j = 1; j <= vk::TR_ROWS; ++j)
    for (int c = 1; c <= vk::TR_COLS; ++c) {
      const bool read = j <= kKtr - 1 && c <= kNcol;
      EXPECT_TRUE(same_bits(B->tr(j, c), read ? A->tr(j, c) : Real(0))) << "row " << j << " column " << c;
    }
  // The parameters the time loop reads under their own names.
  EXPECT_EQ(B->Pi[30], A->Kend);
  EXPECT_EQ(B->Pi[28], A->ITRACK);
  EXPECT_EQ(B->Pi[49], A->NTRIP);
  EXPECT_EQ(B->Pi[31], A->P31s);
  EXPECT_TRUE(same_bits(B->Pr[40], A->FDT));

  vk::write_restart(*B);
  std::string second = slurp("pirmex4");
  ASSERT_EQ(second.size(), first.size());
  for (int item : {52, 56}) {
    const long off = offset_of(restart_layout::kItems[item - 1]);
    EXPECT_EQ(at<i32>(second, off), 1);
    const i32 zero = 0;
    std::memcpy(second.data() + off, &zero, 4);
  }
  EXPECT_TRUE(second == first);
}

// Items 15 and 69 (and 16 and 90) hold one variable; when a file has two
// different values there, the later item is the one that stays.
TEST_F(RestartLayout, LaterCopyOfEkmaxAndSumETWins) {
  auto A = std::make_unique<Store>();
  fill(*A);
  A->NX = A->NY = A->NZ = 1;
  A->Kl12d0 = 10;
  A->Kl12e0 = 10;
  A->Pi[33] = 0;
  for (int t = 1; t <= kNtrip; ++t) A->KPP[t] = kKbeg;
  vk::write_restart(*A);
  std::string b = slurp("pirmex4");
  const Real first_ek = 11, first_sum = 22;
  std::memcpy(b.data() + offset_of(restart_layout::kItems[14]), &first_ek, kR);
  std::memcpy(b.data() + offset_of(restart_layout::kItems[15]), &first_sum, kR);
  spit("pirmex4", b);

  auto B = std::make_unique<Store>();
  ASSERT_TRUE(vk::read_restart(*B));
  EXPECT_TRUE(same_bits(B->Ekmax, real_value(69)));
  EXPECT_TRUE(same_bits(B->SumET, real_value(90)));
}

TEST_F(RestartLayout, NoFileMeansAFreshStart) {
  auto S = std::make_unique<Store>();
  EXPECT_FALSE(vk::read_restart(*S));
  std::filesystem::create_directory("pirmex4");
  EXPECT_FALSE(vk::read_restart(*S));
}

}  // namespace
