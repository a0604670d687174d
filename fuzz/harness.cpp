#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dice.h"
#include "filelayer.h"
#include "stages.h"

namespace fuzz {

namespace {

std::vector<std::string> entries() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// Removes a file, or a directory with everything in it.
void remove_all(const std::string& name) {
  if (std::remove(name.c_str()) == 0) return;
  if (chdir(name.c_str()) != 0) return;
  for (const std::string& n : entries()) remove_all(n);
  if (chdir("..") != 0) std::abort();
  rmdir(name.c_str());
}

std::string g_workdir;  // the private working directory
int g_home = -1;        // the directory the fuzzer runs in (its paths are relative to it)

void enter(const char* where, int rc) {
  if (rc != 0) {
    std::perror(where);
    std::abort();
  }
}

}  // namespace

void init() {
  // In memory when possible: the program syncs every file it replaces.
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(base) + "/varmok-fuzz-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) enter("varmok fuzz: working directory", -1);
  g_workdir = tmpl;
  g_home = open(".", O_RDONLY | O_DIRECTORY);
  if (g_home < 0) enter("varmok fuzz: current directory", -1);
  std::atexit([] { rmdir(g_workdir.c_str()); });  // emptied after every input
  vk::io::set_style(vk::text::Style::LinuxD);
}

void run(const std::function<void()>& stage) {
  enter("varmok fuzz: working directory", chdir(g_workdir.c_str()));
  try {
    stage();
  } catch (const vk::Stop&) {
    // A fatal message or the end of the input file: a handled bad input.
  }
  // A stop can leave the closest-approach file open; the next input starts
  // with none, as a new process would.
  vk::dice_close();
  vk::io::console_finish();

  for (const std::string& n : entries()) {
    if (n.find(".tmp") != std::string::npos) {
      std::fprintf(stderr, "varmok fuzz: a temporary file was left behind: %s\n", n.c_str());
      std::abort();
    }
  }
  for (const std::string& n : entries()) remove_all(n);
  enter("varmok fuzz: back to the fuzzer's directory", fchdir(g_home));
}

vk::Store& fresh_store() {
  static auto* store = new vk::Store{};
  *store = vk::Store{};
  return *store;
}

void write_file(const std::string& name, const void* data, std::size_t size) {
  std::FILE* f = std::fopen(name.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror("varmok fuzz: writing the input file");
    std::abort();
  }
}

}  // namespace fuzz
