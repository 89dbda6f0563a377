#pragma once
// Legacy parser registry: parsers keyed by the first token of a command,
// a parser base with token handlers, and the version and help parser.
#include <string>

#include "ArList.h"
#include "CmdObject.h"
#include "Token.h"
#include "TolvTypes.h"
#include "callback.h"

class Parser;

typedef CBFunctor1wRet<unsigned short, Parser *> ParserCreateMethod;
typedef CBFunctor2wRet<ArrayList<Token *> *, unsigned char, int> TokenHandlerMethod;

class ParserFactory {
public:
    enum { MAX_PARSER_TOKENS = 255 };
    static ParserFactory *getInstance();
    void registerCreateMethod(U16 tokenId, ParserCreateMethod method);
    Parser *create(U16 tokenId);

private:
    ParserFactory() {}
    ParserCreateMethod createMethods_[MAX_PARSER_TOKENS];
};

template <class T>
class ParserFactoryRegistration {
public:
    ParserFactoryRegistration() {
        ParserCreateMethod method = makeFunctor(static_cast<ParserCreateMethod *>(nullptr), &T::create);
        ParserFactory *factory = ParserFactory::getInstance();
        if (factory == nullptr)
            return;
        ArrayList<unsigned short> *ids = T::getSupportedTokenId();
        if (ids == nullptr)
            return;
        for (U8 i = 0; i < ids->getCount(); ++i)
            factory->registerCreateMethod(ids->get(i), method);
        delete ids;
    }
    virtual ~ParserFactoryRegistration() {}
};

// Registers the legacy parsers once per process.
void initParserLib();

class TokenValidator {
public:
    static bool validateTokenList(ArrayList<Token *> *master, ArrayList<Token *> *list);
};

class Parser {
public:
    enum { MAX_TOKEN_HANDLER_METHODS = 40 };
    explicit Parser(U16 tokenId);
    virtual ArrayList<ParsedObject *> *parse(ArrayList<Token *> *tokens) = 0;
    virtual ~Parser();

    int parseTokenList(ArrayList<Token *> *tokens);
    int handleFirstToken(ArrayList<Token *> *tokens, unsigned char index);
    int handleTokenA(ArrayList<Token *> *tokens, unsigned char index);
    int handleTokenAAll(ArrayList<Token *> *tokens, unsigned char index);
    int defaultMethod(ArrayList<Token *> *tokens, unsigned char index);
    void registerTokenHandlerMethod(U16 tokenId, TokenHandlerMethod method);
    TokenHandlerMethod findTokenHandlerMethod(U16 tokenId);

    ArrayList<unsigned char> &getCtlDisplayIdList() { return ctlDisplayIdList_; }

protected:
    struct _TokenHandlerMethodInfoT {
        U16 tokenId;
        TokenHandlerMethod method;
    };

    ArrayList<Token *> *masterTokenListPtr_;
    U8 handlerMethodIndex_;
    _TokenHandlerMethodInfoT list_[MAX_TOKEN_HANDLER_METHODS];
    ArrayList<unsigned char> ctlDisplayIdList_;
    U16 tokenId_;
    TokenHandlerMethod defaultMethod_;
};

class AppVersionParsedObject : public ParsedObject {
public:
    AppVersionParsedObject(U16 tokenId, const std::string &helpCmd, U8 displayCtrlId)
        : ParsedObject(tokenId, displayCtrlId), helpCmd_(helpCmd) {}
    ParsedObject *clone() override { return nullptr; }
    std::string getHelpCmd() const { return helpCmd_; }

private:
    std::string helpCmd_;
};

class AppVersionParser : public Parser {
public:
    explicit AppVersionParser(U16 tokenId);
    static Parser *create(unsigned short tokenId);
    static ArrayList<unsigned short> *getSupportedTokenId();
    ArrayList<ParsedObject *> *parse(ArrayList<Token *> *tokens) override;
    int handleAppVersionToken(ArrayList<Token *> *tokens, unsigned char index);
    const std::string &getHelpText() const { return helpCmd_; }

private:
    std::string helpCmd_;
};
