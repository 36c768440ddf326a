/*
 * Serves a camera reached through libgphoto2 as a source of files: listing, whole and ranged
 * reads, previews and removal. Each CameraSource owns one worker thread, and the library calls
 * made for it run there: public methods wrap their work in a lambda and pass it to Run, which
 * hands it to Work and waits until it is done. Open checks the port, then on the worker builds the
 * Library, sets the abilities and the port, initialises the camera, and derives root_ and storage_
 * from the folder asked for and the camera's storages. Paths given to the methods are relative to
 * root_ and joined onto it by CameraPath; Failure turns a library code into a Status.
 */
#include "source/camera_source.h"

#include <gphoto2/gphoto2.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace ff {
namespace {

// The library's objects, released in the reverse order of their making.
struct ListHandle {
  // Stays null if gp_list_new fails, which the destructor checks; copying is deleted so the list
  // is freed once.
  CameraList* list = nullptr;
  ListHandle() { gp_list_new(&list); }
  ~ListHandle() {
    if (list) gp_list_free(list);
  }
  ListHandle(const ListHandle&) = delete;
  ListHandle& operator=(const ListHandle&) = delete;
};

// libgphoto2 loads its drivers (and unloads them) when it reads their
// lists, leaving what they allocated behind where no leak checker can name
// it: the checker of a sanitized build is told to look away meanwhile.
struct LibraryAllocations {
#if defined(__SANITIZE_ADDRESS__)
  // Allocations made between construction and destruction are hidden from the leak checker, so the
  // object's scope marks the window.
  LibraryAllocations() { __lsan_disable(); }
  ~LibraryAllocations() { __lsan_enable(); }
#else
  // Without the sanitizer the object does nothing but is kept, so the callers read the same either
  // way.
  LibraryAllocations() {}
#endif
  LibraryAllocations(const LibraryAllocations&) = delete;
  LibraryAllocations& operator=(const LibraryAllocations&) = delete;
};

// The errno value closest to a libgphoto2 code.
int ErrnoOf(int code) {
  // For example, GP_ERROR_IO_LOCK gives EBUSY; any code not listed falls to EIO, like the listed
  // I/O codes.
  switch (code) {
    case GP_ERROR_FILE_NOT_FOUND:
    case GP_ERROR_DIRECTORY_NOT_FOUND:
      return ENOENT;
    case GP_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case GP_ERROR_CANCEL:
      return ECANCELED;
    case GP_ERROR_NO_SPACE:
      return ENOSPC;
    case GP_ERROR_IO_USB_CLAIM:
    case GP_ERROR_IO_LOCK:
    case GP_ERROR_CAMERA_BUSY:
      return EBUSY;
    case GP_ERROR_MODEL_NOT_FOUND:
    case GP_ERROR_UNKNOWN_PORT:
    case GP_ERROR_IO_USB_FIND:
      return ENODEV;
    case GP_ERROR_FILE_EXISTS:
      return EEXIST;
    case GP_ERROR_TIMEOUT:
    case GP_ERROR_IO:
    case GP_ERROR_IO_READ:
    case GP_ERROR_IO_WRITE:
    case GP_ERROR_IO_INIT:
      return EIO;
    default:
      return EIO;
  }
}

// "/DCIM/a.jpg" gives "/DCIM"; "/a.jpg" (slash at 0) and a path without any slash both give "/".
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// rfind's npos plus one wraps to 0, so a path without a slash is returned whole; "/DCIM/a.jpg"
// gives "a.jpg".
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Avoids a double slash at the root: Join("/", "DCIM") is "/DCIM", Join("/DCIM", "a.jpg") is
// "/DCIM/a.jpg".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Receives a file's bytes from the library as they come.
struct StreamSink {
  // Points at ReadStream's callback, which outlives the transfer because the sink lives in the
  // same call.
  const SourceChunk* chunk;
  // Lets ReadStream tell a consumer that stopped apart from a transfer the library failed.
  bool stopped = false;
};

// Hands each block to the chunk callback; a false answer becomes GP_ERROR_CANCEL, which makes the
// library stop the transfer.
int SinkWrite(void* priv, unsigned char* data, uint64_t* len) {
  auto* sink = static_cast<StreamSink*>(priv);
  if (!(*sink->chunk)({reinterpret_cast<const char*>(data), static_cast<std::size_t>(*len)})) {
    sink->stopped = true;
    return GP_ERROR_CANCEL;
  }
  return GP_OK;
}

// The size is not known ahead, so 0 is reported.
int SinkSize(void*, uint64_t* size) {
  *size = 0;
  return GP_OK;
}

// The file is only written into while downloading; reading it back is refused.
int SinkRead(void*, unsigned char*, uint64_t* len) {
  *len = 0;
  return GP_ERROR_NOT_SUPPORTED;
}

}  // namespace

