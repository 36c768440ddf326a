// A folder as a source: a card in a reader, or any folder. Files are opened
// without touching their access time where the process may, and links are
// never followed.
#pragma once

#include <string>

#include "platform/mounts.h"
#include "source/source.h"

namespace ff {

class FolderSource final : public Source {
 public:
  // root: an absolute folder; mounts: where the mount table is read from
  // for the identity.
  explicit FolderSource(std::string root, MountSource mounts = {});

  const std::string& Root() const { return root_; }

  SourceIdentity Identity() const override;
  SourceAbilities Abilities() const override;
  Status List(const std::string& folder, bool recurse, std::vector<SourceFile>& files) override;
  Status ReadRange(const std::string& path, std::uint64_t offset, std::size_t size, char* buffer,
                   std::size_t& got) override;
  Status ReadStream(const std::string& path, const SourceChunk& chunk) override;
  Status Thumbnail(const std::string& path, std::string& jpeg) override;
  Status Remove(const std::string& path) override;
  void Release() override {}

 private:
  std::string Full(const std::string& path) const;
  Status ListFolder(const std::string& folder, bool recurse, std::vector<SourceFile>& files);

  std::string root_;
  MountSource mounts_;
};

}  // namespace ff
