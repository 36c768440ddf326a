// libFuzzer target of the metadata reader: any bytes, no crash, no read
// outside them, no hang. Built and run by tools/fuzz-metadata. With
// FOTOFERRY_FUZZ_SEEDS set, the start writes one file of every layout the
// test builders make into that folder, as the first corpus.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "metadata/builders.h"
#include "metadata/embedded_preview.h"
#include "metadata/picture_metadata.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("FOTOFERRY_FUZZ_SEEDS");
  if (!folder) return 0;
  using namespace ff::test;
  const ExifFields shot{
      "Canon", "Canon EOS R5", "2021:03:15 08:00:00", "2021:03:14 10:22:33", "2021:03:14 10:22:34",
      "45",    "+01:00"};
  const std::string seeds[] = {BuildJpeg(BuildTiff(shot)),
                               BuildTiff(shot, true),
                               BuildTiff(shot, false, 0x55),
                               BuildRaf(BuildJpeg(BuildTiff(shot))),
                               BuildCr3(shot),
                               BuildHeic(shot, true),
                               BuildHeic(shot, false, true),
                               BuildMovie(3'709'101'600, "2021-07-14T12:00:00+0200"),
                               BuildMovie(3'709'101'600, "", true, true),
                               BuildCrw("Canon", "Canon EOS D30", 1'615'717'353)};
  int n = 0;
  for (const std::string& seed : seeds)
    std::ofstream(std::string(folder) + "/seed" + std::to_string(n++), std::ios::binary) << seed;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly size bytes, so that the sanitizer sees any read past it.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  ff::MemorySource source(bytes);
  const ff::PictureMetadata m = ff::ReadPictureMetadata(source);
  if (m.taken) (void)ff::DateTakenText(*m.taken);
  (void)ff::CameraName(m.make, m.model);
  // The preview's range, found in the same bytes, lies inside them.
  ff::MemorySource again(bytes);
  if (const auto preview = ff::FindEmbeddedPreview(again))
    if (preview->offset > size || preview->size > size - preview->offset) std::abort();
  return 0;
}
