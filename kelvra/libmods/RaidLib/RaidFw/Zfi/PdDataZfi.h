#pragma once
// Drive data object of the firmware interface: it fetches the drive's
// information record on first use and answers its getters from it.
#include <memory>

#include "ZfiDefaults.h"
#include "ZfiIds.h"

class PdDataZfi : public PdDataUnserved {
public:
    PdDataZfi(Controller *controller, PdIdZfi *id);
    ~PdDataZfi() override {}

    int getTzPdInfo();
    PdIdZfi *getPdIdZfi() const { return pdIdZfiPtr_; }

    int getDeviceType(U8 *v) override;
    int getEnclDeviceId(U16 *v) override;
    int getSlotNumber(U8 *v) override;
    int getSeqNum(U16 *v) override;
    int getDeviceId(U16 *v) override;
    int getTzPdRef(U32 *v) override;
    int getRawSize(U64 *v) override;
    int getNonCoercedSize(U64 *v) override;
    int getCoercedSize(U64 *v) override;
    int getFwState(U16 *v) override;
    int getPathInfoSasAddr(U64 **v) override;
    int getPdSpeed(U8 *v) override;
    int getPdLinkSpeed(U8 *v) override;
    int getPdCertfiedStatus(U8 *v) override;
    int getPdSuppordedStatus(U8 *v) override;
    int getDeviceInterface(U8 *v) override;
    int getDeviceInterfaceType(U8 *v) override;
    int getPhyDeviceType(U8 *v) override;
    int getBlockSize(U16 *v) override;
    int getEmulatedBlockSize(U16 *v) override;
    int getBoxId(U16 *v) override;
    int getPDPowerState(U16 *v) override;
    int getPDfdeState(U16 *v) override;
    int getPDSecuredState(U16 *v) override;
    int isLockedByEKM(bool *v) override;
    int isPDPIEligibile(U16 *v) override;
    int getPDPIType(U16 *v) override;
    int isPdEpd(U32 *v) override;
    int isSatBridgeExists(U8 *v) override;
    int doesPdContainFrnCfg(bool *v) override;
    int getWidePortCapable(bool *v) override;
    int doesItNdAttn(bool *v) override;
    int isConfigurable(bool *v) override;
    bool isForeign() override;
    bool isPartOfVD() override;
    bool isPdWidePortCapable() override;
    bool isCommissionedSpare() override;
    bool isEmergencySpare() override;
    bool isGlobalHSP() override;
    bool isDedicatedHSP() override;
    bool isLockedByForeignKey(bool *v) override;
    bool isLocked(bool *v) override;
    int isPdMissing(bool *v) override;
    int getPDInfo(TZ_PD_INFO *out) override;
    int getPDVendorName(char *out) override;
    void setFrnFwState(U16 s) override;
    int getFrnFwState(U16 *v) override {
        *v = frnFwState_;
        return 0;
    }
    void markStale() override { isStale_ = true; }
    bool isStale() override { return isStale_; }

private:
    PdIdZfi *pdIdZfiPtr_;
    std::unique_ptr<TZ_PD_INFO> tzPdInfoPtr_;
    U16 frnFwState_;
    bool isStale_;
};
