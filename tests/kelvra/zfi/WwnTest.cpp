// World-wide names from the device identification bytes of the drive
// record, including descriptor lengths that point outside the record.
#include <string>
#include <vector>

#include "PdDataZfi.h"
#include "SimRig.h"

namespace {

// Patch entries writing `bytes` from record offset 100 (the identification page).
std::string page(const std::vector<int> &bytes) {
    std::string p;
    for (size_t i = 0; i < bytes.size(); ++i)
        p += (i ? ", " : "") + std::string("[") + std::to_string(100 + i) + ", 1, " + std::to_string(bytes[i]) + "]";
    return "[" + p + "]";
}

std::vector<int> withText(std::vector<int> head, const std::string &text, size_t width) {
    for (size_t i = 0; i < width; ++i)
        head.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return head;
}

class Wwn : public SimRig {
protected:
    std::string wwn(U16 id) {
        PdDataZfi d(controller(0), new PdIdZfi(255, 255, id, 0xFFFF));
        char buf[256] = {};
        d.getWWN(buf, sizeof buf);
        return buf;
    }
};

TEST_F(Wwn, NamesOfSasNvmeAndSataDrives) {
    // SAS: an NAA descriptor, then a SCSI name string "naa.5000C500ABCD".
    std::vector<int> sas = {0, 0x83, 0, 36, 1, 3, 0, 8, 0x50, 0, 0xC5, 0, 0xAB, 0xCD, 0, 1};
    std::vector<int> name = withText({3, 8, 0, 20}, "naa.5000C500ABCD", 20);
    sas.insert(sas.end(), name.begin(), name.end());
    std::vector<int> nvme = {0, 0x83, 0, 12, 1, 3, 0, 8, 0x00, 0x25, 0x38, 0x5A, 0x91, 0xB0, 0x12, 0x34};
    std::vector<int> sata = {0, 0x83, 0, 12, 1, 3, 0, 8, 0x50, 0x01, 0x4E, 0xE0, 0x00, 0x11, 0x22, 0x33};
    // A descriptor claiming 250 bytes, and a header claiming 255 over empty descriptors.
    std::vector<int> longDesc = {0, 0x83, 0, 255, 3, 8, 0, 250, 'n', 'a', 'a', '.', 'X'};
    std::vector<int> empties = {0, 0x83, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    open(R"({"controllers": [{"id": 4096, "pci": {"vendorId": 4096, "deviceId": 4322}, "drives": [
      {"deviceId": 40, "interface": "SAS", "patch": )" +
         page(sas) + R"(},
      {"deviceId": 41, "interface": "NVMe", "patch": )" +
         page(nvme) + R"(},
      {"deviceId": 42, "interface": "SATA", "patch": )" +
         page(sata) + R"(},
      {"deviceId": 43, "interface": "SAS", "patch": )" +
         page(longDesc) + R"(},
      {"deviceId": 44, "interface": "SAS", "patch": )" +
         page(empties) + R"(}]}]})");
    EXPECT_EQ("5000C500ABCD", wwn(40));
    EXPECT_EQ("0025385A91B01234", wwn(41));
    EXPECT_EQ("50014EE000112233", wwn(42));
    EXPECT_EQ("", wwn(43));
    EXPECT_EQ("", wwn(44));
}

} // namespace
