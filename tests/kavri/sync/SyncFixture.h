#pragma once
// A test root with the logger started, the local store, the adapter double,
// the namespace layer and the facade on top, plus the log read back.
#include "CKavriMetadataInterface.h"
#include "FakeLumoAdapter.h"
#include "KavriLog.h"
#include "TempRoot.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../CommonLayerScope.h"

#include <optional>

namespace synctest {

using LogLine = testsupport::KavriLogEntry;

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the namespace layer and the facade (again) with these flags.
    void build(bool offline = false, bool miniIso = false);

    std::vector<LogLine> logLines() const;
    // Whether a line of that level (any level when empty) holds exactly the text.
    bool logged(const std::string &text, const std::string &level = "") const;
    int countLogged(const std::string &text) const;
    void markLog();
    std::vector<std::string> logSinceMark() const;

    // The packaged tool and settings defaults as records.
    static HSharedPtr packagedTool();
    static HSharedPtr packagedSettings();
    // A stored local record (null when it cannot be loaded).
    static HSharedPtr stored(const QString &className);

    testsupport::TempRoot root;
    std::optional<kavritest::CommonLayerScope> common;
    testsupport::ScopedEnv timeScale{"KAVRI_TEST_TIME_SCALE", "1000"};
    FakeLumoAdapter fake;
    std::unique_ptr<CJsonInterface> store;
    std::unique_ptr<CLumoInterface> lumo;
    std::unique_ptr<CKavriMetadataInterface> facade;
    size_t mark_ = 0;
};

} // namespace synctest
