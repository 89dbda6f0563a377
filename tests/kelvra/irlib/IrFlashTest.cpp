// Firmware download through the real library: validation, segments, and the
// downgrade that keeps and restores the manufacturing pages.
#include <cstring>
#include <functional>

#include "../PendingReads.h"
#include "FailedReads.h"
#include "TolvStatus.h"

#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;

// A firmware image whose 32-bit words total 0.
std::vector<U8> firmware(size_t size, U32 version, U16 productId = 0x2221, U32 nvdata = 0x05000000) {
    std::vector<U8> b(size, 0);
    std::memcpy(&b[0x14], &version, 4);
    std::memcpy(&b[0x18], &nvdata, 4);
    std::memcpy(&b[0x22], &productId, 2);
    for (size_t i = 0x40; i + 4 <= size; i += 4)
        b[i] = static_cast<U8>(i);
    U32 sum = 0;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        U32 w;
        std::memcpy(&w, &b[i], 4);
        sum += w;
    }
    const U32 fix = 0u - sum;
    U32 w;
    std::memcpy(&w, &b[0x38], 4);
    w += fix;
    std::memcpy(&b[0x38], &w, 4);
    return b;
}

// Flashed firmware 17.0.0.0 with NVDATA 5; manufacturing pages 2 and 5 hold NVRAM values
// of their own, page 3 none.
const char *const kFlashScenario =
    R"("images": [{"type": 1, "size": 1024, "set": [[20, 4, "0x11000000"], [24, 4, "0x05000000"], [28, 4, "0x11000100"], [34, 2, 8737]]}],
    "pages": [{"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3]]},
              {"type": 9, "number": 2, "length": 12, "nvram": {"set": [[4, 4, "0xA1A2A3A4"]]}},
              {"type": 9, "number": 3, "length": 12},
              {"type": 9, "number": 5, "length": 40, "set": [[16, 8, "0x5ABCDEF012345678"]], "nvram": {"set": [[16, 8, "0x5ABCDEF012345678"], [24, 4, 77]]}}])";

