#pragma once
// What the rows and writes of a processor's answers rest on: the objects
// they name (`failedReads().restsOn`, `WriteRestsOn`), or every read of the
// answer, for a reason the processor states. Every processor of the RAID
// family says which (`KV_ANSWER_RESTS` in its class); the registration table
// keeps what each registered processor says.
#include <string>
#include <type_traits>
#include <vector>

struct AnswerRests {
    const char *everyRead; // why its answers rest on every read; null: its rows and writes name their objects
    static AnswerRests named() { return {nullptr}; }
    static AnswerRests onEveryRead(const char *why) { return {why}; }
};

// In a processor's class: what its answers rest on (an AnswerRests).
#define KV_ANSWER_RESTS(CLASS, RESTS)                                                                                  \
    using AnswerRestsOf = CLASS;                                                                                       \
    static AnswerRests answerRests() { return RESTS; }

// A registered processor and what it says its answers rest on.
struct RegisteredProcessor {
    std::string name; // its class
    std::string set;  // the registration set
    bool says;        // it says it in its own class
    AnswerRests rests;
};

namespace answer_rests {

template <class T, class = void>
struct Says : std::false_type {};
template <class T>
struct Says<T, typename std::enable_if<std::is_same<typename T::AnswerRestsOf, T>::value>::type> : std::true_type {};

template <class T>
AnswerRests of(std::true_type) {
    return T::answerRests();
}
template <class T>
AnswerRests of(std::false_type) {
    return AnswerRests::named();
}

// Notes a processor registered now (its mangled class name).
void note(const char *mangled, bool says, AnswerRests rests);

} // namespace answer_rests

// Every processor registered so far, in registration order, with its set.
const std::vector<RegisteredProcessor> &registeredProcessors();
// Names the set registered from now on ("RAID", "IT", ...).
void registeringSet(const char *set);