// Holds the library's objects, and lastError, which the context's error callback installed in Open
// keeps up to date.
struct CameraSource::Library {
  GPContext* context = nullptr;
  Camera* camera = nullptr;
  std::string lastError;  // what the library said last, for the messages

  // The camera's session is ended before its last reference is dropped, and the context goes last
  // because calls on the camera use it.
  ~Library() {
    if (camera) {
      gp_camera_exit(camera, context);
      gp_camera_unref(camera);
    }
    if (context) gp_context_unref(context);
  }
};

// These two codes alone mean another program holds the device; ClaimCamera tries once more only on
// them.
bool CameraClaimFailed(int gphotoCode) {
  return gphotoCode == GP_ERROR_IO_USB_CLAIM || gphotoCode == GP_ERROR_IO_LOCK;
}

Status DetectCameras(std::vector<CameraPort>& cameras) {
  // Cleared first so a failed detection leaves no cameras behind.
  cameras.clear();
  GPContext* context = gp_context_new();
  ListHandle list;
  int found = 0;
  {
    const LibraryAllocations drivers;
    // Autodetection loads the drivers, hence the window around it.
    found = gp_camera_autodetect(list.list, context);
  }
  gp_context_unref(context);
  // A negative answer is a library error code, e.g. GP_ERROR_IO turns into EIO with the library's
  // text.
  if (found < 0)
    return Status(ErrnoOf(found), {},
                  std::string("cameras cannot be detected: ") + gp_result_as_string(found));
  for (int i = 0; i < gp_list_count(list.list); ++i) {
    const char* model = nullptr;
    const char* port = nullptr;
    gp_list_get_name(list.list, i, &model);
    gp_list_get_value(list.list, i, &port);
    // A missing model or port is kept as an empty string rather than dropped.
    cameras.push_back({model ? model : "", port ? port : ""});
  }
  return {};
}

CameraSource::CameraSource(CameraPort camera)
    : camera_(std::move(camera)), lib_(std::make_unique<Library>()) {
  // lib_ already exists when the thread starts, so every task finds a Library to work on.
  thread_ = std::thread([this] { Work(); });
}

CameraSource::~CameraSource() {
  // The library is torn down on the worker through Run while it is still serving; setting
  // stopping_ first would make Work return and leave this Run waiting for done_ forever.
  Run([this] { lib_.reset(); });
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CameraSource::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes for a task not yet done or for stopping; a finished task still set (done_ true) is not
    // run twice.
    wake_.wait(lock, [this] { return stopping_ || (task_ && !done_); });
    if (stopping_) return;
    // The pointer stays valid because the caller of Run waits for done_ before its task goes out
    // of scope.
    const std::function<void()>* task = task_;
    // The task runs unlocked so that other callers can take the mutex and queue up in Run
    // meanwhile.
    lock.unlock();
    (*task)();
    lock.lock();
    done_ = true;
    wake_.notify_all();
  }
}