class IrFlash : public IrRoot {
protected:
    void start(const std::string &extra = "") {
        ini("DEBUGLEVEL=1\n");
        scenario(instances({irIoc(0, std::string(kFlashScenario) + (extra.empty() ? "" : ", " + extra))}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    U32 flash(std::vector<U8> &image, U8 type, U8 downgrade) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CTRL_CMD_TYPE;
        req.cmd = ZV_FLASH_CTRL_FIRMWARE;
        req.ctrlId = kCtrl;
        req.cmdParam_1b[0] = type;
        req.cmdParam_1b[1] = downgrade;
        req.pData = image.data();
        req.dataSize = static_cast<U32>(image.size());
        return ProcessLibCommandIR3(&req);
    }
    // The NVRAM copy of a manufacturing page as the firmware holds it.
    std::vector<U8> nvram(U8 number, U32 length) {
        parvelir::ZV_IR_CMD_PARAM_T icp;
        U8 *buf = static_cast<U8 *>(std::calloc(1, length));
        parvelir::InitConfigRequest(&icp, kCtrl, 0x09, number, 0, 0, buf, length);
        EXPECT_EQ(parvelir::GetConfigPage(&icp, 6, ReadKind::RestsOn), 0u);
        std::vector<U8> out(icp.pData, icp.pData + icp.dataLen);
        std::free(icp.pData);
        return out;
    }
};

TEST_F(IrFlash, FirmwareGoesInSegmentsOfSixteenKiB) {
    start();
    std::vector<U8> image = firmware(16385, 0x11010000);
    ASSERT_EQ(flash(image, 0, 0), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=1", "offset=0", "size=16384", "total=16385", "last=0"}), 1u);
    EXPECT_EQ(count({"fn=0x09", "download=1", "offset=16384", "size=1", "last=1"}), 1u);
    EXPECT_EQ(count({"fn=0x17"}), 0u);
}

TEST_F(IrFlash, ImagesThatMayNotBeFlashed) {
    start();
    std::vector<U8> bad = firmware(4096, 0x11010000);
    bad[100] ^= 1;
    const size_t uploads = count({"fn=0x12"});
    EXPECT_EQ(flash(bad, 0, 0), 0x8109u);
    EXPECT_EQ(count({"fn=0x12"}), uploads); // refused before anything is read
    std::vector<U8> other = firmware(4096, 0x11010000, 0x1234);
    EXPECT_EQ(flash(other, 0, 0), 0x810Au);
    std::vector<U8> older = firmware(4096, 0x10000000);
    EXPECT_EQ(flash(older, 0, 0), 0x8113u);
    std::vector<U8> newer = firmware(4096, 0x12000000);
    EXPECT_EQ(flash(newer, 0, 1), 0x8113u); // a downgrade that is none
    std::vector<U8> nvdata = firmware(4096, 0x11000000, 0x2221, 0x04000000);
    EXPECT_EQ(flash(nvdata, 0, 0), 0x810Bu);
    EXPECT_EQ(flash(newer, 5, 0), 0u); // flash type 5: nothing to do
    EXPECT_EQ(count({"fn=0x09"}), 0u);
}

TEST_F(IrFlash, DowngradeKeepsTheManufacturingPages) {
    start();
    const std::vector<U8> page2 = nvram(2, 12), page5 = nvram(5, 40);
    std::vector<U8> image = firmware(8192, 0x10000000);
    ASSERT_EQ(flash(image, 0, 1), 0u);
    EXPECT_EQ(count({"fn=0x17", "clean=0x4000000"}), 1u);
    EXPECT_EQ(count({"fn=0x09", "last=1"}), 1u);
    // Pages 2 and 5 differed from their defaults and were written back; page 3 did not.
    EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.2"}), 1u);
    EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.5"}), 1u);
    EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.3"}), 0u);
    EXPECT_EQ(nvram(2, 12), page2);
    EXPECT_EQ(nvram(5, 40), page5);
    // A reset after the download and one after the pages are back.
    EXPECT_EQ(count({"reset=1"}), 2u);
    // The save file of the working directory is gone once the pages are back.
    EXPECT_FALSE(root.exists("/work/5abcdef002345678.dat"));
    EXPECT_NE(debugLog().find("StoreOrRestoreConfigPage : Restored Manufacturing Pages."), std::string::npos);
}

// A page that cannot be written back after the firmware went in fails the
// downgrade with a status of its own (not a refusal: the firmware was
// flashed), and the save file stays: start tag, one record per page (tag,
// number and length in eight digits each, the NVRAM bytes, end tag), end tag.
TEST_F(IrFlash, SaveFileStaysWhenAPageIsNotWrittenBack) {
    start(R"("faults": [{"function": 4, "action": 4, "pageType": 9, "pageNumber": 5, "iocStatus": 34}])");
    const std::vector<U8> page2 = nvram(2, 12), page5 = nvram(5, 40);
    std::vector<U8> image = firmware(8192, 0x10000000);
    EXPECT_EQ(flash(image, 0, 1), 0x8115u);
    EXPECT_EQ(count({"fn=0x09", "last=1"}), 1u); // flashed
    EXPECT_EQ(nvram(2, 12), page2);
    ASSERT_TRUE(root.exists("/work/5abcdef002345678.dat"));
    const std::string saved = testsupport::slurp(root.at("/work/5abcdef002345678.dat"));
    const std::string expected = "<$#ST#$><$#PS#$>0000000200000012" +
                                 std::string(reinterpret_cast<const char *>(page2.data()), 12) +
                                 "<$#PE#$><$#PS#$>0000000500000040" +
                                 std::string(reinterpret_cast<const char *>(page5.data()), 40) + "<$#PE#$><$#ED#$>";
    EXPECT_EQ(saved.size(), 132u);
    EXPECT_EQ(saved, expected);
}

// A page whose NVRAM copy or header cannot be read back after the download
// is skipped: the pages after it are still written back and the controller
// reset again; the answer says the pages did not all come back, and the
// save file stays.
TEST_F(IrFlash, APageThatCannotBeReadBackIsSkipped) {
    // Page 2's header is asked before the restore too: the restore's is the last.
    start();
    std::vector<U8> clean = firmware(8192, 0x10000000);
    ASSERT_EQ(flash(clean, 0, 1), 0u);
    const size_t headers = count({"fn=0x04", "action=0", "page=0x09.2"});
    ASSERT_GE(headers, 2u);
    exitLib();
    const std::string faults[] = {
        R"({"function": 4, "action": 6, "pageType": 9, "pageNumber": 2, "after": 1, "iocStatus": 4})",
        R"({"function": 4, "action": 0, "pageType": 9, "pageNumber": 2, "after": )" + std::to_string(headers - 1) +
            R"(, "iocStatus": 4})",
    };
    for (const std::string &fault : faults) {
        SCOPED_TRACE(fault);
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/work/5abcdef002345678.dat").c_str());
        start(std::string(R"("faults": [)") + fault + "]");
        std::vector<U8> image = firmware(8192, 0x10000000);
        EXPECT_EQ(flash(image, 0, 1), 0x8115u);
        EXPECT_EQ(count({"fn=0x09", "last=1"}), 1u);
        EXPECT_GE(count({"fn=0x04", "page=0x09.2", "ioc=0x0004"}), 1u) << "the page did not fail";
        EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.2"}), 0u);
        EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.5", "ioc=0x0000"}), 1u);
        EXPECT_EQ(count({"reset=1"}), 2u);
        EXPECT_TRUE(root.exists("/work/5abcdef002345678.dat"));
        exitLib();
    }
}

// After a failed download the pages go back too, without a reset into the
// partly written image; a refused erase ends the downgrade before anything
// is sent, any other answer to it counts as done.
TEST_F(IrFlash, DowngradeSteps) {
    struct Row {
        const char *name;
        const char *faults;
        U32 expected;
        size_t downloads, pageWrites, resets;
    } rows[] = {
        {"download refused", R"({"function": 9, "times": 1, "iocStatus": 4})", 0x4004, 1, 2, 0},
        {"erase not supported", R"({"function": 23, "times": 1, "iocStatus": 7})", 0x4007, 0, 0, 0},
        {"erase answered otherwise", R"({"function": 23, "times": 1, "iocStatus": 4})", 0, 1, 2, 2},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(root.at("/esxisim/state.json").c_str());
        std::remove(root.at("/esxisim/journal.log").c_str());
        start(std::string(R"("faults": [)") + r.faults + "]");
        const std::vector<U8> page2 = nvram(2, 12), page5 = nvram(5, 40);
        std::vector<U8> image = firmware(8192, 0x10000000);
        EXPECT_EQ(flash(image, 0, 1), r.expected);
        EXPECT_EQ(count({"fn=0x09"}), r.downloads);
        EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.2"}) + count({"fn=0x04", "action=4", "page=0x09.5"}),
                  r.pageWrites);
        EXPECT_EQ(count({"reset=1"}), r.resets);
        EXPECT_EQ(nvram(2, 12), page2);
        EXPECT_EQ(nvram(5, 40), page5);
        EXPECT_FALSE(root.exists("/work/5abcdef002345678.dat"));
        exitLib();
    }
}

// A save file that cannot be created is no reason to stop: the pages come
// back from the copy in memory.
TEST_F(IrFlash, DowngradeWithoutASaveFile) {
    root.mkdirs("/work/5abcdef002345678.dat");
    start();
    const std::vector<U8> page5 = nvram(5, 40);
    std::vector<U8> image = firmware(8192, 0x10000000);
    ASSERT_EQ(flash(image, 0, 1), 0u);
    EXPECT_EQ(nvram(5, 40), page5);
    EXPECT_EQ(count({"fn=0x04", "action=4", "page=0x09.5"}), 1u);
}

// Pages that do not fit the 64 KiB backup: nothing is erased without a backup.
TEST_F(IrFlash, NoBackupNoErase) {
    ini("DEBUGLEVEL=1\nMAXMANPAGECOUNT=64\n");
    std::string pages;
    for (int n = 0; n < 64; ++n)
        pages += std::string(n ? ", " : "") + R"({"type": 9, "number": )" + std::to_string(n) +
                 R"(, "length": 1020, "nvram": {"set": [[8, 4, 1]]}})";
    scenario(
        instances({irIoc(0, R"("images": [{"type": 1, "size": 1024, "set": [[20, 4, "0x11000000"], [34, 2, 8737]]}],
        "pages": [{"type": 1, "number": 0, "length": 28}, )" +
                                pages + "]")}));
    ZV_CTRL_LIST_T list;
    ASSERT_EQ(init(list), 0u);
    std::vector<U8> image = firmware(8192, 0x10000000);
    EXPECT_EQ(flash(image, 0, 1), 0x8113u);
    EXPECT_EQ(count({"fn=0x17"}), 0u);
    EXPECT_EQ(count({"fn=0x09"}), 0u);
    EXPECT_NE(debugLog().find("StoreOrRestoreConfigPage : ERROR:  Saving Manufacturing Pages failed!"),
              std::string::npos);
}

// While a read of the command failed or cannot be so, nothing of a flash is
// sent (neither the erase of a downgrade, nor the download, nor the reset),
// nor a controller reset, and the request fails with that read's status;
// once nothing is pending, they go.
TEST_F(IrFlash, NoWriteWhileAReadOfTheCommandIsPending) {
    const struct {
        const char *what;
        std::function<U32()> request;
        std::vector<std::vector<std::string>> sent;
    } cases[] = {
        {"an upgrade",
         [this] {
             std::vector<U8> image = firmware(16385, 0x11010000);
             return flash(image, 0, 0);
         },
         {{"fn=0x09"}}},
        {"a downgrade",
         [this] {
             std::vector<U8> image = firmware(8192, 0x10000000);
             return flash(image, 0, 1);
         },
         {{"fn=0x17"}, {"fn=0x09"}, {"reset=1"}}},
        {"a controller reset", [] { return parvelir::ResetControllerFunc(kCtrl); }, {{"reset=1"}}},
    };
    const std::vector<kelvra_test::PendingRead> notes = kelvra_test::pendingReads();
    for (const auto &c : cases)
        for (const auto &n : notes) {
            SCOPED_TRACE(std::string(c.what) + ", " + n.what);
            start();
            failedReads().clear();
            {
                FailedReads::Open answer;
                n.note();
                std::vector<size_t> before;
                for (const auto &sent : c.sent)
                    before.push_back(count(sent));
                EXPECT_EQ(c.request(), n.status);
                for (size_t i = 0; i < c.sent.size(); ++i)
                    EXPECT_EQ(count(c.sent[i]), before[i]) << c.sent[i][0];
                failedReads().clear();
                EXPECT_EQ(c.request(), 0u);
                for (size_t i = 0; i < c.sent.size(); ++i)
                    EXPECT_GT(count(c.sent[i]), before[i]) << c.sent[i][0];
            }
            exitLib();
        }
}

TEST_F(IrFlash, UploadAnswersTheSizeWithoutABuffer) {
    start();
    ZV_LIB_CMD_PARAM_T req;
    std::memset(&req, 0, sizeof req);
    req.cmdType = ZV_CTRL_CMD_TYPE;
    req.cmd = ZV_UPLOAD_CTRL_FLASH_IMAGES;
    req.ctrlId = kCtrl;
    req.cmdParam_4b[0] = 1;
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0u);
    EXPECT_EQ(req.dataSize, 1024u);
    std::vector<U8> buf(2048, 0xEE);
    req.pData = buf.data();
    req.dataSize = 2048;
    ASSERT_EQ(ProcessLibCommandIR3(&req), 0u);
    EXPECT_EQ(buf[0x17], 0x11u);
    EXPECT_EQ(buf[1500], 0xEEu);
    req.cmdParam_4b[0] = 7;
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0x8019u);
    req.cmdParam_4b[0] = 2; // no boot image in flash
    EXPECT_EQ(ProcessLibCommandIR3(&req), 0x4007u);
}

} // namespace
} // namespace irlib

