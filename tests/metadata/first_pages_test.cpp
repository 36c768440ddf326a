#include "metadata/first_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "metadata/byte_source.h"
#include "support/temp_dir.h"

namespace ff {
namespace {

// Bytes that differ from offset to offset, so that a read from the wrong
// place shows.
std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + i / 4096) % 251);
  return bytes;
}

class FirstPagesTest : public ::testing::Test {
 protected:
  FirstPagesTest() : folderFd_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FirstPagesTest() override { ::close(folderFd_); }

  test::TempDir dir_;
  int folderFd_;
};

TEST_F(FirstPagesTest, ABatchReadsTheFirstPageOfEveryFileAndNothingOfAMissingOne) {
  FirstPages pages;
  if (!pages.Ok()) GTEST_SKIP() << "the system offers no io_uring";
  // A full batch twice (the second into the slots of the first), files of
  // all sizes around a page; every tenth is missing, another one each time.
  const auto Missing = [](std::size_t i, int round) { return (i + 3 * round) % 10 == 9; };
  const std::size_t sizes[] = {0, 1, 4095, 4096, 4097, 100'000};
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> names, paths, contents;
    for (std::size_t i = 0; i < FirstPages::kBatch; ++i) {
      names.push_back("f" + std::to_string(round) + "_" + std::to_string(i));
      paths.push_back(dir_ / names.back());
      contents.push_back(Pattern(sizes[i % std::size(sizes)], int(i) + round));
      if (!Missing(i, round)) test::WriteFile(paths.back(), contents.back());
    }
    // Every fourth file by its full path, the others by their names.
    std::vector<FirstPages::File> files;
    for (std::size_t i = 0; i < names.size(); ++i)
      files.push_back(i % 4 == 3 ? FirstPages::File{AT_FDCWD, paths[i].c_str()}
                                 : FirstPages::File{folderFd_, names[i].c_str()});
    pages.Read(files);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string expected =
          Missing(i, round) ? "" : contents[i].substr(0, FirstPages::kPage);
      EXPECT_EQ(std::string(pages.Page(i)), expected) << names[i];
    }
  }
}

TEST_F(FirstPagesTest, APrefetchedSourceReadsBeyondItsPageFromTheFile) {
  const std::string bytes = Pattern(20'000, 3);
  test::WriteFile(dir_ / "IMG_0001.CR2", bytes);
  for (const std::string_view first :
       {std::string_view(bytes).substr(0, 4096), std::string_view()}) {
    PrefetchedSource source(folderFd_, "IMG_0001.CR2", bytes.size(), first);
    EXPECT_EQ(source.Size(), bytes.size());
    struct Read {
      std::uint64_t offset;
      std::size_t size, got;
    } reads[] = {{0, 16, 16},          {4000, 96, 96},    {4000, 200, 200},
                 {12'000, 4096, 4096}, {19'990, 100, 10}, {30'000, 10, 0}};
    for (const Read& r : reads) {
      std::string got(r.size, '\0');
      ASSERT_EQ(source.ReadAt(r.offset, got.data(), r.size), r.got) << r.offset;
      EXPECT_EQ(got.substr(0, r.got),
                bytes.substr(std::min<std::size_t>(r.offset, bytes.size()), r.got))
          << r.offset;
    }
    EXPECT_EQ(source.Reads(), std::size(reads));
  }
  // A file that is gone reads as nothing.
  PrefetchedSource gone(folderFd_, "IMG_0002.CR2", 5000, {});
  char c;
  EXPECT_EQ(gone.ReadAt(0, &c, 1), 0u);
}

}  // namespace
}  // namespace ff