void CameraSource::Run(const std::function<void()>& task) {
  // A task that itself calls Run (ListInto through List, say) runs directly; waiting on the worker
  // from the worker would never end.
  if (std::this_thread::get_id() == thread_.get_id()) {
    task();
    return;
  }
  std::unique_lock lock(mutex_);
  // One call at a time: a caller waits for the one before it.
  wake_.wait(lock, [this] { return task_ == nullptr; });
  // Only the address is stored: Run's own frame keeps the function alive until done_.
  task_ = &task;
  done_ = false;
  wake_.notify_all();
  wake_.wait(lock, [this] { return done_; });
  // Clearing task_ lets the next waiting caller in; notify_all wakes both those callers and the
  // worker, whose predicate is then false again.
  task_ = nullptr;
  wake_.notify_all();
}

std::string CameraSource::Name() const { return camera_.model + " on " + camera_.port; }

// The context's last words are added only where they say something new, e.g. "The camera X on
// usb:001,004: it cannot be opened: <code text> (<library's message>)".
Status CameraSource::Failure(int code, const std::string& what) const {
  std::string text = "The camera " + Name() + ": " + what + ": " + gp_result_as_string(code);
  if (lib_ && !lib_->lastError.empty() && lib_->lastError != gp_result_as_string(code))
    text += " (" + lib_->lastError + ")";
  return Status(ErrnoOf(code), camera_.port, text);
}

