// The flash request of IT controllers: image checks, packages, the
// downgrade rules and the image upload, against the simulated IOC.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ItFwImage.h"
#include "ItRoot.h"

namespace itlib {
namespace {

using namespace parvelit;

const U32 kId = 0x05000000;

// A test calls start() to bring up a controller with a known running firmware, sends requests
// through flash(), and then judges them by the returned status and by the messages counted in the
// journal.
class ItFwFlash : public ScaledItRoot {
protected:
    // The running firmware: major 5, NVDATA 3 unless given.
    // `images`: further entries of the flash images.
    U32 start(const Fw &running = runningFw(), const std::string &more = "", const std::string &images = "") {
        // The journal is emptied so that the counts cover this start only; the loops below start
        // once per case and compare absolute numbers.
        root.writeFile("/esxisim/journal.log", "");
        const std::vector<U8> img = running.build();
        // `images` lands inside the image array and `more` after it, so both must begin with a
        // comma when they are not empty.
        return startIoc(standardPages() + R"(, "images": [{"type": 1, "size": )" + std::to_string(img.size()) +
                        R"(, "hex": ")" + hexOf(img) + R"("})" + images + "]" + more);
    }
    // The 4096 bytes differ from the 40000 of a default Fw, so the size alone tells the running
    // image from a flashed one.
    static Fw runningFw() {
        Fw f;
        f.major = 5;
        f.size = 4096;
        return f;
    }
    // The first three parameter bytes carry the flash type, the downgrade flag and the no-reset
    // flag, in that order. Type 0 takes firmware images as well as packages.
    U32 flash(std::vector<U8> &img, U8 type = 0, U8 downgrade = 0, U8 noReset = 0) {
        ZV_LIB_CMD_PARAM_T req =
            request(ZV_CTRL_CMD_TYPE, ZV_FLASH_CTRL_FIRMWARE, kId, img.data(), static_cast<U32>(img.size()));
        req.cmdParam_1b[0] = type;
        req.cmdParam_1b[1] = downgrade;
        req.cmdParam_1b[2] = noReset;
        return ProcessLibCommandIT(&req);
    }
    // Counts messages, not flashes: one default image of 40000 bytes adds three.
    size_t downloads() const { return count({"fn=0x09", "download=1"}); }
    size_t resets() const { return count({"reset=1"}); }
};

TEST_F(ItFwFlash, FirmwareFlashedAndTheControllerReset) {
    ASSERT_EQ(start(), 0u);
    std::vector<U8> img = Fw().build();
    ASSERT_EQ(flash(img), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=1", "offset=0", "size=16384", "total=40000", "last=0"}), 1u);
    EXPECT_EQ(count({"fn=0x09", "download=1", "offset=32768", "size=7232", "last=1", "flashed=40000"}), 1u);
    EXPECT_EQ(resets(), 1u);
    // The no-reset flag leaves the controller running.
    ASSERT_EQ(flash(img, 0, 0, 1), 0u);
    // The journal goes on within a test: three messages from the first flash and three from this
    // one.
    EXPECT_EQ(downloads(), 6u);
    EXPECT_EQ(resets(), 1u);
}

TEST_F(ItFwFlash, ImageChecksBeforeAnythingIsSent) {
    // Changes a field before the image is built. The images below are patched after the build
    // instead and need Fw::seal, or they would fail on the word sum before reaching the check they
    // are meant for.
    auto with = [](void (*change)(Fw &)) {
        Fw f;
        change(f);
        return f.build();
    };
    // Left unsealed on purpose: the flipped bit is what the word sum has to catch.
    std::vector<U8> badSum = Fw().build();
    badSum[1000] ^= 1;
    std::vector<U8> badLead = Fw().build();
    put(badLead, 4, 4, 0);
    Fw::seal(badLead);
    std::vector<U8> noSettings = Fw().build();
    put(noSettings, 0x400, 2, 0);
    Fw::seal(noSettings);
    std::vector<U8> chainOut = Fw().build();
    put(chainOut, 0x130, 4, 0x7FFFFF00); // supported devices beyond the end
    Fw::seal(chainOut);
    const struct {
        const char *what;
        std::vector<U8> image;
        U32 status;
    } cases[] = {
        {"word sum", badSum, 0x8109},
        {"leading signature", badLead, 0x8155},
        {"integrated-RAID firmware", with([](Fw &f) { f.product = 0x0712; }), 0x8149},
        {"other device", with([](Fw &f) { f.device = 0x99; }), 0x810F},
        {"revision out of range", with([](Fw &f) { f.lowRev = 1; }), 0x810F},
        {"NVDATA for another revision", with([](Fw &f) { f.nvdataRev = 2; }), 0x810B},
        {"NVDATA up to a maximum revision", with([](Fw &f) {
             // The same revision 2 that is refused with 0x810B in the case above passes once a
             // maximum of 3 goes with it.
             f.nvdataRev = 2;
             f.nvdataMaxRev = 3;
         }),
         0},
        {"subsystem of another board", with([](Fw &f) { f.subsystem = 9; }), 0x800F},
        {"no hardware settings", noSettings, 0x800F},
        {"chain beyond the image", chainOut, 0x810F},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(), 0u);
        std::vector<U8> img = c.image;
        // The no-reset flag keeps the accepted image from resetting the controller, so the cases
        // differ in their image alone.
        EXPECT_EQ(flash(img, 0, 0, 1), c.status);
        // An accepted image of 40000 bytes takes three messages; a refused one must not send even
        // the first.
        EXPECT_EQ(downloads(), c.status == 0 ? 3u : 0u);
        exitLib();
    }
}

// The running firmware has major 5 and NVDATA 3. The downgrade flag demands an older major, so 5
// onto 5 is refused with 0x8113 while 4 passes. Older NVDATA starts the clean on its own, even
// under a newer major such as 6, and without leave to reset it is refused with 0x8019 before
// anything is sent.
TEST_F(ItFwFlash, DowngradeRules) {
    const struct {
        const char *what;
        U8 major;
        U16 nvdata;
        U8 downgrade, noReset;
        U32 status;
        size_t downloads, cleans, resets;
    } cases[] = {
        {"same major with the downgrade flag", 5, 3, 1, 0, 0x8113, 0, 0, 0},
        {"older major with the downgrade flag", 4, 3, 1, 0, 0, 3, 0, 1},
        {"same major without the flag", 5, 3, 0, 0, 0, 3, 0, 1},
        {"older NVDATA needs a reset", 6, 2, 0, 1, 0x8019, 0, 0, 0},
        // The pages are saved first and written back after the download, with a second reset.
        {"older NVDATA: clean, download, reset", 6, 2, 0, 0, 0, 3, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(), 0u);
        Fw f;
        f.major = c.major;
        f.nvdata = c.nvdata;
        std::vector<U8> img = f.build();
        EXPECT_EQ(flash(img, 0, c.downgrade, c.noReset), c.status);
        EXPECT_EQ(downloads(), c.downloads);
        // The clean is journaled as its own function, so it is counted apart from the download
        // messages.
        EXPECT_EQ(count({"fn=0x17", "clean=0x4000000"}), c.cleans);
        EXPECT_EQ(resets(), c.resets);
        // The backup of the pages does not outlive the downgrade.
        EXPECT_NE(access(root.at("/work/5abcdef000123456.dat").c_str(), F_OK), 0);
        exitLib();
    }
}

// A read of the pages a downgrade saves that fails stops the erase, the
// download and the resets: the pages are never erased without their copy,
// and the flash fails with the read's status. A page the controller does not
// have is no failure.
TEST_F(ItFwFlash, DowngradeStopsWhenAPageItSavesCannotBeRead) {
    // Action 6 is the read of the NVRAM copy and action 5 that of the default. Status 4 on either
    // comes back as 0x4004 with nothing cleaned, sent or reset. Status 34 means the page does not
    // exist, and the downgrade runs in full: three messages, one clean, two resets.
    const struct {
        const char *what;
        const char *fault;
        U32 status;
        size_t downloads, cleans, resets;
    } cases[] = {
        {"the NVRAM copy of manufacturing page 5 failing",
         R"(, "faults": [{"callback": 27, "function": 4, "action": 6, "pageType": 9, "pageNumber": 5, "iocStatus": 4}])",
         0x4004, 0, 0, 0},
        {"manufacturing page 5's default failing",
         R"(, "faults": [{"callback": 27, "function": 4, "action": 5, "pageType": 9, "pageNumber": 5, "iocStatus": 4}])",
         0x4004, 0, 0, 0},
        {"manufacturing page 4 that the controller does not have",
         R"(, "faults": [{"callback": 27, "function": 4, "pageType": 9, "pageNumber": 4, "iocStatus": 34}])", 0, 3, 1,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(runningFw(), c.fault), 0u);
        Fw f;
        // Major 6 with NVDATA 2 is newer firmware with older settings, the combination that saves
        // the pages and cleans. The no-reset flag stays 0, as the flash would otherwise end with
        // 0x8019 before reading a page.
        f.major = 6;
        f.nvdata = 2;
        std::vector<U8> img = f.build();
        EXPECT_EQ(flash(img), c.status);
        EXPECT_EQ(downloads(), c.downloads);
        EXPECT_EQ(count({"fn=0x17", "clean=0x4000000"}), c.cleans);
        EXPECT_EQ(resets(), c.resets);
        exitLib();
    }
}

// The number before each image is its type in the package. The row with type 7 shows that the
// types are checked before anything is sent: the valid firmware ahead of it is not downloaded
// either.
TEST_F(ItFwFlash, Packages) {
    const std::vector<U8> fw = Fw().build(), bios(512, 0x55);
    // The flipped bit changes the byte sum of the package.
    std::vector<U8> badSum = package({{1, fw}});
    badSum[60] ^= 1;
    // NVDATA 2 is below the running 3, so this image takes the downgrade path. The second firmware
    // of its package must then stay unsent, which is why that row expects three messages and not
    // six.
    Fw older;
    older.nvdata = 2;
    const struct {
        const char *what;
        std::vector<U8> pkg;
        U32 status;
        size_t downloads;
        bool reset;
    } cases[] = {
        // The first image takes the NVDATA back: the downgrade ends the request.
        {"a downgrade ends the package", package({{0, older.build()}, {1, fw}}), 0, 3, true},
        {"firmware alone", package({{1, fw}}), 0, 3, false},
        {"byte sum", badSum, 0x8109, 0, false},
        {"unknown image type", package({{1, fw}, {7, bios}}), 0x8113, 0, false},
        // The option-ROM image comes first; as it is no ROM image the firmware is not flashed.
        {"firmware after the option ROM", package({{1, fw}, {2, bios}}), 0x810C, 0, false},
        {"other board", package({{1, fw}}, 2), 0x8049, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(), 0u);
        std::vector<U8> p = c.pkg;
        // Only the downgrade row permits a reset, because older NVDATA is refused without one.
        EXPECT_EQ(flash(p, 0, 0, c.reset ? 0 : 1), c.status);
        EXPECT_EQ(downloads(), c.downloads);
        exitLib();
    }
}

TEST_F(ItFwFlash, OtherFlashTypes) {
    ASSERT_EQ(start(), 0u);
    // Flash type 5 is sent as download type 21. 20000 bytes make two chunks, the two messages
    // counted at the end of the test.
    std::vector<U8> cpld(20000, 0x3C);
    EXPECT_EQ(flash(cpld, 5), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=21", "last=1", "flashed=20000"}), 1u);
    std::vector<U8> cbb(512, 0);
    // The leading word that componentBios() below also writes; it marks the file as a component
    // image.
    put(cbb, 0, 4, 0xEB000042);
    EXPECT_EQ(flash(cbb, 2), 0x8044u); // option ROM of a component image
    EXPECT_EQ(flash(cbb, 4), 0x8019u); // complete: refused by the entry
    // Still the two chunks of the first flash, so neither refused request reached the controller.
    EXPECT_EQ(count({"fn=0x09"}), 2u);
}

TEST_F(ItFwFlash, UploadOfImages) {
    ASSERT_EQ(start(), 0u);
    // `size` goes in as the room in the buffer and comes back as the size the request reports, so
    // it has to be set again before each call.
    auto upload = [&](U8 type, void *data, U32 &size) {
        ZV_LIB_CMD_PARAM_T req = request(ZV_CTRL_CMD_TYPE, ZV_UPLOAD_CTRL_FLASH_IMAGES, kId, data, size);
        req.cmdParam_1b[0] = type;
        U32 st = ProcessLibCommandIT(&req);
        size = req.dataSize;
        return st;
    };
    U32 size = 0;
    // The filler 0xEE shows where writing stopped: byte 0x100, just past the 256 bytes asked for,
    // must keep it.
    std::vector<U8> buf(8192, 0xEE);
    EXPECT_EQ(upload(3, buf.data(), size), 0u); // a size query
    EXPECT_EQ(size, 0x100u);
    size = 0x100;
    EXPECT_EQ(upload(3, buf.data(), size), 0u);
    EXPECT_EQ(buf[0], 3); // the NVDATA image, its header first
    EXPECT_EQ(buf[0x100], 0xEE);
    size = 0;
    EXPECT_EQ(upload(1, nullptr, size), 0u);
    EXPECT_EQ(size, 4096u);
    // A buffer smaller than the 4096-byte image is no error; it receives the start of the image.
    // Bytes 4 and 7 belong to the leading signature.
    size = 100;
    EXPECT_EQ(upload(1, buf.data(), size), 0u);
    EXPECT_EQ(buf[4], 0x00);
    EXPECT_EQ(buf[7], 0x5A);
    size = 100;
    EXPECT_EQ(upload(8, buf.data(), size), 0x8019u);
    // start() gave the controller no image of type 2, hence a status other than the 0x8019 for the
    // unknown type 8.
    EXPECT_EQ(upload(2, buf.data(), size), 0x8128u);
}

// A controller that refuses the size query's empty buffer still tells the
// image's size, and the image is read whole.
TEST_F(ItFwFlash, UploadAfterARefusedSizeQuery) {
    ASSERT_EQ(start(), 0u);
    // A first start only counts the image reads the library makes by itself. The second start lets
    // that many pass and refuses the next, which is the size query of the request. This needs both
    // starts to send the same number of reads.
    const size_t before = count({"fn=0x12"});
    exitLib();
    ASSERT_EQ(start(runningFw(), R"(, "faults": [{"function": 18, "after": )" + std::to_string(before) +
                                     R"(, "times": 1, "iocStatus": 7}])"),
              0u);
    std::vector<U8> buf(100, 0xEE);
    ZV_LIB_CMD_PARAM_T req = request(ZV_CTRL_CMD_TYPE, ZV_UPLOAD_CTRL_FLASH_IMAGES, kId, buf.data(), 100);
    req.cmdParam_1b[0] = 1;
    EXPECT_EQ(ProcessLibCommandIT(&req), 0u);
    EXPECT_EQ(count({"fn=0x12", "image=1", "size=0", "ioc=0x0007"}), 1u);
    // The second read asks for all 4096 bytes although the caller has room for 100.
    EXPECT_EQ(count({"fn=0x12", "image=1", "offset=0", "size=4096", "ioc=0x0000"}), 1u);
    EXPECT_EQ(buf[7], 0x5A);
}

TEST_F(ItFwFlash, OptionRomReplacesOneKindAndKeepsTheOthers) {
    // Code type 0 is x86, 3 is EFI and 1 is FCode. The last argument of rom() is found again at
    // byte 100 of the image and tells below which image stands where.
    const std::vector<U8> old = concat({rom(0, 0xE6, false, 1), rom(3, 0xE6, false, 2), rom(1, 0xE6, true, 3)});
    ASSERT_EQ(start(runningFw(), "", R"(, {"type": 2, "size": 1536, "hex": ")" + hexOf(old) + R"("})"), 0u);
    // The new image differs in device id and carries the last mark, though it ends up in the
    // middle. Both have to be rewritten on the way to the flash.
    std::vector<U8> efi = rom(3, 0x1234, true, 9); // EFI images fit every controller
    ASSERT_EQ(flash(efi, 3), 0u);
    std::vector<U8> region(1536, 0);
    U32 actual = 0;
    ASSERT_EQ(UploadImage(kId, 2, region.data(), 1536, 0, &actual), 0u);
    ASSERT_EQ(actual, 1536u);
    EXPECT_EQ(region[100], 1);        // the old x86 image
    EXPECT_EQ(region[512 + 100], 9);  // the new EFI image
    EXPECT_EQ(region[1024 + 100], 3); // the old FCode image
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const U8 *img = &region[512 * i];
        // The PCI data structure starts at 0x40 here, and the top bit of its byte 21 marks the
        // last image. Only the FCode image at index 2 may carry it, or a reader would stop early.
        EXPECT_EQ(img[0x40 + 21] & 0x80, i == 2 ? 0x80 : 0);
        EXPECT_EQ(img[0x40 + 6] | (img[0x40 + 7] << 8), 0xE6); // the controller's device id
        // Each ROM image must add up to 0 modulo 256. A changed id or last mark shifts the sum, so
        // this also shows that the checksum was renewed.
        U8 sum = 0;
        for (int k = 0; k < 512; ++k)
            sum = static_cast<U8>(sum + img[k]);
        EXPECT_EQ(sum, 0);
    }
}

TEST_F(ItFwFlash, OptionRomOntoAnEmptyRegionAndItsChecks) {
    ASSERT_EQ(start(), 0u);
    std::vector<U8> fcode = rom(1, 0xE6);
    ASSERT_EQ(flash(fcode, 2), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=2", "size=512", "last=1"}), 1u);
    std::vector<U8> region(512, 0);
    U32 actual = 0;
    ASSERT_EQ(UploadImage(kId, 2, region.data(), 512, 0, &actual), 0u);
    EXPECT_EQ(region[0x40 + 21] & 0x80, 0x80); // alone, so the last image
    // Both images are damaged without renewing the byte sum. The second one still gets 0x810C and
    // not 0x810D, so the signature is checked ahead of the checksum.
    std::vector<U8> badSum = rom(0, 0xE6);
    badSum[100] ^= 1;
    std::vector<U8> badSig = rom(0, 0xE6);
    badSig[1] = 0;
    const struct {
        const char *what;
        std::vector<U8> image;
        U8 type;
        U32 status;
    } cases[] = {
        {"another device family", rom(0, 0xAD), 1, 0x810E},
        {"EFI offered as BIOS", rom(3, 0xE6), 1, 0x810E},
        {"checksum", badSum, 1, 0x810D},
        {"ROM signature", badSig, 1, 0x810C},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<U8> img = c.image;
        EXPECT_EQ(flash(img, c.type), c.status);
    }
    // The controller is not restarted in the loop, so the one message is the FCode flash from the
    // start of the test.
    EXPECT_EQ(count({"fn=0x09"}), 1u);
}

// A component BIOS file: the 256-byte header, then the ROM image; its CRC
// covers `flashSize` bytes (the whole file unless given).
std::vector<U8> componentBios(U16 device, U32 flashSize = 0) {
    // The header is 256 bytes and the ROM image 512, so the file is 768 bytes long. The size at
    // offset 24 has to be in place before the CRC is taken, because the CRC covers it.
    std::vector<U8> f(256, 0);
    put(f, 0, 4, 0xEB000042);
    put(f, 16, 4, 0x20424243);
    const std::vector<U8> r = rom(0, device, true);
    f.insert(f.end(), r.begin(), r.end());
    put(f, 24, 4, flashSize ? flashSize : f.size());
    // Bytes 56 to 59 hold the CRC itself and are left out: the first 56 bytes are summed, and the
    // result seeds the sum from byte 60 to the end, 708 bytes.
    const U32 whole = genCrc32Seed(f.data() + 60, static_cast<U32>(f.size()) - 60, genCrc32(f.data(), 56));
    put(f, 56, 4, whole);
    return f;
}

TEST_F(ItFwFlash, ComponentBiosIsSentWholeAfterItsChecks) {
    const struct {
        const char *what;
        std::vector<U8> image;
        U32 status;
    } cases[] = {
        {"header and image", componentBios(0xE6), 0},
        {"another device family", componentBios(0xAC), 0x810E},
        {"flash size beyond the file", componentBios(0xE6, 1024), 0x810D},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(start(), 0u);
        std::vector<U8> img = c.image;
        EXPECT_EQ(flash(img, 1), c.status);
        // The size of 768 shows that the header is sent along with the ROM image, in one message.
        EXPECT_EQ(count({"fn=0x09", "download=2", "offset=0", "size=768", "last=1"}), c.status == 0 ? 1u : 0u);
        exitLib();
    }
}

// Device ids of one family are interchangeable for x86 BIOS images.
TEST_F(ItFwFlash, OptionRomOfTheControllersFamily) {
    std::string d1 = standardPages();
    // Turns the device id from 230 (0xE6) into 209 (0xD1). The text must occur in the standard
    // pages, as replace() throws when find() returns npos. Image id 0xAD fits 0xD1, while the test
    // above refuses it on 0xE6.
    d1.replace(d1.find("[14, 2, 230]"), 12, "[14, 2, 209]");
    ASSERT_EQ(startIoc(d1), 0u);
    std::vector<U8> x86 = rom(0, 0xAD);
    EXPECT_EQ(flash(x86, 1), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=2", "size=512", "last=1"}), 1u);
}

TEST_F(ItFwFlash, OptionRomVersionsAreLogged) {
    ini("DEBUGLEVEL=2\n");
    std::vector<U8> x86 = rom(0, 0xE6, false, 1);
    // Two marked strings in one image: the first is logged as the version, the second as a further
    // string. The copy below leaves out the terminating zero.
    const char what[] = "@(#)x86 BIOS 8.37.00.00\n@(#)Build 2026";
    std::memcpy(&x86[100], what, sizeof what - 1);
    std::vector<U8> fcode = rom(1, 0xE6, true, 3);
    // 7 is the length of "Dvn 4.1". The literal is split because D is a hex digit and would
    // otherwise be read as part of the \x07 escape.
    const char counted[] = "\x12\x07"
                           "Dvn 4.1";
    std::memcpy(&fcode[200], counted, sizeof counted - 1);
    // The strings were written after the images were built, so their byte sums are renewed here.
    // The x86 and FCode versions in the log come from these old images, the EFI version from the
    // new one.
    const std::vector<U8> old = concat({summed(x86), rom(3, 0xE6, false, 2), summed(fcode)});
    ASSERT_EQ(start(runningFw(), "", R"(, {"type": 2, "size": 1536, "hex": ")" + hexOf(old) + R"("})"), 0u);
    std::vector<U8> efi = rom(3, 0xE6, true, 9);
    put(efi, 4, 2, 0x0EF1);
    put(efi, 0x40 + 18, 2, 0x2345);
    efi = summed(efi);
    ASSERT_EQ(flash(efi, 3), 0u);
    const std::string log = debugLog();
    for (const char *line : {
             "printWhatString: x86 BIOS image's version is x86 BIOS 8.37.00.00",
             "printWhatString: 'buf + i + 4' contains string Build 2026",
             "printWhatString: EFI BIOS image's version is 1.03.04.05",
             "FCODE image's version is Dvn 4.1",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(ItOptionRomVersion, FirstImageOfTheCodeType) {
    // The place of the version depends on the revision in byte 12 of the PCI data structure:
    // offset 28 for revision 3, offset 24 for the older 2. The two bytes become the low half of
    // the result, as in 0x01021122.
    std::vector<U8> x86 = rom(0, 0xE6);
    x86[0x40 + 28] = 0x11; // after a revision-3 structure
    x86[0x40 + 29] = 0x22;
    std::vector<U8> oldX86 = rom(0, 0xE6);
    oldX86[0x40 + 12] = 2;
    oldX86[0x40 + 24] = 0x33;
    oldX86[0x40 + 25] = 0x44;
    std::vector<U8> efi = rom(3, 0xE6);
    // The hex digits 3, 4 and 5 of 0x2345 return as the last three parts of 0x01030405.
    put(efi, 0x40 + 18, 2, 0x2345);
    const std::vector<U8> fcodeLast = rom(1, 0xE6, true);
    std::vector<U8> noPcir = rom(3, 0xE6);
    // Breaks the PCIR signature, so the search must end at this image with 0.
    noPcir[0x40] = 'X';
    const struct {
        const char *what;
        std::vector<U8> region;
        U8 codeType;
        U32 version;
    } cases[] = {
        {"x86", concat({x86, efi, fcodeLast}), 0, 0x01021122},
        {"x86, older structure", concat({oldX86, fcodeLast}), 0, 0x01023344},
        {"EFI after x86", concat({x86, efi, fcodeLast}), 3, 0x01030405},
        {"FCode has no word", concat({x86, efi, fcodeLast}), 1, 0},
        {"past the last image", concat({x86, fcodeLast, efi}), 3, 0},
        {"no PCIR", concat({x86, noPcir}), 3, 0},
        {"region ends", x86, 3, 0},
        {"cut inside the structure", std::vector<U8>(x86.begin(), x86.begin() + 0x50), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A version of 0 stands for "none found". The search ends at the image marked last, at a
        // broken signature and at the end of the region. In the cut case only 0x50 bytes are left,
        // while the version would start at 0x5C.
        EXPECT_EQ(GetPciOptionRomImageVersion(c.codeType, c.region.data(), static_cast<U32>(c.region.size())),
                  c.version);
    }
}

// An id matches itself even outside the families, as 0x0097 does, but being next to another id is
// not enough: 0x0097 and 0x0098 differ. 0x00AC fits 0x00D1 and 0x00D2 but not 0x00E6 or 0x00E1.
TEST(ItDeviceIds, FamiliesAreInterchangeable) {
    const struct {
        U16 image, controller;
        U8 cbb;
        U32 match;
    } cases[] = {{0x00D1, 0x00AC, 0, 1}, {0x00AC, 0x00D2, 0, 1}, {0x00E6, 0x00AC, 0, 0}, {0x00A0, 0x00E5, 1, 1},
                 {0x00E1, 0x00E6, 1, 1}, {0x00AC, 0x00E1, 1, 0}, {0x0097, 0x0097, 0, 1}, {0x0097, 0x0098, 1, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(DeviceIdCompare(c.image, c.controller, c.cbb), c.match) << c.image << " " << c.controller;
}

} // namespace
} // namespace itlib
