#pragma once
// Processor registration tables: by first token (verb) and by processor id.
#include "ArList.h"
#include "TolvTypes.h"
#include "callback.h"

class CommandProcessor;
class CpController;
class ParsedObject;

typedef CBFunctor1wRet<unsigned short, CommandProcessor *> CpCreateMethod;
typedef CBFunctor1wRet<unsigned short, CommandProcessor *> CpSubCreateMethod;

class CpFactory {
public:
    enum { MAX_FIRST_OPTION_TOKENS = 866, MAX_CREATE_METHODS = 50 };
    static CpFactory *getInstance();
    void registerCreateMethod(U16 tokenId, CpCreateMethod method);
    CommandProcessor *create(CpController *cpController, ParsedObject *parsedObject);
    U8 getCount(U16 tokenId) const { return tokenId < MAX_FIRST_OPTION_TOKENS ? createMethodList_[tokenId].count : 0; }

private:
    CpFactory() {}
    struct _CpCreateMethodListInfoT {
        U8 count = 0;
        CpCreateMethod methodList[MAX_CREATE_METHODS];
    };
    _CpCreateMethodListInfoT createMethodList_[MAX_FIRST_OPTION_TOKENS];
};

class CpSubFactory {
public:
    enum { MAX_PROCESSOR_IDS = 255, MAX_CREATE_METHODS = 4 };
    static CpSubFactory *getInstance();
    void registerCreateMethod(U16 processorId, CpSubCreateMethod method);
    CommandProcessor *create(CpController *cpController, ParsedObject *parsedObject);
    // True when no create function is registered under the id.
    bool isRegistered(U16 processorId) const;
    U8 getCount(U16 processorId) const {
        return processorId < MAX_PROCESSOR_IDS ? createMethodList_[processorId].count : 0;
    }

private:
    CpSubFactory() {}
    struct _CpSubCreateMethodListInfoT {
        U8 count = 0;
        CpSubCreateMethod methodList[MAX_CREATE_METHODS];
    };
    _CpSubCreateMethodListInfoT createMethodList_[MAX_PROCESSOR_IDS];
};

// Registers T's create method in `Factory` under each id T supports.
template <class Factory, class Method, class T> void registerForEachId() {
    Method method = makeFunctor(static_cast<Method *>(nullptr), &T::create);
    Factory *factory = Factory::getInstance();
    if (factory == nullptr)
        return;
    ArrayList<unsigned short> *ids = T::getSupportedTokenId();
    if (ids == nullptr)
        return;
    for (U16 i = 0; i < ids->getCount(); ++i)
        factory->registerCreateMethod(ids->get(i), method);
    delete ids;
}

template <class T> class CpRegistration {
public:
    CpRegistration() { registerForEachId<CpFactory, CpCreateMethod, T>(); }
    virtual ~CpRegistration() {}
};

template <class T> class CpSubRegistration {
public:
    CpSubRegistration() { registerForEachId<CpSubFactory, CpSubCreateMethod, T>(); }
    virtual ~CpSubRegistration() {}
};

// Registration sets; each registers once per process.
void reg_cli_cp();
void initITCmdSubPro();
void initCmdSubPro();