std::unique_ptr<CameraSource> CameraSource::Open(const CameraPort& camera,
                                                 const std::string& folder, Status& status,
                                                 int* gphotoCode) {
  // Reset first: every path below that fails sets status, and the caller tells success by status
  // alone.
  status = {};
  if (gphotoCode) *gphotoCode = GP_OK;
  // The folder camera serves the whole file system through any other port.
  if (camera.model == "Directory Browse" && !camera.port.starts_with("disk:")) {
    status = Status(EINVAL, camera.port,
                    "The camera Directory Browse serves a folder: its port is disk:FOLDER, not '" +
                        camera.port + "'");
    return nullptr;
  }
  // The folder camera takes any path and fails only at the first listing:
  // a folder that is not there is told now.
  if (camera.port.starts_with("disk:")) {
    struct stat st {};
    // Drops the "disk:" prefix: "disk:/home/pics" gives "/home/pics".
    const std::string dir = camera.port.substr(5);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      status = Status(
          ENOENT, dir,
          "The camera " + camera.model + " on " + camera.port + ": there is no folder " + dir);
      return nullptr;
    }
  }
  std::unique_ptr<CameraSource> source(new CameraSource(camera));
  // Carries the library code out of the worker's lambda into gphotoCode; the early checks above
  // leave gphotoCode at GP_OK.
  int failed = GP_OK;
  source->Run([&] {
    Library& lib = *source->lib_;
    lib.context = gp_context_new();
    // The callback's data is &lib, which lives in lib_ exactly as long as the context does.
    gp_context_set_error_func(
        lib.context,
        [](GPContext*, const char* text, void* data) {
          static_cast<Library*>(data)->lastError = text ? text : "";
        },
        &lib);
    gp_camera_new(&lib.camera);
    CameraAbilitiesList* abilitiesList = nullptr;
    // Lives until the lambda returns, so driver and port loading and the camera's initialisation
    // are all covered.
    const LibraryAllocations drivers;
    gp_abilities_list_new(&abilitiesList);
    gp_abilities_list_load(abilitiesList, lib.context);
    // A negative result means the library knows no such model name.
    const int model = gp_abilities_list_lookup_model(abilitiesList, camera.model.c_str());
    CameraAbilities abilities{};
    if (model >= 0) gp_abilities_list_get_abilities(abilitiesList, model, &abilities);
    gp_abilities_list_free(abilitiesList);
    if (model < 0) {
      failed = GP_ERROR_MODEL_NOT_FOUND;
      status = Status(ENODEV, camera.port,
                      "libgphoto2 knows no camera named '" + camera.model +
                          "' (fotoferry-cli cameras lists the cameras attached)");
      return;
    }
    gp_camera_set_abilities(lib.camera, abilities);
    // Both flags come from the model's abilities and are reported by Abilities; previews_ also
    // gates Thumbnail.
    source->deletes_ = (abilities.file_operations & GP_FILE_OPERATION_DELETE) != 0;
    source->previews_ = (abilities.file_operations & GP_FILE_OPERATION_PREVIEW) != 0;

    GPPortInfoList* ports = nullptr;
    gp_port_info_list_new(&ports);
    gp_port_info_list_load(ports);
    const int port = gp_port_info_list_lookup_path(ports, camera.port.c_str());
    if (port >= 0) {
      GPPortInfo info;
      gp_port_info_list_get_info(ports, port, &info);
      gp_camera_set_port_info(lib.camera, info);
    }
    gp_port_info_list_free(ports);
    if (port < 0) {
      failed = GP_ERROR_UNKNOWN_PORT;
      status = Status(ENODEV, camera.port,
                      "libgphoto2 knows no port named '" + camera.port +
                          "' (fotoferry-cli cameras lists the cameras attached)");
      return;
    }
    // A claim failure here (GP_ERROR_IO_USB_CLAIM, GP_ERROR_IO_LOCK) reaches ClaimCamera through
    // gphotoCode.
    if (const int init = gp_camera_init(lib.camera, lib.context); init < GP_OK) {
      failed = init;
      status = source->Failure(init, "it cannot be opened");
      return;
    }
    // Who the camera is: its serial number where it tells one.
    CameraWidget* widget = nullptr;
    // The serial number is optional: without it serial_ stays empty and Identity falls back to the
    // model.
    if (gp_camera_get_single_config(lib.camera, "serialnumber", &widget, lib.context) == GP_OK) {
      const char* value = nullptr;
      if (gp_widget_get_value(widget, &value) == GP_OK && value) source->serial_ = value;
      gp_widget_free(widget);
    }
    // The optional queries may have left an error text; clearing it keeps it out of later Failure
    // messages.
    lib.lastError.clear();
    CameraStorageInformation* storages = nullptr;
    int count = 0;
    std::vector<std::string> bases;
    // Only storages that report a base folder count; the array the library allocated is released
    // with free.
    if (gp_camera_get_storageinfo(lib.camera, &storages, &count, lib.context) == GP_OK) {
      for (int i = 0; i < count; ++i)
        if (storages[i].fields & GP_STORAGEINFO_BASE) bases.emplace_back(storages[i].basedir);
      free(storages);
    }
    lib.lastError.clear();
    std::string root(1, '/');
    // With no folder asked for and exactly one storage, its base becomes the root; otherwise the
    // root is "/". Normalising "//store_1/DCIM/": the first non-slash is at 2, one character is
    // erased, the trailing slash popped, giving "/store_1/DCIM"; "///" becomes "/".
    root.append(folder.empty() ? (bases.size() == 1 ? bases.front() : std::string()) : folder);
    // One "/" in front, none at the end.
    root.erase(0, std::min(root.find_first_not_of('/'), root.size()) - 1);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    source->root_ = root;
    // The storage the root lies on names the source with the camera.
    std::string storage(1, '/');
    // The last base equal to the root or above it wins, e.g. root "/store_1/DCIM" with base
    // "/store_1" makes storage "/store_1".
    for (const std::string& base : bases)
      if (base != "/" && (root == base || root.starts_with(base + "/"))) storage = base;
    source->storage_ = storage;
    // A root of "/" over several storages names them all, e.g. "/store_1+/store_2".
    if (storage == "/" && bases.size() > 1) {
      source->storage_.clear();
      for (const std::string& base : bases)
        source->storage_ += (source->storage_.empty() ? "" : "+") + base;
    }
  });
  // Returning null destroys the source, whose destructor tears down whatever Library was made.
  if (!status.ok()) {
    if (gphotoCode) *gphotoCode = failed;
    return nullptr;
  }
  return source;
}

