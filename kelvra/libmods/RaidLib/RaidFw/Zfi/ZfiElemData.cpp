/*
 * Answers questions about arrays, spans and hot spares by reading straight through pointers that
 * the setters put in place, so the configuration record behind them must outlive these objects.
 * Without a record the getters return -1 and leave the output untouched, while isArrMissing
 * reports that absence as its answer. Where an array has both forms set, the plain one wins.
 * Resizing also writes through the pointer, so other readers of the same record see the new size.
 */
#include "ZfiElemData.h"

#include <cstring>

#include "RaidManager.h"
#include "TzDcmd.h"
#include "ZfiSend.h"

ArrayDataZfi::ArrayDataZfi(Controller *controller, ArrayIdZfi *id)
    : ArrayData(controller, id), tzArrayPtr_(nullptr), tzArrayExtPtr_(nullptr), arrayIdZfiPtr_(id) {}

int ArrayDataZfi::getSize(U64 *size) {
    if (tzArrayPtr_)
        *size = tzArrayPtr_->size;
    else if (tzArrayExtPtr_)
        *size = tzArrayExtPtr_->size;
    else
        return -1;
    return 0;
}

int ArrayDataZfi::getArrRef(U16 *ref) {
    if (tzArrayPtr_)
        *ref = tzArrayPtr_->arrayRef;
    else if (tzArrayExtPtr_)
        *ref = tzArrayExtPtr_->arrayRef;
    else
        return -1;
    return 0;
}

// The limit comes from the adapter, not the array record, so it works without one; `count` is
// written only on success.
int ArrayDataZfi::getMaxVdAllowedOnArray(U8 *count) {
    RaidManager *rm = RaidManager::getInstance(controllerPtr_);
    if (!rm)
        return -1;
    Adapter *adp = nullptr;
    if (rm->getAdapter(&adp) != 0 || !adp)
        return -1;
    U8 v = 0;
    int st = adp->getMaxLdPerArray(&v);
    if (st == 0)
        *count = v;
    return st;
}

int ArrayDataZfi::isArrMissing(bool *missing) {
    *missing = !tzArrayPtr_ && !tzArrayExtPtr_;
    return 0;
}

int ArrayDataZfi::reSizeArray(U64 *size) {
    if (tzArrayPtr_) {
        TZ_ARRAY copy;
        std::memcpy(&copy, tzArrayPtr_, sizeof copy);
        copy.size = *size;
        int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_RESIZE_ARRAY, zfi::mbox(), &copy, sizeof copy);
        if (st == 0)
            tzArrayPtr_->size = *size;
        return st;
    }
    if (tzArrayExtPtr_) {
        // The request carries the plain array form; the extended record is
        // sent in that form.
        TZ_ARRAY plain;
        // Clearing first keeps unused member slots and any padding at zero in what is sent.
        std::memset(&plain, 0, sizeof plain);
        plain.size = *size;
        plain.arrayRef = tzArrayExtPtr_->arrayRef;
        // The count is held to 32 before it is narrowed to U8 and used as the copy bound, so a
        // record of 40 members sends the first 32.
        U16 n = tzArrayExtPtr_->numDrives > 32 ? 32 : tzArrayExtPtr_->numDrives;
        plain.numDrives = static_cast<U8>(n);
        for (U16 k = 0; k < n; ++k) {
            plain.pd[k].ref = tzArrayExtPtr_->pd[k].ref;
            plain.pd[k].fwState = tzArrayExtPtr_->pd[k].fwState;
        }
        int st = zfi::sendDcmd(controllerPtr_, TZ_DCMD_CFG_RESIZE_ARRAY, zfi::mbox(), &plain, sizeof plain);
        if (st == 0)
            tzArrayExtPtr_->size = *size;
        return st;
    }
    return -1;
}

int SpanDataZfi::getStartBlock(U64 *start) {
    if (!tzSpanPtr_)
        return -1;
    *start = tzSpanPtr_->startBlock;
    return 0;
}

int SpanDataZfi::getNumberOfBlocks(U64 *blocks) {
    if (!tzSpanPtr_)
        return -1;
    *blocks = tzSpanPtr_->numBlocks;
    return 0;
}

// Affinity and revertibility are separate bits of one type byte: 0x06 answers true to both, 0x04
// to affinity alone.
int SpareDataZfi::isEnclAffinity(bool *affinity) {
    if (!tzSparePtr_)
        return -1;
    *affinity = (tzSparePtr_->spareType.type & 0x04) != 0;
    return 0;
}

int SpareDataZfi::isRevertible(bool *revertible) {
    if (!tzSparePtr_)
        return -1;
    *revertible = (tzSparePtr_->spareType.type & 0x02) != 0;
    return 0;
}
