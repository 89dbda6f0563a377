#pragma once
// The RAID manager of a controller, its back-end interface and factories,
// the configuration snapshot, and the element factory.
#include <memory>
#include <vector>

#include "RaidConfig.h"
#include "callback.h"

class RmData;
class RmCfg;
class UnCfgdVdOnFreshPd;
class UnCfgdVdOnFreeSpOnPd;
class DisksetLogic;
struct VD_ADD;

typedef CBFunctor2wRet<RaidElementData *, Controller *, RaidElement *> ReCreateMethod;
typedef CBFunctor1wRet<Controller *, RmData *> RmDataCreateMethod;
typedef ArrayList<RmDataCreateMethod> CreateMethodList;

class RaidElementFactory {
public:
    enum { TYPE_COUNT = 16 };
    static RaidElementFactory *getInstance();
    virtual void registerCreateMethod(U8 type, ReCreateMethod method);
    virtual RaidElement *create(U8 type, RaidElementData *data, Controller *controller);
    virtual ~RaidElementFactory();
    // Creators registered for a type code (tests and diagnostics).
    U16 getCreatorCount(U8 type) const;

private:
    RaidElementFactory();
    ArrayList<ReCreateMethod> *reTypeList[TYPE_COUNT] = {};
};

// Back end of one controller's RAID manager.
class RmData {
public:
    explicit RmData(Controller *controller);
    virtual ~RmData() {}

#define KV_OP(R, N, P, A) virtual R N P = 0;
#include "RmDataOps.inc"
#undef KV_OP

    // The controller's health code (getControllerStatus); 0, or the status
    // of a read it rests on that failed.
    virtual int readControllerStatus(U8 *code) {
        *code = getControllerStatus();
        return 0;
    }
    // The drive the controller's drive list names by `deviceId`, found by
    // that entry without reading the drive; null when the list names none.
    virtual PhysicalDevice *getListedPd(U16 deviceId) {
        (void)deviceId;
        return nullptr;
    }

protected:
    Controller *controllerPtr_;
    ControllerId *controllerIdPtr_;
};

class RmDataFactory {
public:
    static RmDataFactory *getInstance();
    void registerCreateMethod(RmDataCreateMethod method) { methodList_.add(method); }
    virtual RmData *create(Controller *controller);
    virtual ~RmDataFactory() {}

private:
    RmDataFactory() : methodList_(4) {}
    CreateMethodList methodList_;
};

// What a back end works out from one snapshot and keeps with it: it goes
// when the snapshot goes or one of its lists is replaced.
class RmCfgDerived {
public:
    virtual ~RmCfgDerived() {}
};

// One configuration snapshot: arrays, disk groups, virtual drives, spares.
class RmCfg {
public:
    RmCfg();
    ~RmCfg();
    RmCfg(const RmCfg &) = delete;
    RmCfg &operator=(const RmCfg &) = delete;

    Adapter *getAdapter() const { return adpPtr_; }
    DgList *getDgList() const { return dgListPtr_; }
    ReArrayList *getArrayList() const { return arrayListPtr_; }
    VdList *getVdList() const { return vdListPtr_; }
    SpareList *getGhsList() const { return gHsListPtr_; }
    bool isFrnCfg() const { return isThisFrnRmCfg_; }
    int setAdapter(Adapter *a) {
        adpPtr_ = a;
        derived_.clear();
        return 0;
    }
    int setDgList(DgList *l) {
        dgListPtr_ = l;
        derived_.clear();
        return 0;
    }
    int setArrayList(ReArrayList *l) {
        arrayListPtr_ = l;
        derived_.clear();
        return 0;
    }
    int setVdList(VdList *l) {
        vdListPtr_ = l;
        derived_.clear();
        return 0;
    }
    int setGhsList(SpareList *l) {
        gHsListPtr_ = l;
        derived_.clear();
        return 0;
    }
    int setFrnCfg(TZ_CONFIG_DATA *c) {
        tzFrnCfgInfoPtr_ = c;
        return 0;
    }
    int setFrnCfgFlag(bool f) {
        isThisFrnRmCfg_ = f;
        return 0;
    }
    int addToVdList(VirtualDisk *vd);
    int addToArrayList(Array *array);
    int deleteVd(VdId *, U8, U8, U8) { return 0; }
    // The back end's derived data of this snapshot of type T, or null.
    template <class T>
    T *findDerived() const {
        for (const auto &d : derived_)
            if (T *t = dynamic_cast<T *>(d.get()))
                return t;
        return nullptr;
    }
    // Keeps `d` in the place of any earlier data of its type.
    template <class T>
    T *keepDerived(std::unique_ptr<T> d) {
        for (auto &old : derived_)
            if (dynamic_cast<T *>(old.get())) {
                old = std::move(d);
                return static_cast<T *>(old.get());
            }
        derived_.push_back(std::move(d));
        return static_cast<T *>(derived_.back().get());
    }

private:
    // Goes before the lists it was worked out from.
    std::vector<std::unique_ptr<RmCfgDerived>> derived_;
    Adapter *adpPtr_;
    DgList *dgListPtr_;
    ReArrayList *arrayListPtr_;
    VdList *vdListPtr_;
    SpareList *gHsListPtr_;
    TZ_CONFIG_DATA *tzFrnCfgInfoPtr_;
    bool isThisFrnRmCfg_;
};

