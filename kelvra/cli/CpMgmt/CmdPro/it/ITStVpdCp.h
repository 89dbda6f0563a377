#pragma once
// "/cx show vpd" and "/cx set updatevpd file=" of IT controllers: the VPD
// area of manufacturing page 1 shown as keywords, or built from a
// description file and written.
#include <string>
#include <vector>

#include "ArList.h"
#include "MWCliRootCp.h"

class ITStVpdCp : public MWCliRootCp {
public:
    ITStVpdCp();
    int process(CpController *cpController, ParsedObject *parsedObject) override;

    static ITStVpdCp *create(unsigned short controllerType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    // Builds the image from the description file text; false when it does
    // not parse, holds a token or an image beyond its room, or lacks the end tag.
    bool parseVpd(const U8 *data, U32 dataSize, std::vector<U8> &image);
    bool PrintVPD(const U8 *vpd /*256*/);
    static U8 calcVPDChecksum(const U8 *PtrData, U32 Length);

private:
    bool GetVPDString();
    void ClearOutNonStrings();
    bool CopyVPDString();
    bool append(U8 b);
    bool GetIDStringInfo();
    bool GetVPDTagInfo();
    bool LoadVPDKeywordInfo();
    bool numberOf(U32 &out) const;
    void VpdParseResTag(U16 bufLen, const U8 *strBuf);

    char vpdString[100];
    U8 rawData[256];
    const U8 *vpdData;
    const U8 *vpdEnd;
    U32 vpdOffset;
    U32 dataFieldLen;
    bool tooLong_;
};
