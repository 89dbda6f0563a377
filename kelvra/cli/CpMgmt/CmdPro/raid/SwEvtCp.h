#pragma once
// "/cx show events", "/cx delete events" and "/cx show eventloginfo" on a
// RAID controller: the firmware event log, listed forward, newest first or
// for consistency-check inconsistencies, to the screen or appended to a file.
#include <string>
#include <vector>

#include "AnswerRests.h"
#include "MWCliRootCp.h"
#include "TolvTypes.h"
#include "UserFile.h"

class FileHandle;
class Adapter;
namespace json {
class Object;
}

class SwEvtCp : public MWCliRootCp {
public:
    KV_ANSWER_RESTS(
        SwEvtCp,
        AnswerRests::onEveryRead(
            "reads only the controller's information and event log: every read it makes is one its rows rest on"))
    SwEvtCp();
    int process(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr) override;
    ~SwEvtCp() override {}

    static SwEvtCp *create(unsigned short ctrlType);
    static ArrayList<unsigned short> *getSupportedTokenId();

    int handleGetEventLogSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleDeleteSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleSuboption(unsigned char suboption, CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleGetLatestSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int handleGetCCInconSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    static void formOpStat(unsigned char adpDisplayId, int retCode, const std::string &key, const std::string &msg,
                           json::Object &objStat);

    // One event record (256 bytes) as its text block; with a file handle
    // into the file (-1 at the first failed write), else on the screen.
    int printEventDetail(const U8 *event);
    int printEventDetailToFile(const U8 *event, FileHandle *file);
    int printPdDetails(const U8 *pd, FileHandle *file);
    int printLdDetails(const U8 *ld, FileHandle *file);
    // The drive-failure report ("show pdfailevents"), on the screen or
    // appended to its CSV file.
    int handleGetPDFailEventLogSuboption(CpController *cpControllerPtr, ParsedObject *parsedObjectPtr);
    int readLastSeqNumFromFile(FileHandle *file);
    int printEventDetailToCSVFile(const U8 *event, FileHandle *file);
    bool isEventInLast24Hours(const U8 *event);
    static void trim(char *s);
    static void rtrim(char *s);
    static void ltrim(char *s);
    static long CalcdstInSec();
    // The asctime text of a calendar time stamp (seconds since 2000-01-01
    // local time), moved back by the daylight-saving shift when in force.
    static std::string eventTimeText(U32 stamp, bool dstCorrection);

private:
    int eventBlock(const U8 *event, FileHandle *file);
    // -1 without a RAID manager, -2 without an adapter; adapterOrSay prints
    // which one failed.
    int adapterOf(CpController *cpControllerPtr, Adapter **adp);
    int adapterOrSay(CpController *cpControllerPtr, int display, Adapter **adp);

    // Gathers every event from `start` that matches `word` (batches of at
    // most 128); 0 or the failing request's status.
    int gatherEvents(Adapter *adp, U32 start, U32 word, U32 count, std::vector<U8> &all);
    std::string csvHeader() const;

    // The file named by file=, taken once per run: this run's text is
    // appended to a copy of the old file, which replaces it only when the
    // handler ended well (finishEventFile), so a failed or killed run leaves
    // the old file. A link or a special file at the name is refused (null).
    FileHandle *openEventFile(const std::string &name);
    // The handler's status; a file that cannot be put in place fails it.
    int finishEventFile(int status);
    ReplaceFile eventOut_;
    FileHandle *eventFile_ = nullptr;

    bool last24Hours;
    // The report file's last sequence number was read (an event numbered 0
    // is skipped only then).
    bool _lastSeqNumRead;
    U32 _lastSeqNum;
    U32 _lastSeqNumFromFile;
    bool _writeHeading;
    bool _sasAddrdValidated;
    U64 _adpSASAddr;
};
