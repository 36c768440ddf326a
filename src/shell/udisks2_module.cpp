// Loads the UDisks2 disk service from its module, on first use.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>

#include "platform/paths.h"
#include "shell/format_drive.h"

namespace ff {
namespace {

// What the programs get where the module cannot be loaded: a service that
// is not there, as on a machine without UDisks2.
class MissingService : public DiskService {
 public:
  explicit MissingService(std::string why) : why_(std::move(why)) {}
  bool Available() override { return false; }
  std::optional<FormatVolume> FindVolume(const MountEntry&) override { return std::nullopt; }
  bool Format(const FormatVolume&, bool, std::string& error) override {
    error = why_;
    return false;
  }
  Status ReleaseDrive(const FormatVolume&, CardRelease& released) override {
    released = CardRelease::Kept;
    return Status(ENOTCONN, {}, why_);
  }

 private:
  std::string why_;
};

std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string program(path, static_cast<std::size_t>(length));
  return program.substr(0, program.size() - FileNamePart(program).size());
}

// The module beside the installed program (FOTOFERRY_UDISKS_FROM_BIN, the
// library folder seen from the program's), else the one the build made.
void* OpenModule(std::string& why) {
  const std::string installed = ProgramFolder() + FOTOFERRY_UDISKS_FROM_BIN;
  for (const std::string& path : {installed, std::string(FOTOFERRY_UDISKS_BUILT)}) {
    if (::access(path.c_str(), R_OK) != 0) continue;
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    const char* error = ::dlerror();
    why = "The UDisks2 module " + path + " cannot be loaded: " + (error ? error : "no reason");
    return nullptr;
  }
  why = "The UDisks2 module " + installed + " is missing";
  return nullptr;
}

}  // namespace

std::unique_ptr<DiskService> MakeUDisks2Service() {
  // Loaded once and kept: every service made holds code of it.
  static std::string why;
  static void* const module = OpenModule(why);
  using Make = DiskService* (*)();
  if (module)
    if (const auto make = reinterpret_cast<Make>(::dlsym(module, "ff_make_udisks2_service")))
      return std::unique_ptr<DiskService>(make());
  return std::make_unique<MissingService>(module ? "The UDisks2 module holds no disk service"
                                                 : why);
}

}  // namespace ff
