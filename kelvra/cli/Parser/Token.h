#pragma once
// Tokens produced by the lexer: a token code and its value (number or text).
#include <string>

#include "ArList.h"
#include "TolvTypes.h"

class TokenValue {
public:
    TokenValue() {}
    virtual void dummy() {}
    virtual std::string toString() const = 0;
    virtual ~TokenValue() {}
};

class TokenValueInt : public TokenValue {
public:
    explicit TokenValueInt(int value) : value_(value) {}
    std::string toString() const override;
    int getValue() const { return value_; }

private:
    int value_;
};

class TokenValueStr : public TokenValue {
public:
    explicit TokenValueStr(const std::string &value) : value_(value) {}
    std::string toString() const override { return value_; }
    const std::string &getValue() const { return value_; }

private:
    std::string value_;
};

class Token {
public:
    // The token owns its value.
    Token(U16 tokenId, TokenValue *value) : tokenId_(tokenId), tokenValuePtr_(value), processedFlag_(false) {}
    virtual ~Token();
    Token(const Token &) = delete;
    Token &operator=(const Token &) = delete;

    U16 getTokenId() const { return tokenId_; }
    TokenValue *getTokenValue() const { return tokenValuePtr_; }
    bool isProcessed() const { return processedFlag_; }
    void setProcessedFlag(bool flag) { processedFlag_ = flag; }

private:
    U16 tokenId_;
    TokenValue *tokenValuePtr_;
    bool processedFlag_;
};

typedef ArrayList<Token *> TokenList;

// Deletes every token of the list and the list itself (null is accepted).
void deleteTokenList(ArrayList<Token *> *list);
