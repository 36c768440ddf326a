// A camera's import through its stage, the camera a fake that counts what
// is read of it and can go away in the middle of a file.
#include "import/camera_stage.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "import/camera_import.h"
#include "import_run_fixture.h"
#include "metadata/builders.h"

namespace ff::test {
namespace {

class FakeCamera : public Source {
 public:
  struct File {
    std::string content;
    Instant time;
  };
  std::map<std::string, File> files;
  bool partial = false;
  int streams = 0;
  std::uint64_t rangeBytes = 0;
  std::vector<std::string> removed;
  // The camera goes away halfway through this stream (1 = the first).
  int goneInStream = 0;
  bool gone = false;

  SourceIdentity Identity() const override {
    return {"camera:TEST123:/store_00010001", "Camera: Test EOS"};
  }
  SourceAbilities Abilities() const override {
    return {.partialReads = partial, .removal = true, .thumbnails = false, .eject = true};
  }
  Status List(const std::string&, bool, std::vector<SourceFile>& out) override {
    out.clear();
    if (gone) return Gone();
    for (const auto& [path, file] : files) out.push_back({path, file.content.size(), file.time});
    return {};
  }
  Status ReadRange(const std::string& path, std::uint64_t offset, std::size_t size, char* buffer,
                   std::size_t& got) override {
    got = 0;
    if (gone) return Gone();
    if (!partial) return Status(ENOTSUP, path);
    const std::string& content = files.at(path).content;
    if (offset < content.size()) got = content.copy(buffer, size, offset);
    rangeBytes += got;
    return {};
  }
  Status ReadStream(const std::string& path, const SourceChunk& chunk) override {
    if (gone) return Gone();
    ++streams;
    const std::string& content = files.at(path).content;
    const std::size_t half = content.size() / 2;
    if (!chunk(std::string_view(content).substr(0, half))) return Status(ECANCELED, path);
    if (streams == goneInStream) {
      gone = true;
      return Gone();
    }
    if (!chunk(std::string_view(content).substr(half))) return Status(ECANCELED, path);
    return {};
  }
  Status Thumbnail(const std::string& path, std::string&) override { return Status(ENOTSUP, path); }
  Status Remove(const std::string& path) override {
    if (gone) return Gone();
    removed.push_back(path);
    files.erase(path);
    return {};
  }
  void Release() override {}

 private:
  static Status Gone() { return Status(ENODEV, "usb:001,004", "The camera Test EOS: no answer"); }
};

class CameraStageTest : public ImportRunTest {
 protected:
  CameraStageTest() {
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    options_.settings.searchPattern = "*.JPG";
    options_.settings.recurse = true;
  }
  ~CameraStageTest() override { unsetenv("XDG_CACHE_HOME"); }

  // Pictures IMG_0001.JPG … taken a minute apart, in DCIM/100TEST.
  void Shoot(int count) {
    for (int i = 1; i <= count; ++i) {
      ExifFields fields;
      fields.dateTimeOriginal = "2024:07:13 10:0" + std::to_string(i) + ":00";
      camera_.files["DCIM/100TEST/IMG_000" + std::to_string(i) + ".JPG"] = {
          BuildJpeg(BuildTiff(fields), 4000 + 1000 * i), UtcInstant(2024, 7, 13, 10, i)};
    }
  }

  // Opens the stage, reads what the plan needs and imports.
  ImportRunReport Import() {
    Status status;
    stage_ = CameraStage::Open(camera_, status);
    EXPECT_TRUE(status.ok()) << status.Text();
    if (!stage_) return {};
    options_.settings.sourceFolder = stage_->Root();
    std::vector<std::string> problems;
    EXPECT_TRUE(
        stage_->Prepare(PlanNeeds(options_.settings, stage_->Root(), nullptr), {}, problems).ok());
    EXPECT_TRUE(problems.empty());
    if (beforeImport) beforeImport();
    options_.disk = &stage_->ImportDisk();
    return RunImport(options_, drives_, prompts_, env_, clock_, log_);
  }

  std::string Archived(const std::string& name) {
    return ReadFile(dir_ / ("new/archive/2024/" + name));
  }

