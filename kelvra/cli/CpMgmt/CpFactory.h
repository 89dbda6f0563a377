#pragma once
// Processor registration tables: by first token (verb) and by processor id.
#include <typeinfo>
#include <vector>

#include "AnswerRests.h"
#include "ArList.h"
#include "TolvTypes.h"
#include "callback.h"

class CommandProcessor;
class CpController;
class ParsedObject;

typedef CBFunctor1wRet<unsigned short, CommandProcessor *> CpCreateMethod;
typedef CBFunctor1wRet<unsigned short, CommandProcessor *> CpSubCreateMethod;

// Create methods by id, each id's in registration order. Only ids that have
// a method take room.
class CpMethodTable {
public:
    CpMethodTable(U16 idLimit, U8 perIdLimit) : idLimit_(idLimit), perIdLimit_(perIdLimit) {}
    // Appends to the id's list; refuses, with a message, an id at or past the
    // limit or a full list.
    void add(U16 id, CpCreateMethod method);
    U8 count(U16 id) const;
    // The first processor one of the id's methods makes for the controller
    // type, or nullptr.
    CommandProcessor *create(U16 id, unsigned short controllerType) const;

private:
    struct Slot {
        U16 id;
        std::vector<CpCreateMethod> methods;
    };
    static bool before(const Slot &slot, U16 id);
    const Slot *find(U16 id) const;

    U16 idLimit_;
    U8 perIdLimit_;
    std::vector<Slot> slots_; // ordered by id
};

class CpFactory {
public:
    enum { MAX_FIRST_OPTION_TOKENS = 866, MAX_CREATE_METHODS = 50 };
    static CpFactory *getInstance();
    void registerCreateMethod(U16 tokenId, CpCreateMethod method);
    CommandProcessor *create(CpController *cpController, ParsedObject *parsedObject);
    U8 getCount(U16 tokenId) const { return methods_.count(tokenId); }

private:
    CpFactory() : methods_(MAX_FIRST_OPTION_TOKENS, MAX_CREATE_METHODS) {}
    CpMethodTable methods_;
};

class CpSubFactory {
public:
    enum { MAX_PROCESSOR_IDS = 255, MAX_CREATE_METHODS = 4 };
    static CpSubFactory *getInstance();
    void registerCreateMethod(U16 processorId, CpSubCreateMethod method);
    CommandProcessor *create(CpController *cpController, ParsedObject *parsedObject);
    // True when no create function is registered under the id.
    bool isRegistered(U16 processorId) const;
    U8 getCount(U16 processorId) const { return methods_.count(processorId); }

private:
    CpSubFactory() : methods_(MAX_PROCESSOR_IDS, MAX_CREATE_METHODS) {}
    CpMethodTable methods_;
};

// Registers T's create method in `Factory` under each id T supports.
template <class Factory, class Method, class T>
void registerForEachId() {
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

template <class T>
class CpRegistration {
public:
    CpRegistration() { registerForEachId<CpFactory, CpCreateMethod, T>(); }
    virtual ~CpRegistration() {}
};

template <class T>
class CpSubRegistration {
public:
    CpSubRegistration() {
        registerForEachId<CpSubFactory, CpSubCreateMethod, T>();
        answer_rests::note(typeid(T).name(), answer_rests::Says<T>::value,
                           answer_rests::of<T>(answer_rests::Says<T>()));
    }
    virtual ~CpSubRegistration() {}
};

// Registration sets; each registers once per process.
void reg_cli_cp();
void initITCmdSubPro();
void initCmdSubPro();
