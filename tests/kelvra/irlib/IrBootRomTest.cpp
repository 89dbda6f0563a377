// Boot ROM flashing through the real library: the new image is checked, the
// images already in flash are kept, every image is fixed up for the
// controller, and the combined ROM is what the simulated flash holds after.
#include <cstdio>
#include <cstring>

#include "HeldAnswers.h"
#include "IrRoot.h"

namespace irlib {
namespace {

const U32 kCtrl = 0x04000000;
using Bytes = std::vector<U8>;

struct Rom {
    U8 code = 0;
    U16 device = 0x0C12;
    U8 revision = 1;
    U32 blocks = 1;
    bool last = false;
    U16 signature = 0xAA55;
    U32 pcirOffset = 0x40;
    bool badPcir = false;
    bool companion = false; // the maker's companion image of the x86 BIOS
};

Bytes rom(const Rom &r) {
    Bytes b(512 * r.blocks, 0);
    for (size_t i = 0x60; i + 1 < b.size(); ++i)
        b[i] = static_cast<U8>(i * 7 + r.revision);
    b[0] = static_cast<U8>(r.signature);
    b[1] = static_cast<U8>(r.signature >> 8);
    b[0x18] = static_cast<U8>(r.pcirOffset);
    b[0x19] = static_cast<U8>(r.pcirOffset >> 8);
    const U32 p = r.pcirOffset < b.size() - 24 ? r.pcirOffset : 0x40;
    std::memcpy(&b[p], r.badPcir ? "PCIX" : "PCIR", 4);
    b[p + 6] = static_cast<U8>(r.device);
    b[p + 7] = static_cast<U8>(r.device >> 8);
    b[p + 0x10] = static_cast<U8>(r.blocks);
    b[p + 0x12] = r.revision;
    b[p + 0x14] = r.companion ? 0xFF : r.code;
    b[p + 0x15] = r.last ? 0x80 : 0;
    if (r.companion) {
        std::memcpy(&b[4], "DVNL", 4);
        b[0x34] = 2;
        b[0x3B] = 0x10;
    }
    U8 sum = 0;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        sum = static_cast<U8>(sum + b[i]);
    b.back() = static_cast<U8>(-sum);
    return b;
}

Bytes cat(const std::vector<Bytes> &parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

class IrBootRom : public IrRoot {
protected:
    void start(const Bytes &flash) {
        std::remove(root.at("/esxisim/journal.log").c_str());
        std::remove(root.at("/esxisim/state.json").c_str());
        scenario(instances({irIoc(
            0,
            R"("pages": [{"type": 1, "number": 0, "length": 28, "set": [[12, 2, 4096], [14, 2, "0x0C12"], [16, 1, 3]]}],
                                         "images": [{"type": 2, "size": )" +
                std::to_string(flash.size()) + R"(, "hex": ")" + hexOf(flash) + "\"}]")}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
    }
    U32 flash(U8 type, Bytes image) {
        ZV_LIB_CMD_PARAM_T req;
        std::memset(&req, 0, sizeof req);
        req.cmdType = ZV_CTRL_CMD_TYPE;
        req.cmd = ZV_FLASH_CTRL_FIRMWARE;
        req.ctrlId = kCtrl;
        req.cmdParam_1b[0] = type;
        req.pData = image.data();
        req.dataSize = U32(image.size());
        return ProcessLibCommandIR3(&req);
    }
    Bytes flashed() {
        Bytes out(1 << 16, 0);
        U32 actual = 0;
        EXPECT_EQ(parvelir::UploadImage(kCtrl, 0x02, nullptr, 0, 0, &actual), 0u);
        out.resize(actual);
        EXPECT_EQ(parvelir::UploadImage(kCtrl, 0x02, out.data(), actual, 0, &actual), 0u);
        return out;
    }
    // Code type, device id, revision and last-image bit of each image, and whether each sums to 0.
    struct Image {
        U8 code;
        U16 device;
        U8 revision;
        bool last;
        bool summed;
    };
    static std::vector<Image> images(const Bytes &r) {
        std::vector<Image> out;
        size_t at = 0;
        while (at + 0x60 <= r.size() && out.size() < 8) {
            const U8 *b = &r[at];
            const U32 p = b[0x18] | (b[0x19] << 8);
            const U32 len = 512u * (b[p + 0x10] | (b[p + 0x11] << 8));
            if (!len || at + len > r.size())
                break;
            U8 sum = 0;
            for (U32 i = 0; i < len; ++i)
                sum = static_cast<U8>(sum + b[i]);
            out.push_back({b[p + 0x14], static_cast<U16>(b[p + 6] | (b[p + 7] << 8)), b[p + 0x12],
                           (b[p + 0x15] & 0x80) != 0, sum == 0});
            at += len;
        }
        return out;
    }
};

TEST_F(IrBootRom, NewX86BiosKeepsTheFlashedEfiBios) {
    start(cat({rom({0, 0x0C12, 1, 2}), rom({3, 0x0C12, 1, 1, true})}));
    // The file's image names another chip of the family and is not marked last.
    ASSERT_EQ(flash(1, rom({0, 0x0C15, 7, 2})), 0u);
    EXPECT_EQ(count({"fn=0x09", "download=2", "last=1", "ioc=0x0000"}), 1u);
    const std::vector<Image> r = images(flashed());
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_EQ(r[0].revision, 7u);
    EXPECT_EQ(r[0].device, 0x0C12u); // fixed up for this controller
    EXPECT_FALSE(r[0].last);
    EXPECT_EQ(r[1].code, 3u);
    EXPECT_EQ(r[1].revision, 1u);
    EXPECT_TRUE(r[1].last);
    EXPECT_TRUE(r[0].summed && r[1].summed);
}

TEST_F(IrBootRom, NewEfiBiosKeepsTheX86BiosAndItsCompanion) {
    start(cat({rom({0, 0x0C12, 1, 1}), rom({0xFF, 0, 1, 1, false, 0xAA55, 0x40, false, true}),
               rom({3, 0x0C12, 1, 1, true})}));
    // EFI images also fit the ids listed for them alone.
    ASSERT_EQ(flash(3, rom({3, 0x0C20, 9, 1})), 0u);
    const std::vector<Image> r = images(flashed());
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 0u);
    EXPECT_FALSE(r[0].last);
    EXPECT_EQ(r[1].code, 3u);
    EXPECT_EQ(r[1].revision, 9u);
    EXPECT_EQ(r[1].device, 0x0C12u);
    EXPECT_TRUE(r[1].last);
    EXPECT_EQ(r[2].code, 0xFFu); // the x86 companion follows as the x86 tail
    EXPECT_TRUE(r[0].summed && r[1].summed && r[2].summed);
}

TEST_F(IrBootRom, NewFcodeGoesLastBehindTheFlashedImages) {
    ini("DEBUGLEVEL=1\n");
    start(cat({rom({0, 0x0C12, 1, 1}), rom({3, 0x0C12, 2, 1}), rom({1, 0x0C12, 1, 1, true})}));
    Bytes fcode = rom({1, 0x0C15, 5, 1});
    const char text[] = "@(#) FC 5.00\n";
    std::memcpy(&fcode[0x100], text, sizeof text - 1);
    U8 sum = 0;
    for (size_t i = 0; i + 1 < fcode.size(); ++i)
        sum = static_cast<U8>(sum + fcode[i]);
    fcode.back() = static_cast<U8>(-sum);
    ASSERT_EQ(flash(2, fcode), 0u);
    const std::vector<Image> r = images(flashed());
    ASSERT_EQ(r.size(), 3u);
    const U8 codes[] = {0, 3, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].code, codes[i]);
        EXPECT_EQ(r[i].device, 0x0C12u);
        EXPECT_EQ(r[i].last, i == 2);
        EXPECT_TRUE(r[i].summed);
    }
    EXPECT_EQ(r[2].revision, 5u);
    // Each image taken is described in the debug log.
    const std::string log = debugLog();
    EXPECT_NE(log.find("FCODE image's version is  FC 5.00\n"), std::string::npos);
    EXPECT_NE(log.find("EFI BIOS image's version is 0.00.00.02\n"), std::string::npos);
}

TEST_F(IrBootRom, BadImagesAreRefusedBeforeAnythingIsSent) {
    start(cat({rom({0, 0x0C12, 1, 1}), rom({3, 0x0C12, 1, 1, true})}));
    Bytes badSum = rom({0, 0x0C12, 2, 1});
    badSum[100] ^= 0x01;
    Bytes efiAsX86 = rom({3, 0x0C12, 2, 1});
    struct Row {
        const char *name;
        U8 type;
        Bytes image;
        U32 expected;
    } rows[] = {
        {"ROM signature", 1, rom({0, 0x0C12, 2, 1, false, 0x1234}), 0x810C},
        {"checksum", 1, badSum, 0x810D},
        {"PCIR offset beyond the image", 1, rom({0, 0x0C12, 2, 1, false, 0xAA55, 0x1F0}), 0x810E},
        {"PCIR signature", 1, rom({0, 0x0C12, 2, 1, false, 0xAA55, 0x40, true}), 0x810C},
        {"chip of another family", 1, rom({0, 0x0D00, 2, 1}), 0x810E},
        {"EFI-only id for an x86 image", 1, rom({0, 0x0C20, 2, 1}), 0x810E},
        {"code type", 1, efiAsX86, 0x810E},
        {"FCode flashed as EFI", 3, rom({1, 0x0C12, 2, 1}), 0x810E},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(flash(r.type, r.image), r.expected);
    }
    EXPECT_EQ(count({"fn=0x09"}), 0u);
    // Flash types above EFI do nothing.
    EXPECT_EQ(flash(9, rom({0, 0x0C12, 2, 1})), 0u);
    EXPECT_EQ(count({"fn=0x09"}), 0u);
}

TEST_F(IrBootRom, DamagedFlashStopsTheBuild) {
    Bytes damaged = rom({0, 0x0C12, 1, 1});
    damaged[0] = 0;
    start(damaged);
    EXPECT_EQ(flash(3, rom({3, 0x0C12, 2, 1})), 0x810Cu);
    EXPECT_EQ(count({"fn=0x09"}), 0u);
}

// Inside a request that may hold, the flash is read once: its size, its
// bytes, and that an image is not there; a new generation reads it again.
TEST_F(IrBootRom, FlashReadsOncePerRequestThatMayHold) {
    start(rom({0, 0x0C12, 1, 1}));
    const size_t before = count({"fn=0x12"});
    Serving serving(true);
    const Bytes once = flashed();
    EXPECT_EQ(flashed(), once);
    EXPECT_EQ(count({"fn=0x12"}), before + 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(parvelir::UploadImage(kCtrl, 0x05, nullptr, 0, 0, nullptr), 0x4007u);
    EXPECT_EQ(count({"fn=0x12", "image=5"}), 1u);
    ++heldAnswers().generation;
    EXPECT_EQ(flashed(), once);
    EXPECT_EQ(count({"fn=0x12"}), before + 5);
}

// The controller information's "BIOS" component: the versions of the flashed
// boot ROM's images, found at 512-byte boundaries and followed image by image.
TEST_F(IrBootRom, ControllerInformationNamesTheBootRomVersions) {
    Bytes x86 = rom({0, 0x0C12, 0x27, 1});
    x86[0x40 + 0x13] = 0x07; // code revision 0x0727
    x86[0x40 + 0x18] = 0x01;
    x86[0x40 + 0x19] = 0x00;
    Bytes efi = rom({3, 0x0C12, 0x02, 1, true});
    efi[0x40 + 0x13] = 0x01; // code revision 0x0102
    efi[0x1A] = 0x04;
    efi[0x1B] = 0x03;
    Bytes fcode = rom({1, 0x0C12, 1, 2, true});
    const char text[] = "@(#) Boot code Version 1.02.03.04\n";
    std::memcpy(&fcode[0x100], text, sizeof text - 1);
    const Bytes filler(512, 0xFF); // no image starts here
    struct Case {
        const char *name;
        Bytes flash;
        const char *bios; // nullptr: no component
        // An x86 BIOS flashed after the first read, and the component read then.
        Bytes flashAfter = {};
        const char *biosAfter = nullptr;
    } cases[] = {
        {"x86 and FCode", cat({x86, filler, fcode}), "07.39.01.00__01020304"},
        {"x86 and EFI", cat({x86, efi}), "07.39.01.00_01.02.03.04"},
        {"FCode alone", cat({filler, fcode}), "__01020304"},
        {"no image", filler, nullptr},
        {"read, flashed, read again", rom({0, 0x0C12, 1, 1, true}), "00.01.00.00", rom({0, 0x0C12, 7, 1}),
         "00.07.00.00"},
    };
    // The controller's chip takes these images.
    std::string pages = standardPages();
    pages.replace(pages.find("[14, 2, 151]"), 12, R"([14, 2, "0x0C12"])");
    auto bios = [this](std::string &version) {
        TZ_CTRL_INFO info;
        std::memset(&info, 0, sizeof info);
        ASSERT_EQ(send(ZV_CTRL_CMD_TYPE, ZV_GET_CTRL_INFO, kCtrl, &info, sizeof info), 0u);
        version = "<none>";
        for (U32 i = 0; i < info.imageComponentCount && i < 8; ++i)
            if (std::strncmp(info.imageComponent[i].name, "BIOS", 8) == 0)
                version = info.imageComponent[i].version;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(root.at("/esxisim/state.json").c_str());
        scenario(instances({irIoc(0, pages + R"(, "images": [{"type": 2, "size": )" + std::to_string(c.flash.size()) +
                                         R"(, "hex": ")" + hexOf(c.flash) + "\"}]")}));
        ZV_CTRL_LIST_T list;
        ASSERT_EQ(init(list), 0u);
        std::string found;
        bios(found);
        EXPECT_EQ(found, c.bios ? c.bios : "<none>");
        if (c.biosAfter) {
            ASSERT_EQ(flash(1, c.flashAfter), 0u);
            bios(found);
            EXPECT_EQ(found, c.biosAfter);
        }
        exitLib();
    }
}

} // namespace
} // namespace irlib