namespace irlib {
namespace {

// A flashed firmware image with a chain of extended images: supported devices
// at 0x100, an NVDATA image for another controller at 0x200, and at 0x300 one
// whose product record names `device` (the controller is 4096/151 revision 3).
std::string nvdataFirmware(U32 signature0, U16 device) {
    return R"("images": [{"type": 1, "size": 1024, "set": [[0, 4, "0xEA000000"], [4, 4, )" +
           std::to_string(signature0) +
           R"(], [8, 4, "0xA55AFAA5"], [12, 4, "0x5AA55AFA"], [48, 4, 256],
        [256, 4, 7], [264, 4, 64], [268, 4, 512],
        [512, 4, 3], [520, 4, 128], [524, 4, 768], [604, 2, 2], [624, 2, 4096], [626, 2, 152], [632, 1, 3],
        [768, 4, 3], [776, 4, 128], [780, 4, 0], [860, 2, 2], [880, 2, 4096], [882, 2, )" +
           std::to_string(device) + R"(], [888, 1, 3]]}],
    "pages": [{"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, 151], [16, 1, 3]]}])";
}

class IrNvdata : public IrRoot {
protected:
    U32 upload(void *data, U32 &size) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CTRL_CMD_TYPE;
        req.cmd = ZV_UPLOAD_CTRL_FLASH_IMAGES;
        req.ctrlId = kCtrl;
        req.cmdParam_4b[0] = 3;
        req.pData = data;
        req.dataSize = size;
        const U32 st = ProcessLibCommandIR3(&req);
        size = req.dataSize;
        return st;
    }
};

TEST_F(IrNvdata, UploadFindsTheImageForThisController) {
    struct Row {
        const char *name;
        U32 signature0;
        U16 device;
        U32 expected;
    } rows[] = {
        {"matching product record", 0x5AFAA55A, 151, 0},
        {"no image for this controller", 0x5AFAA55A, 152, 0x8128},
        {"not a firmware image", 0x12345678, 151, 0x8128},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::remove(root.at("/esxisim/state.json").c_str());
        scenario(instances({irIoc(0, nvdataFirmware(r.signature0, r.device))}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        U32 size = 0;
        ASSERT_EQ(upload(nullptr, size), r.expected);
        if (r.expected == 0) {
            EXPECT_EQ(size, 128u);
            std::vector<U8> image(size, 0xEE);
            ASSERT_EQ(upload(image.data(), size), 0u);
            EXPECT_EQ(image[0], 3u);                          // its extended header first
            EXPECT_EQ(image[0x72] | (image[0x73] << 8), 151); // the product record's device id
            EXPECT_EQ(image[0x7F], 0u);
        }
        exitLib();
    }
}

} // namespace
} // namespace irlib
