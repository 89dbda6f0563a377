/*
 * Checks shared constants in two ways: patterns are compiled and matched against sample text, and
 * lists, paths and command pieces are compared with their exact values. No fixture or running
 * program is needed.
 */
#include "KavriConfigureArchiveConstants.h"
#include "KavriEngineConstants.h"
#include "KavriExportConstants.h"
#include "KavriHelpFileConstants.h"
#include "KavriSelfStartConstants.h"
#include "KavriServiceBundle.h"
#include "KavriShellRedirection.h"
#include "KavriSignatureCheckConstants.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(Constants, PatternsBehaveAsTheirUsersExpect) {
    const QRegularExpression firmware(kavri::resttool::kFirmwareVersionPattern);
    auto m = firmware.match("Zuv 5 version 2.72 Mar 09 2024");
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.captured(1), "5");
    EXPECT_EQ(m.captured(2), "2.72");
    EXPECT_FALSE(firmware.match("Zuv 3 version 2.72").hasMatch());
    // One digit after the point is not enough: "2.72" is accepted above and "2.7" is not.
    EXPECT_FALSE(firmware.match("Zuv 5 version 2.7").hasMatch());

    const QRegularExpression signature(kavri::signature::kSignatureOkPattern);
    EXPECT_TRUE(signature.match("/s/kavri-6.2.0-20.x86_64.rpm: digests signatures OK").hasMatch());
    // The failing line also ends in OK, so a pattern looking just for that word would accept it.
    EXPECT_FALSE(signature.match("/s/kavri-6.2.0-20.x86_64.rpm: digests SIGNATURES NOT OK").hasMatch());

    EXPECT_TRUE(QRegularExpression(kavri::base::kUriWithCredentialsPattern).match("https://u:p@h/x").hasMatch());
    EXPECT_FALSE(QRegularExpression(kavri::base::kUriWithCredentialsPattern).match("https://h/x").hasMatch());
}

TEST(Constants, ValuesKeepTheirExactForm) {
    EXPECT_EQ(kavri::requeststate::kRequestStates.size(), 12);
    EXPECT_EQ(kavri::requeststate::kRequestStates.first(), "Pending");
    EXPECT_EQ(kavri::requeststate::kRequestStates.last(), "Scheduled");
    // Compared without case, so no other spelling of Idle is in the list either.
    EXPECT_FALSE(kavri::requeststate::kRequestStates.contains("Idle", Qt::CaseInsensitive));
    EXPECT_TRUE(kavri::requeststate::kRequestStates.contains("PENDING", Qt::CaseInsensitive));
    // The constant begins and ends with a blank, so it can follow a program path and take the name
    // directly.
    EXPECT_EQ(kavri::directinstaller::kComponentGet + "name",
              " esxcli --formatter=keyvalue software component get -n name");
    EXPECT_EQ(kavri::rest::kUpdateTaskQueuePageUri, "/redfish/v1/updateService/updatetaskqueue/");
    EXPECT_NE(kavri::rest::kToolNamespaceEnding, kavri::rest::kToolSubpagePrefix);
    // The two parts must join with exactly one slash.
    EXPECT_EQ(kavri::base::kInstallRoot + kavri::signature::kImportedKeysRecord, "/opt/kavri/.GPGimportkeys");
}