SourceIdentity CameraSource::Identity() const {
  // Without a serial number the model names it: a USB port changes each
  // time the camera is plugged in; a folder's port does not.
  std::string who = serial_;
  if (who.empty()) {
    who = camera_.model;
    // A model with a non-USB port gets the port appended, e.g. "Directory Browse@disk:/home/pics".
    if (!camera_.port.starts_with("usb:")) who.append(1, '@').append(camera_.port);
  }
  std::string id = "camera:" + who + ":" + storage_;
  // The root is added only where it lies below the storage, so a source opened at the storage
  // itself and one at "/" keep short ids.
  if (root_ != storage_ && root_ != "/") id += ":" + root_;
  return {id, "Camera: " + camera_.model};
}

SourceAbilities CameraSource::Abilities() const {
  // partialReads turns false once the camera has refused a ranged read; eject is always offered.
  return {.partialReads = partial_, .removal = deletes_, .thumbnails = previews_, .eject = true};
}

std::string CameraSource::CameraPath(const std::string& path) const {
  // With root_ "/store_1", "DCIM/a.jpg" becomes "/store_1/DCIM/a.jpg"; an empty path is the root
  // itself.
  return path.empty() ? root_ : Join(root_, path);
}

Status CameraSource::List(const std::string& folder, bool recurse, std::vector<SourceFile>& files) {
  // Cleared once here; ListInto only appends, also in its recursive calls.
  files.clear();
  Status status;
  Run([&] { status = ListInto(CameraPath(folder), recurse, files); });
  return status;
}

Status CameraSource::ListInto(const std::string& cameraFolder, bool recurse,
                              std::vector<SourceFile>& files) {
  if (!lib_->camera) return Status(ENODEV, camera_.port, "The camera " + Name() + " is closed");
  ListHandle names;
  if (const int got = gp_camera_folder_list_files(lib_->camera, cameraFolder.c_str(), names.list,
                                                  lib_->context);
      got < GP_OK)
    return Failure(got, "the folder " + cameraFolder + " cannot be listed");
  // Strips the root and its slash: with root "/store_1" (skip 8), "/store_1/DCIM/a.jpg" becomes
  // "DCIM/a.jpg"; with root "/" only the leading slash goes.
  const std::size_t skip = root_ == "/" ? 1 : root_.size() + 1;
  for (int i = 0; i < gp_list_count(names.list); ++i) {
    const char* name = nullptr;
    gp_list_get_name(names.list, i, &name);
    if (!name) continue;
    CameraFileInfo info{};
    if (const int got =
            gp_camera_file_get_info(lib_->camera, cameraFolder.c_str(), name, &info, lib_->context);
        got < GP_OK)
      return Failure(got, "the file " + Join(cameraFolder, name) + " cannot be looked at");
    SourceFile file;
    file.path = Join(cameraFolder, name).substr(skip);
    // Size and time are taken only where the library marks them as known; otherwise SourceFile's
    // own values stay.
    if (info.file.fields & GP_FILE_INFO_SIZE) file.size = info.file.size;
    if (info.file.fields & GP_FILE_INFO_MTIME)
      file.time = {static_cast<std::int64_t>(info.file.mtime), 0};
    files.push_back(std::move(file));
  }
  // Files come before subfolders, depth first; the first failure ends the walk with the files
  // found so far kept in files.
  if (!recurse) return {};
  ListHandle folders;
  if (const int got = gp_camera_folder_list_folders(lib_->camera, cameraFolder.c_str(),
                                                    folders.list, lib_->context);
      got < GP_OK)
    return Failure(got, "the folder " + cameraFolder + " cannot be listed");
  for (int i = 0; i < gp_list_count(folders.list); ++i) {
    const char* name = nullptr;
    gp_list_get_name(folders.list, i, &name);
    // Folders whose names start with '.' are not descended into.
    if (!name || name[0] == '.') continue;
    if (Status status = ListInto(Join(cameraFolder, name), true, files); !status.ok())
      return status;
  }
  return {};
}

