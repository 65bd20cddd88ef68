// The fixture of the exFAT tests: a volume from bytes mounted on an in-memory device, its trees by path
// with the walk switches of the Root or Deleted view, and the content bytes the tests write.
#pragma once

#include "core/exfat/ExFATdrive.h"
#include "core/model/CustomDirectory.h"
#include "core/startup/Format.h"
#include "core/startup/ProgramContext.h"
#include "tests/support/FaultyDevice.h"
#include "tests/support/ItemTree.h"
#include "tests/support/ScriptedInteraction.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace recovery::test {

class ExFATVolumeTest : public ::testing::Test {
protected:
    ExFATVolumeTest() { Context.Interaction = &Port; }

    TExFATdrive* Mount(const std::vector<std::uint8_t>& Image, std::uint16_t SectorSize = 512) {
        Device = std::make_unique<TFaultyDevice>(Image, SectorSize);
        Drive = std::make_unique<TExFATdrive>();
        Drive->Device = Device.get();
        Drive->PartSectors = Device->TotalSec;
        return Drive->MountDrive(true) ? Drive.get() : nullptr;
    }

    std::map<std::string, TCustomItem*> Tree(bool Deleted) {
        Context.Walk.DeletedView = Deleted;
        Context.Walk.DeletedOnly = Deleted;
        return ItemsByPath(Deleted ? *Drive->DeletedDir : *Drive->RootDir, true);
    }

    bool Logged(const std::string& Text) const {
        for (const std::string& line : Context.Log.Lines()) {
            if (line.find(Text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    static std::vector<std::uint8_t> Content(std::size_t Size, int Seed) {
        std::vector<std::uint8_t> bytes(Size);
        for (std::size_t i = 0; i < Size; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(Seed) * 17 + i / 251);
        }
        return bytes;
    }

    TProgramContext Context;
    TScriptedInteraction Port;
    std::unique_ptr<TFaultyDevice> Device;
    std::unique_ptr<TExFATdrive> Drive;
};

} // namespace recovery::test
