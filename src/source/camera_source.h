// A camera or phone reached through libgphoto2 (PTP, MTP and the other
// protocols it speaks) as a source. A camera handle is not for use by two
// threads at once: every call of the library runs on the source's own
// thread, and the calls of this class wait for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "source/source.h"

namespace ff {

// A camera as libgphoto2 names it.
struct CameraPort {
  std::string model;  // "Canon EOS R6", "Directory Browse"
  std::string port;   // "usb:001,004", "disk:/path"
};

// The cameras libgphoto2 finds attached (its autodetection: USB devices it
// knows). A failure of the library is in the answer.
Status DetectCameras(std::vector<CameraPort>& cameras);

// Whether a libgphoto2 error code says the camera is held by another
// program (it could not be claimed or locked).
bool CameraClaimFailed(int gphotoCode);

class CameraSource final : public Source {
 public:
  // Opens the camera model on port and takes folder on it (empty: the whole
  // camera; else a folder as the camera names it, "/DCIM" or
  // "/store_00010001/DCIM") as its root. Null when it cannot, status saying
  // why, naming the camera; gphotoCode (when given) receives the library's
  // code of the failure.
  static std::unique_ptr<CameraSource> Open(const CameraPort& camera, const std::string& folder,
                                            Status& status, int* gphotoCode = nullptr);
  ~CameraSource() override;
  CameraSource(const CameraSource&) = delete;
  CameraSource& operator=(const CameraSource&) = delete;

  // "Canon EOS R6 on usb:001,004".
  std::string Name() const;
  // The root as the camera names it ("/store_00010001").
  const std::string& RootFolder() const { return root_; }

  SourceIdentity Identity() const override;
  SourceAbilities Abilities() const override;
  Status List(const std::string& folder, bool recurse, std::vector<SourceFile>& files) override;
  Status ReadRange(const std::string& path, std::uint64_t offset, std::size_t size, char* buffer,
                   std::size_t& got) override;
  Status ReadStream(const std::string& path, const SourceChunk& chunk) override;
  Status Thumbnail(const std::string& path, std::string& jpeg) override;
  Status Remove(const std::string& path) override;
  void Release() override;

 private:
  struct Library;
  explicit CameraSource(CameraPort camera);

  // Runs task on the camera's thread and waits for it.
  void Run(const std::function<void()>& task);
  void Work();
  Status Failure(int code, const std::string& what) const;
  Status ListInto(const std::string& cameraFolder, bool recurse, std::vector<SourceFile>& files);
  std::string CameraPath(const std::string& path) const;

  CameraPort camera_;
  std::unique_ptr<Library> lib_;
  std::string root_ = "/";
  std::string serial_;
  std::string storage_;
  bool deletes_ = false;
  bool previews_ = false;
  bool partial_ = true;  // until the camera says it cannot

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* task_ = nullptr;
  bool done_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace ff