Status CameraSource::ReadRange(const std::string& path, std::uint64_t offset, std::size_t size,
                               char* buffer, std::size_t& got) {
  got = 0;
  Status status;
  Run([&] {
    // Once a read has been refused as unsupported, later calls fail at once with ENOTSUP instead
    // of asking the camera again.
    if (!partial_) {
      status = Status(ENOTSUP, path);
      return;
    }
    const std::string full = CameraPath(path);
    // Reads until the buffer is full or the camera answers 0 bytes, which ends a range reaching
    // past the file's end with got below size.
    while (got < size) {
      uint64_t n = size - got;
      const int read =
          gp_camera_file_read(lib_->camera, ParentOf(full).c_str(), NameOf(full).c_str(),
                              GP_FILE_TYPE_NORMAL, offset + got, buffer + got, &n, lib_->context);
      if (read == GP_ERROR_NOT_SUPPORTED) partial_ = false;
      if (read < GP_OK) {
        status = Failure(read, full + " cannot be read");
        return;
      }
      if (n == 0) return;
      got += static_cast<std::size_t>(n);
    }
  });
  return status;
}

Status CameraSource::ReadStream(const std::string& path, const SourceChunk& chunk) {
  Status status;
  Run([&] {
    const std::string full = CameraPath(path);
    // The sink lives on this frame for the whole transfer; the handler routes the library's writes
    // to SinkWrite.
    StreamSink sink{&chunk};
    CameraFileHandler handler{SinkSize, SinkRead, SinkWrite};
    CameraFile* file = nullptr;
    if (const int made = gp_file_new_from_handler(&file, &handler, &sink); made < GP_OK) {
      status = Failure(made, full + " cannot be read");
      return;
    }
    const int read = gp_camera_file_get(lib_->camera, ParentOf(full).c_str(), NameOf(full).c_str(),
                                        GP_FILE_TYPE_NORMAL, file, lib_->context);
    gp_file_unref(file);
    // A stop by the consumer also makes the library fail with GP_ERROR_CANCEL, so stopped is
    // checked first and told as a bare ECANCELED.
    if (sink.stopped)
      status = Status(ECANCELED, full);
    else if (read < GP_OK)
      status = Failure(read, full + " cannot be read");
  });
  return status;
}

Status CameraSource::Thumbnail(const std::string& path, std::string& jpeg) {
  jpeg.clear();
  Status status;
  Run([&] {
    const std::string full = CameraPath(path);
    if (!previews_) {
      status = Status(ENOTSUP, full);
      return;
    }
    CameraFile* file = nullptr;
    gp_file_new(&file);
    const int got = gp_camera_file_get(lib_->camera, ParentOf(full).c_str(), NameOf(full).c_str(),
                                       GP_FILE_TYPE_PREVIEW, file, lib_->context);
    const char* data = nullptr;
    unsigned long size = 0;
    // The data belongs to file and is copied into jpeg before the file is released; a preview
    // without data counts as not supported.
    if (got >= GP_OK && gp_file_get_data_and_size(file, &data, &size) >= GP_OK && data)
      jpeg.assign(data, size);
    else
      status = got < GP_OK ? Failure(got, "no preview of " + full) : Status(ENOTSUP, full);
    gp_file_unref(file);
  });
  return status;
}

Status CameraSource::Remove(const std::string& path) {
  Status status;
  Run([&] {
    const std::string full = CameraPath(path);
    // Works on the path under the root like the reads do.
    if (const int gone = gp_camera_file_delete(lib_->camera, ParentOf(full).c_str(),
                                               NameOf(full).c_str(), lib_->context);
        gone < GP_OK)
      status = Failure(gone, full + " cannot be removed");
  });
  return status;
}

void CameraSource::Release() {
  // Ends the camera's session while keeping its objects; the check covers a source whose library
  // has already been reset.
  Run([this] {
    if (lib_ && lib_->camera) gp_camera_exit(lib_->camera, lib_->context);
  });
}

}  // namespace ff
