#include "PdLegend.h"

const char *pdDriveLegend(bool oemEdition) {
    if (oemEdition)
        return "EID=Enclosure Device ID|Slt=Drive Bay No|DID=Device ID|DG=Arrays\n"
               "DHS=Dedicated Spare Drive|UGood=Unconfigured Good|GHS=Global Spare Drive\n"
               "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
               "Med=Media Type|SED=Self Encryptive Drive|PI=Data Integrity Info\n"
               "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
               "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Spare shielded\n"
               "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
               "UBUnsp=UBad Unsupported|Rbld=Rebuild\n";
    return "EID=Enclosure Device ID|Slt=Slot No|DID=Device ID|DG=DriveGroup\n"
           "DHS=Dedicated Hot Spare|UGood=Unconfigured Good|GHS=Global Hotspare\n"
           "UBad=Unconfigured Bad|Sntze=Sanitize|Onln=Online|Offln=Offline|Intf=Interface\n"
           "Med=Media Type|SED=Self Encryptive Drive|PI=PI Eligible\n"
           "SeSz=Sector Size|Sp=Spun|U=Up|D=Down|T=Transition|F=Foreign\n"
           "UGUnsp=UGood Unsupported|UGShld=UGood shielded|HSPShld=Hotspare shielded\n"
           "CFShld=Configured shielded|Cpybck=CopyBack|CBShld=Copyback Shielded\n"
           "UBUnsp=UBad Unsupported|Rbld=Rebuild\n";
}