  FakeCamera camera_;
  std::unique_ptr<CameraStage> stage_;
  std::function<void()> beforeImport;
};

TEST_F(CameraStageTest, EachFileComesFromTheCameraOnceAndItsCopyHoldsWhatTheCameraSent) {
  struct Case {
    bool partial;
    int streamsForPlan;
  };
  for (const Case c : {Case{false, 3}, Case{true, 0}}) {
    SCOPED_TRACE(c.partial ? "a camera that reads ranges" : "a camera that gives whole files");
    std::filesystem::remove_all(dir_ / "new");
    camera_ = FakeCamera();
    camera_.partial = c.partial;
    Shoot(3);
    options_.settings.folderTemplate = StoredToTemplate("{Picture.TakenYear}");
    int streamsForPlan = -1;
    beforeImport = [&] { streamsForPlan = camera_.streams; };
    const ImportRunReport report = Import();
    EXPECT_EQ(streamsForPlan, c.streamsForPlan);
    EXPECT_EQ(camera_.streams, 3);  // kept from the plan, or read as the transfer opened it
    EXPECT_EQ(report.summary.copied, 3u);
    for (const auto& [path, file] : camera_.files)
      EXPECT_EQ(Archived(std::string(FileNamePart(path))), file.content) << path;
    if (c.partial) {
      EXPECT_LE(camera_.rangeBytes, 3u * (256u << 10));
    }
    stage_.reset();
  }
}

TEST_F(CameraStageTest, AFileTheImportDoesNotTakeIsNeverRead) {
  Shoot(3);
  options_.settings.folderTemplate = StoredToTemplate("2024");
  ChosenFiles chosen;
  beforeImport = [&] {
    chosen.ticks.clear();
    chosen.ticks[stage_->Root() + "/DCIM/100TEST/IMG_0002.JPG"] = false;
    options_.chosen = &chosen;
  };
  const ImportRunReport report = Import();
  EXPECT_EQ(report.summary.copied, 2u);
  EXPECT_EQ(camera_.streams, 2);
}

TEST_F(CameraStageTest, ACameraGoneMidRunStopsTheRunInOneStatementAndKeepsWhatArrived) {
  Shoot(4);
  options_.settings.folderTemplate = StoredToTemplate("2024");
  camera_.goneInStream = 3;
  const ImportRunReport report = Import();
  EXPECT_EQ(report.transfer.stop, TransferStop::kSourceGone);
  EXPECT_NE(report.summary.stopped.find("camera Test EOS was disconnected during the import"),
            std::string::npos)
      << report.summary.stopped;
  // The files the camera gave whole arrived, and nothing half-read stands
  // in the archive, not even under a temporary name.
  EXPECT_EQ(report.summary.copied, 2u);
  std::vector<std::string> archived;
  for (const auto& file : std::filesystem::directory_iterator(dir_ / "new/archive/2024"))
    archived.push_back(file.path().filename());
  std::sort(archived.begin(), archived.end());
  EXPECT_EQ(archived, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
}

TEST_F(CameraStageTest, AMoveRemovesOnTheCameraOnlyTheFilesWhoseCopiesVerified) {
  Shoot(3);
  options_.settings.folderTemplate = StoredToTemplate("{File.Filename}");
  options_.settings.move = true;
  // The second file's folder cannot be made: a file stands in its way.
  WriteFile(dir_ / "new/archive/IMG_0002", "in the way");
  const ImportRunReport report = Import();
  EXPECT_EQ(report.summary.copied, 2u);
  EXPECT_EQ(camera_.removed,
            (std::vector<std::string>{"DCIM/100TEST/IMG_0001.JPG", "DCIM/100TEST/IMG_0003.JPG"}));
  EXPECT_TRUE(camera_.files.contains("DCIM/100TEST/IMG_0002.JPG"));
}

TEST_F(CameraStageTest, AFileChangedOnTheStageAfterTheCameraSentItIsNotImported) {
  Shoot(2);
  options_.settings.folderTemplate = StoredToTemplate("{Picture.TakenYear}");
  options_.settings.move = true;
  beforeImport = [&] {
    // A bit flips in the stage's copy of the second file, kept from the plan.
    const std::string path = stage_->Root() + "/DCIM/100TEST/IMG_0002.JPG";
    std::string content = ReadFile(path);
    content[content.size() - 10] ^= 1;
    WriteFile(path, content);
  };
  const ImportRunReport report = Import();
  EXPECT_EQ(report.summary.copied, 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new/archive/2024/IMG_0002.JPG"));
  EXPECT_EQ(camera_.removed, (std::vector<std::string>{"DCIM/100TEST/IMG_0001.JPG"}));
  EXPECT_EQ(report.summary.failed, 1u);
}

}  // namespace
}  // namespace ff::test