class RaidManager {
public:
    enum { MAX_MANAGERS = 32 };
    static RaidManager *getInstance(Controller *controller);
    static void freeRmList();
    Controller *getController() const { return controllerPtr_; }

#define KV_OP(R, N, P, A) virtual R N P = 0;
#define KV_OP_OWN(R, N, P, A) virtual R N P = 0;
#include "RaidManagerOps.inc"
#undef KV_OP
#undef KV_OP_OWN

    // Drops the cached foreign-configuration count, so the next count scans
    // again (after an import or a clear).
    virtual void forgetForeignCount() {}
    // The controller's health code; 0, or the status of a read it rests on
    // that failed (then the code is unknown).
    virtual int readControllerStatus(U8 *code) { return rmDataPtr_->readControllerStatus(code); }
    // The drive the controller's drive list names by `deviceId`, also when
    // its information cannot be read; null when the list names none.
    virtual PhysicalDevice *getListedPd(U16 deviceId) { return rmDataPtr_->getListedPd(deviceId); }

    virtual ~RaidManager();

protected:
    RaidManager(RmData *data, Controller *controller)
        : controllerPtr_(controller), rmDataPtr_(data), diskGroupLogic(nullptr) {}
    Controller *controllerPtr_;
    RmData *rmDataPtr_;
    DisksetLogic *diskGroupLogic;

private:
    static RaidManager *rmList_[MAX_MANAGERS];
    static U8 noOfRms_;
    static bool initialized_;
};

class SnapShotRaidManager : public RaidManager {
public:
    SnapShotRaidManager(RmData *data, Controller *controller);
    ~SnapShotRaidManager() override;

#define KV_OP(R, N, P, A) R N P override;
#define KV_OP_OWN(R, N, P, A) R N P override;
#include "RaidManagerOps.inc"
#undef KV_OP
#undef KV_OP_OWN
    void forgetForeignCount() override { foreignCfgCount_ = -1; }

private:
    int checkAgainstDg(PdListList *spans, DiskGroup *dg);
    static int matchFreeExtents(Array *a, Array *b);
    PhysicalDevice *findPd(U16 enclId, U8 slot);
    PhysicalDevice *findPd(U16 deviceId);
    VirtualDisk *findVd(VdId *id);
    int hsSuitable(PhysicalDevice *drive, Array *array, bool *out);

    Adapter *adpPtr_;
    PdList *pdListPtr_;
    RmCfg *rmCfgPtr_;
    PdList *pdUncfgListPtr_;
    PdList *pdSystemListPtr_;
    int foreignCfgCount_;
    // The new lists of unconfigured and system drives the back end hands out
    // while no snapshot exists; kept here, so a caller never owns a list the
    // manager gives, until the next such request replaces them.
    PdList *fallbackUncfgList_;
    PdList *fallbackSystemList_;
    // The virtual drives the back end builds for an id the snapshot does not
    // hold; kept until the manager ends, so a caller never owns a drive the
    // manager gives.
    std::vector<std::unique_ptr<VirtualDisk>> madeVds_;
};

// Registers the element creators and the firmware back end, once per process.
void initRaidLib();
