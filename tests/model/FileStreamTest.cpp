// Random access over a file system's sequential stream: the adapter's own rules with a stand-in
// stream, and a FAT file read in place at any offset, equal to what mtools wrote.
#include "core/model/FileStream.h"

#include "core/fat/FATFile.h"
#include "core/fat/FATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FatFixtures.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <numeric>

namespace recovery::test {
namespace {

// Bytes 0..Size-1 holding their offset; seeks refused beyond FailFrom.
struct TCountingStream {
    std::int64_t Size = 0;
    std::int64_t Position = 0;
    std::int64_t FailFrom = 1 << 30;
    int Seeks = 0;
    std::size_t Read(std::span<std::uint8_t> Buffer) {
        std::size_t count = 0;
        while (count < Buffer.size() && Position < Size) {
            Buffer[count++] = static_cast<std::uint8_t>(Position++);
        }
        return count;
    }
};

std::unique_ptr<TFileStream> Counting(std::int64_t Size, std::int64_t FailFrom, TCountingStream*& Inner) {
    auto stream = std::make_unique<TCountingStream>();
    stream->Size = Size;
    stream->FailFrom = FailFrom;
    Inner = stream.get();
    return AdaptStream(
        std::move(stream), Size,
        [](TCountingStream& S, std::int64_t Offset) {
            ++S.Seeks;
            if (Offset < S.FailFrom) {
                S.Position = Offset;
            }
            return S.Position;
        },
        [](const TCountingStream&) { return false; });
}

TEST(FileStreamTest, ReadsAtAnyOffsetWithinTheData) {
    TCountingStream* inner = nullptr;
    std::unique_ptr<TFileStream> stream = Counting(1000, 600, inner);
    std::vector<std::uint8_t> buffer(300);
    const struct {
        std::int64_t Offset;
        std::size_t Got;
        int Seeks; // seeks made so far
    } cases[] = {
        {0, 300, 0},                 // from the start: no seek
        {300, 300, 0},               // where the last read ended: no seek
        {100, 300, 1},               // back: one seek
        {900, 0, 2},                 // a seek the stream refuses delivers nothing
        {999, 0, 3},   {1000, 0, 3}, // at the end: nothing, no seek
        {-1, 0, 3},    {500, 300, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offset);
        const std::size_t got = stream->ReadAt(c.Offset, buffer);
        EXPECT_EQ(got, c.Got);
        EXPECT_EQ(inner->Seeks, c.Seeks);
        if (got > 0) {
            EXPECT_EQ(buffer.front(), static_cast<std::uint8_t>(c.Offset));
        }
    }
    EXPECT_EQ(stream->Size(), 1000);
    EXPECT_EQ(AdaptStream(
                  std::unique_ptr<TCountingStream>(), 0, [](TCountingStream&, std::int64_t O) { return O; },
                  [](const TCountingStream&) { return false; }),
              nullptr);
}

TEST(FileStreamTest, AFatFileReadsInPlaceAsWritten) {
    const std::filesystem::path image = FatFixtureImage(16);
    if (image.empty()) {
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    }
    TProgramContext context;
    TScriptedInteraction port;
    context.Interaction = &port;
    TFaultyDevice device(LoadImage(image), 512);
    TFATdrive drive;
    drive.Device = &device;
    drive.PartSectors = device.TotalSec;
    ASSERT_TRUE(drive.MountDrive(true));
    ASSERT_TRUE(drive.RootDir->ReadDirectory());
    // The largest live file of the root.
    const TFixtureFile* wanted = nullptr;
    for (const TFixtureFile& file : FixtureFiles(16)) {
        if (!file.Deleted && file.Path.find('/') == std::string::npos &&
            (wanted == nullptr || file.Size > wanted->Size)) {
            wanted = &file;
        }
    }
    ASSERT_NE(wanted, nullptr);
    ASSERT_GT(wanted->Size, 2048u);
    TCustomFile* found = nullptr;
    for (const auto& child : *drive.RootDir->Children) {
        if (ToUtf8(child->GetName()) == wanted->Path) {
            found = dynamic_cast<TCustomFile*>(child.get());
        }
    }
    ASSERT_NE(found, nullptr) << wanted->Path;
    std::unique_ptr<TFileStream> stream = found->OpenStream();
    ASSERT_NE(stream, nullptr);
    const std::vector<std::uint8_t> content = FixtureContent(*wanted);
    ASSERT_EQ(stream->Size(), static_cast<std::int64_t>(content.size()));
    std::vector<std::uint8_t> buffer(700);
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{1500}, std::int64_t{511},
                                      static_cast<std::int64_t>(content.size()) - 10, std::int64_t{3}}) {
        SCOPED_TRACE(offset);
        const std::size_t got = stream->ReadAt(offset, buffer);
        const std::size_t expected =
            std::min<std::size_t>(buffer.size(), content.size() - static_cast<std::size_t>(offset));
        ASSERT_EQ(got, expected);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got),
                               content.begin() + offset));
    }
    EXPECT_FALSE(stream->Failed());
}

} // namespace
} // namespace recovery::test
