#pragma once
#include <vector>
// Drive groups of a RAID controller: the free-space list and the drive-group
// show views.
#include <string>

#include "AnswerRests.h"
#include "DrvCmdBase.h"
#include "KlvCpIds.h"

class CpShowFreeSpc : public RaidDriveCp<CpShowFreeSpc, TOKEN_CPID_SHOW_FREESPACE> {
public:
    KV_ANSWER_RESTS(CpShowFreeSpc,
                    AnswerRests::onEveryRead("the free-space view is one table of the whole configuration"))
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int getallfreespace(RaidManager *rm, json::Array &rows);
    int getFreeSpaceForDgs(RaidManager *rm, json::Array &rows, KeyValueAdapter &kv);
    int getfreespace(RaidManager *rm, json::Array &rows, unsigned position, unsigned epdBefore);
    static std::string getLegends();

private:
    int returnStatus(int status, const std::string &description);
    // Appends the group's rows numbered on from `next`; returns the count.
    int appendGroup(RaidManager *rm, json::Array &rows, unsigned position, unsigned epdBefore, int &next);
};

class CpShowDgrp : public RaidDriveCp<CpShowDgrp, TOKEN_CPID_SHOW_DG> {
public:
    KV_ANSWER_RESTS(CpShowDgrp, AnswerRests::named())
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    // The drive groups whose first virtual drive can join a split mirror.
    int process_mirror(CpController *cpController, KeyValueAdapter &kv, const std::vector<DiskGroup *> &groups);
    // The caching drive groups and the virtual drives they cache.
    int process_cc(CpController *cpController, const std::vector<DiskGroup *> &groups);

private:
    int returnStatus(int status, const std::string &description);
};

class SetDgCp : public RaidDriveCp<SetDgCp, TOKEN_CPID_SET_DG_PROPERTY> {
public:
    KV_ANSWER_RESTS(SetDgCp,
                    AnswerRests::onEveryRead("a drive group's change rests on the whole configuration it rewrites"))
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    static std::string getLegends();

private:
    void crtDtldStatus(int dg, const std::string &property, const std::string &value, int status,
                       const std::string &description);
};

class MirrorCp : public RaidDriveCp<MirrorCp, TOKEN_CPID_DG_MIRROR> {
public:
    KV_ANSWER_RESTS(MirrorCp,
                    AnswerRests::onEveryRead("a mirror's split or join rests on the whole configuration it rewrites"))
    int process(CpController *cpController, ParsedObject *parsedObject) override;

private:
    void crtDtldStatus(int dg, int status, const std::string &description);
};
