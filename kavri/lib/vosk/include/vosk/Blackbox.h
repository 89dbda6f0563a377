#pragma once
// Client of the controller's blackbox service: classes, feeders and their
// records, and the blackbox file store. Every call is one request on a
// channel shared by the process; invalid arguments and failed requests give -1.
#include <cstddef>
#include <cstdint>

#define BLACKBOX_ARRAY_FEEDER 0x08000000u

int InitBlackboxLibrary();
void TerminateBlackboxLibrary();
// Lets go of the shared channel's device node while no request runs (see
// VoskReleaseIdleNode); the next request opens one again.
void ReleaseIdleBlackboxNode();
// The channel code of the last request's exchange (0 when it went through;
// VOSKERR_NotFound when no device node was free).
int LastBlackboxExchangeResult();

int AllocateBlackboxClass(const char *name);
int RegisterBlackboxFeeder(const char *name, int classNumber, uint32_t flags, int recordSize, uint32_t *handle);
int RegisterBlackboxArrayFeeder(const char *name, int classNumber, uint32_t flags, int recordSize, int recordCount,
                                uint32_t *handle);
int UnregisterBlackboxFeeder(uint32_t handle);
int SetBlackboxFeederCode(uint32_t handle, int code);
int DescribeBlackboxClass(uint32_t handle, int size, const void *list);
int DescribeBlackboxCode(uint32_t handle, int size, const void *list);
int DescribeBlackboxField(uint32_t handle, int size, const void *list);
int SetBlackboxFilter(uint32_t handle, int type, int count, const uint32_t *list);
int LogBlackboxText(uint32_t handle, const char *text);
int LogBlackboxData(uint32_t handle, const void *data, int size);
int LogBlackboxDataArray(uint32_t handle, const void *data, int size);
int LogBlackboxDataInstance(uint32_t handle, int instance, const void *data, int size);
int LogBlackboxDataInstance(uint32_t handle, int instance, int field, const void *data, int size);
int LogBlackboxDataStatic(uint32_t handle, const void *data, int size);

int OpenBlackboxFile(const char *name, const char *mode);
int CloseBlackboxFile(int handle);
int ReadBlackboxFile(int handle, void *buffer, int length);
int WriteBlackboxFile(int handle, const void *buffer, int length);
int SeekBlackboxFile(int handle, int offset, int origin);
int DeleteBlackboxFile(const char *name);
int GetBlackboxFileSize(const char *name);
int OpenBlackboxDir(const char *name);
int ReadBlackboxDir(int handle, void *entry);
int RewindBlackboxDir(int handle);
int CloseBlackboxDir(int handle);
int ChangeBlackboxDir(const char *name);
