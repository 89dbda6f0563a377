#pragma once
// Which kinds of drive may be mixed in one virtual drive. Index 0 SAS hard
// disk, 1 SATA hard disk, 2 SAS solid-state drive, 3 SATA solid-state drive.
// One table per controller and run, built from that controller's
// permissions the first time it is initialised.
#include <map>

class Controller;

class DisksetLogic {
public:
    static DisksetLogic *Getinstance(Controller *controller);
    // Drops every table: the next run's controllers (which may reuse an
    // address) start from their own permissions.
    static void releaseAll();
    void Init(bool allowMixSSDHDD, bool allowSSDMix, bool allowHDDMix);
    bool isValidDiskCombination(int a, int b) const;
    bool isAllowMixSSDHDDInLD() const { return allowMixSSDHDDInLD; }
    bool isAllowSSDMixInLD() const { return allowSSDMixInLD; }
    bool isAllowHDDMixInLD() const { return allowHDDMixInLD; }

private:
    DisksetLogic()
        : allowMixSSDHDDInLD(false), allowSSDMixInLD(false), allowHDDMixInLD(false), TTable(), TableInitialized(false) {
    }
    void BuildTTable();

    bool allowMixSSDHDDInLD;
    bool allowSSDMixInLD;
    bool allowHDDMixInLD;
    bool TTable[4][4];
    bool TableInitialized;
};
