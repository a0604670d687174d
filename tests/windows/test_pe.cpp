// The executable format of varmokw and of its 64-bit twin, read from the PE
// headers: a console program for the right machine, linked statically (it
// imports only from DLLs that every Windows system has).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct PeImage {
  std::string bytes;
  std::uint32_t pe = 0;   // offset of "PE\0\0"
  std::uint32_t opt = 0;  // offset of the optional header

  std::uint32_t u16(std::uint32_t at) const {
    if (at + 2 > bytes.size()) throw std::out_of_range("past the end of the file");
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8;
  }
  std::uint32_t u32(std::uint32_t at) const { return u16(at) | u16(at + 2) << 16; }

  std::uint32_t machine() const { return u16(pe + 4); }
  std::uint32_t characteristics() const { return u16(pe + 22); }
  std::uint32_t magic() const { return u16(opt); }
  std::uint32_t subsystem() const { return u16(opt + 68); }

  // File offset of a relative virtual address, through the section table.
  std::uint32_t offset_of(std::uint32_t rva) const {
    const std::uint32_t sections = u16(pe + 6);
    const std::uint32_t table = opt + u16(pe + 20);
    for (std::uint32_t s = 0; s < sections; ++s) {
      const std::uint32_t h = table + 40 * s;
      const std::uint32_t va = u32(h + 12), size = std::max(u32(h + 8), u32(h + 16)), raw = u32(h + 20);
      if (rva >= va && rva < va + size) return rva - va + raw;
    }
    throw std::out_of_range("address outside every section");
  }

  // Names of the imported DLLs, in lower case.
  std::vector<std::string> imports() const {
    const std::uint32_t directories = magic() == 0x20b ? opt + 112 : opt + 96;
    const std::uint32_t rva = u32(directories + 8);  // entry 1: import table
    std::vector<std::string> names;
    if (rva == 0) return names;
    for (std::uint32_t d = offset_of(rva);; d += 20) {
      const std::uint32_t name = u32(d + 12);
      if (name == 0) break;
      std::string s;
      for (std::uint32_t p = offset_of(name); p < bytes.size() && bytes[p] != '\0'; ++p)
        s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(bytes[p]))));
      names.push_back(s);
    }
    return names;
  }
};

PeImage load(const std::string& path) {
  PeImage im;
  im.bytes = slurp(path);
  if (im.bytes.size() < 0x40 || im.bytes.compare(0, 2, "MZ") != 0) throw std::runtime_error("no MZ header");
  im.pe = im.u32(0x3C);
  if (im.bytes.compare(im.pe, 4, std::string("PE\0\0", 4)) != 0) throw std::runtime_error("no PE signature");
  im.opt = im.pe + 24;
  return im;
}

constexpr std::uint32_t kI386 = 0x14c, kAmd64 = 0x8664;
constexpr std::uint32_t kPe32 = 0x10b, kPe32Plus = 0x20b;
constexpr std::uint32_t kConsole = 3;
constexpr std::uint32_t kExecutable = 0x0002, k32BitMachine = 0x0100, kDll = 0x2000;

// DLLs that are part of Windows itself: a program that imports nothing else
// carries its C++ run-time library (libstdc++, libgcc, libquadmath) inside.
bool system_dll(const std::string& name) {
  static const std::set<std::string> known = {"kernel32.dll", "msvcrt.dll",   "ntdll.dll",
                                              "user32.dll",   "advapi32.dll", "ucrtbase.dll"};
  return known.count(name) != 0 || name.rfind("api-ms-win-", 0) == 0;
}

TEST(WindowsExecutable, VarmokwIsA32BitConsoleProgramForI386) {
  const PeImage im = load(VARMOKW_EXE);
  EXPECT_EQ(im.machine(), kI386);
  EXPECT_EQ(im.magic(), kPe32);
  EXPECT_EQ(im.subsystem(), kConsole);
  EXPECT_TRUE(im.characteristics() & kExecutable);
  EXPECT_TRUE(im.characteristics() & k32BitMachine);
  EXPECT_FALSE(im.characteristics() & kDll);
}

TEST(WindowsExecutable, TwinIsA64BitConsoleProgramForX8664) {
  const PeImage im = load(VARMOKW64_EXE);
  EXPECT_EQ(im.machine(), kAmd64);
  EXPECT_EQ(im.magic(), kPe32Plus);
  EXPECT_EQ(im.subsystem(), kConsole);
  EXPECT_FALSE(im.characteristics() & kDll);
}

// The fast paths and their Win32 worker threads (the self-check of the
// 32-bit program links them all) need nothing beyond the two DLLs.
TEST(WindowsExecutable, FastPathsAndThreadsImportOnlyKernel32AndMsvcrt) {
  for (const char* path : {VARMOKW_EXE, VARMOKW_FAST_CHECK_EXE}) {
    const std::vector<std::string> dlls = load(path).imports();
    EXPECT_EQ((std::vector<std::string>{"kernel32.dll", "msvcrt.dll"}), dlls) << path;
  }
}

TEST(WindowsExecutable, BothAreLinkedStatically) {
  for (const char* path : {VARMOKW_EXE, VARMOKW64_EXE}) {
    const std::vector<std::string> dlls = load(path).imports();
    EXPECT_FALSE(dlls.empty()) << path;
    for (const std::string& dll : dlls) EXPECT_TRUE(system_dll(dll)) << path << " imports " << dll;
  }
}

}  // namespace
