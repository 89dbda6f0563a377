#pragma once
// A RAID test root whose test runs discovery: at its end the discovery state
// the process keeps is put back as a new process starts it, so that the next
// test loads the simulated library from its own root and registers the
// managers afresh.
#include "ControllerMgmt.h"
#include "DataProvider.h"
#include "RaidRoot.h"
#include "RunOptions.h"

class DiscoveryRootTest : public RaidRootTest {
protected:
    void TearDown() override {
        ParvelZfiDp::getInstance()->cleanUp();
        ParvelZfiDp::releaseInstance();
        ParvelItDp::releaseInstances();
        ControllerMgmt::deregisterCtrls();
        ControllerMgmt::deregisterVdIdList();
        resetRunOptions();
        RaidRootTest::TearDown();
    }
};
