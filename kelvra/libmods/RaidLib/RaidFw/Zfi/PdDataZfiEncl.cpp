// Enclosure pages asked of an enclosure device's drive object: the expander
// status page and the identification of outside enclosure models.
#include <cctype>
#include <cstring>
#include <string>

#include "DataProvider.h"
#include "DebugLog.h"
#include "PdDataZfi.h"
#include "ZfiSend.h"

namespace {

// Both members point at string literals or are null. A row with a null vendor is a placeholder
// that the lookup passes over.
struct OemEnclosure {
    const char *vendor;
    const char *product;
};
// Outside enclosure models recognised by vendor and product; this edition
// lists none, so every enclosure takes the unit-serial-number path.
const OemEnclosure kOemEnclosures[] = {{nullptr, nullptr}};

// The text is first cut at a zero byte, then stripped of blanks at both ends: an 8-byte field
// holding "AB" and six blanks gives "AB". A field of nothing but blanks gives an empty string. The
// cast to unsigned char matters because isspace is undefined for negative values.
std::string trimmed(const U8 *p, size_t n) {
    std::string s(reinterpret_cast<const char *>(p), n);
    s = s.substr(0, std::strlen(s.c_str()));
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Both names must match exactly, so they have to be trimmed first. The null test comes before the
// comparison because comparing a std::string with a null pointer is undefined.
bool isOemEnclosure(const std::string &vendor, const std::string &product) {
    for (const OemEnclosure &m : kOemEnclosures)
        if (m.vendor && vendor == m.vendor && product == m.product)
            return true;
    return false;
}

} // namespace

// The request goes to enclId as the target, not to this object's own device. pEnclDataBuff must
// have room for 255 bytes, the length given to the transfer.
int PdDataZfi::getEnclExpanderData(U8 *pEnclDataBuff, U8 enclId) {
    int st = getTzPdInfo();
    if (st != 0)
        return st;
    DEBUG_LOG(4, "Drive deviceID=%d (PdDataZfi::getEnclExpanderData) ", pdIdZfiPtr_->getDeviceId());
    // RECEIVE DIAGNOSTIC RESULTS with the page-code-valid bit set, for page 0x0A. The allocation
    // length 0x00F2 asks for 242 bytes, which fits the 255-byte transfer.
    const U8 cdb[6] = {0x1C, 0x01, 0x0A, 0x00, 0xF2, 0x00};
    return sendCdbTo(enclId, cdb, sizeof cdb, pEnclDataBuff, 255, ZFI_DIR_READ);
}

// A return of 0 with the flag still false means an unlisted model, for which just SerilaNo was
// filled. Callers must therefore check the status and the flag.
int PdDataZfi::checkifVANTIREnclosure(bool *flag, U8 *SerilaNo, U8 *fruPartInfo, U8 *fruInfo, U8 *esmSerialNo,
                                      U8 *zoningMode) {
    DEBUG_LOG(3, "Encl deviceID=%d (PdDataZfi::checkifVANTIREnclosure) ", pdIdZfiPtr_->getDeviceId());
    *flag = false;
    if (getTzPdInfo() != 0 || ZfiDataProvider::getInstance(255) == nullptr)
        return -1;
    U8 page[256] = {};
    const U8 stdCdb[6] = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    int st = sendCdb(stdCdb, sizeof stdCdb, page, sizeof page, ZFI_DIR_READ);
    if (st != 0) {
        DEBUG_LOG(4, "Failed in first Inquiry commnad with retcode=%d", st);
        return st;
    }
    std::memset(zoningMode, 0, 4);
    // Standard INQUIRY data holds the vendor in bytes 8 to 15 and the product in bytes 16 to 31,
    // padded with blanks.
    const std::string vendor = trimmed(page + 8, 8);
    const std::string product = trimmed(page + 16, 16);
    DEBUG_LOG(4, "    VendorId is %s and Product Id is %s\n", vendor.c_str(), product.c_str());
    if (isOemEnclosure(vendor, product)) {
        std::memcpy(SerilaNo, page + 36, 8);
        U8 vpd[256] = {};
        const U8 fruCdb[6] = {0x12, 0x01, 0x01, 0x00, 0xFF, 0x00};
        st = sendCdb(fruCdb, sizeof fruCdb, vpd, sizeof vpd, ZFI_DIR_READ);
        if (st != 0) {
            DEBUG_LOG(4, "Failed in second Inquiry commnad with retcode=%d", st);
            return st;
        }
        *flag = true;
        std::memcpy(fruPartInfo, vpd + 5, 3);
        std::memcpy(fruInfo, vpd + 8, 8);
        std::memcpy(esmSerialNo, vpd + 26, 6);
        std::memset(vpd, 0, sizeof vpd);
        // The flag and the part fields are already set here, so a failure of this page returns an
        // error with those outputs filled and zoningMode all zero.
        const U8 zoneCdb[6] = {0x12, 0x01, 0xC3, 0x00, 0xFF, 0x00};
        st = sendCdb(zoneCdb, sizeof zoneCdb, vpd, sizeof vpd, ZFI_DIR_READ);
        if (st != 0) {
            DEBUG_LOG(4, "Failed in third Inquiry commnad with retcode=%d", st);
            return st;
        }
        std::memcpy(zoningMode, vpd + 8, 4);
        return 0;
    }
    DEBUG_LOG(4, "VendorID and Product ID didnt match");
    if (isDrivePageSupported(0x80) != 1)
        return -1;
    U8 serial[256] = {};
    const U8 snCdb[6] = {0x12, 0x01, 0x80, 0x00, 0x1C, 0x00};
    st = sendCdb(snCdb, sizeof snCdb, serial, sizeof serial, ZFI_DIR_READ);
    if (st != 0)
        return st;
    // The allocation of 28 bytes leaves room for 24 serial characters.
    size_t n = serial[3];
    if (n > 24)
        n = 24;
    // No terminator is written. The caller needs room for 24 bytes and must zero them beforehand
    // to read the result as text.
    std::memcpy(SerilaNo, serial + 4, n);
    return 0;
}
