/*
 * Checks the process-wide co-simulation marks and how the full data file name is built.
 * Registering slave file ids sets the slave model type, and a master's early-stop notice is what
 * requests a stop of the integration. The name joins the input directory, the model base name, a
 * fixed extension and an optional suffix, and a name that does not fit is refused and leaves no
 * name set.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/vkr_cosim.h"
#include "runtime/vkr_filenames.h"
#include "tests/runtime/message_capture.h"

using vkrtest::CurrentSystem;

namespace {

// Every test runs in a process of its own, so the process-wide marks start
// from their defaults.
TEST(Cosim, DefaultsBeforeAnySetter) {
    EXPECT_EQ(AreZrnDpDataInit(), 0);
    EXPECT_EQ(IsZrnDpSlaveModel(), 0);
    EXPECT_EQ(IsZrnDpMasterModel(), 0);
    EXPECT_EQ(isIntegrationStopRequired(), 0);
    EXPECT_EQ(IsHydrDPMaster(), 0);
    EXPECT_EQ(IsRollbackInSlave(), 1);
    EXPECT_EQ(isStateBackupRequired(), 0);
    EXPECT_EQ(GetZrnDpFullFileName(), nullptr);
}

TEST(Cosim, SlaveStopsWhenItsMasterStopped) {
    RegisterZrnDpSlaveFileIds(3, 4);
    EXPECT_EQ(IsZrnDpSlaveModel(), 1);
    EXPECT_EQ(IsZrnDpModelTypeSet(), 1);
    EXPECT_EQ(AreZrnDpFileIdsSet(), 1);
    int a = 0, b = 0;
    GetZrnDpSlaveFileIds(&a, &b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(isIntegrationStopRequired(), 0);
    // Registering file ids alone asks for no stop; only the master's notice does, and the new
    // final time it carries is kept as given.
    notifyDpMasterStoppedBeforeEndTime(2.5);
    EXPECT_EQ(hasDpMasterStoppedBeforeEndTime(), 1);
    EXPECT_EQ(getDpMasterNewFinalTime(), 2.5);
    EXPECT_EQ(isIntegrationStopRequired(), 1);

    notifyStateBackup();
    EXPECT_EQ(isStateBackupRequired(), 1);
    resetBackupRequest();
    EXPECT_EQ(isStateBackupRequired(), 0);
    SetHydrDPMaster();
    EXPECT_EQ(IsHydrDPMaster(), 1);
    SetSkipRollbackInSlave();
    EXPECT_EQ(IsRollbackInSlave(), 0);
}

TEST(Cosim, MasterFileNameFromTheCircuitName) {
    CurrentSystem system(1, 1, 1, 0);
    VkrSetInputDir(system.get(), "/run");
    VkrSetModelBaseName(system.get(), "m_", nullptr);
    VkrConstructFileName(system.get());
    SetZrnDpModelType(1);
    EXPECT_EQ(IsZrnDpMasterModel(), 1);
    EXPECT_STREQ(GetZrnDpFullFileName(), "/run/m_.zrnqx.dp");

    // A suffix is appended after the fixed extension, so "4" becomes the trailing ".4".
    VkrSetModelBaseName(system.get(), "m_", "4");
    VkrConstructFileName(system.get());
    EXPECT_EQ(InitMasterFileName(), 0);
    EXPECT_STREQ(GetZrnDpFullFileName(), "/run/m_.zrnqx.dp.4");
}

TEST(Cosim, NameThatDoesNotFitIsInvalid) {
    // 502 characters plus the 9-character ".zrnqx.dp" extension make 511, the longest name
    // accepted. One more character is refused with -1 and clears the name, and so is an oversized
    // suffix.
    EXPECT_EQ(SetZrnDpFullFileName(std::string(502, 'c').c_str(), nullptr), 0);
    EXPECT_EQ(std::string(GetZrnDpFullFileName()).size(), 511u);
    EXPECT_EQ(SetZrnDpFullFileName(std::string(503, 'c').c_str(), nullptr), -1);
    EXPECT_EQ(GetZrnDpFullFileName(), nullptr);
    EXPECT_EQ(SetZrnDpFullFileName("c", std::string(600, 'x').c_str()), -1);
    EXPECT_EQ(GetZrnDpFullFileName(), nullptr);
}

}  // namespace
