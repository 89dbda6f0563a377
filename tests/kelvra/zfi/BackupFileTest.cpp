// The configuration backup file: saved from the simulated controller,
// restored onto it after the configuration was taken down, and refused
// before anything is sent when the file is damaged.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RaidConfig.h"
#include "SimRig.h"
#include "SimScenarios.h"
#include "ZfiIds.h"

namespace {

class BackupFile : public SimRig {
protected:
    std::string file() { return root.path() + "/backup.cfg"; }
    std::vector<char> bytes() {
        std::ifstream in(file(), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeBytes(const std::vector<char> &b) {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(b.data(), static_cast<std::streamsize>(b.size()));
    }
    int save(RaidManager *rm) {
        std::string name = file();
        return rm->saveConfiguration(&name[0]);
    }
    int restore(RaidManager *rm) {
        std::string name = file();
        return rm->restoreConfiguration(&name[0]);
    }
    // Deletes every virtual drive and the global spare: all drives are free.
    void takeDown() {
        RaidManager *rm = manager(0);
        for (U16 t = 0; t < 3; ++t) {
            VdIdZfi id(0, t, 0xFFFF);
            ASSERT_EQ(0, rm->deleteVd(&id, 1, 0, 0));
        }
        ASSERT_EQ(0, rm->getPd(static_cast<U16>(16))->removeSpare());
        reopen();
    }
    U16 vdCount(RaidManager *rm) {
        VdList *vds = nullptr;
        EXPECT_EQ(0, rm->getVdList(&vds));
        return vds ? vds->getCount() : 0;
    }
};

TEST_F(BackupFile, SavedFileHasItsLayout) {
    open(zfitest::twoControllers());
    ASSERT_EQ(0, save(manager(0)));
    std::vector<char> b = bytes();
    // Header, the 1744-byte record, the properties; no SSD-cache list.
    ASSERT_EQ(88u + 1744 + 64, b.size());
    EXPECT_EQ(std::string("1.00.00"), std::string(b.data()));
    EXPECT_EQ(std::string("VARIRECONFIGSTRUCT"), std::string(b.data() + 8));
    U32 sum = 0;
    for (size_t i = 0; i < 1744; i += 4)
        sum += static_cast<U32>(static_cast<U8>(b[88 + i])) | static_cast<U32>(static_cast<U8>(b[89 + i])) << 8 |
               static_cast<U32>(static_cast<U8>(b[90 + i])) << 16 | static_cast<U32>(static_cast<U8>(b[91 + i])) << 24;
    U32 stored = 0;
    std::memcpy(&stored, b.data() + 44, 4);
    EXPECT_EQ(0u, sum + stored);
    EXPECT_FALSE(root.exists("/backup.cfg.tmp"));
}

TEST_F(BackupFile, RestoreBringsTheConfigurationBack) {
    open(zfitest::twoControllers());
    ASSERT_EQ(0, save(manager(0)));
    takeDown();
    RaidManager *rm = manager(0);
    ASSERT_EQ(0, vdCount(rm));
    EXPECT_EQ(0, restore(rm));
    reopen();
    rm = manager(0);
    EXPECT_EQ(3, vdCount(rm));
    DgList *dgs = nullptr;
    ASSERT_EQ(0, rm->getDgList(&dgs));
    EXPECT_EQ(2, dgs->getCount());
    SpareList *ghs = nullptr;
    ASSERT_EQ(0, rm->getGhsList(&ghs));
    EXPECT_EQ(1, ghs->getCount());
    // Drives moved on to new sequence numbers; the restore used the current ones.
    U16 seq = 0;
    ASSERT_EQ(0, rm->getPd(static_cast<U16>(10))->getSeqNum(&seq));
    EXPECT_EQ(5, seq);
}

TEST_F(BackupFile, DamagedFilesAreRefusedBeforeAnythingIsSent) {
    open(zfitest::twoControllers());
    ASSERT_EQ(0, save(manager(0)));
    const std::vector<char> good = bytes();
    takeDown();
    struct Damage {
        const char *name;
        std::vector<char> bytes;
    };
    std::vector<Damage> damages;
    std::vector<char> b = good;
    b[88 + 100] ^= 0x04;
    damages.push_back({"one bit of the record", b});
    b = good;
    b.push_back(0);
    damages.push_back({"one byte more", b});
    b = good;
    b.pop_back();
    damages.push_back({"one byte less", b});
    b = good;
    b[8] = 'X';
    damages.push_back({"signature", b});
    b = good;
    b[40] = 0x7F; // a record length the file does not hold
    damages.push_back({"record length", b});
    b = good;
    b[88 + 8] = static_cast<char>(0xFF); // 255 logical drives, checksum made to match
    {
        U32 sum = 0;
        for (size_t i = 0; i + 4 <= 1744; i += 4) {
            U32 w = 0;
            std::memcpy(&w, b.data() + 88 + i, 4);
            sum += w;
        }
        U32 chk = 0u - sum;
        std::memcpy(b.data() + 44, &chk, 4);
    }
    damages.push_back({"record that does not add up", b});
    damages.push_back({"empty file", {}});
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        writeBytes(d.bytes);
        size_t before = journal().size();
        EXPECT_EQ(-1, restore(RaidManager::getInstance(controller(0))));
        EXPECT_EQ(before, journal().size()) << "something was sent";
    }
    std::string missing = root.path() + "/no-such.cfg";
    EXPECT_EQ(-1, RaidManager::getInstance(controller(0))->restoreConfiguration(&missing[0]));
}

TEST_F(BackupFile, MemberDriveGoneFailsTheRestore) {
    open(zfitest::twoControllers());
    ASSERT_EQ(0, save(manager(0)));
    close();
    // The same controller with drive 10 pulled: the mirror over it degraded,
    // the stripe offline.
    std::string s = zfitest::twoControllers();
    size_t at = s.find("{\"deviceId\": 10,");
    s.erase(at, s.find('\n', at) - at + 1);
    s.replace(s.find("\"name\": \"mirror\","), 17, "\"name\": \"mirror\", \"state\": 2,");
    s.replace(s.find("\"name\": \"slice\","), 16, "\"name\": \"slice\", \"state\": 0,");
    open(s);
    EXPECT_EQ(-1, restore(manager(0)));
    EXPECT_EQ(0u, journalCount("opcode=0x04020000"));
}

} // namespace
