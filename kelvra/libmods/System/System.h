#pragma once
// Host services of kelvra: library loading, system log, sleep, host and
// operating-system names, network address, driver name and version.
#include <netinet/in.h>
#include <string>

#include "TolvTypes.h"

typedef void *TolvDllHandleT;
typedef void *TolvProcAddrT;

// Request entry of the RAID controller-access library (a 40-byte request
// record), bound by that library's data provider; see setRaidLibCommand.
typedef U32 (*RaidLibCommandFn)(void *request);

// Where writeLog sends a message (syslog priority, identity, text).
typedef void (*SysLogWriterFn)(int priority, const char *ident, const char *message);

class System {
public:
    static System *getInstance();

    virtual TolvDllHandleT loadLibrary(const std::string &libraryName) = 0;
    virtual int freeLibrary(TolvDllHandleT handle) = 0;
    virtual TolvProcAddrT getFuncAddress(TolvDllHandleT handle, const std::string &functionName) = 0;
    // The first variable argument is the message text (const char*).
    virtual void writeLog(int priority, U32 eventId, ...) = 0;
    virtual void sysSleep(U32 timeInSeconds) = 0;
    virtual std::string getExecutablePathName(const std::string &executableName) = 0;
    virtual int getMyIpAddress(in_addr *inAddrPtr) = 0;
    virtual std::string getEnv(const std::string &envVarName) = 0;
    virtual U32 getHostName(char *hostName) = 0;
    virtual U32 getOSVersion(char *osName) = 0;
    virtual int getDriverVersion(char *strBuf, U32 ctrlId) = 0;
    virtual int getDriverName(char *strBuf, U32 ctrlId) = 0;

    // Binds the RAID library's request entry used by the driver queries;
    // with none bound they return 0 and leave the buffer untouched.
    static void setRaidLibCommand(RaidLibCommandFn fn);
    // Replaces the system-log writer (null: the host's system log).
    static void setSysLogWriter(SysLogWriterFn fn);
    // Syslog priority for a tool priority: 0 info, 1 warning, 2 critical,
    // 3 and 4 emergency, anything else warning.
    static int sysLogPriority(int priority);

protected:
    virtual ~System() {}
};

class SystemVmware : public System {
public:
    TolvDllHandleT loadLibrary(const std::string &libraryName) override;
    int freeLibrary(TolvDllHandleT handle) override;
    TolvProcAddrT getFuncAddress(TolvDllHandleT handle, const std::string &functionName) override;
    void writeLog(int priority, U32 eventId, ...) override;
    void sysSleep(U32 timeInSeconds) override;
    std::string getExecutablePathName(const std::string &executableName) override;
    int getMyIpAddress(in_addr *inAddrPtr) override;
    std::string getEnv(const std::string &envVarName) override;
    U32 getHostName(char *hostName) override;
    U32 getOSVersion(char *osName) override;
    int getDriverVersion(char *strBuf, U32 ctrlId) override;
    int getDriverName(char *strBuf, U32 ctrlId) override;
    ~SystemVmware() override {}

private:
    int driverQuery(char *strBuf, U32 ctrlId, bool wantName);
};
