#pragma once
// In-process rig: controllers discovered through the simulated RAID library,
// with the firmware back end behind their RAID managers. reopen() ends the
// library session and starts a new one, as the next kelvra process would.
#include <gtest/gtest.h>

#include <vector>

#include "DataProvider.h"
#include "RaidCtrlAccess.h"
#include "RaidManager.h"
#include "RaidRoot.h"

class SimRig : public RaidRootTest {
protected:
    void TearDown() override {
        close();
        RaidRootTest::TearDown();
    }
    // Discovers the controllers of `scenarioJson` (written first when given).
    void open(const std::string &scenarioJson = "") {
        if (!scenarioJson.empty())
            scenario(scenarioJson);
        installRaidCtrlAccess();
        CtrlAccess *a = ctrlAccess();
        ASSERT_TRUE(a->getInstance(0));
        a->initCtrlMgmt();
        ids_ = a->explore();
        ASSERT_NE(nullptr, ids_);
        for (U16 i = 0; i < ids_->getCount(); ++i)
            a->setDisplayId(ids_->get(i), static_cast<U8>(i));
        ctrls_ = a->detectAllControllers(ids_);
        ASSERT_NE(nullptr, ctrls_);
    }
    void close() {
        CtrlAccess *a = ctrlAccess();
        RaidManager::freeRmList();
        if (ctrls_) {
            for (U16 i = 0; i < ctrls_->getCount(); ++i)
                a->deleteController(ctrls_->get(i));
            delete ctrls_;
            ctrls_ = nullptr;
        }
        if (ids_) {
            for (U16 i = 0; i < ids_->getCount(); ++i)
                a->deleteControllerId(ids_->get(i));
            delete ids_;
            ids_ = nullptr;
            a->raidCleanUp();
            a->deregisterVdIdList();
            // The next session loads the library afresh.
            ParvelZfiDp::releaseInstance();
        }
        setCtrlAccess(nullptr);
    }
    // The journal line of the last request with this opcode.
    std::string last(const std::string &opcode) {
        std::string found;
        for (const std::string &l : journal())
            if (l.find("opcode=" + opcode + "\t") != std::string::npos)
                found = l;
        return found;
    }
    // One field of a journal line ("" when absent).
    static std::string field(const std::string &line, const std::string &name) {
        size_t p = line.find("\t" + name + "=");
        if (p == std::string::npos)
            return "";
        p += name.size() + 2;
        return line.substr(p, line.find('\t', p) - p);
    }
    void reopen() {
        close();
        open();
    }
    Controller *controller(U16 i) { return ctrls_ && i < ctrls_->getCount() ? ctrls_->get(i) : nullptr; }
    // The controller's RAID manager, initialised as a command starts.
    RaidManager *manager(U16 i) {
        RaidManager *rm = RaidManager::getInstance(controller(i));
        EXPECT_NE(nullptr, rm);
        if (rm) {
            EXPECT_EQ(0, rm->initialize());
        }
        return rm;
    }

private:
    ArrayList<ControllerId *> *ids_ = nullptr;
    ArrayList<Controller *> *ctrls_ = nullptr;
};
