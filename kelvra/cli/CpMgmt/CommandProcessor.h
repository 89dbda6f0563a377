/*
 * Interface through which a controller wrapper runs its command and asks whether it finished.
 */
#pragma once
// Base of every command processor.
class CpController;
class ParsedObject;

class CommandProcessor {
public:
    virtual int process(CpController *cpController, ParsedObject *parsedObject) = 0;
    virtual bool isDone() { return true; }
    virtual ~CommandProcessor() {}
};
