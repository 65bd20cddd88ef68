// The wizard's flow without widgets: pages reached by presses and by the main window's reports, the one
// step of Back, the flags, which buttons are enabled, and the commands handed to the window in order.
#include "core/model/WizardFlow.h"

#include <gtest/gtest.h>
#include <string>

namespace recovery {
namespace {

using C = TWizardCommand;
using B = TWizardButton;
using P = TWizardPage;

// A shown wizard on the page of step 2, as after a drive was opened.
TWizardFlow OnFindYourFiles() {
    TWizardFlow flow;
    flow.Show();
    flow.Press(B::Start);
    flow.DriveOpened();
    return flow;
}

TEST(WizardFlowTest, ShowStartsAtTheWelcomePageWithTheWindowOffAndNoWayBack) {
    TWizardFlow flow;
    EXPECT_FALSE(flow.Open());
    EXPECT_TRUE(flow.Press(B::Start).empty()) << "a hidden wizard ignores its buttons";
    const std::vector<C> shown = flow.Show();
    EXPECT_EQ(shown, (std::vector<C>{C::ShowPage, C::HideOpenDriveItem, C::DriveDialogWizardMode,
                                     C::ShowWizard, C::DisableMainWindow}));
    EXPECT_TRUE(flow.Open());
    EXPECT_EQ(flow.Page(), P::Welcome);
    EXPECT_FALSE(flow.PreviousPage());
    EXPECT_FALSE(flow.Enabled(B::Back));
    EXPECT_EQ(flow.Press(B::Back), std::vector<C>{});
}

TEST(WizardFlowTest, StartChoosesADriveInLogicalModeAndOnlyTheOpenedDriveMovesOn) {
    TWizardFlow flow;
    flow.Show();
    EXPECT_EQ(flow.Press(B::Start), (std::vector<C>{C::ShowPage, C::ChooseDrive, C::DriveDialogLogical}));
    EXPECT_EQ(flow.Page(), P::SelectDrive);
    EXPECT_FALSE(flow.Enabled(B::Back)) << "no Back on the drive page";
    EXPECT_TRUE(flow.ChoosingDrive());
    // A cancelled drive dialog comes back while the wizard is open, not while the program ends.
    EXPECT_EQ(flow.DriveDialogRejected(false), std::vector<C>{C::ChooseDrive});
    EXPECT_EQ(flow.DriveDialogRejected(false), std::vector<C>{C::ChooseDrive});
    EXPECT_EQ(flow.DriveDialogRejected(true), std::vector<C>{});

    // Drive selected hands OK to the dialog; the page stays until a drive is open.
    flow.Press(B::DriveNotListed);
    flow.EnablePhysicalDriveButtons(true);
    flow.Press(B::QuickScan);
    flow.Ended(C::QuickScan);
    flow.EnableLogicalDriveButtons(true);
    flow.Press(B::IntensiveScan);
    flow.Ended(C::FullScan);
    ASSERT_EQ(flow.Page(), P::SelectScanDrive);
    EXPECT_EQ(flow.Press(B::DriveSelected), std::vector<C>{C::DriveDialogOK});
    EXPECT_EQ(flow.Page(), P::SelectScanDrive);
    EXPECT_EQ(flow.DriveOpened(), std::vector<C>{C::ShowPage});
    EXPECT_EQ(flow.Page(), P::FindYourFiles);
    EXPECT_FALSE(flow.ChoosingDrive());
    EXPECT_FALSE(flow.Enabled(B::SaveFiles)) << "nothing to save yet";
    EXPECT_EQ(flow.DriveDialogRejected(false), std::vector<C>{}) << "the choice has ended";
    flow.EnableSaveButtons(true);
    EXPECT_TRUE(flow.Enabled(B::SaveFiles));
}

TEST(WizardFlowTest, TheLostDriveStepsSetTheirFlagsAndTheDialogModes) {
    TWizardFlow flow;
    flow.Show();
    flow.Press(B::Start);
    EXPECT_EQ(flow.Press(B::DriveNotListed), (std::vector<C>{C::ShowPage, C::DriveDialogPhysical}));
    EXPECT_EQ(flow.Page(), P::FindLostDrivesQuick);
    EXPECT_TRUE(flow.PhysicalMode());
    EXPECT_FALSE(flow.Enabled(B::QuickScan)) << "until the dialog reports a device";
    flow.EnablePhysicalDriveButtons(true);
    EXPECT_TRUE(flow.Enabled(B::QuickScan));
    EXPECT_FALSE(flow.Enabled(B::DriveSelected));

    EXPECT_EQ(flow.Press(B::QuickScan), std::vector<C>{C::QuickScan});
    EXPECT_FALSE(flow.Enabled(B::QuickScan));
    EXPECT_FALSE(flow.Enabled(B::Back)) << "nothing but Close and Help while a scan runs";
    EXPECT_TRUE(flow.Enabled(B::CloseWizard));
    EXPECT_EQ(flow.Press(B::QuickScan), std::vector<C>{});
    EXPECT_EQ(flow.Ended(C::QuickScan), (std::vector<C>{C::DriveDialogLogicalAndPhysical, C::ShowPage}));
    EXPECT_TRUE(flow.QuickScanDone());
    EXPECT_FALSE(flow.PhysicalMode());
    EXPECT_EQ(flow.Page(), P::FindLostDrivesNormal);
    EXPECT_FALSE(flow.Enabled(B::IntensiveScan)) << "until the dialog reports its page";
    flow.EnableLogicalDriveButtons(true);
    EXPECT_TRUE(flow.Enabled(B::IntensiveScan));
    EXPECT_FALSE(flow.Enabled(B::QuickScan));

    EXPECT_EQ(flow.Press(B::IntensiveScan), std::vector<C>{C::FullScan});
    EXPECT_EQ(flow.Ended(C::FullScan), (std::vector<C>{C::DriveDialogLogical, C::ShowPage}));
    EXPECT_TRUE(flow.FullScanDone());
    EXPECT_TRUE(flow.Enabled(B::IntensiveScan));
    EXPECT_EQ(flow.Page(), P::SelectScanDrive);
    EXPECT_EQ(flow.Ended(C::FullScan), std::vector<C>{}) << "an end without a start changes nothing";
}

TEST(WizardFlowTest, DriveNotListedIsIgnoredInPhysicalModeAndWrongFormatScansAtOnce) {
    TWizardFlow flow;
    flow.Show();
    flow.Press(B::Start);
    flow.Press(B::DriveNotListed);
    ASSERT_TRUE(flow.PhysicalMode());
    flow.EnablePhysicalDriveButtons(true);
    EXPECT_EQ(flow.Press(B::DriveNotListed), std::vector<C>{}) << "a second press does nothing";
    EXPECT_EQ(flow.Page(), P::FindLostDrivesQuick);
    EXPECT_TRUE(flow.Enabled(B::QuickScan)) << "and leaves the quick scan as it was";
    // Back from the quick page to the drive page is logical again, so the button works there.
    flow.Press(B::Back);
    EXPECT_EQ(flow.Page(), P::SelectDrive);
    EXPECT_FALSE(flow.PhysicalMode());
    EXPECT_EQ(flow.Press(B::DriveNotListed), (std::vector<C>{C::ShowPage, C::DriveDialogPhysical}));
    // From the intensive page Back returns to the quick page in physical mode.
    flow.EnablePhysicalDriveButtons(true);
    flow.Press(B::QuickScan);
    flow.Ended(C::QuickScan);
    ASSERT_EQ(flow.Page(), P::FindLostDrivesNormal);
    EXPECT_EQ(flow.Press(B::Back), (std::vector<C>{C::DriveDialogPhysical, C::ShowPage}));
    EXPECT_TRUE(flow.PhysicalMode());
    EXPECT_EQ(flow.Page(), P::FindLostDrivesQuick);

    TWizardFlow wrong;
    wrong.Show();
    wrong.Press(B::Start);
    EXPECT_EQ(wrong.Press(B::WrongFormat), std::vector<C>{C::FullScan});
    EXPECT_EQ(wrong.Ended(C::FullScan), (std::vector<C>{C::DriveDialogLogical, C::ShowPage}));
    EXPECT_EQ(wrong.Page(), P::SelectScanDrive);
}

TEST(WizardFlowTest, BackGoesOneStepOnly) {
    struct TCase {
        const char* Name;
        std::vector<B> Presses; // after the drive was opened
        P Before;
        std::optional<P> After; // nullopt: Back does nothing
        std::vector<C> Commands;
    };
    const TCase cases[] = {
        {"lost data back to step 2",
         {B::FindLostData},
         P::AfterFindLostData,
         P::FindYourFiles,
         {C::ShowPage}},
        {"save back to step 2", {B::SaveFiles}, P::SelectSave, P::FindYourFiles, {C::ShowPage}},
        {"save after lost data back",
         {B::FindLostData, B::SaveFilesAfter},
         P::SelectSave,
         P::AfterFindLostData,
         {C::ShowPage}},
        {"step 2 back to the scan page does nothing", {}, P::FindYourFiles, std::nullopt, {}},
        {"another drive: no Back on the drive page",
         {B::FindLostData, B::AnotherDrive},
         P::SelectDrive,
         std::nullopt,
         {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        TWizardFlow flow;
        flow.Show();
        flow.Press(B::Start);
        flow.Press(B::DriveNotListed);
        flow.EnablePhysicalDriveButtons(true);
        flow.Press(B::QuickScan);
        flow.Ended(C::QuickScan);
        flow.EnableLogicalDriveButtons(true);
        flow.Press(B::IntensiveScan);
        flow.Ended(C::FullScan);
        flow.DriveOpened();
        flow.EnableSaveButtons(true);
        for (B press : test.Presses) {
            const std::vector<C> out = flow.Press(press);
            ASSERT_FALSE(out.empty());
            if (out.back() == C::Save || out.back() == C::FindLostData) {
                flow.Ended(out.back());
            }
        }
        ASSERT_EQ(flow.Page(), test.Before);
        EXPECT_EQ(flow.Press(B::Back), test.Commands);
        EXPECT_EQ(flow.Page(), test.After.value_or(test.Before));
        if (test.After) {
            EXPECT_FALSE(flow.PreviousPage()) << "forgotten after the step back";
        }
        EXPECT_FALSE(flow.Enabled(B::Back));
        const P reached = flow.Page();
        EXPECT_EQ(flow.Press(B::Back), std::vector<C>{}) << "a second Back does nothing";
        EXPECT_EQ(flow.Page(), reached);
    }
}

TEST(WizardFlowTest, BackToTheDrivePageChoosesADriveAgain) {
    TWizardFlow flow;
    flow.Show();
    flow.Press(B::Start);
    flow.DriveDialogRejected(false);
    flow.Press(B::DriveNotListed);
    EXPECT_EQ(flow.Press(B::Back), (std::vector<C>{C::ShowPage, C::ChooseDrive, C::DriveDialogLogical}));
    EXPECT_TRUE(flow.ChoosingDrive());
}

TEST(WizardFlowTest, TheStep2CommandsRunThenMoveOn) {
    struct TCase {
        B Press;
        C Command;
        P After;
        bool LostData;
    };
    const TCase cases[] = {
        {B::SearchFiles, C::Find, P::FindYourFiles, false},
        {B::SaveFiles, C::Save, P::SelectSave, false},
        {B::FindLostData, C::FindLostData, P::AfterFindLostData, true},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(static_cast<int>(test.Press));
        TWizardFlow flow = OnFindYourFiles();
        flow.EnableSaveButtons(true);
        EXPECT_EQ(flow.Press(test.Press), std::vector<C>{test.Command});
        for (B other : {B::SearchFiles, B::SaveFiles, B::FindLostData}) {
            EXPECT_FALSE(flow.Enabled(other)) << "the page's buttons are off while it runs";
        }
        EXPECT_EQ(flow.Page(), P::FindYourFiles);
        flow.Ended(test.Command);
        EXPECT_EQ(flow.Page(), test.After);
        EXPECT_EQ(flow.LostDataDone(), test.LostData);
        EXPECT_TRUE(flow.Enabled(B::SearchFiles));
    }
    // After the lost-data scan, "save files" saves too, and "another drive" starts at the drive page.
    TWizardFlow after = OnFindYourFiles();
    after.Press(B::FindLostData);
    after.Ended(C::FindLostData);
    after.EnableSaveButtons(true);
    EXPECT_EQ(after.Press(B::SaveFilesAfter), std::vector<C>{C::Save});
    after.Ended(C::Save);
    EXPECT_EQ(after.Page(), P::SelectSave);
    TWizardFlow another = OnFindYourFiles();
    another.Press(B::FindLostData);
    another.Ended(C::FindLostData);
    EXPECT_EQ(another.Press(B::AnotherDrive),
              (std::vector<C>{C::ChooseDrive, C::DriveDialogLogical, C::ShowPage}));
    EXPECT_EQ(another.Page(), P::SelectDrive);
    EXPECT_TRUE(another.ChoosingDrive());
}

TEST(WizardFlowTest, ButtonsOfAnotherPageAndClosingAndShowingAgain) {
    TWizardFlow flow = OnFindYourFiles();
    EXPECT_EQ(flow.Press(B::Start), std::vector<C>{}) << "not on this page";
    EXPECT_EQ(flow.Press(B::ExitWizard), std::vector<C>{});
    EXPECT_EQ(flow.Press(B::Help), std::vector<C>{C::Help});
    EXPECT_EQ(flow.Press(B::CloseWizard), (std::vector<C>{C::ShowOpenDriveItem, C::DriveDialogNormalMode,
                                                          C::HideWizard, C::EnableMainWindow}));
    EXPECT_FALSE(flow.Open());
    EXPECT_EQ(flow.Close(), std::vector<C>{});
    EXPECT_EQ(flow.DriveOpened(), std::vector<C>{}) << "a closed wizard ignores the window";
    EXPECT_EQ(flow.DriveDialogRejected(false), std::vector<C>{});

    flow.Show();
    EXPECT_EQ(flow.Page(), P::Welcome);
    EXPECT_FALSE(flow.LostDataDone());
    EXPECT_FALSE(flow.QuickScanDone());
    flow.Press(B::Start);
    flow.DriveOpened();
    flow.EnableSaveButtons(true);
    flow.Press(B::SaveFiles);
    flow.Ended(C::Save);
    EXPECT_EQ(flow.Press(B::ExitWizard).back(), C::EnableMainWindow);
    EXPECT_FALSE(flow.Open());
}

TEST(WizardFlowTest, AReportedLostDataScanSetsTheFlagAndClosingDuringAScanEndsQuietly) {
    TWizardFlow flow = OnFindYourFiles();
    flow.AfterFindLostData();
    EXPECT_TRUE(flow.LostDataDone());
    flow.Press(B::FindLostData);
    flow.Close();
    EXPECT_EQ(flow.Ended(C::FindLostData), std::vector<C>{});
    flow.Show();
    EXPECT_TRUE(flow.Enabled(B::Start)) << "nothing of the old run is left";
}

} // namespace
} // namespace recovery
