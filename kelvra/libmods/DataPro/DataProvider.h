#pragma once
// Data providers: the objects that deliver a request to a controller. The
// frame provider turns firmware frames into pass-through requests of the
// run-time-loaded RAID library; the library provider hands ready requests
// to the compiled-in IT and IR libraries.
#include <string>

#include "DpParams.h"
#include "ZvLibCmd.h"
#include "callback.h"

typedef void *TolvDllHandleT;

class DataProvider {
public:
    virtual int execute(DpParams *params) = 0;
    virtual int isSupported(int prmType) = 0;
    virtual ~DataProvider() {}
};

class ZfiDpErrors {
public:
    static ZfiDpErrors *getInstance();
    int getZfiDpErrorCode() const { return zfiDpError_; }
    void setZfiDpErrorCode(int code) { zfiDpError_ = code; }

private:
    ZfiDpErrors() : zfiDpError_(0) {}
    int zfiDpError_;
};

typedef CBFunctor1wRet<DpParams *, unsigned short> ZfiDpExecuteMethod;

class ZfiDPExecuteMethodList {
public:
    enum { MAX_METHODS = 32 };
    ZfiDPExecuteMethodList() : executeMethodCount_(0) {}
    // Ignored when the list is full.
    void add(U16 methodId, const ZfiDpExecuteMethod &method);
    // The most recently added method for the id, or null.
    const ZfiDpExecuteMethod *find(U16 methodId) const;
    U8 getCount() const { return executeMethodCount_; }

private:
    struct Entry {
        U16 methodId;
        ZfiDpExecuteMethod method;
    };
    Entry entries_[MAX_METHODS] = {};
    U8 executeMethodCount_;
};

class ZfiDataProvider : public DataProvider {
public:
    explicit ZfiDataProvider(ZfiDpErrors *errors);
    ~ZfiDataProvider() override;

    int execute(DpParams *params) override;
    int isSupported(int prmType) override;
    virtual int executeDcmd(DpParams *params) = 0;
    virtual int executeDcdb(DpParams *params) = 0;
    virtual int executeDrv(DpParams *params) = 0;
    virtual int executeStp(DpParams *params) = 0;
    virtual int executeSmp(DpParams *params) = 0;
    virtual int executeNVMe(DpParams *params) = 0;

    static ZfiDataProvider *getInstance(U8 id);
    void registerExecuteMethod(U16 methodId, const ZfiDpExecuteMethod &method);
    int getZfiErrorCode() const { return zfiDpErrorPtr_->getZfiDpErrorCode(); }

protected:
    ZfiDpErrors *zfiDpErrorPtr_;
    static ZfiDPExecuteMethodList *executeMethodListPtr_;
};

class ParvelDp : public ZfiDataProvider {
public:
    ParvelDp(const std::string &libraryName, const std::string &entryName);
    ~ParvelDp() override;

    int executeDcmd(DpParams *params) override;
    int executeDcdb(DpParams *params) override;
    int executeDrv(DpParams *params) override;
    int executeStp(DpParams *params) override;
    int executeSmp(DpParams *params) override;
    int executeNVMe(DpParams *params) override;
    virtual U8 getDataProviderId() = 0;

    static ParvelDp *getInstance(U8 id);
    int Send_ZfiFrame(DpParams *params);
    int Send_ZfiFrame_Drv(DpParams *params);
    // One request; answered by the running command's request cache when it
    // holds one (LibRequestCache.h), else by the library.
    U32 processLibCommand(ZV_LIB_CMD_PARAM_T *request);
    U32 exitLib();
    int cleanUp();
    // Whether the library was loaded and its entry found.
    bool isBound() const { return pLibCmdPtr_ != nullptr; }
    // The status its start (the init request) answered; 0 when not loaded.
    U32 startStatus() const { return startStatus_; }
    // Sends the init request again; its status is the start's from then on.
    U32 startAgain();
    static U8 GetParvelCommandType(U32 opcode);
    static void WriteLog(const char *fileName, int lineNumber, const char *message);

protected:
    TolvDllHandleT parvelHandle_;
    PROCESSLIBCOMMANDPTR pLibCmdPtr_;

private:
    U32 startStatus_ = 0;
    U32 askLibrary(ZV_LIB_CMD_PARAM_T *request);
    // A frame's request, through the command's request cache as above.
    U32 sendRequest(ZV_LIB_CMD_PARAM_T *request);
    // The platform's driver queries, sent for the provider that bound them.
    static U32 askForDriver(void *request);
    // The platform's driver queries no longer come here.
    void unbindDriverQueries();
    static ParvelDp *driverQueries;
};

class ParvelZfiDp : public ParvelDp {
public:
    static ParvelZfiDp *getInstance();
    static void releaseInstance();
    U8 getDataProviderId() override { return 0; }

private:
    ParvelZfiDp() : ParvelDp("parvel", "ProcessLibCommand") {}
    static ParvelZfiDp *instance_;
};

class ParvelItDp : public DataProvider {
public:
    int execute(DpParams *params) override;
    int isSupported(int prmType) override { return prmType == ZVITPRMTYPE; }

    // IT provider for type 15, IR provider for 16, null otherwise or while
    // the command is limited to RAID controllers.
    static ParvelItDp *getInstance(U32 ctrlType);
    // The provider when one was made, without making it.
    static ParvelItDp *madeInstance(U32 ctrlType);
    // Drops both instances and their init statuses, as at process start (for
    // tests that start the libraries more than once in one process).
    static void releaseInstances();
    // The status the last start of a library answered when it failed (0 when
    // it started, was not asked, or is not in this program).
    static U32 startFailure(U32 ctrlType);
    // One request; answered by the running command's request cache when it
    // holds one (LibRequestCache.h), else by the library.
    U32 processLibCommand(ZV_LIB_CMD_PARAM_T *request);
    // One request to the library itself.
    U32 askLibrary(ZV_LIB_CMD_PARAM_T *request);
    bool getInitStatus() const { return zvInitStatus_; }
    void setCcohCtrlId(U32 id) { ccohCtrlId_ = id; }
    U8 getDataProviderId() { return 0; }

    static bool zvIt35InitStatus_;
    static bool zvIt3InitStatus_;

private:
    ParvelItDp(const std::string &libraryName, const std::string &entryName);
    TolvDllHandleT parvelHandle_;
    PROCESSLIBCOMMANDPTR pLibCmdPtr_;
    U32 ccohCtrlId_;
    bool zvInitStatus_;
    static ParvelItDp *instanceIT_;
    static ParvelItDp *instanceIR3_;
    U32 startStatus_ = 0;
    static U32 itStartFailure_;
    static U32 irStartFailure_;
};
