#pragma once
// User message table and the printers PRINT_MESSAGE (to the message sink,
// XML-encoded) and FPRINT_MESSAGE (into an open file, unencoded).
#include <string>

#include "FileIO/FileIO.h"
#include "MessageIds.h"
#include "TolvTypes.h"

typedef struct {
    U32 messageID;
    const char *mesgStr;
} Message;

enum { GMESSAGES_COUNT = 104 };
extern const Message gMessages[GMESSAGES_COUNT];

class CtMessage {
public:
    explicit CtMessage(U32 id) : MessageId_(id) {}
    virtual ~CtMessage() {}
    U32 getMessageId() const { return MessageId_; }
    // The format of the message, or an empty text for an unknown id.
    const std::string &getMessageString();

private:
    U32 MessageId_;
    std::string msgStr_;
};

// The table supplies the format; every argument is data only.
void PRINT_MESSAGE(U32 id, ...);
int FPRINT_MESSAGE(FileHandle *file, U32 id, ...);
