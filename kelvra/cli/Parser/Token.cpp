#include "Token.h"

#include <cstdio>

std::string TokenValueInt::toString() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value_);
    return buf;
}

Token::~Token() {
    delete tokenValuePtr_;
    tokenValuePtr_ = nullptr;
}

void deleteTokenList(ArrayList<Token *> *list) {
    if (list == nullptr)
        return;
    for (U16 i = 0; i < list->getCount(); ++i)
        delete list->get(i);
    delete list;
}
