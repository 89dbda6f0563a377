#pragma once
// The ids a drive walk gives the devices it adds, so that a device keeps its
// id while it is present, whatever a read about it or about another device
// answered. A device is known by its SAS address and handle; one seen under
// another handle (a processor seen through two, a drive given a new handle)
// is known by its SAS address.
//
// With the ids of the walk before (`before`, given only when that walk or one
// before it read the whole topology) a device listed then keeps its id, one
// that left earlier (`gone`) takes its old id back while nobody holds it, and
// a new one takes the lowest id that neither of those nor the walk so far
// holds. Without them the devices are numbered in the order they are added.
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvra::access {

class DeviceIds {
public:
    struct Known {
        uint16_t id, handle;
        uint64_t sas;
    };

    DeviceIds(std::vector<Known> before, std::vector<Known> gone)
        : before_(std::move(before)), gone_(std::move(gone)), taken_(0x10000, false), reserved_(0x10000, false) {
        for (const Known &k : before_)
            taken_[k.id] = true;
        for (const Known &k : gone_)
            reserved_[k.id] = true;
        taken_[0xFFFF] = true; // no device
    }

    // The id of the device the walk adds now.
    uint16_t next(uint16_t handle, uint64_t sas) {
        const auto free = [&](const Known &k, bool heldBefore) {
            return k.id != 0xFFFF && !used_[k.id] && (heldBefore || !taken_[k.id]);
        };
        for (bool sameHandle : {true, false})
            for (const Known &k : before_)
                if (k.sas == sas && (k.handle == handle || (!sameHandle && sas != 0)) && free(k, true))
                    return use(k.id);
        for (bool sameHandle : {true, false})
            for (const Known &k : gone_)
                if (k.sas == sas && (k.handle == handle || (!sameHandle && sas != 0)) && free(k, false))
                    return use(k.id);
        while (lowest_ < 0xFFFF && (taken_[lowest_] || reserved_[lowest_] || used_[lowest_]))
            ++lowest_;
        return use(static_cast<uint16_t>(lowest_));
    }

private:
    uint16_t use(uint16_t id) {
        used_[id] = true;
        return id;
    }

    std::vector<Known> before_, gone_;
    std::vector<bool> taken_;                                    // held by the walk before
    std::vector<bool> reserved_;                                 // held by devices that left
    std::vector<bool> used_ = std::vector<bool>(0x10000, false); // given in this walk
    uint32_t lowest_ = 0;
};

} // namespace kelvra::access
