// Helpers that the actions of the object-syntax grammar call to fill the
// command object that cmdObjectP designates.
#pragma once

#include <initializer_list>
#include <string>

namespace kelvra {
namespace grammar {

// Fixed texts of the value checks.
extern const char *const kMsgRange;     // "Invalid object range or count "
extern const char *const kMsgRangeB;    // "Invalid object range or count"
extern const char *const kMsgDuplicate; // "Duplicate objects not accepted "
extern const char *const kMsgType;      // "Invalid type"
extern const char *const kMsgValue;     // "Invalid value"

extern const char *const kAll;         // "500": every object of a kind
extern const char *const kNoEnclosure; // "65535": no enclosure
extern const char *const kDefaultLogFile;

enum ObjType { kObjLocalhost = 0, kObjCtrl = 1, kObjHsp = 6 };

// First reduction of every parse: takes the attribute list of the command
// object, marks it as new syntax and resets the drive-list counters.
void beginParse();

void markNew();
void verb(int token);
void proc(int processorId);
void objType(int type);
void writer(int type);
void pageSize(unsigned int lines);
// Help forms: verb TOKEN_HELP_MWCLI and the help processor.
void helpVerb();

void add(int key, const std::string &value);
void add(int key, const char *value);  // null counts as ""
void flag(int key);                    // key = ""
void addNum(int key, long long value); // key = decimal text
void addCode(int key, int code);       // key = decimal text of a token code
void tag(int code);                    // TOKEN_HELP_TAG = code
void tags(std::initializer_list<int> codes);

// Number of attributes of the command with this key.
int count(int key);
// True when an attribute with this key has a value above limit.
bool anyAbove(int key, long long limit);
// True when the first attribute with this key has a value above limit.
bool firstAbove(int key, long long limit);
// True when two attributes with this key have the same value.
bool hasDuplicates(int key);

// Prints message through mwerror and returns false.
bool refuse(void *scanner, const char *message);

// Splits a range text "a-b" into ordered bounds; false when it has no '-'.
bool splitRange(const char *text, long long &low, long long &high);

// Appends one attribute per number of the range, in ascending order, and
// calls check(number) after each; stops and returns false when it refuses.
template <typename Check>
bool expand(const char *text, int key, Check check) {
    long long low = 0, high = 0;
    splitRange(text, low, high);
    for (long long n = low; n <= high; ++n) {
        addNum(key, n);
        if (!check(n))
            return false;
    }
    return true;
}

// Drive lists: one (TOKEN_OBJ_PD, TOKEN_OBJ_ENCLOSURE) pair per drive.
bool addDrive(void *scanner, const std::string &slot, const std::string &enclosure);
// Expands a slot range; enclosure null means the remembered enclosure.
bool expandDrives(void *scanner, const char *range, const char *enclosure);
// The value of the enclosure word "D" of a drive list.
char *directEnclosureText();

// Appends key = piece for each non-empty piece of text between separators.
void addSplit(int key, const char *text, char separator);

// Hot-spare array list: a range, each number after the array count check.
bool expandArrays(void *scanner, const char *range);

// Values of operands that the grammar passes on as texts.
char *remainingText();
char *codeText(int code);

// Size operand: true when the whole part of a size text fits the parser's
// number range (at most 2147483646).
bool sizeFits(const char *text);

} // namespace grammar
} // namespace kelvra

// Process-wide state shared by the actions.
extern int g_yacc_DGCount;
extern int g_yacc_enclosure;
