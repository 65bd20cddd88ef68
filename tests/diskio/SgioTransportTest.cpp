#include "core/diskio/platform/posix/SgioTransport.h"

#include "core/diskio/platform/posix/UniqueFd.h"
#include "tests/support/TempDir.h"

#include <array>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace recovery {
namespace {

// A real drive is never touched: these are the transport's answers where no SCSI device is behind it.
TEST(SgioTransport, RequestsToANodeThatIsNoScsiDeviceAreNotSent) {
    const auto file = test::MakeTempDir("sg") / "sr0";
    test::WriteFile(file, std::string(4096, '\0'));
    TUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.Valid());
    TSgioTransport transport(fd.Get());

    const std::array<std::uint8_t, 10> capacity = {0x25};
    std::array<std::uint8_t, 8> data{};
    const TScsiReply reply = transport.Execute({capacity, data, TScsiDirection::In, 10});
    EXPECT_FALSE(reply.Sent);
    EXPECT_FALSE(reply.Ok());
    EXPECT_FALSE(reply.Error.empty());

    // Requests that cannot be expressed are refused before the system sees them.
    const std::array<std::uint8_t, 17> tooLong{};
    EXPECT_EQ(transport.Execute({tooLong, data, TScsiDirection::In, 10}).Error, "malformed request");
    EXPECT_EQ(transport.Execute({capacity, {}, TScsiDirection::In, 10}).Error, "malformed request");
    EXPECT_EQ(transport.Execute({capacity, data, TScsiDirection::None, 10}).Error, "malformed request");

    EXPECT_EQ(transport.MaximumTransferLength(), 65536u) << "unknown: the 64 KiB ceiling";
    EXPECT_EQ(TSgioTransport(-1).MaximumTransferLength(), 65536u);
    EXPECT_FALSE(TSgioTransport(-1).Execute({capacity, data, TScsiDirection::In, 10}).Sent);
}

} // namespace
} // namespace recovery
