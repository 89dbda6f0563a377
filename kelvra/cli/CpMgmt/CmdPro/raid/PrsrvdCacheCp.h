#pragma once
// Preserved (pinned) cache of virtual drives: the list and its discarding.
#include <string>

#include "AnswerRests.h"
#include "ArList.h"
#include "MWCliRootCp.h"
#include "TzStructs.h"

class Adapter;
class CpController;
namespace json {
class Object;
}

class PreservedCacheCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(PreservedCacheCp, AnswerRests::named())
    explicit PreservedCacheCp(unsigned short) : ldbitmap(0), isExtendedBitmap(false) {}
    static PreservedCacheCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();
    int process(CpController *cpController, ParsedObject *parsedObject) override;
    int getPrsrvdCacheBitmap(Adapter *adp);
    bool isPrsrvdCacheEmpty() const;
    bool isLDinBitMap(int ldid) const;
    void PartialOpStatus(unsigned char adpDisplayId, unsigned char ldNumber, int retCode, const std::string &opStat,
                         json::Object &objStat);

private:
    TZ_LD_BITMAP ldbitmapExt;
    U64 ldbitmap;
    bool isExtendedBitmap;
};
